// Module handles and resources (kernel32's FindResource, LoadResource, LoadString,
// GetModuleFileName). A module (VELMORA.OCX, or any shared object or program) carries its
// resources as a constant table that it exports under the C name
// "VelmoraModuleResources" (a function returning const platform::ResourceTable*).
//
// An HMODULE / HINSTANCE is the module's dlopen handle; the null handle is the program.
// String resources are one entry per string id holding zero-terminated ANSI text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/types.h"

struct ResourceEntry__;
using HRSRC = const ResourceEntry__*;
using HGLOBAL = const void*;

inline LPSTR MAKEINTRESOURCEA(uintptr_t id) {
  return reinterpret_cast<LPSTR>(id);
}
inline bool IS_INTRESOURCE(LPCSTR p) {
  return (reinterpret_cast<uintptr_t>(p) >> 16) == 0;
}

#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)
#define RT_TYPELIB "TYPELIB"

namespace platform {

struct ResourceEntry {
  uintptr_t typeId;      // numeric type, or 0 when typeName is set
  const char* typeName;  // named type such as "TYPELIB", else null
  uintptr_t id;
  WORD language;
  const void* data;
  size_t size;
};

inline constexpr uint32_t kResourceTableMagic = 0x53525356;  // "VSRS"

struct ResourceTable {
  uint32_t magic;
  const ResourceEntry* entries;
  size_t count;
};

inline constexpr char kResourceTableSymbol[] = "VelmoraModuleResources";
using ResourceTableFn = const ResourceTable* (*)();

// The module containing address (a function or object of it); null when none.
HMODULE ModuleHandleOf(const void* address);
// The resource table of a module; null when it has none.
const ResourceTable* ResourcesOf(HMODULE module);

// A module file opened to read its resources (as LOAD_LIBRARY_AS_DATAFILE would): the
// module is loaded while the object lives.
class ModuleFile {
 public:
  // Null when the file cannot be loaded.
  static std::unique_ptr<ModuleFile> Open(const std::string& path);
  ~ModuleFile();
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;
  HMODULE handle() const { return handle_; }

 private:
  explicit ModuleFile(HMODULE handle) : handle_(handle) {}
  HMODULE handle_;
};

}  // namespace platform

// FindResourceA: name and type are MAKEINTRESOURCEA ids or names; any language.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// FindResourceExA: language 0 matches any.
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
// LoadResource / LockResource / SizeofResource: the entry's bytes, owned by the module.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// LoadStringA: copies string id (cut to cchMax - 1 bytes, never inside a double-byte
// character) and returns its length; 0 when missing or buffer unusable.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int cchMax);
// GetModuleFileNameA: the module's absolute path; the length copied, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
