/*
 * Puts a table of three static entry points in the library's place and forwards their calls to
 * xvidcore unless an error is armed. The entry points have no object of their own, so they reach
 * the fake through g_fake, which is set before the table is installed and cleared after it is
 * withdrawn. Create, encode and decode calls pass through Take, which counts them and picks the
 * answer.
 */
#include "codec/testing/fake_library.h"

#include <xvid.h>

#include <cstdlib>

namespace codec::testing {
namespace {

std::atomic<FakeCodecLibrary*> g_fake{nullptr};

}  // namespace

// Any other result, even kCodecOk, becomes XVID_ERR_FAIL, so an armed call returns a non-zero
// error.
int LibraryErrorFor(CodecResult result) {
  switch (result) {
    case kCodecOutOfMemory:
      return XVID_ERR_MEMORY;
    case kCodecBadArgument:
      return XVID_ERR_FORMAT;
    default:
      return XVID_ERR_FAIL;
  }
}

FakeCodecLibrary::FakeCodecLibrary()
    : table_{&FakeCodecLibrary::Global, &FakeCodecLibrary::Encore, &FakeCodecLibrary::Decore},
      reported_version_(ExpectedCodecVersion()) {
  FakeCodecLibrary* expected = nullptr;
  // The exchange succeeds only from null, so a second fake aborts instead of replacing the first.
  if (!g_fake.compare_exchange_strong(expected, this)) std::abort();  // one fake at a time
  SetLibrary(&table_);
}

FakeCodecLibrary::~FakeCodecLibrary() {
  // The entry points dereference g_fake unchecked, so the table has to go before the pointer.
  SetLibrary(nullptr);
  g_fake.store(nullptr);
}

void FakeCodecLibrary::ClearFailures() {
  // Call counts, the reported version and the init result are kept.
  for (Injection* i : {&encoder_create_, &encode_, &decoder_create_, &decode_}) {
    i->remaining = 0;
    i->error = 0;
  }
}

void FakeCodecLibrary::Arm(Injection& injection, CodecResult result, int times) {
  // The error is stored first, so a call that sees the new count also finds its error.
  injection.error = LibraryErrorFor(result);
  injection.remaining = times;
}

// With times = 2 the count goes 2, 1, 0: two calls fail and the third passes. A lost exchange
// reloads the count, so two threads cannot spend the same one.
int FakeCodecLibrary::Take(Injection& injection) {
  ++injection.calls;
  int remaining = injection.remaining.load();
  while (remaining != 0) {
    const int next = remaining == kAlways ? kAlways : remaining - 1;
    if (injection.remaining.compare_exchange_weak(remaining, next)) return injection.error;
  }
  return 0;
}

int FakeCodecLibrary::Global(void* handle, int op, void* param1, void* param2) {
  FakeCodecLibrary& fake = *g_fake.load();
  if (op == XVID_GBL_INIT) {
    ++fake.init_calls_;
    const int r = fake.init_result_;
    if (r != 0) return r;
  } else if (op == XVID_GBL_INFO) {
    ++fake.info_calls_;
    const int r = xvid_global(handle, op, param1, param2);
    if (r >= 0) static_cast<xvid_gbl_info_t*>(param1)->actual_version = fake.reported_version_;
    return r;
  }
  return xvid_global(handle, op, param1, param2);
}

int FakeCodecLibrary::Encore(void* handle, int op, void* param1, void* param2) {
  FakeCodecLibrary& fake = *g_fake.load();
  int error = 0;
  if (op == XVID_ENC_CREATE) error = Take(fake.encoder_create_);
  if (op == XVID_ENC_ENCODE) error = Take(fake.encode_);
  if (op == XVID_ENC_DESTROY) ++fake.encoder_destroys_;
  // An injected error returns before xvidcore is called. Destroy is counted but has no injection,
  // so it still reaches the library.
  if (error != 0) return error;
  return xvid_encore(handle, op, param1, param2);
}

int FakeCodecLibrary::Decore(void* handle, int op, void* param1, void* param2) {
  FakeCodecLibrary& fake = *g_fake.load();
  int error = 0;
  if (op == XVID_DEC_CREATE) error = Take(fake.decoder_create_);
  if (op == XVID_DEC_DECODE) error = Take(fake.decode_);
  if (op == XVID_DEC_DESTROY) ++fake.decoder_destroys_;
  if (error != 0) return error;
  return xvid_decore(handle, op, param1, param2);
}

}  // namespace codec::testing
