// GetPrivateProfileIntA over a parser of our own. Lines of any length; indented keys are
// keys; section and key names compare case-insensitively; ';' at the start of a line is a
// comment; the value's leading decimal integer counts ("010" is 10, "1abc" is 1, "abc" 0);
// an empty value, like a missing file, section or key, gives the default.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/ini.h"

namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The value of key in section, from the first section of that name that has the key.
std::optional<std::string> FindValue(std::istream& in, std::string_view section,
                                     std::string_view key) {
  std::string line;
  bool inSection = false;
  bool first = true;
  while (std::getline(in, line)) {
    std::string_view s = line;
    if (first && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);  // UTF-8 mark
    first = false;
    s = Trim(s);
    if (s.empty() || s.front() == ';') continue;
    if (s.front() == '[') {
      s.remove_prefix(1);
      const size_t close = s.find(']');
      inSection = EqualsNoCase(Trim(s.substr(0, close)), section);
      continue;
    }
    if (!inSection) continue;
    const size_t eq = s.find('=');
    const std::string_view name = Trim(s.substr(0, eq));
    if (!EqualsNoCase(name, key)) continue;
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : Trim(s.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

// The leading decimal integer, saturated to 32 bits, as the value's bits.
UINT LeadingInteger(std::string_view s) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > int64_t{1} << 32) break;  // already past any 32-bit value
  }
  if (negative) value = -value;
  value =
      std::clamp<int64_t>(value, std::numeric_limits<INT>::min(), std::numeric_limits<INT>::max());
  return static_cast<UINT>(static_cast<INT>(value));
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return ".";
}

}  // namespace

namespace {

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Overrides {
  std::mutex mutex;
  std::map<std::string, int> values;  // "file\nsection\nkey", section and key lowered
};

Overrides& ProfileOverrides() {
  static Overrides overrides;
  return overrides;
}

std::string OverrideKey(const std::string& file, const std::string& section,
                        const std::string& key) {
  return file + "\n" + Lowered(section) + "\n" + Lowered(key);
}

}  // namespace

// GetPrivateProfileIntA: an integer key of an INI file, or the default.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
  const UINT fallback = static_cast<UINT>(defaultValue);
  if (!section || !key || !fileName || !*fileName) return fallback;
  {
    Overrides& o = ProfileOverrides();
    std::lock_guard lock(o.mutex);
    const auto it = o.values.find(OverrideKey(fileName, section, key));
    if (it != o.values.end()) return static_cast<UINT>(it->second);
  }
  std::string path = fileName;
  if (path.find('/') == std::string::npos) path = platform::WindowsDirectory() + "/" + path;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fallback;
  const std::optional<std::string> value = FindValue(in, section, key);
  if (!value || value->empty()) return fallback;
  return LeadingInteger(*value);
}

namespace platform {

std::string WindowsDirectory() {
  if (const char* dir = std::getenv("WINDIR"); dir && *dir) return dir;
  if (const char* dir = std::getenv("XDG_CONFIG_HOME"); dir && *dir) return dir;
  return HomeDirectory() + "/.config";
}

void OverrideProfileInt(const std::string& fileName, const std::string& section,
                        const std::string& key, int value) {
  Overrides& o = ProfileOverrides();
  std::lock_guard lock(o.mutex);
  o.values[OverrideKey(fileName, section, key)] = value;
}

void ClearProfileOverrides() {
  Overrides& o = ProfileOverrides();
  std::lock_guard lock(o.mutex);
  o.values.clear();
}

}  // namespace platform
