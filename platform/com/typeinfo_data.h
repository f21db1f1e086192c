// A type library as constant data: the form in which a module carries its type library
// as resource 1 (the platform reads it with LoadTypeLib / LoadRegTypeLib). Everything is
// plain tables of names and numbers, built at compile time; nothing is allocated.
//
// Names and help strings are ASCII. A library is checked before use (ValidateTypeLib):
// its magic, every count against its table, every name present.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/variant.h"

// Library flags.
inline constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
inline constexpr WORD LIBFLAG_FCONTROL = 0x2;
inline constexpr WORD LIBFLAG_FHIDDEN = 0x4;

// Type flags.
inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FCONTROL = 0x20;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

// Implemented-interface flags of a coclass.
inline constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;

enum TYPEKIND {
  TKIND_ENUM,
  TKIND_RECORD,
  TKIND_MODULE,
  TKIND_INTERFACE,
  TKIND_DISPATCH,
  TKIND_COCLASS,
  TKIND_ALIAS,
  TKIND_UNION,
  TKIND_MAX
};

enum SYSKIND { SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64 };

namespace platform::typelib {

inline constexpr uint32_t kMagic = 0x42544C56;  // "VLTB"

struct ParamData {
  const char* name;
  VARTYPE type;  // VT_I2, VT_I4, VT_BSTR, VT_BOOL
};

struct FuncData {
  DISPID memid;
  const char* name;
  VARTYPE result;  // VT_EMPTY for none
  const ParamData* params;
  uint16_t paramCount;
  const char* helpString;  // may be null
};

struct ImplData {
  const IID* iid;
  int flags;  // IMPLTYPEFLAG_*
};

struct TypeData {
  TYPEKIND kind;  // TKIND_DISPATCH or TKIND_COCLASS
  GUID guid;
  const char* name;
  const char* helpString;  // may be null
  WORD flags;              // TYPEFLAG_*
  const FuncData* funcs;   // TKIND_DISPATCH
  uint16_t funcCount;
  const ImplData* impls;  // TKIND_COCLASS
  uint16_t implCount;
};

struct LibraryData {
  uint32_t magic;  // kMagic
  GUID libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  SYSKIND syskind;
  const char* name;
  const char* helpString;  // may be null
  const char* helpFile;    // may be null
  DWORD helpContext;
  WORD libFlags;  // LIBFLAG_*
  const TypeData* types;
  uint16_t typeCount;
};

// True when every table of the library is present and every name is set; a library
// failing this is refused by the loaders (TYPE_E_CANTLOADLIBRARY).
bool ValidateTypeLib(const void* data, size_t size);

}  // namespace platform::typelib
