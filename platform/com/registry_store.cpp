// Registry tree and its file form.
#include "platform/com/registry_store.h"

#include <cstdio>

namespace platform::registry {

namespace {

// Serialize writes this as the first line and Parse demands it exactly, so any change to it makes
// existing files fail to parse.
constexpr std::string_view kHeader = "VELMORA REGISTRY 1";
constexpr size_t kMaxSegment = 255;

// Folds ASCII letters only and ignores the C locale, so the order of names is the same in every
// process.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Writes s in the form ReadQuoted reads back. A line feed becomes \x0A, which keeps every entry on
// one line; bytes from 0x80 up pass through unchanged, and the unsigned copy keeps them from
// looking like control bytes.
void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      // Room for the backslash, the x, two digits and the terminator.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string at the start of s; advances s past it.
std::optional<std::string> ReadQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  size_t i = 1;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      if (i + 1 >= s.size()) return std::nullopt;
      const char e = s[i + 1];
      if (e == '\\' || e == '"') {
        out += e;
        i += 2;
      } else if (e == 'x' && i + 3 < s.size() && HexValue(s[i + 2]) >= 0 &&
                 HexValue(s[i + 3]) >= 0) {
        // The bounds test above made sure both digits exist. For \x1F this gives 1 * 16 + 15 = 31.
        out += static_cast<char>(HexValue(s[i + 2]) * 16 + HexValue(s[i + 3]));
        i += 4;
      } else {
        return std::nullopt;
      }
      continue;
    }
    out += c;
    ++i;
  }
  // The text ended before a closing quote; s has not been advanced.
  return std::nullopt;
}

// Writes key and then its subkeys, depth first. path is one buffer shared by the whole recursion:
// each child's name is appended and cut off again at mark, so the caller gets path back as it was.
void SerializeKey(const Key& key, std::string& path, std::string& out) {
  out += '[';
  out += path;
  out += "]\n";
  for (const auto& [name, value] : key.values) {
    if (name.empty()) {
      // The default value has its own sign, because Parse refuses a quoted empty name.
      out += '@';
    } else {
      AppendQuoted(out, name);
    }
    out += '=';
    if (value.type == kTypeDword) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08X", value.number);
      out += buf;
    } else {
      AppendQuoted(out, value.text);
    }
    out += '\n';
  }
  for (const auto& [name, sub] : key.subkeys) {
    const size_t mark = path.size();
    path += '\\';
    path += name;
    SerializeKey(*sub, path, out);
    path.resize(mark);
  }
}

}  // namespace

// Orders by lowercased unsigned bytes, and a prefix comes first: "ab" before "ABC". Names
// differing only in case compare equal, which makes them the same map entry.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Lower(a[i]));
    const auto y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

std::string_view RootName(Root root) {
  switch (root) {
    case Root::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case Root::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case Root::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
  }
  return "";
}

std::optional<std::vector<std::string>> SplitKeyPath(const char* path) {
  std::vector<std::string> segments;
  if (path == nullptr || *path == '\0') return segments;
  std::string_view s(path);
  size_t start = 0;
  while (true) {
    const size_t end = s.find('\\', start);
    const std::string_view seg =
        s.substr(start, end == std::string_view::npos ? s.npos : end - start);
    // For "A\" the second round starts at the end of the string, finds no separator and gets an
    // empty segment, so the path is refused.
    if (seg.empty() || seg.size() > kMaxSegment) return std::nullopt;
    for (char c : seg) {
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    segments.emplace_back(seg);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return segments;
}

Key* Store::Find(Root r, const std::vector<std::string>& path) {
  Key* key = &root(r);
  for (const auto& seg : path) {
    auto it = key->subkeys.find(seg);
    if (it == key->subkeys.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

// Once one segment has been added, those after it are new too, since a fresh key has no subkeys;
// made therefore describes the last segment. An empty path returns the root itself with created
// false.
Key& Store::Create(Root r, const std::vector<std::string>& path, bool* created) {
  Key* key = &root(r);
  bool made = false;
  for (const auto& seg : path) {
    auto it = key->subkeys.find(seg);
    if (it == key->subkeys.end()) {
      it = key->subkeys.emplace(seg, std::make_unique<Key>()).first;
      made = true;
    } else {
      made = false;
    }
    key = it->second.get();
  }
  if (created != nullptr) *created = made;
  return *key;
}

std::string Store::Serialize() const {
  std::string out(kHeader);
  out += '\n';
  for (int i = 0; i < kRootCount; ++i) {
    const Key& key = roots_[i];
    // Nothing is lost by skipping an empty root: a Store has all its roots from the start.
    if (key.values.empty() && key.subkeys.empty()) continue;
    std::string path(RootName(static_cast<Root>(i)));
    SerializeKey(key, path, out);
  }
  return out;
}

// Reads line by line, with current naming the key that value lines belong to. One bad line rejects
// the whole text, so a caller does not get a partly filled store.
std::optional<Store> Store::Parse(std::string_view text) {
  Store store;
  if (text.empty()) return store;
  size_t pos = 0;
  bool headerSeen = false;
  Key* current = nullptr;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack its newline; pos then passes the end and stops the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!headerSeen) {
      if (line != kHeader) return std::nullopt;
      headerSeen = true;
      continue;
    }
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') return std::nullopt;
      const std::string full(line.substr(1, line.size() - 2));
      const size_t slash = full.find('\\');
      // Without a backslash slash is npos, and substr then takes the whole name. Unlike key names,
      // root names must match in case.
      const std::string rootName = full.substr(0, slash);
      int rootIndex = -1;
      for (int i = 0; i < kRootCount; ++i) {
        if (RootName(static_cast<Root>(i)) == rootName) rootIndex = i;
      }
      if (rootIndex < 0) return std::nullopt;
      auto segments = slash == std::string::npos
                          ? std::optional<std::vector<std::string>>(std::vector<std::string>{})
                          : SplitKeyPath(full.c_str() + slash + 1);
      if (!segments) return std::nullopt;
      // Missing parents are created on the way, and a repeated key line continues the existing
      // key. The pointer stays valid while further keys are added, as subkeys are held by
      // unique_ptr.
      current = &store.Create(static_cast<Root>(rootIndex), *segments, nullptr);
      continue;
    }
    if (current == nullptr) return std::nullopt;
    std::string name;
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else {
      auto quoted = ReadQuoted(line);
      if (!quoted || quoted->empty()) return std::nullopt;
      name = std::move(*quoted);
    }
    if (line.empty() || line.front() != '=') return std::nullopt;
    line.remove_prefix(1);
    Value value;
    if (line.starts_with("dword:")) {
      line.remove_prefix(6);
      // Exactly eight digits fill 32 bits, so the shift below loses nothing; 0000001F gives 31.
      if (line.size() != 8) return std::nullopt;
      DWORD n = 0;
      for (char c : line) {
        const int h = HexValue(c);
        if (h < 0) return std::nullopt;
        n = (n << 4) | static_cast<DWORD>(h);
      }
      value.type = kTypeDword;
      value.number = n;
    } else {
      auto quoted = ReadQuoted(line);
      // ReadQuoted has removed the string from line, so anything left is text after the closing
      // quote.
      if (!quoted || !line.empty()) return std::nullopt;
      value.type = kTypeString;
      value.text = std::move(*quoted);
    }
    // If a name comes twice, the later value wins while the map keeps the spelling first seen.
    current->values[name] = std::move(value);
  }
  if (!headerSeen) return std::nullopt;
  return store;
}

}  // namespace platform::registry
