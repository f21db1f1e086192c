// The registry (advapi32's Reg* calls): a hierarchical key store persisted in one file
// (platform/com/registry_file.h says where). Every call reads the file under its lock
// and every change writes it back atomically, so two processes registering at once
// lose nothing and a crash never leaves half a file.
//
// Keys are opened by handle; a handle names a path, so a key deleted by another handle
// (or process) answers ERROR_KEY_DELETED. Values are REG_SZ (ANSI text) or REG_DWORD.
#pragma once

#include <string>

#include "platform/win/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using LSTATUS = LONG;
using REGSAM = DWORD;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

#define REG_NONE 0
#define REG_SZ 1
#define REG_DWORD 4

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_INVALID_PARAMETER 87
#define ERROR_MORE_DATA 234
#define ERROR_NO_MORE_ITEMS 259
#define ERROR_BADDB 1009
#define ERROR_REGISTRY_IO_FAILED 1016
#define ERROR_KEY_DELETED 1018

// RegCreateKeyExA: opens or creates subKey (every missing segment) below key.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM sam, void* security, PHKEY result, LPDWORD disposition);
// RegCreateKeyA.
LSTATUS RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
// RegOpenKeyExA: ERROR_FILE_NOT_FOUND when subKey does not exist.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result);
// RegOpenKeyA.
LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
// RegCloseKey: ERROR_INVALID_HANDLE for a handle not open.
LSTATUS RegCloseKey(HKEY key);
// RegSetValueExA: REG_SZ data up to its first zero byte (cbData bounds the read), or
// REG_DWORD of exactly 4 bytes; other types ERROR_INVALID_PARAMETER.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD cbData);
// RegSetValueA: the default value of subKey (created when missing).
LSTATUS RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD cbData);
// RegQueryValueExA: with data null only the size is reported; a buffer too small gives
// ERROR_MORE_DATA and the size needed (strings count their terminator).
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD cbData);
// RegQueryValueA: the default value of subKey as text.
LSTATUS RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LONG* cbData);
// RegDeleteValueA.
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
// RegDeleteKeyA: only a key without subkeys (else ERROR_ACCESS_DENIED).
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// RegDeleteTreeA: subKey with everything below it; a null subKey empties key itself.
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey);
// RegEnumKeyExA: the index-th subkey name in sorted order; ERROR_NO_MORE_ITEMS past the
// end. *cchName is the buffer size in, the name's length out.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved,
                      LPSTR keyClass, LPDWORD cchClass, void* lastWriteTime);
// RegEnumKeyA.
LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD cchName);
// RegEnumValueA: the index-th value (the default value has the empty name).
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD cbData);

namespace platform {

// The registry file in use; empty when there is none (no home folder).
std::string RegistryPath();
// Why the registry file cannot be used (another user could write it, there is no home),
// for a host to tell; empty when it can. While it holds, every Reg* call that reads or
// writes the file answers ERROR_ACCESS_DENIED.
std::string RegistryProblem();
// The whole registry in its file form, for tests and hosts; empty when unreadable.
std::string DumpRegistry();

}  // namespace platform
