// Encode and decode speed of the adapter over xvidcore, single thread, at the four picture
// sizes and the bitrates of the bandwidth tiers; beside it ffmpeg's own MPEG-4 encoder on the
// same input at the same bitrate and key interval (-threads 1, no B-frames), as a subprocess
// timed by its own -benchmark report.
//
//   build/<dir>/bench/codec/codec_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"

namespace codec {
namespace {

using testing::DecoderSession;
using testing::EncodedFrame;
using testing::EncoderSession;
using testing::PixelFormat;
using testing::TestFrame;

struct Size {
  const char* name;
  int32_t width;
  int32_t height;
};
const Size kSizes[] = {
    {"QCIF", 176, 144}, {"CIF", 352, 288}, {"4CIF", 704, 576}, {"16CIF", 1408, 1152}};

// Target bitrates of the bandwidth tiers with their key intervals.
struct Tier {
  int32_t bitrate;
  int32_t key_interval;
};
const Tier kTiers[] = {{28000, 50}, {150000, 30}, {284000, 30}, {900000, 15}};

constexpr int kDistinct = 10;  // pictures drawn; played forwards and back
constexpr int kCycle = 2 * kDistinct - 2;

// The moving sequence of one size, drawn once per process.
const std::vector<std::vector<uint8_t>>& Pictures(int size_index) {
  static std::map<int, std::vector<std::vector<uint8_t>>> cache;
  auto& pictures = cache[size_index];
  if (pictures.empty()) {
    const Size& s = kSizes[size_index];
    for (int t = 0; t < kCycle; ++t) {
      const int frame = t < kDistinct ? t : kCycle - t;
      pictures.push_back(TestFrame(s.width, s.height, 3 * frame, PixelFormat::kBgr24BottomUp));
    }
  }
  return pictures;
}

void BM_XvidEncode(benchmark::State& state) {
  const Size& s = kSizes[state.range(0)];
  const Tier& tier = kTiers[state.range(1)];
  const auto& pictures = Pictures(static_cast<int>(state.range(0)));
  EncoderSession enc;
  if (!enc.Create(
          {s.width, s.height, tier.bitrate, tier.key_interval, net::kMaxReassemblableFrameBytes})) {
    state.SkipWithError("encoder creation failed");
    return;
  }
  size_t t = 0, bytes = 0;
  for (auto _ : state) {
    auto f = enc.Encode(pictures[t++ % pictures.size()], tier.key_interval);
    if (!f) {
      state.SkipWithError("encoding failed");
      return;
    }
    bytes += f->bytes.size();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["kbps"] = static_cast<double>(bytes) * 8 * 25 / 1000 /
                           static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.SetLabel(s.name);
}

void BM_XvidDecode(benchmark::State& state) {
  const Size& s = kSizes[state.range(0)];
  const Tier& tier = kTiers[state.range(1)];
  const auto& pictures = Pictures(static_cast<int>(state.range(0)));
  std::vector<EncodedFrame> frames;
  {
    EncoderSession enc;
    if (!enc.Create({s.width, s.height, tier.bitrate, tier.key_interval,
                     net::kMaxReassemblableFrameBytes})) {
      state.SkipWithError("encoder creation failed");
      return;
    }
    // Twice round the cycle so rate control has settled; the stream starts with a key frame.
    for (int t = 0; t < 2 * kCycle; ++t) {
      auto f = enc.Encode(pictures[t % pictures.size()], tier.key_interval);
      if (f) frames.push_back(std::move(*f));
    }
  }
  DecoderSession dec;
  if (!dec.Create(s.width, s.height)) {
    state.SkipWithError("decoder creation failed");
    return;
  }
  size_t t = 0;
  for (auto _ : state) {
    // Back at the start the stream begins with a key frame again.
    if (!dec.Decode(frames[t++ % frames.size()].bytes)) {
      state.SkipWithError("decoding failed");
      return;
    }
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(s.name);
}

// The raw files written for ffmpeg, removed when the program ends.
struct RawFiles {
  std::map<int, std::string> paths;
  ~RawFiles() {
    for (const auto& [index, path] : paths) std::remove(path.c_str());
  }
};
RawFiles g_raw_files;

// ffmpeg reads the same pictures as a top-down raw file, looped to `frames` frames.
std::string RawFile(int size_index) {
  if (auto it = g_raw_files.paths.find(size_index); it != g_raw_files.paths.end()) {
    return it->second;
  }
  const Size& s = kSizes[size_index];
  const std::string path =
      "/tmp/velmora_codec_bench_" + std::to_string(getpid()) + "_" + std::string(s.name) + ".bgr";
  g_raw_files.paths[size_index] = path;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const size_t row = static_cast<size_t>(s.width) * 3;
  for (const auto& p : Pictures(size_index)) {
    for (int32_t y = s.height - 1; y >= 0; --y) {
      out.write(reinterpret_cast<const char*>(p.data() + y * row),
                static_cast<std::streamsize>(row));
    }
  }
  return path;
}

// Runs ffmpeg once; returns its transcoding wall time in seconds and the output size.
bool RunFfmpeg(const std::string& command, double& seconds, double& kbytes) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return false;
  char line[512];
  seconds = -1;
  kbytes = -1;
  while (std::fgets(line, sizeof line, pipe.get())) {
    const std::string l(line);
    if (auto p = l.find("rtime="); p != std::string::npos) seconds = std::stod(l.substr(p + 6));
    if (auto p = l.find("video:"); p != std::string::npos) kbytes = std::stod(l.substr(p + 6));
  }
  return seconds > 0;
}

void BM_FfmpegMpeg4Encode(benchmark::State& state) {
  const int size_index = static_cast<int>(state.range(0));
  const Size& s = kSizes[size_index];
  const Tier& tier = kTiers[state.range(1)];
  // About a second of work at each size.
  const int frames = std::max(kCycle * 2, 4 * 1000000 / (s.width * s.height / 16));
  const std::string raw = RawFile(size_index);
  const std::string command =
      "ffmpeg -hide_banner -nostdin -benchmark -f rawvideo -pix_fmt bgr24 -s " +
      std::to_string(s.width) + "x" + std::to_string(s.height) + " -r 25 -stream_loop -1 -i " +
      raw + " -frames:v " + std::to_string(frames) + " -c:v mpeg4 -b:v " +
      std::to_string(tier.bitrate) + " -g " + std::to_string(tier.key_interval) +
      " -bf 0 -threads 1 -f m4v -y /dev/null 2>&1";
  double total_seconds = 0, kbytes = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!RunFfmpeg(command, seconds, kbytes)) {
      state.SkipWithError("ffmpeg did not run");
      return;
    }
    state.SetIterationTime(seconds / frames);
    total_seconds += seconds;
  }
  const double encoded = static_cast<double>(frames) * static_cast<double>(state.iterations());
  state.counters["fps"] = encoded / total_seconds;
  state.counters["kbps"] = kbytes * 1024 * 8 * 25 / 1000 / frames;
  state.SetLabel(s.name);
}

// The sender's real set-up on a picture that needs the bits: ffmpeg's testsrc2 under strong
// temporal noise, at CIF, coded at each bandwidth tier as the sender codes it (frames taken at
// the tier's rate, or the capture's when that is slower, each told its time), over 20 s of
// frames. kbps is what was coded per second of that time; ratio is kbps over the target.
struct SenderTier {
  int32_t bandwidth;
  int32_t frame_rate;
  int32_t key_interval;
};
const SenderTier kSenderTiers[] = {
    {128000, 5, 50}, {384000, 10, 30}, {1000000, 15, 15}, {2000000, 30, 10}};
constexpr int kHardFrames = 50;

// The hard picture as raw frames of one format, made by ffmpeg once per format; empty when
// ffmpeg did not run.
const std::vector<std::vector<uint8_t>>& HardPictures(bool rgb555) {
  static std::map<bool, std::vector<std::vector<uint8_t>>> cache;
  auto& pictures = cache[rgb555];
  if (!pictures.empty()) return pictures;
  // 24-bit frames bottom-up, 16-bit ones top-down: as the sender hands them to the encoder.
  const std::string command = std::string(
                                  "ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "
                                  "testsrc2=size=352x288:rate=25 -vf noise=alls=60:allf=t+u") +
                              (rgb555 ? "" : ",vflip") + " -frames:v " +
                              std::to_string(kHardFrames) + " -pix_fmt " +
                              (rgb555 ? "rgb555le" : "bgr24") + " -f rawvideo -";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return pictures;
  const size_t bytes = 352 * 288 * (rgb555 ? 2 : 3);
  for (int i = 0; i < kHardFrames; ++i) {
    std::vector<uint8_t> p(bytes);
    if (std::fread(p.data(), 1, bytes, pipe.get()) != bytes) break;
    pictures.push_back(std::move(p));
  }
  return pictures;
}

void BM_SenderBitrate(benchmark::State& state) {
  const SenderTier& tier = kSenderTiers[state.range(0)];
  const bool rgb555 = state.range(1) != 0;
  const auto& pictures = HardPictures(rgb555);
  if (pictures.size() != static_cast<size_t>(kHardFrames)) {
    state.SkipWithError("ffmpeg did not make the picture");
    return;
  }
  // The throttle takes a frame when 1000 / rate - 10 ms have passed since the last one.
  const int capture_ms = rgb555 ? 40 : 100;
  const int threshold_ms = 1000 / tier.frame_rate - 10;
  const int taken_ms = (threshold_ms + capture_ms - 1) / capture_ms * capture_ms;
  const int32_t target = tier.bandwidth - 100000;
  const int frames = 20000 / taken_ms;
  double kbps = 0, max_quant = 0;
  for (auto _ : state) {
    EncoderSession enc;
    const int32_t period_us = std::max(1000000 / tier.frame_rate, capture_ms * 1000);
    if (!enc.Create(
            {352, 288, target, tier.key_interval, net::kMaxReassemblableFrameBytes, period_us})) {
      state.SkipWithError("encoder creation failed");
      return;
    }
    size_t bytes = 0;
    for (int t = 0; t < frames; ++t) {
      auto f = enc.Encode(pictures[t % kHardFrames], tier.key_interval, rgb555,
                          int64_t{taken_ms} * 1000);
      if (!f) {
        state.SkipWithError("encoding failed");
        return;
      }
      bytes += f->bytes.size();
      max_quant = std::max(max_quant, static_cast<double>(enc.encStats.quant));
    }
    kbps = static_cast<double>(bytes) * 8 / 20.0 / 1000;
  }
  state.counters["fps"] = 1000.0 / taken_ms;
  state.counters["target_kbps"] = target / 1000.0;
  state.counters["kbps"] = kbps;
  state.counters["ratio"] = kbps * 1000 / target;
  state.counters["max_quant"] = max_quant;
  state.SetLabel(rgb555 ? "CIF 16-bit" : "CIF 24-bit");
}

void Args(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < 4; ++s) {
    for (int t = 0; t < 4; ++t) b->Args({s, t});
  }
  b->ArgNames({"size", "tier"});
}

BENCHMARK(BM_XvidEncode)->Apply(Args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XvidDecode)->Apply(Args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SenderBitrate)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"tier", "rgb16"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegMpeg4Encode)
    ->Apply(Args)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace codec

BENCHMARK_MAIN();
