#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/win/codepage.h"

namespace {

// The prefix is 4 bytes; the allocation is 8-aligned so the characters are too.
constexpr size_t kPrefix = sizeof(uint32_t);

BSTR AllocBytes(const void* src, size_t bytes) {
  // Byte length, prefix and a two-byte terminator must fit the 32-bit prefix and size_t.
  if (bytes > std::numeric_limits<uint32_t>::max() - kPrefix - sizeof(OLECHAR)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR) + 1));
  if (block == nullptr) return nullptr;
  const uint32_t len = static_cast<uint32_t>(bytes);
  std::memcpy(block, &len, kPrefix);
  if (src != nullptr && bytes != 0) {
    std::memcpy(block + kPrefix, src, bytes);
  } else {
    std::memset(block + kPrefix, 0, bytes);
  }
  // Terminator: a zero character after the last whole one, and one more byte for odd sizes.
  std::memset(block + kPrefix + bytes, 0, sizeof(OLECHAR) + 1);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

uint32_t ByteLength(BSTR b) {
  uint32_t len;
  std::memcpy(&len, reinterpret_cast<const unsigned char*>(b) - kPrefix, kPrefix);
  return len;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  size_t n = 0;
  while (psz[n] != 0) ++n;
  if (n > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(n));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT len) {
  if (len > (std::numeric_limits<uint32_t>::max() - 16) / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(pch, size_t{len} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
  return AllocBytes(psz, len);
}

void SysFreeString(BSTR bstr) {
  if (bstr == nullptr) return;
  std::free(reinterpret_cast<unsigned char*>(bstr) - kPrefix);
}

UINT SysStringLen(BSTR bstr) {
  return bstr == nullptr ? 0 : ByteLength(bstr) / sizeof(OLECHAR);
}

UINT SysStringByteLen(BSTR bstr) {
  return bstr == nullptr ? 0 : ByteLength(bstr);
}

namespace platform {

BSTR BstrFromU16(std::u16string_view text) {
  if (text.size() > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR BstrFromAnsi(std::string_view ansi) {
  return BstrFromU16(AnsiToUtf16(ansi));
}

std::string AnsiFromBstr(BSTR b) {
  return Utf16ToAnsi(BstrView(b));
}

}  // namespace platform
