// Checking a type library's tables before anything reads them.
#include "platform/com/typeinfo_data.h"

namespace platform::typelib {

namespace {

// A function without parameters may leave params null; with paramCount 2, both entries need a
// nonempty name. Types and the optional help string are not checked.
bool ValidFunc(const FuncData& f) {
  if (f.name == nullptr || f.name[0] == '\0') return false;
  if (f.paramCount > 0 && f.params == nullptr) return false;
  for (uint16_t i = 0; i < f.paramCount; ++i) {
    if (f.params[i].name == nullptr || f.params[i].name[0] == '\0') return false;
  }
  return true;
}

// Both tables are checked whatever the kind, so one the kind does not use must have a zero count
// or valid entries.
bool ValidType(const TypeData& t) {
  if (t.name == nullptr || t.name[0] == '\0') return false;
  if (t.kind != TKIND_DISPATCH && t.kind != TKIND_COCLASS) return false;
  if (t.funcCount > 0 && t.funcs == nullptr) return false;
  if (t.implCount > 0 && t.impls == nullptr) return false;
  for (uint16_t i = 0; i < t.funcCount; ++i) {
    if (!ValidFunc(t.funcs[i])) return false;
  }
  for (uint16_t i = 0; i < t.implCount; ++i) {
    if (t.impls[i].iid == nullptr) return false;
  }
  return true;
}

}  // namespace

// The order matters: the size is tested before the header is read, and the magic before any
// pointer in it is followed.
bool ValidateTypeLib(const void* data, size_t size) {
  if (data == nullptr || size < sizeof(LibraryData)) return false;
  const auto* lib = static_cast<const LibraryData*>(data);
  if (lib->magic != kMagic || lib->name == nullptr || lib->name[0] == '\0') return false;
  if (lib->typeCount > 0 && lib->types == nullptr) return false;
  for (uint16_t i = 0; i < lib->typeCount; ++i) {
    if (!ValidType(lib->types[i])) return false;
  }
  return true;
}

}  // namespace platform::typelib
