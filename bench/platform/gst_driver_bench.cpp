// CPU per picture of the GStreamer driver from a camera's usual source, 640 x 480 YUY2 at
// 30 a second (a live videotestsrc), to CIF and 4CIF at 24 and 16 bits, beside the
// encoder's time for the same pictures. The driver's share of the encoder's time should
// stay under 15 %.
//
//   driver_us   CPU of ReadFrame on the reading thread: the pull, the crop, the scale and the
//               conversion, per picture
//   process_us  CPU of the whole process per picture while reading, GStreamer's threads and
//               the test source's own drawing included (an upper bound: a camera draws nothing)
//   encode_us   CPU of encoding a picture of that size and depth (xvidcore, as the sender sets it)
//   share_pct   driver_us / encode_us
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <vector>

#include "codec/testing/test_sequence.h"
#include "platform/vfw/gst_driver.h"

namespace {

double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double ProcessCpuUs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

void BM_GstDriverFromYuy2Camera(benchmark::State& state) {
  const platform::capture::FrameFormat format{static_cast<int>(state.range(0)),
                                              static_cast<int>(state.range(1)),
                                              static_cast<int>(state.range(2))};
  auto driver = platform::capture::GstDriver::FromDescription(
      "videotestsrc is-live=true pattern=ball ! "
      "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1");
  if (!driver || !driver->SetFormat(format)) {
    state.SkipWithError("no GStreamer test source");
    return;
  }
  std::vector<uint8_t> frame(format.FrameBytes());
  // The first pictures after a format change may still be of the old negotiation.
  for (int i = 0; i < 5; ++i) driver->ReadFrame(frame);

  double driverUs = 0;
  int pictures = 0;
  const double process0 = ProcessCpuUs();
  for (auto _ : state) {
    const double t0 = ThreadCpuUs();
    const bool ok = driver->ReadFrame(frame);
    driverUs += ThreadCpuUs() - t0;
    if (ok) ++pictures;
  }
  const double processUs = ProcessCpuUs() - process0;
  if (pictures == 0) {
    state.SkipWithError("no picture read");
    return;
  }

  // The encoder at the same size and depth, as the sender has it, on the moving test
  // sequence the codec's benchmarks use (a camera's picture has as much detail; the test
  // source's ball on black would flatter the encoder).
  codec::testing::EncoderSession encoder;
  if (!encoder.Create({format.width, format.height, 900000, 15, size_t{1} << 20})) {
    state.SkipWithError("encoder not created");
    return;
  }
  const bool rgb555 = format.bitCount == 16;
  const auto layout = rgb555 ? codec::testing::PixelFormat::kRgb555TopDown
                             : codec::testing::PixelFormat::kBgr24BottomUp;
  std::vector<std::vector<uint8_t>> sequence;
  for (int t = 0; t < 30; ++t)
    sequence.push_back(codec::testing::TestFrame(format.width, format.height, t, layout));
  encoder.Encode(sequence[0], 15, rgb555);  // a new encoder's first frame is a key frame
  double encodeUs = 0;
  int encoded = 0;
  for (int round = 0; round < 2; ++round) {
    for (const auto& picture : sequence) {
      const double t0 = ThreadCpuUs();
      encoder.Encode(picture, 15, rgb555);
      encodeUs += ThreadCpuUs() - t0;
      ++encoded;
    }
  }
  state.counters["driver_us"] = driverUs / pictures;
  state.counters["process_us"] = processUs / pictures;
  state.counters["encode_us"] = encodeUs / encoded;
  state.counters["share_pct"] = 100.0 * (driverUs / pictures) / (encodeUs / encoded);
}

BENCHMARK(BM_GstDriverFromYuy2Camera)
    ->ArgNames({"width", "height", "bits"})
    ->Args({352, 288, 24})
    ->Args({352, 288, 16})
    ->Args({704, 576, 24})
    ->Args({704, 576, 16})
    ->Iterations(90)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
