// What the module's tests share: the path of the built VELMORA.OCX and of a module
// without exports, and a fixture with a registry file of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/com/guid.h"
#include "tests/platform/registry/temp_registry.h"

namespace module_test {

std::string OcxPath();       // absolute
std::string NoExportPath();  // absolute

// The module's exports, looked up in a dlopen'ed VELMORA.OCX.
struct OcxExports {
  void* handle = nullptr;
  HRESULT (*DllCanUnloadNow)() = nullptr;
  HRESULT (*DllGetClassObject)(const GUID&, const GUID&, void**) = nullptr;
  HRESULT (*DllRegisterServer)() = nullptr;
  HRESULT (*DllUnregisterServer)() = nullptr;
};

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The registry dump with the module's path replaced by "<OCX>" and its directory by
  // "<DIR>".
  std::string Dump() const;

  testing_support::TempRegistry registry_;
  OcxExports ocx_;
};

}  // namespace module_test
