// Encode and decode speed of the adapter over xvidcore, single thread, at the four picture
// sizes and the bitrates of the bandwidth tiers; beside it ffmpeg's own MPEG-4 encoder on the
// same input at the same bitrate and key interval (-threads 1, no B-frames), as a subprocess
// timed by its own -benchmark report.
//
//   build/<dir>/bench/codec/codec_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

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

void Args(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < 4; ++s) {
    for (int t = 0; t < 4; ++t) b->Args({s, t});
  }
  b->ArgNames({"size", "tier"});
}

BENCHMARK(BM_XvidEncode)->Apply(Args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XvidDecode)->Apply(Args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegMpeg4Encode)
    ->Apply(Args)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace codec

BENCHMARK_MAIN();
