// Per-frame cost of the sending side at CIF and 4CIF: the pipeline and packetising (copy,
// local preview, name strip, header, the gather sends of one typical encoded frame) beside
// the encoding of the same pictures. The pipeline steps are the capture side's own
// functions, called in the order the frame callback calls them.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/frame_geometry.h"
#include "capture/frame_sender.h"
#include "capture/name_overlay.h"
#include "capture/preview.h"
#include "codec/encoder.h"
#include "codec/testing/test_sequence.h"
#include "net/packet_writer.h"
#include "net/wire_format.h"
#include "platform/gdi/gdi.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/window.h"

namespace {

constexpr int kFrames = 30;  // distinct pictures cycled through
constexpr const char* kName = "Velmora bench";

struct Size {
  int width;
  int height;
};
Size SizeOf(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
}

std::vector<std::vector<uint8_t>> Pictures(Size s) {
  std::vector<std::vector<uint8_t>> out;
  for (int t = 0; t < kFrames; ++t) {
    out.push_back(codec::testing::TestFrame(s.width, s.height, t,
                                            codec::testing::PixelFormat::kBgr24BottomUp));
  }
  return out;
}

// A loopback socket that a thread keeps draining, so sends never find a full buffer.
class Sink {
 public:
  Sink() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int size = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(address_);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &len);
    drain_ = std::thread([this] {
      std::vector<uint8_t> buf(2048);
      while (running_) {
        if (::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT) < 0) usleep(50);
      }
    });
  }
  ~Sink() {
    running_ = false;
    drain_.join();
    ::close(fd_);
  }
  const sockaddr_in& address() const { return address_; }

 private:
  int fd_ = -1;
  sockaddr_in address_ = {};
  std::atomic<bool> running_{true};
  std::thread drain_;
};

// One typical encoded frame of the size: the tenth of the moving sequence, coded by the
// real encoder at the CIF-tier bitrate.
std::vector<uint8_t> TypicalEncodedFrame(Size s, const std::vector<std::vector<uint8_t>>& pics) {
  codec::testing::EncoderSession encoder;
  encoder.Create({s.width, s.height, 900000, 15, net::kMaxReassemblableFrameBytes});
  std::vector<uint8_t> bytes;
  for (int t = 0; t < 10; ++t) {
    if (auto f = encoder.Encode(pics[t], 15)) bytes = f->bytes;
  }
  return bytes;
}

// The preview target: a window of 352 x 288, its DC and a DrawDib handle.
struct PreviewTarget {
  explicit PreviewTarget(const char* className) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    view = CreateWindowA(className, "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 352, 288, nullptr,
                         nullptr, nullptr, nullptr);
    hdc = GetDC(view);
    GetClientRect(view, &rc);
    hdd = DrawDibOpen();
  }
  ~PreviewTarget() {
    DrawDibClose(hdd);
    ReleaseDC(view, hdc);
    DestroyWindow(view);
  }
  PreviewTarget(const PreviewTarget&) = delete;
  PreviewTarget& operator=(const PreviewTarget&) = delete;

  HWND view = nullptr;
  HDC hdc = nullptr;
  RECT rc = {};
  HDRAWDIB hdd = nullptr;
};

void BM_PipelineAndPacketising(benchmark::State& state) {
  const Size s = SizeOf(state);
  const auto pictures = Pictures(s);
  const std::vector<uint8_t> encoded = TypicalEncodedFrame(s, pictures);

  const PreviewTarget preview("VelmoraBenchPreview");

  Sink sink;
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  std::vector<uint8_t> frameBuf(capture::FrameBufferBytes(s.width, s.height));
  std::vector<uint8_t> packet(capture::PacketBufferBytes(s.width, s.height));
  net::FrameValues values{1, 1000, 7};
  size_t datagrams = 0;
  int t = 0;
  for (auto _ : state) {
    const auto& picture = pictures[t++ % kFrames];
    std::memcpy(frameBuf.data(), picture.data(), picture.size());
    capture::PaintPreview(preview.hdd, preview.hdc, preview.rc, frameBuf, s.width, s.height, false);
    capture::BurnInName(frameBuf, s.width, s.height, false, 2, kName);
    const auto nameBlock = net::WriteVideoPacketHeader(packet, values, kName);
    const size_t prefix = net::kHeaderSize + *nameBlock;
    std::memcpy(packet.data() + prefix, encoded.data(), encoded.size());
    (void)net::CompleteVideoPacketHeader(packet, false, static_cast<uint32_t>(encoded.size()));
    datagrams += capture::SendFrameDatagrams(sender, sink.address(), packet, prefix, encoded.size())
                     .datagrams;
    ++values.usSequence;
    benchmark::DoNotOptimize(frameBuf.data());
  }
  state.counters["encoded_bytes"] = static_cast<double>(encoded.size());
  state.counters["datagrams_per_frame"] =
      benchmark::Counter(static_cast<double>(datagrams) / static_cast<double>(state.iterations()));
  ::close(sender);
}

// The steps one by one, to see where the pipeline's time goes.
enum Step : int64_t { kCopy, kPreview, kNameStrip, kPacketising };

void BM_PipelineStep(benchmark::State& state) {
  const Size s = SizeOf(state);
  const auto step = static_cast<Step>(state.range(2));
  const auto pictures = Pictures(s);
  const std::vector<uint8_t> encoded = TypicalEncodedFrame(s, pictures);
  const PreviewTarget preview("VelmoraBenchStep");
  Sink sink;
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  std::vector<uint8_t> frameBuf(capture::FrameBufferBytes(s.width, s.height));
  std::vector<uint8_t> packet(capture::PacketBufferBytes(s.width, s.height));
  std::memcpy(frameBuf.data(), pictures[0].data(), pictures[0].size());
  int t = 0;
  for (auto _ : state) {
    const auto& picture = pictures[t++ % kFrames];
    switch (step) {
      case kCopy:
        std::memcpy(frameBuf.data(), picture.data(), picture.size());
        break;
      case kPreview:
        capture::PaintPreview(preview.hdd, preview.hdc, preview.rc, picture, s.width, s.height,
                              false);
        break;
      case kNameStrip:
        capture::BurnInName(frameBuf, s.width, s.height, false, 2, kName);
        break;
      case kPacketising: {
        const auto nameBlock = net::WriteVideoPacketHeader(packet, {1, 2, 3}, kName);
        const size_t prefix = net::kHeaderSize + *nameBlock;
        std::memcpy(packet.data() + prefix, encoded.data(), encoded.size());
        (void)net::CompleteVideoPacketHeader(packet, false, static_cast<uint32_t>(encoded.size()));
        capture::SendFrameDatagrams(sender, sink.address(), packet, prefix, encoded.size());
        break;
      }
    }
    benchmark::DoNotOptimize(frameBuf.data());
  }
  ::close(sender);
}

void BM_Encoding(benchmark::State& state) {
  const Size s = SizeOf(state);
  const auto pictures = Pictures(s);
  codec::EncoderCreateRecord encCreate = {};
  codec::EncodeFrameRecord encFrame = {};
  codec::EncodeStatsRecord encStats = {};
  std::atomic<uint32_t> sinceKey{0};
  if (!codec::CreateEncoder(encCreate,
                            {s.width, s.height, 900000, 15, net::kMaxReassemblableFrameBytes})) {
    state.SkipWithError("encoder not created");
    return;
  }
  std::vector<uint8_t> packet(capture::PacketBufferBytes(s.width, s.height));
  // Behind a header with a name block, as the sender places it.
  const std::span<uint8_t> payload =
      std::span(packet).subspan(net::kHeaderSize + net::kNameBlockSize);
  const codec::FrameSettings settings{5, 15, false};
  int t = 0;
  for (auto _ : state) {
    const auto& picture = pictures[t++ % kFrames];
    benchmark::DoNotOptimize(
        codec::EncodeFrame(encCreate, encFrame, encStats, sinceKey, settings, picture, payload));
  }
  codec::DestroyEncoder(encCreate);
}

}  // namespace

BENCHMARK(BM_PipelineAndPacketising)
    ->Args({352, 288})
    ->Args({704, 576})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PipelineStep)
    ->ArgsProduct({{352}, {288}, {kCopy, kPreview, kNameStrip, kPacketising}})
    ->ArgsProduct({{704}, {576}, {kCopy, kPreview, kNameStrip, kPacketising}})
    ->ArgNames({"w", "h", "step"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encoding)->Args({352, 288})->Args({704, 576})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
