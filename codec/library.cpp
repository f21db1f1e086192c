/*
 * Routes calls to xvidcore through one process-wide table pointer and remembers which table was
 * last initialised. Both initialising functions go through InitialiseLibrary, which records
 * success; installing a table clears that record, so the next EnsureCodecLibrary initialises
 * again. Only the table's address is kept, so an installed table must outlive its use.
 */
#include "codec/library.h"

#include <xvid.h>

#include <atomic>

namespace codec {
namespace {

const CodecLibrary kXvidcore = {xvid_global, xvid_encore, xvid_decore};
std::atomic<const CodecLibrary*> g_library{&kXvidcore};
// The library whose initialisation last succeeded; null before any.
std::atomic<const CodecLibrary*> g_initialised{nullptr};

int InitialiseLibrary(const CodecLibrary& lib, int32_t cpu_flags) {
  xvid_gbl_init_t init{};
  init.version = XVID_VERSION;
  init.cpu_flags = static_cast<unsigned>(cpu_flags);  // 0: detect the processor
  const int result = lib.global(nullptr, XVID_GBL_INIT, &init, nullptr);
  // Recorded only on success, so after a failure EnsureCodecLibrary tries again.
  if (result == 0) g_initialised.store(&lib, std::memory_order_release);
  return result;
}

}  // namespace

const CodecLibrary& Library() {
  return *g_library.load(std::memory_order_acquire);
}

void SetLibrary(const CodecLibrary* library) {
  g_library.store(library ? library : &kXvidcore, std::memory_order_release);
  // A newly installed library has not been initialised, even at a reused address.
  g_initialised.store(nullptr, std::memory_order_release);
}

int32_t ExpectedCodecVersion() {
  return XVID_VERSION;
}

CodecVersionMatch MatchCodecVersion(int32_t api_version) {
  // The version without its patch byte: the release series.
  const int32_t series = api_version >> 8;
  // With ours at 0x010307, 0x0103FF shifts to 0x0103 and matches, while 0x010400 shifts to 0x0104
  // and is newer.
  const int32_t ours = ExpectedCodecVersion() >> 8;
  if (series < ours) return CodecVersionMatch::kOlder;
  if (series > ours) return CodecVersionMatch::kNewer;
  return CodecVersionMatch::kSameInterface;
}

// Initialises even if that was done before. On failure the record stays zeroed, since its fields
// are filled only after the query succeeds.
int InitCodecLibrary(CodecInitRecord& record) {
  record = {};
  const CodecLibrary& lib = Library();

  int result = InitialiseLibrary(lib, record.cpu_flags);
  if (result != 0) return result;

  xvid_gbl_info_t info{};
  info.version = XVID_VERSION;
  result = lib.global(nullptr, XVID_GBL_INFO, &info, nullptr);
  if (result < 0) return result;
  record.cpu_flags = static_cast<int32_t>(info.cpu_flags);
  record.api_version = info.actual_version;
  record.core_build = 0;
  return 0;
}

bool EnsureCodecLibrary() {
  const CodecLibrary& lib = Library();
  if (g_initialised.load(std::memory_order_acquire) == &lib) return true;
  return InitialiseLibrary(lib, 0) == 0;
}

}  // namespace codec
