// DllRegisterServer and DllUnregisterServer of VELMORA.OCX against a registry file of the
// test's own: exactly the keys a control's registration has, and what unregistration
// leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/category_helper.h"
#include "platform/com/activation.h"
#include "platform/com/categories.h"
#include "platform/com/registry.h"
#include "tests/module/module_fixture.h"

namespace {

using module_test::ModuleTest;

// Ends each line with a newline, the last one too, because the result is compared with the whole
// dump character by character.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// These four are macros because the lists below rely on adjacent string literals being joined by
// the compiler. Each leaves its bracket open, so that either "]" or a further subkey can follow.
#define CLS "[HKEY_CLASSES_ROOT\\CLSID\\{29BE7F86-537F-11D5-BFFE-0050BA695F43}"
#define CAT "[HKEY_CLASSES_ROOT\\Component Categories\\"
#define ITF "[HKEY_CLASSES_ROOT\\Interface\\"
#define TLB "[HKEY_CLASSES_ROOT\\TypeLib\\{29BE7F83-537F-11D5-BFFE-0050BA695F43}"

// clang-format off
const std::vector<std::string> kCategories = {
  CAT "{7DD95801-9882-11CF-9FA9-00AA006C42C4}]",
  "\"409\"=\"Controls that are safely scriptable\"",
  CAT "{7DD95802-9882-11CF-9FA9-00AA006C42C4}]",
  "\"409\"=\"Controls safely initializable from persistent data\"",
};

// Kept apart from the full list because the test without a categories manager looks for these same
// lines. The placeholders match only text that has gone through Dump().
const std::vector<std::string> kTypeLib = {
  TLB "]",
  TLB "\\3.0]",
  "@=\"Velmora ActiveX Control module\"",
  TLB "\\3.0\\409]",
  TLB "\\3.0\\409\\win32]",
  "@=\"<OCX>\"",
  TLB "\\3.0\\FLAGS]",
  "@=\"2\"",
  TLB "\\3.0\\HELPDIR]",
  "@=\"<DIR>\"",
};

// Builds the complete expected dump, in dump order. The comparison is of one string, so a missing
// key, an additional key and a key in another place all fail it. A new registry value in the
// module needs its line here at the right position.
std::vector<std::string> Registered() {
  std::vector<std::string> l = {
    "VELMORA REGISTRY 1",
    "[HKEY_CLASSES_ROOT]",
    "[HKEY_CLASSES_ROOT\\CLSID]",
    CLS "]",
    "@=\"Tessovar by Kelvane\"",
    CLS "\\Control]",
    CLS "\\Implemented Categories]",
    CLS "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}]",
    CLS "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}]",
    CLS "\\InprocServer32]",
    "@=\"<OCX>\"",
    "\"ThreadingModel\"=\"Apartment\"",
    CLS "\\MiscStatus]",
    "@=\"0\"",
    CLS "\\MiscStatus\\1]",
    "@=\"131473\"",                          // 0x00020191
    CLS "\\ProgID]",
    "@=\"VELMORA.VelmoraCtrl.1\"",
    CLS "\\ToolboxBitmap32]",
    "@=\"<OCX>, 1\"",
    CLS "\\TypeLib]",
    "@=\"{29BE7F83-537F-11D5-BFFE-0050BA695F43}\"",
    CLS "\\Version]",
    "@=\"3.0\"",
    "[HKEY_CLASSES_ROOT\\Component Categories]",
  };
  l.insert(l.end(), kCategories.begin(), kCategories.end());
  const std::vector<std::string> rest = {
    "[HKEY_CLASSES_ROOT\\Interface]",
    ITF "{29BE7F84-537F-11D5-BFFE-0050BA695F43}]",
    "@=\"_DVelmora\"",
    ITF "{29BE7F84-537F-11D5-BFFE-0050BA695F43}\\ProxyStubClsid]",
    "@=\"{00020420-0000-0000-C000-000000000046}\"",
    ITF "{29BE7F84-537F-11D5-BFFE-0050BA695F43}\\ProxyStubClsid32]",
    "@=\"{00020420-0000-0000-C000-000000000046}\"",
    ITF "{29BE7F84-537F-11D5-BFFE-0050BA695F43}\\TypeLib]",
    "@=\"{29BE7F83-537F-11D5-BFFE-0050BA695F43}\"",
    "\"Version\"=\"3.0\"",
    ITF "{29BE7F85-537F-11D5-BFFE-0050BA695F43}]",
    "@=\"_DVelmoraEvents\"",
    ITF "{29BE7F85-537F-11D5-BFFE-0050BA695F43}\\ProxyStubClsid]",
    "@=\"{00020420-0000-0000-C000-000000000046}\"",
    ITF "{29BE7F85-537F-11D5-BFFE-0050BA695F43}\\ProxyStubClsid32]",
    "@=\"{00020420-0000-0000-C000-000000000046}\"",
    ITF "{29BE7F85-537F-11D5-BFFE-0050BA695F43}\\TypeLib]",
    "@=\"{29BE7F83-537F-11D5-BFFE-0050BA695F43}\"",
    "\"Version\"=\"3.0\"",
    "[HKEY_CLASSES_ROOT\\TypeLib]",
  };
  l.insert(l.end(), rest.begin(), rest.end());
  l.insert(l.end(), kTypeLib.begin(), kTypeLib.end());
  l.push_back("[HKEY_CLASSES_ROOT\\VELMORA.VelmoraCtrl.1]");
  l.push_back("@=\"Tessovar by Kelvane\"");
  l.push_back("[HKEY_CLASSES_ROOT\\VELMORA.VelmoraCtrl.1\\CLSID]");
  l.push_back("@=\"{29BE7F86-537F-11D5-BFFE-0050BA695F43}\"");
  return l;
}
// clang-format on

class RegistrationTest : public ModuleTest {
 protected:
  // Puts the categories manager back after each test, because one test removes it and later tests
  // in the same process need it. It runs even when a test stopped at a failed ASSERT.
  void TearDown() override {
    platform::RegisterBuiltinCategoriesManager();
    ModuleTest::TearDown();
  }
};

TEST_F(RegistrationTest, RegisterWritesExactlyTheControlsKeys) {
  ASSERT_EQ(ocx_.DllRegisterServer(), S_OK);
  EXPECT_EQ(Dump(), Lines(Registered()));
  // Registering again changes nothing.
  ASSERT_EQ(ocx_.DllRegisterServer(), S_OK);
  EXPECT_EQ(Dump(), Lines(Registered()));
  // The equality above already implies this. It is spelled out because an Insertable key would
  // make containers offer the control in their Insert Object lists.
  EXPECT_EQ(Dump().find("Insertable"), std::string::npos);
}

TEST_F(RegistrationTest, UnregisterLeavesOnlyTheCategories) {
  ASSERT_EQ(ocx_.DllRegisterServer(), S_OK);
  ASSERT_EQ(ocx_.DllUnregisterServer(), S_OK);
  // The parent keys stay behind, empty except for Component Categories. Its two entries are kept
  // because other controls on a machine may belong to the same categories.
  std::vector<std::string> expected = {"VELMORA REGISTRY 1", "[HKEY_CLASSES_ROOT]",
                                       "[HKEY_CLASSES_ROOT\\CLSID]",
                                       "[HKEY_CLASSES_ROOT\\Component Categories]"};
  expected.insert(expected.end(), kCategories.begin(), kCategories.end());
  expected.push_back("[HKEY_CLASSES_ROOT\\Interface]");
  expected.push_back("[HKEY_CLASSES_ROOT\\TypeLib]");
  EXPECT_EQ(Dump(), Lines(expected));
}

TEST_F(RegistrationTest, UnregisterOfAnUnregisteredModuleReportsTheTypeLibrary) {
  // The fixture's registry starts without the module's keys, so there is no type library to
  // remove, and that is the failure the caller gets.
  EXPECT_EQ(ocx_.DllUnregisterServer(), SELFREG_E_TYPELIB);
}

TEST_F(RegistrationTest, WithoutCategoriesManagerTheClassFailsAndTheTypeLibraryStays) {
  // Without this class the module cannot record its categories, which makes the class part of the
  // registration fail.
  ASSERT_TRUE(platform::RemoveBuiltinClass(CLSID_StdComponentCategoriesMgr));
  EXPECT_EQ(ocx_.DllRegisterServer(), static_cast<HRESULT>(0x80040201u));
  const std::string dump = Dump();
  // The library's keys must survive the failed call: registration does not roll them back. The
  // lines are searched one at a time, so their order is not checked here.
  for (const auto& line : kTypeLib) {
    EXPECT_NE(dump.find(line + "\n"), std::string::npos) << line;
  }
  EXPECT_EQ(dump.find(CLS "]"), std::string::npos);
  EXPECT_EQ(dump.find("VELMORA.VelmoraCtrl.1"), std::string::npos);
  EXPECT_EQ(dump.find("Component Categories"), std::string::npos);
}

TEST_F(RegistrationTest, CategoryDescriptionsAreCutTo127Characters) {
  struct Case {
    size_t length;
    size_t stored;
  };
  // The lengths sit on both sides of the limit. A category description field has room for 128
  // characters including the terminator, so 127 are kept whole while 128 and 200 are both cut to
  // 127. Zero must still create the key and an empty value.
  const Case cases[] = {{0, 0}, {1, 1}, {126, 126}, {127, 127}, {128, 127}, {200, 127}};
  for (const auto& c : cases) {
    std::u16string text;
    // The letters run from a to z and start over, so a shifted or wrongly cut text differs from
    // the expected one. The last character kept of a long text, at index 126, is 'w', since 126 %
    // 26 is 22.
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char16_t>('a' + i % 26);
    // The same id serves every round, so each description has to replace the one stored before it.
    const CATID catid = platform::GuidFromLiteral("{11111111-2222-3333-4444-555555555555}");
    ASSERT_EQ(module::CreateComponentCategory(catid, text.c_str()), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT,
                          "Component Categories\\{11111111-2222-3333-4444-555555555555}", &key),
              ERROR_SUCCESS);
    // Zeroed and far larger than 128 bytes, so the text read back is terminated in any case and an
    // uncut description would show up at its full length.
    char stored[512] = {};
    DWORD size = sizeof stored;
    ASSERT_EQ(
        RegQueryValueExA(key, "409", nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &size),
        ERROR_SUCCESS);
    RegCloseKey(key);
    std::string expected;
    for (size_t i = 0; i < c.stored; ++i) expected += static_cast<char>('a' + i % 26);
    EXPECT_EQ(std::string(stored), expected) << c.length;
  }
}

TEST_F(RegistrationTest, AnUnterminatedDescriptionIsReadNoFurtherThanItsField) {
  ICatRegister* manager = nullptr;
  // Talks to the manager directly. The helper used in the test above takes a terminated string and
  // so could not deliver a field without a terminator.
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICatRegister, reinterpret_cast<void**>(&manager)),
            S_OK);
  CATEGORYINFO info{};
  info.catid = platform::GuidFromLiteral("{11111111-2222-3333-4444-555555555555}");
  info.lcid = 0x804;
  for (auto& c : info.szDescription) c = u'x';  // no terminator anywhere
  EXPECT_EQ(manager->RegisterCategories(1, &info), S_OK);
  manager->Release();
  // The value is named after the locale id in hex, so 0x804 gives "804". All 128 characters were
  // filled, yet 127 are stored; the closing quote in the searched text makes a longer value fail.
  EXPECT_NE(Dump().find("\"804\"=\"" + std::string(127, 'x') + "\"\n"), std::string::npos);
}

}  // namespace
