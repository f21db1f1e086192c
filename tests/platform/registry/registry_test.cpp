// The Reg* calls against a registry file of the test's own.
#include "platform/com/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/platform/registry/temp_registry.h"

namespace {

using testing_support::TempRegistry;

// Opens the key, reads one text value and closes the key again. Failures come back as text in
// angle brackets, so a failed comparison shows whether the key, the value or the type was wrong.
std::string QueryString(HKEY key, const char* sub, const char* name) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(key, sub, 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
  char buf[512] = {};
  DWORD type = 0, size = sizeof buf;
  const LSTATUS s = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(h);
  if (s != ERROR_SUCCESS) return "<status " + std::to_string(s) + ">";
  if (type != REG_SZ) return "<type " + std::to_string(type) + ">";
  // The reported size counts the terminator: a stored "first" gives 6, and five characters are
  // returned.
  return std::string(buf, size - 1);
}

// The stored length includes the terminator, which QueryString takes off again. A null name sets
// the key's default value.
LSTATUS SetString(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
}

class RegistryTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees the keys of another.
  TempRegistry registry_;
};

TEST_F(RegistryTest, CreatedKeysAndValuesPersistInTheFile) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Missing parents are created on the way. The disposition tells about the last key of the path.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{1}\\InprocServer32", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(SetString(key, nullptr, "/lib/x.so"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "ThreadingModel", "Apartment"), ERROR_SUCCESS);
  // The leading zeros matter: the file must show all eight digits, 00020191.
  const DWORD flags = 0x00020191;
  ASSERT_EQ(RegSetValueExA(key, "Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), 4),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // Values are written in sorted order with the default first, so Flags stands before
  // ThreadingModel although it was set after it.
  EXPECT_EQ(registry_.ReadFile(),
            "VELMORA REGISTRY 1\n"
            "[HKEY_CLASSES_ROOT]\n"
            "[HKEY_CLASSES_ROOT\\CLSID]\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{1}]\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\n"
            "@=\"/lib/x.so\"\n"
            "\"Flags\"=dword:00020191\n"
            "\"ThreadingModel\"=\"Apartment\"\n");
  EXPECT_EQ(platform::DumpRegistry(), registry_.ReadFile());

  // The key {1} was only created as a parent above. Opening it by a lower-case path must find it
  // and not add a second spelling.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "clsid\\{1}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "VELMORA.VelmoraCtrl.1", &key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "Name", "first"), ERROR_SUCCESS);
  // This replaces the value stored as "Name" and does not add another. The file check below
  // expects the first spelling with the new text.
  ASSERT_EQ(SetString(key, "NAME", "second"), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "velmora.velmoractrl.1", "name"), "second");
  EXPECT_NE(registry_.ReadFile().find("[HKEY_CLASSES_ROOT\\VELMORA.VelmoraCtrl.1]\n\"Name\"="),
            std::string::npos);
}

TEST_F(RegistryTest, TextValuesKeepEveryByte) {
  // The samples cover what could break the text form: quotes, backslashes, line ends, bytes above
  // 0x7F, the empty string and the format's own punctuation.
  const std::string cases[] = {
      "",
      "plain",
      "quote \" and backslash \\ inside",
      "line\nbreak\tand\rreturn",
      "\xbf\xa8\xb5\xc4 GB2312",
      "]=[@\"",
  };
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Test", &key), ERROR_SUCCESS);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "v" + std::to_string(i);
    ASSERT_EQ(SetString(key, name.c_str(), cases[i]), ERROR_SUCCESS);
  }
  RegCloseKey(key);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "v" + std::to_string(i);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Test", name.c_str()), cases[i]) << i;
  }
}

TEST_F(RegistryTest, QueryReportsSizesAndShortBuffers) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "K", &key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "s", "12345"), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // Without a buffer the call only reports type and size: five characters and the terminator make
  // 6.
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  char small[4] = {'x', 'x', 'x', 'x'};
  // On input the size is the buffer's capacity, 4. On ERROR_MORE_DATA it comes back as the needed
  // 6, so a caller can allocate and try again.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::string(small, 4), "xxxx");  // nothing written past or into a short buffer

  DWORD dword = 0;
  // The earlier query left 6 here, which would overstate the four-byte variable.
  size = sizeof dword;
  const DWORD seven = 7;
  ASSERT_EQ(RegSetValueExA(key, "d", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "d", nullptr, &type, reinterpret_cast<BYTE*>(&dword), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(dword, 7u);

  char text[16] = {};
  LONG cb = sizeof text;
  // The length argument is 0, yet the full string is stored, so its end is found from the
  // terminator. The call also creates the missing subkey.
  EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "K\\Sub", REG_SZ, "dflt", 0), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueA(key, "Sub", text, &cb), ERROR_SUCCESS);
  EXPECT_STREQ(text, "dflt");
  EXPECT_EQ(cb, 5);
  RegCloseKey(key);
}

struct ErrorCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  LSTATUS (*call)();
  LSTATUS expected;
};

const BYTE kThreeBytes[3] = {1, 2, 3};

// The entries run in this order against one registry, so keys created by one are still there for
// the next. "enumerate past the end" needs HKEY_LOCAL_MACHINE to be empty and must stay before the
// entry that creates LongerName there.
const ErrorCase kErrorCases[] = {
    {"open missing key",
     [] {
       HKEY k;
       return RegOpenKeyExA(HKEY_CLASSES_ROOT, "NoSuchKey", 0, KEY_READ, &k);
     },
     ERROR_FILE_NOT_FOUND},
    {"empty path segment",
     [] {
       HKEY k;
       // After C++ unescaping the path is A\\B, with nothing between the two backslashes.
       return RegCreateKeyA(HKEY_CLASSES_ROOT, "A\\\\B", &k);
     },
     ERROR_INVALID_PARAMETER},
    {"trailing backslash",
     [] {
       HKEY k;
       return RegCreateKeyA(HKEY_CLASSES_ROOT, "A\\", &k);
     },
     ERROR_INVALID_PARAMETER},
    {"control byte in a name",
     [] {
       HKEY k;
       return RegCreateKeyA(HKEY_CLASSES_ROOT, "A\nB", &k);
     },
     ERROR_INVALID_PARAMETER},
    {"segment over 255 bytes",
     [] {
       HKEY k;
       // 256 bytes is one more than a segment may have.
       const std::string longName(256, 'k');
       return RegCreateKeyA(HKEY_CLASSES_ROOT, longName.c_str(), &k);
     },
     ERROR_INVALID_PARAMETER},
    {"null result pointer", [] { return RegCreateKeyA(HKEY_CLASSES_ROOT, "A", nullptr); },
     ERROR_INVALID_PARAMETER},
    {"unknown handle",
     [] { return RegCloseKey(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234))); },
     ERROR_INVALID_HANDLE},
    {"value on unknown handle",
     [] {
       return RegSetValueExA(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234)), "v", 0, REG_SZ,
                             nullptr, 0);
     },
     ERROR_INVALID_HANDLE},
    {"dword of three bytes",
     [] { return RegSetValueExA(HKEY_CLASSES_ROOT, "v", 0, REG_DWORD, kThreeBytes, 3); },
     ERROR_INVALID_PARAMETER},
    {"unsupported type",
     [] { return RegSetValueExA(HKEY_CLASSES_ROOT, "v", 0, 3, kThreeBytes, 3); },
     ERROR_INVALID_PARAMETER},
    {"query missing value",
     [] {
       DWORD size = 0;
       return RegQueryValueExA(HKEY_CLASSES_ROOT, "none", nullptr, nullptr, nullptr, &size);
     },
     ERROR_FILE_NOT_FOUND},
    {"delete missing key", [] { return RegDeleteKeyA(HKEY_CLASSES_ROOT, "NoSuchKey"); },
     ERROR_FILE_NOT_FOUND},
    {"delete key with subkeys",
     [] {
       HKEY k;
       // Creates P together with C. Since P then has a subkey, the plain delete has to refuse it;
       // RegDeleteTreeA is the call that removes both.
       RegCreateKeyA(HKEY_CLASSES_ROOT, "P\\C", &k);
       RegCloseKey(k);
       return RegDeleteKeyA(HKEY_CLASSES_ROOT, "P");
     },
     ERROR_ACCESS_DENIED},
    {"delete missing value", [] { return RegDeleteValueA(HKEY_CLASSES_ROOT, "none"); },
     ERROR_FILE_NOT_FOUND},
    {"value on a deleted key",
     [] {
       HKEY k;
       RegCreateKeyA(HKEY_CLASSES_ROOT, "Gone", &k);
       RegDeleteTreeA(HKEY_CLASSES_ROOT, "Gone");
       // The handle was opened before the tree was deleted. It still counts as known, so the error
       // is ERROR_KEY_DELETED and not ERROR_INVALID_HANDLE, and it still has to be closed.
       const LSTATUS s = RegSetValueExA(k, "v", 0, REG_SZ, nullptr, 0);
       RegCloseKey(k);
       return s;
     },
     ERROR_KEY_DELETED},
    {"enumerate past the end",
     [] {
       char name[8];
       return RegEnumKeyA(HKEY_LOCAL_MACHINE, 0, name, sizeof name);
     },
     ERROR_NO_MORE_ITEMS},
    {"enumerate into a short buffer",
     [] {
       HKEY k;
       RegCreateKeyA(HKEY_LOCAL_MACHINE, "LongerName", &k);
       RegCloseKey(k);
       // The name needs 11 bytes with its terminator, so four are too few.
       char name[4];
       return RegEnumKeyA(HKEY_LOCAL_MACHINE, 0, name, sizeof name);
     },
     ERROR_MORE_DATA},
};

TEST_F(RegistryTest, RefusalsTable) {
  for (const auto& c : kErrorCases) {
    EXPECT_EQ(c.call(), c.expected) << c.name;
  }
}

TEST_F(RegistryTest, DeleteTreeRemovesEverythingBelowAndKeepsSiblings) {
  HKEY k = nullptr;
  for (const char* path : {"CLSID\\{A}\\InprocServer32", "CLSID\\{A}\\ProgID", "CLSID\\{B}"}) {
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, path, &k), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{A}"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}", &k), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID\\{B}", &k), ERROR_SUCCESS);
  RegCloseKey(k);
  // The plain delete is enough here because {B} has no subkeys.
  ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{B}"), ERROR_SUCCESS);
  // Deleting the last child does not remove the parent: CLSID stays as an empty key.
  EXPECT_EQ(registry_.ReadFile(),
            "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT]\n[HKEY_CLASSES_ROOT\\CLSID]\n");
}

TEST_F(RegistryTest, EnumerationListsSubkeysAndValuesInOrder) {
  HKEY root = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "E", &root), ERROR_SUCCESS);
  // Created out of order on purpose, so that the expected "A,b,c," can only come from sorting.
  for (const char* name : {"b", "A", "c"}) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyA(root, name, &k), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  SetString(root, nullptr, "default");
  SetString(root, "x", "1");
  std::string keys;
  char name[32];
  // The first status other than success ends the loop, normally ERROR_NO_MORE_ITEMS once the index
  // reaches the number of subkeys.
  for (DWORD i = 0; RegEnumKeyA(root, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
    keys += name;
    keys += ',';
  }
  EXPECT_EQ(keys, "A,b,c,");
  std::string values;
  for (DWORD i = 0;; ++i) {
    // Both lengths are overwritten with the actual sizes, so they are reset to the full capacity
    // on each turn. Otherwise a short entry would make the next one appear too long.
    DWORD cch = sizeof name;
    char data[32];
    DWORD cb = sizeof data, type = 0;
    if (RegEnumValueA(root, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(data), &cb) !=
        ERROR_SUCCESS) {
      break;
    }
    // The default value has an empty name and comes first, which gives "[]=default". Appending
    // data as a C string works because SetString stored the terminator too.
    values += std::string("[") + name + "]=" + data + ",";
  }
  EXPECT_EQ(values, "[]=default,[x]=1,");
  RegCloseKey(root);
}

}  // namespace
