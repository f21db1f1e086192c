// The module's resources.
#include "module/resources.h"

#include <iterator>
#include <vector>

#include "dialogs/dialog_templates.h"
#include "module/images.h"
#include "module/typelib_data.h"
#include "module/velmora_ids.h"

namespace module {

namespace {

// Entry() is given sizeof of this array, so the string resource includes the closing null: 19
// characters, 20 bytes.
constexpr char kTypeName[] = "Tessovar by Kelvane";

platform::ResourceEntry Entry(LPCSTR type, uintptr_t id, const void* data, size_t size) {
  platform::ResourceEntry e{};
  // A predefined type is a small integer in pointer form and is stored by number; a real string
  // pointer is stored as a name, leaving typeId zero.
  if (IS_INTRESOURCE(type)) {
    e.typeId = reinterpret_cast<uintptr_t>(type);
  } else {
    e.typeName = type;
  }
  e.id = id;
  e.language = kResourceLanguage;
  e.data = data;
  e.size = size;
  return e;
}

// Members are built in the order declared, so version is filled before the constructor body takes
// its address. table points into entries, so a copied Table would still refer to the original's
// buffers.
struct Table {
  std::vector<uint8_t> version = platform::BuildVersionBlock(VersionBlock());
  std::vector<platform::ResourceEntry> entries;
  platform::ResourceTable table{};

  Table() {
    const auto& lib = VelmoraTypeLibrary();
    const auto& about = dialogs::AboutDialogTemplate();
    const auto& full = dialogs::FullScreenDialogTemplate();
    // The entries borrow their bytes. For the type library that is the LibraryData structure
    // itself, and sizeof does not count the arrays it points to.
    entries = {
        Entry(RT_TYPELIB, 1, &lib, sizeof lib),
        Entry(RT_GROUP_ICON, kIdiIcon, IconGroup().data(), IconGroup().size()),
        Entry(RT_ICON, kIconLargeId, IconLarge().data(), IconLarge().size()),
        Entry(RT_ICON, kIconSmallId, IconSmall().data(), IconSmall().size()),
        Entry(RT_BITMAP, kIdbToolbox, ToolboxBitmap().data(), ToolboxBitmap().size()),
        Entry(RT_DIALOG, IDD_ABOUTBOX_VELMORA, &about, sizeof about),
        Entry(RT_DIALOG, IDD_FULLSCREEN, &full, sizeof full),
        Entry(RT_STRING, kIdsTypeName, kTypeName, sizeof kTypeName),
        Entry(RT_VERSION, 1, version.data(), version.size()),
    };
    // This comes last because adding to entries afterwards could move its buffer and leave table
    // with a stale pointer.
    table = {platform::kResourceTableMagic, entries.data(), entries.size()};
  }
};

}  // namespace

platform::VersionBlockData VersionBlock() {
  platform::VersionBlockData v{};
  // Each version value packs two 16-bit halves: 0x00030000 is 3 and 0, 0x00000002 is 0 and 2,
  // matching the FileVersion and ProductVersion strings below.
  v.fixed = {VS_FFI_SIGNATURE,
             VS_FFI_STRUCVERSION,
             0x00030000,  // 3.0
             0x00000002,  // .0.2
             0x00030000,
             0x00000002,
             VS_FFI_FILEFLAGSMASK,
             0,
             VOS__WINDOWS32,
             VFT_DLL,
             0,
             0,
             0};
  v.language = 0x0409;
  v.codePage = 0x04B0;
  v.strings = {
      {"Comments", ""},
      {"CompanyName", "Kelvane"},
      {"FileDescription", "Tessovar ActiveX Control Module"},
      {"FileVersion", "3, 0, 0, 2"},
      {"InternalName", "Tessovar"},
      {"LegalCopyright", "Copyright (C) Kelvane"},
      {"LegalTrademarks", ""},
      {"OLESelfRegister", ""},
      {"OriginalFilename", "Tessovar.OCX"},
      {"PrivateBuild", ""},
      {"ProductName", "Tessovar ActiveX Control Module"},
      {"ProductVersion", "3, 0, 0, 2"},
      {"SpecialBuild", ""},
  };
  return v;
}

const platform::ResourceTable& Resources() {
  // Built on the first call and then kept, so the returned reference stays valid until unload.
  static const Table table;
  return table.table;
}

}  // namespace module

extern "C" const platform::ResourceTable* VelmoraModuleResources() {
  return &module::Resources();
}
