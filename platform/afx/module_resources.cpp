// Module handles and resources over the dynamic loader.
#include "platform/afx/module_resources.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>

#include <cstring>
#include <string_view>

#include "platform/win/codepage.h"

// Answers the Win32 module and resource calls from a table that each module exports as a function,
// found with dlsym. An HRSRC is really the address of an entry in that table: FindResourceExA
// hands it out, and LoadResource and SizeofResource check it against the table before reading it.
// Resource data is not copied, so its pointers hold only while the module stays loaded.
struct ResourceEntry__ {};

namespace platform {

namespace {

const ResourceEntry* AsEntry(HRSRC r) {
  return reinterpret_cast<const ResourceEntry*>(r);
}

bool TypeMatches(const ResourceEntry& e, LPCSTR type) {
  // A value below 65536 is a numeric id and not an address, so this test must come before the
  // string is read. RT_STRING, for example, is 6.
  if (IS_INTRESOURCE(type))
    return e.typeName == nullptr && e.typeId == reinterpret_cast<uintptr_t>(type);
  return e.typeName != nullptr && std::string_view(e.typeName) == type;
}

bool IdMatches(const ResourceEntry& e, LPCSTR name) {
  // Entries carry only numeric ids, so a string name matches nothing.
  return IS_INTRESOURCE(name) && e.id == reinterpret_cast<uintptr_t>(name);
}

// Whether entry lies inside the table, so a foreign pointer is never read.
bool BelongsTo(const ResourceTable* table, HRSRC r) {
  if (table == nullptr || r == nullptr) return false;
  const auto* e = AsEntry(r);
  return e >= table->entries && e < table->entries + table->count;
}

}  // namespace

HMODULE ModuleHandleOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  // RTLD_NOLOAD yields a handle only for a module that is already loaded and never brings one in.
  void* h = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (h == nullptr) return nullptr;
  dlclose(h);  // the module stays loaded by whoever loaded it; the handle stays valid
  return static_cast<HMODULE>(h);
}

const ResourceTable* ResourcesOf(HMODULE module) {
  void* h = module != nullptr ? static_cast<void*>(module) : dlopen(nullptr, RTLD_LAZY);
  if (h == nullptr) return nullptr;
  auto fn = reinterpret_cast<ResourceTableFn>(dlsym(h, kResourceTableSymbol));
  // Only the handle opened above for the program is closed; a caller's handle stays the caller's.
  if (module == nullptr) dlclose(h);
  if (fn == nullptr) return nullptr;
  const ResourceTable* table = fn();
  // An empty table may have null entries, but a count above 0 without entries is refused, since
  // the lookup would read through null.
  if (table == nullptr || table->magic != kResourceTableMagic ||
      (table->count > 0 && table->entries == nullptr)) {
    return nullptr;
  }
  return table;
}

std::unique_ptr<ModuleFile> ModuleFile::Open(const std::string& path) {
  // RTLD_LOCAL keeps the module's symbols out of later lookups by other libraries; every module
  // exports its table under the same name.
  void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (h == nullptr) return nullptr;
  return std::unique_ptr<ModuleFile>(new ModuleFile(static_cast<HMODULE>(h)));
}

ModuleFile::~ModuleFile() {
  dlclose(handle_);
}

}  // namespace platform

// Stands in for kernel32's FindResourceExA.
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  const platform::ResourceTable* table = platform::ResourcesOf(module);
  // Id 0 becomes a null name under MAKEINTRESOURCEA, so it is never found.
  if (table == nullptr || type == nullptr || name == nullptr) return nullptr;
  for (size_t i = 0; i < table->count; ++i) {
    const auto& e = table->entries[i];
    if (platform::TypeMatches(e, type) && platform::IdMatches(e, name) &&
        (language == 0 || e.language == language)) {
      return reinterpret_cast<HRSRC>(&e);
    }
  }
  return nullptr;
}

// Stands in for kernel32's FindResourceA.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  // Type and name change places between the two functions.
  return FindResourceExA(module, type, name, 0);
}

// Stands in for kernel32's LoadResource.
HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  // A null or foreign resource ends here, which lets LoadStringA pass on its lookup result
  // unchecked.
  if (!platform::BelongsTo(platform::ResourcesOf(module), resource)) return nullptr;
  return platform::AsEntry(resource)->data;
}

// Stands in for kernel32's LockResource.
LPVOID LockResource(HGLOBAL resource) {
  // The type allows writing, but the bytes belong to the module's constant table.
  return const_cast<void*>(resource);
}

// Stands in for kernel32's SizeofResource.
DWORD SizeofResource(HMODULE module, HRSRC resource) {
  if (!platform::BelongsTo(platform::ResourcesOf(module), resource)) return 0;
  return static_cast<DWORD>(platform::AsEntry(resource)->size);
}

// Stands in for user32's LoadStringA.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int cchMax) {
  if (buffer == nullptr || cchMax <= 0) return 0;
  buffer[0] = '\0';
  HRSRC r = FindResourceA(instance, MAKEINTRESOURCEA(id), RT_STRING);
  const auto* text = static_cast<const char*>(LoadResource(instance, r));
  if (text == nullptr) return 0;
  const size_t size = SizeofResource(instance, r);
  // The entry's size bounds the search, so text without a terminating zero is not overrun.
  const size_t len = strnlen(text, size);
  // One byte is kept for the zero. With cchMax 4 there is room for 3, so "ab" followed by a
  // double-byte character is cut to 2.
  const size_t n =
      platform::AnsiPrefixLength(std::string_view(text, len), static_cast<size_t>(cchMax) - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Stands in for kernel32's GetModuleFileNameA.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  std::string path;
  if (module == nullptr) {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    path.assign(exe, static_cast<size_t>(n));
  } else {
    link_map* map = nullptr;
    if (dlinfo(static_cast<void*>(module), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        map->l_name == nullptr) {
      return 0;
    }
    char real[PATH_MAX];
    // The loader's name may be relative or a symbolic link; realpath settles both, and if it fails
    // the name is used as it is.
    path = realpath(map->l_name, real) != nullptr ? real : map->l_name;
  }
  // A path too long is cut without an error: 20 characters into a size of 10 copies 9 and returns
  // 9. ModulePath relies on that to notice a full buffer.
  const size_t n = std::min<size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}
