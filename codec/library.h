// The codec library seam: the entry points of xvidcore behind a small table, so that a
// test can put a fake library in its place (version check, failure results).
#pragma once

#include <cstdint>

namespace codec {

// The three entry points of xvidcore, each (handle, operation, param1, param2).
struct CodecLibrary {
  int (*global)(void* handle, int op, void* param1, void* param2);
  int (*encore)(void* handle, int op, void* param1, void* param2);
  int (*decore)(void* handle, int op, void* param1, void* param2);
};

// The library in use: the real xvidcore unless a test installed another.
const CodecLibrary& Library();
// Installs a library for the process; nullptr restores the real one.
void SetLibrary(const CodecLibrary* library);

// The version of the release we build against (0x010307 for 1.3.7): major, minor and
// patch numbers in one byte each.
int32_t ExpectedCodecVersion();

// How a running library's version stands to the interface we are written for. Every
// release of one major.minor series (1.3.0 to 1.3.255 for our 1.3.7) keeps its soname and
// its interface, so only the major and minor numbers are compared; the patch number is not.
enum class CodecVersionMatch {
  kSameInterface,
  kOlder,  // an earlier series (1.2.x and below)
  kNewer,  // a later one (1.4.0 and above)
};
CodecVersionMatch MatchCodecVersion(int32_t api_version);

// Out-parameters of the library check; cpu_flags goes in as 0 (detect the processor).
struct CodecInitRecord {
  int32_t cpu_flags;
  int32_t api_version;
  int32_t core_build;
};

// Initialises the library with processor detection and reads the running library's
// interface version into record.api_version. Returns the library's result: 0 on success.
int InitCodecLibrary(CodecInitRecord& record);

// Initialises the library in use unless that has succeeded already. The library's routines
// are unset (null function pointers inside xvidcore) until then, so the encoder and decoder
// operations call this before creating anything. True when the library is initialised.
bool EnsureCodecLibrary();

}  // namespace codec
