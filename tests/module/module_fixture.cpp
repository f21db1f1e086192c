/*
 * Loads the built control module for each test and looks up its four COM exports by name, stopping
 * the test if one is absent. It also turns registry dumps into text that does not depend on the
 * build directory, so tests can compare them with fixed strings.
 */
#include "tests/module/module_fixture.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/com/registry.h"

namespace module_test {

namespace {

std::string Absolute(const char* path) {
  char real[PATH_MAX];
  return realpath(path, real) != nullptr ? std::string(real) : std::string(path);
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a replacement containing the searched text is
  // not replaced again. The searched text must not be empty, or the loop would never end.
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string OcxPath() {
  return Absolute(VELMORA_OCX_PATH);
}
std::string NoExportPath() {
  return Absolute(VELMORA_NOEXPORT_PATH);
}

void ModuleTest::SetUp() {
  ocx_.handle = dlopen(OcxPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(ocx_.handle, nullptr) << dlerror();
  ocx_.DllCanUnloadNow = reinterpret_cast<HRESULT (*)()>(dlsym(ocx_.handle, "DllCanUnloadNow"));
  ocx_.DllGetClassObject = reinterpret_cast<HRESULT (*)(const GUID&, const GUID&, void**)>(
      dlsym(ocx_.handle, "DllGetClassObject"));
  ocx_.DllRegisterServer = reinterpret_cast<HRESULT (*)()>(dlsym(ocx_.handle, "DllRegisterServer"));
  ocx_.DllUnregisterServer =
      reinterpret_cast<HRESULT (*)()>(dlsym(ocx_.handle, "DllUnregisterServer"));
  ASSERT_NE(ocx_.DllCanUnloadNow, nullptr);
  ASSERT_NE(ocx_.DllGetClassObject, nullptr);
  ASSERT_NE(ocx_.DllRegisterServer, nullptr);
  ASSERT_NE(ocx_.DllUnregisterServer, nullptr);
}

void ModuleTest::TearDown() {
  if (ocx_.handle != nullptr) dlclose(ocx_.handle);
}

std::string ModuleTest::Dump() const {
  std::string text = platform::DumpRegistry();
  const std::string path = OcxPath();
  // The full path has to go first: it begins with the directory, so replacing the directory
  // earlier would leave no full path to find.
  ReplaceAll(text, path, "<OCX>");
  ReplaceAll(text, path.substr(0, path.rfind('/')), "<DIR>");
  return text;
}

}  // namespace module_test
