// The resources of VELMORA.OCX as a host reads them from the file: string 1, the version
// block, the icon group and toolbox bitmap, the dialog templates and the type library.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dialogs/dialog_templates.h"
#include "module/resources.h"
#include "platform/afx/dialog.h"
#include "platform/afx/module_resources.h"
#include "platform/com/bstr.h"
#include "platform/com/typeinfo.h"
#include "platform/win/version.h"
#include "tests/module/module_fixture.h"

namespace {

using module_test::OcxPath;

// Opens the module file anew for each test and gives access to its resources through the handle.
// What Bytes returns is a view and not a copy, so it may be used only while file_ is open.
class OcxFile : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = platform::ModuleFile::Open(OcxPath());
    ASSERT_TRUE(file_);
  }
  HMODULE module() const { return file_->handle(); }
  std::span<const uint8_t> Bytes(LPCSTR type, uintptr_t id) const {
    HRSRC r = FindResourceA(module(), MAKEINTRESOURCEA(id), type);
    const auto* data = static_cast<const uint8_t*>(LoadResource(module(), r));
    // When nothing could be loaded the span is empty, so the size checks in the tests fail before
    // a null pointer is read.
    return {data, data != nullptr ? SizeofResource(module(), r) : 0u};
  }
  std::unique_ptr<platform::ModuleFile> file_;
};

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  // The top byte is made unsigned before the shift, because as an int a value of 0x80 or more
  // would be shifted into the sign bit. Reading byte by byte needs no alignment; the caller must
  // know that at + 3 is inside the span.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST_F(OcxFile, UserTypeNameIsString1) {
  char text[64];
  EXPECT_EQ(LoadStringA(module(), 1, text, sizeof text), 19);
  EXPECT_STREQ(text, "Tessovar by Kelvane");
  // Nine bytes hold eight characters and the terminator. The result is the number of characters
  // copied, not the 19 of the whole string.
  EXPECT_EQ(LoadStringA(module(), 1, text, 9), 8);  // cut to the buffer
  EXPECT_STREQ(text, "Tessovar");
  EXPECT_EQ(LoadStringA(module(), 2, text, sizeof text), 0);
  EXPECT_EQ(LoadStringA(module(), 1, nullptr, 10), 0);
}

TEST_F(OcxFile, EveryResourceIsInChinesePrc) {
  const platform::ResourceTable* table = platform::ResourcesOf(module());
  ASSERT_NE(table, nullptr);
  // One string table, one version block, one icon group with its two icons, one bitmap, two
  // dialogs and one type library make nine. Adding a resource means raising this number.
  EXPECT_EQ(table->count, 9u);
  for (size_t i = 0; i < table->count; ++i) EXPECT_EQ(table->entries[i].language, 0x0804);
  // The language has to match exactly: the same dialog is found under 0x0804 and not under 0x0409,
  // with no falling back to another language.
  EXPECT_NE(FindResourceExA(module(), RT_DIALOG, MAKEINTRESOURCEA(202), 0x0804), nullptr);
  EXPECT_EQ(FindResourceExA(module(), RT_DIALOG, MAKEINTRESOURCEA(202), 0x0409), nullptr);
  EXPECT_EQ(FindResourceA(module(), MAKEINTRESOURCEA(3), RT_DIALOG), nullptr);
  // Passes the address of a local variable as a resource handle. LoadResource must recognise that
  // it is not one of the module's entries and return null.
  EXPECT_EQ(LoadResource(module(), reinterpret_cast<HRSRC>(&table)), nullptr);  // foreign
}

TEST_F(OcxFile, VersionBlockReadsThroughThePlatformCall) {
  // Starts at 1 so that the 0 expected below shows the call has written it.
  DWORD handle = 1;
  const std::string path = OcxPath();
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<uint8_t> block(size);
  // A buffer one byte too small is refused outright rather than filled in part.
  EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, block.data()));
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

  void* value = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &len));
  ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  // Copied out because the pointer leads into a byte buffer, which need not be aligned for the
  // structure.
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00030000u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00000002u);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00030000u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00000002u);
  EXPECT_EQ(fixed.dwFileFlags, 0u);
  EXPECT_EQ(fixed.dwFileOS, VOS__WINDOWS32);
  EXPECT_EQ(fixed.dwFileType, VFT_DLL);

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &len));
  ASSERT_EQ(len, 4u);
  const auto* t = static_cast<const uint8_t*>(value);
  // The four bytes are one pair of language and code page, each stored low byte first. Written in
  // hex one after the other they form 040904B0, the table name used in the string queries below.
  EXPECT_EQ(t[0] | (t[1] << 8), 0x0409);
  EXPECT_EQ(t[2] | (t[3] << 8), 0x04B0);

  // clang-format off
  const std::pair<const char*, const char*> strings[] = {
    {"Comments",         ""},
    {"FileDescription",  "Tessovar ActiveX Control Module"},
    {"FileVersion",      "3, 0, 0, 2"},
    {"InternalName",     "Tessovar"},
    {"LegalTrademarks",  ""},
    {"OLESelfRegister",  ""},
    {"OriginalFilename", "Tessovar.OCX"},
    {"PrivateBuild",     ""},
    {"ProductName",      "Tessovar ActiveX Control Module"},
    {"ProductVersion",   "3, 0, 0, 2"},
    {"SpecialBuild",     ""},
  };
  // clang-format on
  for (const auto& [key, expected] : strings) {
    const std::string sub = std::string("\\StringFileInfo\\040904B0\\") + key;
    ASSERT_TRUE(VerQueryValueA(block.data(), sub.c_str(), &value, &len)) << key;
    EXPECT_STREQ(static_cast<const char*>(value), expected) << key;
    // The length includes the terminator: "3, 0, 0, 2" has 10 characters and reports 11, and an
    // empty value reports 1.
    EXPECT_EQ(len, std::strlen(expected) + 1) << key;
  }
  for (const char* key : {"CompanyName", "LegalCopyright"}) {
    // The table name is in lower case here, so these queries also show that the lookup ignores
    // case. For these two keys only their presence is checked.
    const std::string sub = std::string("\\StringFileInfo\\040904b0\\") + key;
    EXPECT_TRUE(VerQueryValueA(block.data(), sub.c_str(), &value, &len)) << key;
  }
  EXPECT_FALSE(
      VerQueryValueA(block.data(), "\\StringFileInfo\\08040000\\ProductName", &value, &len));
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\Nope", &value, &len));
  EXPECT_EQ(GetFileVersionInfoSizeA("/nonexistent.OCX", &handle), 0u);
  // This module can be loaded but carries no version block, and it gets the same 0 as a file that
  // does not exist.
  EXPECT_EQ(GetFileVersionInfoSizeA(module_test::NoExportPath().c_str(), &handle), 0u);
}

// A damaged block (any truncation, any wrong length field) reads as having no values.
TEST(VersionBlock, DamagedBlocksNeverReadPastTheirEnd) {
  const std::vector<uint8_t> good = platform::BuildVersionBlock(module::VersionBlock());
  auto query = [](const std::vector<uint8_t>& raw, const char* sub) {
    // Imitates the buffer GetFileVersionInfoA fills: eight bytes of header, the raw block, then
    // 4096 spare zero bytes. The header states the size of the raw block alone, so the query can
    // know where the damaged data ends.
    std::vector<uint8_t> buffer(8 + raw.size() + 4096, 0);
    const uint32_t header[2] = {0x52455656, static_cast<uint32_t>(raw.size())};
    std::memcpy(buffer.data(), header, 8);
    // An empty vector may return a null data pointer, which memcpy does not accept even for zero
    // bytes. The first cut below is such an empty block.
    if (!raw.empty()) std::memcpy(buffer.data() + 8, raw.data(), raw.size());
    void* value = nullptr;
    UINT len = 0;
    const BOOL ok = VerQueryValueA(buffer.data(), sub, &value, &len);
    if (ok && value != nullptr) {
      const auto* p = static_cast<const uint8_t*>(value);
      // Whatever a query hands out must lie wholly inside the buffer, whether the block was
      // damaged or not.
      EXPECT_GE(p, buffer.data());
      EXPECT_LE(p + len, buffer.data() + buffer.size());
    }
    return ok;
  };
  // The undamaged block must answer; otherwise the loops below could pass simply because every
  // query fails.
  ASSERT_TRUE(query(good, "\\"));
  // Tries each possible truncation, from nothing to one byte short. The results are ignored, since
  // a value may lie before the cut; what counts are the bounds checks inside query.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<uint8_t> damaged(good.begin(), good.begin() + static_cast<long>(cut));
    query(damaged, "\\");
    query(damaged, "\\VarFileInfo\\Translation");
    query(damaged, "\\StringFileInfo\\040904B0\\ProductName");
  }
  // Version blocks keep their lengths in 16-bit words, so the loop goes word by word. Each round
  // starts from a fresh copy and sets one word to 0x7FFF, which makes every length field in turn
  // claim 32767.
  for (size_t at = 0; at + 1 < good.size(); at += 2) {
    std::vector<uint8_t> damaged = good;
    damaged[at] = 0xFF;
    damaged[at + 1] = 0x7F;
    query(damaged, "\\VarFileInfo\\Translation");
    query(damaged, "\\StringFileInfo\\040904B0\\SpecialBuild");
  }
}

TEST_F(OcxFile, IconGroupHoldsTwoSixteenColourImages) {
  const auto group = Bytes(RT_GROUP_ICON, 1);
  // An icon group is a 6-byte header followed by 14 bytes for each image, 34 bytes here.
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  EXPECT_EQ(Le16(group, 2), 1);  // icons
  ASSERT_EQ(Le16(group, 4), 2);
  const int sizes[2] = {32, 16};
  for (int i = 0; i < 2; ++i) {
    // The entries start at 6 and 20. Within one, width, height and colour count are the first
    // three bytes, the bits per pixel are at 6, the image's byte size at 8 and its RT_ICON id at
    // 12.
    const size_t e = 6 + 14 * static_cast<size_t>(i);
    EXPECT_EQ(group[e], sizes[i]);
    EXPECT_EQ(group[e + 1], sizes[i]);
    EXPECT_EQ(group[e + 2], 16);  // colours
    EXPECT_EQ(Le16(group, e + 6), 4);
    const auto image = Bytes(RT_ICON, Le16(group, e + 12));
    ASSERT_EQ(image.size(), Le32(group, e + 8));
    EXPECT_EQ(Le32(image, 0), 40u);
    EXPECT_EQ(Le32(image, 4), static_cast<uint32_t>(sizes[i]));
    EXPECT_EQ(Le32(image, 8), static_cast<uint32_t>(2 * sizes[i]));  // colour + mask
    EXPECT_EQ(Le16(image, 14), 4);
    // Four bits per pixel put two pixels in a byte: 512 bytes for the 32-pixel image, 128 for the
    // 16-pixel one.
    const size_t xorBytes = static_cast<size_t>(sizes[i]) * sizes[i] / 2;
    // The mask has one bit per pixel, with rows padded to four bytes. Both 32 and 16 pixels
    // therefore take 4 bytes a row, giving 128 and 64 bytes.
    const size_t andBytes = static_cast<size_t>(sizes[i]) * 4;
    // The 40-byte header is followed by 16 palette entries of 4 bytes. The totals come to 744 and
    // 296 bytes.
    EXPECT_EQ(image.size(), 40u + 64u + xorBytes + andBytes);
  }
  const auto bitmap = Bytes(RT_BITMAP, 1);
  // A row of 16 pixels at four bits is 8 bytes, already a multiple of four, so 15 rows need 120
  // bytes and no padding.
  ASSERT_EQ(bitmap.size(), 40u + 64u + 15u * 8u);
  EXPECT_EQ(Le32(bitmap, 4), 16u);
  EXPECT_EQ(Le32(bitmap, 8), 15u);
  EXPECT_EQ(Le16(bitmap, 14), 4);
  // A picture, not a blank: more than two colours are used.
  std::set<int> used;
  // The pixels begin at 104, after the header and the palette. Each byte adds two palette indices,
  // and at least four different ones must turn up.
  for (size_t i = 104; i < bitmap.size(); ++i) {
    used.insert(bitmap[i] >> 4);
    used.insert(bitmap[i] & 0xF);
  }
  EXPECT_GT(used.size(), 3u);
}

TEST_F(OcxFile, DialogTemplatesAreData) {
  const auto about = Bytes(RT_DIALOG, 1);
  // The resource holds the platform's own template structure, so the size has to be right before
  // the bytes are viewed through the cast below.
  ASSERT_EQ(about.size(), sizeof(platform::DialogTemplate));
  const auto* t = reinterpret_cast<const platform::DialogTemplate*>(about.data());
  EXPECT_STREQ(t->caption, "About Tessovar ActiveX Control");
  EXPECT_STREQ(t->fontFace, "MS Sans Serif");
  EXPECT_EQ(t->pointSize, 12);
  EXPECT_EQ((t->x), 34);
  EXPECT_EQ((t->y), 22);
  EXPECT_EQ((t->cx), 251);
  EXPECT_EQ((t->cy), 84);
  // Only the four named styles must be present; other bits may be set as well.
  EXPECT_EQ(t->style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
            static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
  struct Item {
    int id;
    const char* cls;
    const char* text;
    DWORD style;
    short x, y, cx, cy;
  };
  // clang-format off
  const Item items[] = {
    {204, "STATIC", "Tessovar ActiveX Control", SS_CENTER | SS_NOTIFY,            57, 17, 120, 8},
    {205, "STATIC", "Version 3.01",             SS_CENTER | SS_NOTIFY,            82, 30,  74, 8},
    { -1, "STATIC", "",                         SS_BLACKFRAME | SS_SUNKEN,         7, 52, 237, 1},
    {  1, "BUTTON", "OK",                       BS_DEFPUSHBUTTON | WS_TABSTOP,   212, 63,  32, 14},
  };
  // clang-format on
  ASSERT_EQ(t->itemCount, std::size(items));
  // Items are compared by position, because their order in a template is also the tab order. The
  // count is asserted first, so neither list is read past its end.
  for (size_t i = 0; i < t->itemCount; ++i) {
    const auto& a = t->items[i];
    EXPECT_EQ(a.id, items[i].id);
    EXPECT_STREQ(a.className, items[i].cls);
    EXPECT_STREQ(a.text, items[i].text);
    EXPECT_EQ(a.style, items[i].style);
    EXPECT_EQ(a.x, items[i].x);
    EXPECT_EQ(a.y, items[i].y);
    EXPECT_EQ(a.cx, items[i].cx);
    EXPECT_EQ(a.cy, items[i].cy);
  }
  const auto full = Bytes(RT_DIALOG, 202);
  ASSERT_EQ(full.size(), sizeof(platform::DialogTemplate));
  const auto* f = reinterpret_cast<const platform::DialogTemplate*>(full.data());
  // The opposite of the About dialog: none of the frame styles may be set, leaving a bare popup
  // without caption, border or items.
  EXPECT_EQ(f->style & (WS_CAPTION | WS_BORDER | WS_SYSMENU), 0u);
  EXPECT_NE(f->style & WS_POPUP, 0u);
  EXPECT_EQ(f->cx, 187);
  EXPECT_EQ(f->cy, 103);
  EXPECT_STREQ(f->caption, "");
  EXPECT_STREQ(f->fontFace, "System");
  EXPECT_EQ(f->pointSize, 10);
  EXPECT_EQ(f->itemCount, 0u);
}

// Takes over the string and frees it, so the caller must not use the BSTR afterwards.
std::string Text(BSTR b) {
  std::string s = platform::AnsiFromBstr(b);
  SysFreeString(b);
  return s;
}

// A host lists the methods from the module's type library. Each part of the library has a
// test of its own, so that one wrong part does not hide the others.
class OcxTypeLibrary : public OcxFile {
 protected:
  void SetUp() override {
    OcxFile::SetUp();
    const std::string ocx = OcxPath();
    // Widens the path one char at a time, which keeps its meaning only for ASCII paths.
    const std::u16string path(ocx.begin(), ocx.end());
    ASSERT_EQ(LoadTypeLib(path.c_str(), &lib_), S_OK);
  }
  // Lets go in the reverse order of getting: type data first, then the type infos, then the
  // library. The library pointer is still null if loading it failed.
  void TearDown() override {
    held_.Clear();
    infos_.Clear();
    if (lib_ != nullptr) lib_->Release();
  }

  // The description of a type, kept until the test ends.
  const platform::typelib::TypeData* Type(ITypeInfo* info) {
    // The type data belongs to the object behind this interface. Its reference goes into held_, so
    // the returned pointer can be used until TearDown and the caller releases nothing.
    ITypeInfoData* data = nullptr;
    EXPECT_EQ(info->QueryInterface(IID_ITypeInfoData, reinterpret_cast<void**>(&data)), S_OK);
    if (data == nullptr) return nullptr;
    held_.push_back(data);
    return data->GetTypeData();
  }
  ITypeInfo* Info(UINT index) {
    ITypeInfo* info = nullptr;
    EXPECT_EQ(lib_->GetTypeInfo(index, &info), S_OK);
    // The reference is kept in infos_, so tests borrow the pointer and must not release it.
    if (info != nullptr) infos_.push_back(info);
    return info;
  }
  ITypeInfo* InfoOf(const char* guid) {
    ITypeInfo* info = nullptr;
    // The text must be a well-formed GUID, because the parsed result is used without a check.
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(*platform::ParseGuid(guid), &info), S_OK);
    if (info != nullptr) infos_.push_back(info);
    return info;
  }

  ITypeLib* lib_ = nullptr;

 private:
  // Collects references and releases them last in, first out. Clear also empties the list, so the
  // destructor that runs after TearDown does not release anything twice.
  struct Releaser {
    std::vector<IUnknown*> items;
    void push_back(IUnknown* p) { items.push_back(p); }
    void Clear() {
      for (auto it = items.rbegin(); it != items.rend(); ++it) (*it)->Release();
      items.clear();
    }
    ~Releaser() { Clear(); }
  };
  Releaser held_;
  Releaser infos_;
};

constexpr const char* kDispatchIid = "{29BE7F84-537F-11D5-BFFE-0050BA695F43}";

TEST_F(OcxTypeLibrary, LibraryAttributesAndDocumentation) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(platform::GuidToString(attr->guid), "{29BE7F83-537F-11D5-BFFE-0050BA695F43}");
  EXPECT_EQ(attr->wMajorVerNum, 3);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0x0409u);
  EXPECT_EQ(attr->wLibFlags, LIBFLAG_FCONTROL);
  // The attributes stay the library's and have to be given back through this call, so every check
  // that reads them comes before it.
  lib_->ReleaseTLibAttr(attr);
  BSTR name = nullptr, doc = nullptr, file = nullptr;
  // Index -1 asks about the library itself instead of one of its types.
  ASSERT_EQ(lib_->GetDocumentation(-1, &name, &doc, nullptr, &file), S_OK);
  EXPECT_EQ(Text(name), "VELMORALib");
  EXPECT_EQ(Text(doc), "Velmora ActiveX Control module");
  EXPECT_EQ(Text(file), "Velmora.hlp");
  EXPECT_EQ(lib_->GetTypeInfoCount(), 3u);
  ITypeInfo* none = nullptr;
  // With three types the valid indices are 0 to 2, so 3 is the first one outside.
  EXPECT_EQ(lib_->GetTypeInfo(3, &none), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(OcxTypeLibrary, DispatchInterfaceListsEveryMethodWithItsSignature) {
  ITypeInfo* info = InfoOf(kDispatchIid);
  ASSERT_NE(info, nullptr);
  const auto* type = Type(info);
  ASSERT_NE(type, nullptr);
  EXPECT_STREQ(type->name, "_DVelmora");
  EXPECT_EQ(type->kind, TKIND_DISPATCH);
  EXPECT_EQ(type->flags, TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE);
  // Clients may store these ids when they are built and call by number afterwards. A changed id or
  // signature would break them, which is why both are pinned here.
  struct Method {
    DISPID id;
    const char* signature;
  };
  // clang-format off
  const Method methods[] = {
    {1, "BOOL CloseCapture()"},
    {2, "BOOL InitCapture(short DeviceType)"},
    {3, "BOOL SendVideo()"},
    {4, "BOOL StopSend()"},
    {5, "BOOL RecvVideo()"},
    {6, "BOOL StopRecv()"},
    {7, "void GetErrorMessage(short ErrorID)"},
    {8, "short GetErrorID()"},
    {9, "BOOL SetLocalIPAddress(text szIP, short usPort)"},
    {10, "void SetBandwidth(long lBandwidth, long lCodeOrDecode)"},
    {11, "long SetRemoteIPAddress(text szIP, short usPort, long hSock)"},
    {12, "BOOL SetUserName(text szUserName)"},
    {13, "BOOL SetLanguageVersion(short nLanguageVersion)"},
    {14, "BOOL HaveVideoCapture()"},
    {15, "void ShowFullScreen()"},
    {16, "BOOL SetSendFrameRate(short sFrameRate)"},
    {17, "short SetVideoInFormat(text szVideoIn)"},
    {18, "short SetVideoOutFormat(text szVideoOut)"},
    {19, "BOOL SetMulticastIPAddress(text szIP, short usPort)"},
    {20, "BOOL SetCompressType(text szCompressType)"},
    {-552, "void AboutBox()"},
  };
  // clang-format on
  auto typeName = [](VARTYPE vt) {
    switch (vt) {
      case VT_EMPTY:
        return "void";
      case VT_BOOL:
        return "BOOL";
      case VT_I2:
        return "short";
      case VT_I4:
        return "long";
      case VT_BSTR:
        return "text";
      default:
        // An unexpected type becomes "?", which no expected signature contains, so it shows up as
        // a mismatch in the text.
        return "?";
    }
  };
  ASSERT_EQ(type->funcCount, std::size(methods));
  for (size_t i = 0; i < type->funcCount; ++i) {
    const auto& f = type->funcs[i];
    // Rebuilds a declaration from the data: a BOOL result, the name InitCapture and one VT_I2
    // parameter become "BOOL InitCapture(short DeviceType)".
    std::string sig = std::string(typeName(f.result)) + " " + f.name + "(";
    for (uint16_t p = 0; p < f.paramCount; ++p) {
      if (p > 0) sig += ", ";
      sig += std::string(typeName(f.params[p].type)) + " " + f.params[p].name;
    }
    sig += ")";
    EXPECT_EQ(f.memid, methods[i].id);
    EXPECT_EQ(sig, methods[i].signature);
  }
  BSTR doc = nullptr;
  // DISPID_UNKNOWN is -1, which here stands for the interface itself and not for one of its
  // methods.
  ASSERT_EQ(info->GetDocumentation(DISPID_UNKNOWN, nullptr, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Text(doc), "Dispatch interface for Velmora Control");
}

TEST_F(OcxTypeLibrary, NamesAnswerWithoutRegardToCaseParametersByPosition) {
  ITypeInfo* info = InfoOf(kDispatchIid);
  ASSERT_NE(info, nullptr);
  // The first name is the method and the others are its parameters. They are given out of order
  // and in other letter case on purpose.
  LPOLESTR names[3] = {const_cast<LPOLESTR>(u"setremoteipaddress"), const_cast<LPOLESTR>(u"HSOCK"),
                       const_cast<LPOLESTR>(u"szIP")};
  MEMBERID ids[3] = {};
  ASSERT_EQ(info->GetIDsOfNames(names, 3, ids), S_OK);
  // The method answers with its id, 11. A parameter answers with its zero-based position in the
  // declaration, so hSock is 2 and szIP is 0, whatever their order in the request.
  EXPECT_EQ(ids[0], 11);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 0);
  names[0] = const_cast<LPOLESTR>(u"NoSuchMethod");
  EXPECT_EQ(info->GetIDsOfNames(names, 1, ids), DISP_E_UNKNOWNNAME);
  // The output is overwritten even on failure, so the 11 from the call before does not linger.
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  BSTR one[1];
  UINT got = 0;
  EXPECT_EQ(info->GetNames(99, one, 1, &got), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(OcxTypeLibrary, EventInterfaceHasNoEvents) {
  ITypeInfo* info = Info(1);
  ASSERT_NE(info, nullptr);
  const auto* type = Type(info);
  ASSERT_NE(type, nullptr);
  EXPECT_STREQ(type->name, "_DVelmoraEvents");
  // The interface exists although it is empty, because the class names it as its event source.
  EXPECT_EQ(type->funcCount, 0);
  EXPECT_STREQ(type->helpString, "Event interface for Velmora Control");
}

TEST_F(OcxTypeLibrary, ClassImplementsBothInterfaces) {
  ITypeInfo* info = Info(2);
  ASSERT_NE(info, nullptr);
  const auto* coclass = Type(info);
  ASSERT_NE(coclass, nullptr);
  EXPECT_STREQ(coclass->name, "Velmora");
  EXPECT_EQ(coclass->kind, TKIND_COCLASS);
  EXPECT_STREQ(coclass->helpString, "Velmora Control");
  EXPECT_EQ(coclass->flags, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
  // Asserted before the entries are read. The first is the default interface for calls, the second
  // the default one for events, marked as a source.
  ASSERT_EQ(coclass->implCount, 2);
  EXPECT_EQ(platform::GuidToString(*coclass->impls[0].iid), kDispatchIid);
  EXPECT_EQ(coclass->impls[0].flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(platform::GuidToString(*coclass->impls[1].iid),
            "{29BE7F85-537F-11D5-BFFE-0050BA695F43}");
  EXPECT_EQ(coclass->impls[1].flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
}

TEST(TypeLibrary, FilesWithoutALibraryAreRefused) {
  // A dummy value, so that the null expected below proves the failing call cleared it.
  ITypeLib* lib = reinterpret_cast<ITypeLib*>(0x1);
  const std::string noExport = module_test::NoExportPath();
  const std::u16string wide(noExport.begin(), noExport.end());
  EXPECT_EQ(LoadTypeLib(wide.c_str(), &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(lib, nullptr);
  EXPECT_EQ(LoadTypeLib(u"/nonexistent/VELMORA.OCX", &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib(nullptr, &lib), E_INVALIDARG);
  // Gives the rest of the test an empty registry, so the lookup by id cannot find a library
  // registered elsewhere.
  testing_support::TempRegistry registry;
  EXPECT_EQ(LoadRegTypeLib(*platform::ParseGuid("{29BE7F83-537F-11D5-BFFE-0050BA695F43}"), 3, 0,
                           0x409, &lib),
            TYPE_E_LIBNOTREGISTERED);
}

TEST(TypeLibrary, MalformedDataIsRefused) {
  // The structure is completed step by step, so each refusal has one new cause. The single
  // accepted state in the middle shows that magic and name are enough for a library without types.
  platform::typelib::LibraryData lib{};
  EXPECT_FALSE(platform::typelib::ValidateTypeLib(&lib, sizeof lib));  // no magic
  lib.magic = platform::typelib::kMagic;
  EXPECT_FALSE(platform::typelib::ValidateTypeLib(&lib, sizeof lib));  // no name
  lib.name = "L";
  EXPECT_TRUE(platform::typelib::ValidateTypeLib(&lib, sizeof lib));
  EXPECT_FALSE(platform::typelib::ValidateTypeLib(&lib, sizeof lib - 1));
  lib.typeCount = 1;  // a count without its table
  EXPECT_FALSE(platform::typelib::ValidateTypeLib(&lib, sizeof lib));
  platform::typelib::TypeData type{};
  type.kind = TKIND_DISPATCH;
  type.name = "T";
  // Claims two functions while the function table pointer is still null, the same mismatch one
  // level deeper.
  type.funcCount = 2;  // again
  lib.types = &type;
  EXPECT_FALSE(platform::typelib::ValidateTypeLib(&lib, sizeof lib));
  ITypeLib* out = nullptr;
  // Creating a library from the same data must be refused too, not only the separate validation.
  EXPECT_EQ(platform::CreateTypeLibFromData(&lib, &out), E_INVALIDARG);
}

}  // namespace
