#include "host/capture_format.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/win/ini.h"

namespace host {
namespace {

constexpr const char* kIniFile = "Tessovar.ini";
constexpr const char* kIniSection = "Tessovar";
constexpr const char* kIniKey = "UseRGB16";

}  // namespace

bool CaptureIsRgb16() {
  return GetPrivateProfileIntA(kIniSection, kIniKey, 0, kIniFile) == 1;
}

Result<std::unique_ptr<Rgb16Ini>> Rgb16Ini::Create() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/velmora-rgb16-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    return Failed("--rgb16: cannot make a folder for its Tessovar.ini: " +
                  std::string(std::strerror(errno)));
  std::ofstream(pattern + "/" + kIniFile) << "[" << kIniSection << "]\n" << kIniKey << "=1\n";
  std::optional<std::string> previous;
  if (const char* windir = std::getenv("WINDIR")) previous = windir;
  setenv("WINDIR", pattern.c_str(), 1);
  std::unique_ptr<Rgb16Ini> ini(new Rgb16Ini(pattern, std::move(previous)));
  if (!CaptureIsRgb16()) return Failed("--rgb16: cannot write " + pattern + "/" + kIniFile);
  return ini;
}

Rgb16Ini::~Rgb16Ini() {
  if (previous_) {
    setenv("WINDIR", previous_->c_str(), 1);
  } else {
    unsetenv("WINDIR");
  }
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

}  // namespace host
