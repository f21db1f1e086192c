// Version blocks (version.dll): a module's version resource in the binary layout of
// VS_VERSIONINFO (fixed part, StringFileInfo with its string tables, VarFileInfo with
// the translation list), a builder for modules, and the reading calls a host makes.
//
// Every length in a block read from a file is checked before use: a malformed block
// reads as having no such value, never past its end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS__WINDOWS32 0x00000004u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u

using PUINT = UINT*;

// GetFileVersionInfoSizeA: bytes needed for the version information of a module file
// (loaded as data); 0 when it has none. *handle is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR file, DWORD* handle);
// GetFileVersionInfoA: fills data (len bytes, at least the size above); FALSE otherwise.
BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD len, LPVOID data);
// VerQueryValueA: "\\" gives the VS_FIXEDFILEINFO, "\\VarFileInfo\\Translation" the
// language / code page pairs, "\\StringFileInfo\\040904B0\\ProductName" the ANSI text
// (len counts characters with the terminator). Names compare without case.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT len);

namespace platform {

struct VersionBlockData {
  VS_FIXEDFILEINFO fixed;
  WORD language;  // of the one string table and translation pair
  WORD codePage;
  std::vector<std::pair<std::string, std::string>> strings;  // ASCII keys and values
};

// The VS_VERSIONINFO bytes of data.
std::vector<uint8_t> BuildVersionBlock(const VersionBlockData& data);

}  // namespace platform
