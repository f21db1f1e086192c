// A stand-in for xvidcore behind the library seam (codec/library.h), for tests.
//
// While a FakeCodecLibrary exists it is the process's codec library: InitCodecLibrary,
// the encoder and the decoder all reach it. Every operation passes through to the real
// xvidcore unless the test chose another answer:
//   - SetReportedVersion / SetInitResult: what XVID_GBL_INFO reports as the running
//     library's version, and what XVID_GBL_INIT returns (the library check of construction);
//   - FailEncoderCreate / FailEncode / FailDecoderCreate / FailDecode: the operation returns
//     the library error that stands for a CodecResult (1 out of memory, 2 bad argument or
//     format, -1 failure), for the next `times` calls or for every call (kAlways);
//   - the counters tell how often each operation was called.
// One fake at a time; create and destroy it on one thread, before and after the code under
// test runs. Encoders and decoders created through it must be destroyed while it exists.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/library.h"
#include "state/codec_records.h"

namespace codec::testing {

// The xvidcore error code that stands for a failing CodecResult.
int LibraryErrorFor(CodecResult result);

class FakeCodecLibrary {
 public:
  static constexpr int kAlways = -1;

  FakeCodecLibrary();   // installs itself
  ~FakeCodecLibrary();  // puts the real library back
  FakeCodecLibrary(const FakeCodecLibrary&) = delete;
  FakeCodecLibrary& operator=(const FakeCodecLibrary&) = delete;

  void SetReportedVersion(int32_t version) { reported_version_ = version; }
  void SetInitResult(int result) { init_result_ = result; }

  void FailEncoderCreate(CodecResult result, int times = kAlways) {
    Arm(encoder_create_, result, times);
  }
  void FailEncode(CodecResult result, int times = kAlways) { Arm(encode_, result, times); }
  void FailDecoderCreate(CodecResult result, int times = kAlways) {
    Arm(decoder_create_, result, times);
  }
  void FailDecode(CodecResult result, int times = kAlways) { Arm(decode_, result, times); }
  // Back to passing everything through.
  void ClearFailures();

  int init_calls() const { return init_calls_; }
  int info_calls() const { return info_calls_; }
  int encoder_creates() const { return encoder_create_.calls; }
  int encodes() const { return encode_.calls; }
  int encoder_destroys() const { return encoder_destroys_; }
  int decoder_creates() const { return decoder_create_.calls; }
  int decodes() const { return decode_.calls; }
  int decoder_destroys() const { return decoder_destroys_; }

 private:
  struct Injection {
    std::atomic<int> error{0};      // library error to return; 0: pass through
    std::atomic<int> remaining{0};  // calls left to fail; kAlways: every call
    std::atomic<int> calls{0};
  };
  static void Arm(Injection& injection, CodecResult result, int times);
  // Counts a call; returns the error to answer with, or 0 to pass through.
  static int Take(Injection& injection);

  static int Global(void* handle, int op, void* param1, void* param2);
  static int Encore(void* handle, int op, void* param1, void* param2);
  static int Decore(void* handle, int op, void* param1, void* param2);

  CodecLibrary table_;
  std::atomic<int32_t> reported_version_;
  std::atomic<int> init_result_{0};
  std::atomic<int> init_calls_{0};
  std::atomic<int> info_calls_{0};
  std::atomic<int> encoder_destroys_{0};
  std::atomic<int> decoder_destroys_{0};
  Injection encoder_create_;
  Injection encode_;
  Injection decoder_create_;
  Injection decode_;
};

}  // namespace codec::testing
