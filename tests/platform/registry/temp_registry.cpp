/*
 * Points VELMORA_REGISTRY at a path in a newly made directory and puts the old value back on
 * destruction. The registry file itself is not created by the constructor, so ReadFile returns an
 * empty string until something writes it.
 */
#include "tests/platform/registry/temp_registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

TempRegistry::TempRegistry() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velmora-registry-XXXXXX";
  // mkdtemp replaces the X characters inside pattern itself, so dir_ has to be copied from it
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  dir_ = pattern;
  file_ = dir_ + "/registry";
  if (const char* p = std::getenv("VELMORA_REGISTRY")) {
    previous_ = p;
    hadPrevious_ = true;
  }
  ::setenv("VELMORA_REGISTRY", file_.c_str(), 1);
}

TempRegistry::~TempRegistry() {
  if (hadPrevious_) {
    ::setenv("VELMORA_REGISTRY", previous_.c_str(), 1);
  } else {
    ::unsetenv("VELMORA_REGISTRY");
  }
  // With an error_code, remove_all reports failures there and does not throw them out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TempRegistry::ReadFile() const {
  std::ifstream in(file_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void TempRegistry::WriteFile(const std::string& text) const {
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace testing_support
