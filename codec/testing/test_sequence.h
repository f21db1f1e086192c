// Test pictures and helpers for tests and benchmarks of the codec: a moving test sequence
// drawn by code (no sample files), noise pictures, PSNR, and small sessions that hold the
// records and buffers of one encoder or decoder the way the sender and receiver do.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/testing/guarded_buffer.h"
#include "state/codec_records.h"

namespace codec::testing {

enum class PixelFormat {
  kBgr24BottomUp,  // 3 bytes per pixel, B G R, last row in memory is the top
  kRgb555TopDown,  // 2 bytes per pixel, little-endian RGB555, first row is the top
};

// Frame `t` of a moving picture: drifting colour waves, a disc crossing from left to right,
// a square moving down, and a fine stripe pattern; deterministic.
std::vector<uint8_t> TestFrame(int width, int height, int t, PixelFormat format);

// A 24-bit bottom-up picture of uniform random bytes.
std::vector<uint8_t> NoiseFrame(int width, int height, uint32_t seed);

// PSNR in dB over two equally long byte runs (99 when they are equal).
double Psnr(std::span<const uint8_t> a, std::span<const uint8_t> b);

// PSNR of the luma (BT.601) of two 24-bit BGR pictures.
double LumaPsnr(std::span<const uint8_t> a, std::span<const uint8_t> b);

struct EncodedFrame {
  std::vector<uint8_t> bytes;
  bool key = false;
};

// One encoder with its records, counter and a payload buffer of exactly
// EncoderOutputCapacity that ends at a guard page.
class EncoderSession {
 public:
  EncoderSession() = default;
  ~EncoderSession();
  EncoderSession(const EncoderSession&) = delete;
  EncoderSession& operator=(const EncoderSession&) = delete;

  bool Create(const EncoderSettings& settings);
  // Encodes with preset 5 into the payload buffer; frameUs is the time the frame stands for
  // (0: the encoder's frame period).
  std::optional<EncodedFrame> Encode(std::span<const uint8_t> frame, int32_t nKeyInterval,
                                     bool rgb555 = false, int64_t frameUs = 0);
  void Destroy() { DestroyEncoder(encCreate); }

  EncoderCreateRecord encCreate = {};
  EncodeFrameRecord encFrame = {};
  EncodeStatsRecord encStats = {};
  std::atomic<uint32_t> nFramesSinceKey{0};
  GuardedBuffer payload;
  CodecResult last_result = kCodecOk;
};

// One decoder with its records, a reassembly buffer that holds any frame an encoder of the
// same size writes with the read-ahead behind it, and a picture buffer of exactly the
// picture's size; both end at a guard page. Every byte behind the frame in the reassembly
// buffer is zero, as in a receiver's.
class DecoderSession {
 public:
  DecoderSession() = default;
  ~DecoderSession();
  DecoderSession(const DecoderSession&) = delete;
  DecoderSession& operator=(const DecoderSession&) = delete;

  bool Create(int32_t width, int32_t height);
  // Copies `frame` into the reassembly buffer (cut to fit with the read-ahead) and decodes it
  // into `image` with DecodeFrame, or only into the decoder's planes.
  DecodeResult Decode(std::span<const uint8_t> frame);
  DecodeResult DecodePlanes(std::span<const uint8_t> frame);
  void Destroy() { DestroyDecoder(decCreate); }

  DecoderCreateRecord decCreate = {};
  DecodeFrameRecord decFrame = {};
  GuardedBuffer frame_buf;
  GuardedBuffer image;
  int32_t width = 0;
  int32_t height = 0;
  CodecResult last_result = kCodecOk;

 private:
  int32_t Stage(std::span<const uint8_t> frame);

  size_t written_ = 0;  // bytes of frame_buf that may be non-zero
};

}  // namespace codec::testing
