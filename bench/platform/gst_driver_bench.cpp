// CPU per picture of the GStreamer driver from a camera's usual source, 640 x 480 YUY2 at
// 30 a second (a live videotestsrc), to CIF and 4CIF at 24 and 16 bits, beside the
// encoder's time for pictures of that size. The driver's share of the encoder's time should
// stay under 15 %.
//
// Each picture is read and then encoded on the same thread, as the capture thread does:
// woken by the source, read, encode, wait. Both figures are taken in that rhythm; work done
// in bursts 33 ms apart costs more than the same work in a tight loop (caches and the
// core's clock have gone cold while the thread waited), so the encoder is also timed in a
// tight loop, as the codec's benchmarks time it, for comparison.
//
//   driver_us       CPU of ReadFrame on the reading thread: the wait's wake-up, the pull, the
//                   crop, the scale and the conversion, per picture
//   process_us      CPU of the whole process per picture while reading, the encoding left out:
//                   GStreamer's threads and the test source's own drawing included (an upper
//                   bound: a camera draws nothing)
//   encode_us       CPU of encoding a picture of that size and depth (xvidcore, as the sender
//                   sets it) right after each read
//   encode_loop_us  the same pictures encoded back to back
//   share_pct       driver_us / encode_us; share_loop_pct: driver_us / encode_loop_us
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

  std::vector<uint8_t> frame(format.FrameBytes());
  // The first pictures after a format change may still be of the old negotiation.
  for (int i = 0; i < 5; ++i) driver->ReadFrame(frame);

  double driverUs = 0, encodeUs = 0;
  int pictures = 0;
  const double process0 = ProcessCpuUs();
  for (auto _ : state) {
    const double t0 = ThreadCpuUs();
    const bool ok = driver->ReadFrame(frame);
    const double t1 = ThreadCpuUs();
    driverUs += t1 - t0;
    if (!ok) continue;
    encoder.Encode(sequence[static_cast<size_t>(pictures) % sequence.size()], 15, rgb555);
    encodeUs += ThreadCpuUs() - t1;
    ++pictures;
  }
  const double processUs = ProcessCpuUs() - process0 - encodeUs;
  if (pictures == 0) {
    state.SkipWithError("no picture read");
    return;
  }

  double loopUs = 0;
  int encoded = 0;
  for (int round = 0; round < 2; ++round) {
    for (const auto& picture : sequence) {
      const double t0 = ThreadCpuUs();
      encoder.Encode(picture, 15, rgb555);
      loopUs += ThreadCpuUs() - t0;
      ++encoded;
    }
  }
  const double perPicture = driverUs / pictures;
  state.counters["driver_us"] = perPicture;
  state.counters["process_us"] = processUs / pictures;
  state.counters["encode_us"] = encodeUs / pictures;
  state.counters["encode_loop_us"] = loopUs / encoded;
  state.counters["share_pct"] = 100.0 * perPicture / (encodeUs / pictures);
  state.counters["share_loop_pct"] = 100.0 * perPicture / (loopUs / encoded);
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
