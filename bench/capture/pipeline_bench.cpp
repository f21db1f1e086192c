// Per-frame cost of the sending side at CIF and 4CIF, 24 and 16 bits, with a preview window
// of the picture's size and of twice its size: everything the frame callback does around the
// encoder (copy, local preview, name strip, 16-bit flip, header, the gather sends of one
// typical encoded frame), each step alone, and the encoding of the same pictures. The steps
// are the capture side's own functions, called in the order the frame callback calls them.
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
#include "capture/name_overlay.h"
#include "capture/preview.h"
#include "codec/encoder.h"
#include "codec/testing/test_sequence.h"
#include "net/frame_datagrams.h"
#include "net/packet_writer.h"
#include "net/wire_format.h"
#include "platform/gdi/gdi.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/window.h"
#include "sending/send_geometry.h"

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

// The preview target: a window of the picture's size times `scale`, its DC and a DrawDib
// handle.
struct PreviewTarget {
  PreviewTarget(const char* className, int width, int height) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    view = CreateWindowA(className, "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, width, height, nullptr,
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

// A picture size, a depth and a preview window of 1 or 2 times the picture's size.
struct Setup {
  Size size;
  bool rgb16;
  int previewScale;
};
Setup SetupOf(const benchmark::State& state) {
  return {SizeOf(state), state.range(2) != 0, static_cast<int>(state.range(3))};
}

std::vector<std::vector<uint8_t>> Pictures(const Setup& s) {
  std::vector<std::vector<uint8_t>> out;
  for (int t = 0; t < kFrames; ++t) {
    out.push_back(codec::testing::TestFrame(s.size.width, s.size.height, t,
                                            s.rgb16 ? codec::testing::PixelFormat::kRgb555TopDown
                                                    : codec::testing::PixelFormat::kBgr24BottomUp));
  }
  return out;
}

// One typical encoded frame of the size: the tenth of the moving sequence, coded by the
// real encoder at the bitrate BM_Encoding uses.
std::vector<uint8_t> TypicalEncodedFrame(const Setup& s,
                                         const std::vector<std::vector<uint8_t>>& pics) {
  codec::testing::EncoderSession encoder;
  encoder.Create({s.size.width, s.size.height, 900000, 15, net::kMaxReassemblableFrameBytes});
  std::vector<uint8_t> bytes;
  for (int t = 0; t < 10; ++t) {
    if (auto f = encoder.Encode(pics[t], 15, s.rgb16)) bytes = f->bytes;
  }
  return bytes;
}

// The steps of the frame callback around the encoder, as it calls them, one by one or all.
enum Step : int64_t { kCopy, kPreview, kNameStrip, kFlip, kHeader, kSends, kAll };

class SendingSide {
 public:
  explicit SendingSide(const Setup& s)
      : s_(s),
        pictures_(Pictures(s)),
        encoded_(TypicalEncodedFrame(s, pictures_)),
        preview_("VelmoraBenchPreview", s.size.width * s.previewScale,
                 s.size.height * s.previewScale),
        sender_(::socket(AF_INET, SOCK_DGRAM, 0)),
        frameBuf_(capture::FrameBufferBytes(s.size.width, s.size.height)),
        packet_(sending::PacketBufferBytes(s.size.width, s.size.height)) {
    std::memcpy(frameBuf_.data(), pictures_[0].data(), pictures_[0].size());
    // Once through before measuring: fonts are found, set-ups made, the name laid out.
    Run(kAll, 0);
    datagrams_ = 0;
  }
  ~SendingSide() { ::close(sender_); }

  void Run(Step step, int t) {
    const int w = s_.size.width, h = s_.size.height;
    const auto& picture = pictures_[t % kFrames];
    if (step == kCopy || step == kAll)
      std::memcpy(frameBuf_.data(), picture.data(), picture.size());
    if (step == kPreview || step == kAll)
      capture::PaintPreview(preview_.hdd, preview_.hdc, preview_.rc, frameBuf_, w, h, s_.rgb16);
    if (step == kNameStrip || step == kAll)
      capture::BurnInName(frameBuf_, w, h, s_.rgb16, 2, kName);
    if ((step == kFlip || step == kAll) && s_.rgb16)
      capture::FlipRows(frameBuf_, capture::RowBytes(w, true), h);
    if (step == kHeader || step == kSends || step == kAll) {
      const auto nameBlock = net::WriteVideoPacketHeader(packet_, values_, kName);
      prefix_ = net::kHeaderSize + *nameBlock;
      // The encoder writes here in the real pipeline; this stands in for it.
      std::memcpy(packet_.data() + prefix_, encoded_.data(), encoded_.size());
      (void)net::CompleteVideoPacketHeader(packet_, false, static_cast<uint32_t>(encoded_.size()));
      ++values_.usSequence;
    }
    if (step == kSends || step == kAll) {
      datagrams_ +=
          net::SendFrameDatagrams(sender_, sink_.address(), packet_, prefix_, encoded_.size())
              .datagrams;
    }
    benchmark::DoNotOptimize(frameBuf_.data());
    benchmark::DoNotOptimize(packet_.data());
  }
  size_t datagrams() const { return datagrams_; }
  size_t encodedBytes() const { return encoded_.size(); }

 private:
  Setup s_;
  std::vector<std::vector<uint8_t>> pictures_;
  std::vector<uint8_t> encoded_;
  PreviewTarget preview_;
  Sink sink_;
  int sender_;
  std::vector<uint8_t> frameBuf_;
  std::vector<uint8_t> packet_;
  net::FrameValues values_{1, 1000, 7};
  size_t prefix_ = 0;
  size_t datagrams_ = 0;
};

void Label(benchmark::State& state, const Setup& s) {
  state.SetLabel(std::to_string(s.size.width) + "x" + std::to_string(s.size.height) +
                 (s.rgb16 ? " 16-bit" : " 24-bit") + ", preview x" +
                 std::to_string(s.previewScale));
}

// Everything the frame callback does around the encoder: copy, preview, name strip, 16-bit
// flip, header, sends.
void BM_AroundTheEncoder(benchmark::State& state) {
  const Setup s = SetupOf(state);
  SendingSide side(s);
  int t = 0;
  for (auto _ : state) side.Run(kAll, t++);
  state.counters["encoded_bytes"] = static_cast<double>(side.encodedBytes());
  state.counters["datagrams_per_frame"] = benchmark::Counter(
      static_cast<double>(side.datagrams()) / static_cast<double>(state.iterations()));
  Label(state, s);
}

// The steps one by one, to see where the time goes.
void BM_Step(benchmark::State& state) {
  const Setup s = SetupOf(state);
  const auto step = static_cast<Step>(state.range(4));
  SendingSide side(s);
  int t = 0;
  for (auto _ : state) side.Run(step, t++);
  Label(state, s);
}

void BM_Encoding(benchmark::State& state) {
  const Setup s = SetupOf(state);
  const auto pictures = Pictures(s);
  codec::EncoderCreateRecord encCreate = {};
  codec::EncodeFrameRecord encFrame = {};
  codec::EncodeStatsRecord encStats = {};
  std::atomic<uint32_t> sinceKey{0};
  if (!codec::CreateEncoder(
          encCreate, {s.size.width, s.size.height, 900000, 15, net::kMaxReassemblableFrameBytes})) {
    state.SkipWithError("encoder not created");
    return;
  }
  std::vector<uint8_t> packet(sending::PacketBufferBytes(s.size.width, s.size.height));
  // Behind a header with a name block, as the sender places it.
  const std::span<uint8_t> payload =
      std::span(packet).subspan(net::kHeaderSize + net::kNameBlockSize);
  const codec::FrameSettings settings{5, 15, s.rgb16};
  // The first frame, a key frame of a new encoder, is not a typical one.
  benchmark::DoNotOptimize(
      codec::EncodeFrame(encCreate, encFrame, encStats, sinceKey, settings, pictures[0], payload));
  int t = 1;
  for (auto _ : state) {
    const auto& picture = pictures[t++ % kFrames];
    benchmark::DoNotOptimize(
        codec::EncodeFrame(encCreate, encFrame, encStats, sinceKey, settings, picture, payload));
  }
  codec::DestroyEncoder(encCreate);
  Label(state, s);
}

}  // namespace

BENCHMARK(BM_AroundTheEncoder)
    ->ArgsProduct({{352}, {288}, {0, 1}, {1, 2}})
    ->ArgsProduct({{704}, {576}, {0, 1}, {1, 2}})
    ->ArgNames({"w", "h", "rgb16", "preview"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step)
    ->ArgsProduct(
        {{352}, {288}, {0, 1}, {1, 2}, {kCopy, kPreview, kNameStrip, kFlip, kHeader, kSends}})
    ->ArgsProduct(
        {{704}, {576}, {0, 1}, {1, 2}, {kCopy, kPreview, kNameStrip, kFlip, kHeader, kSends}})
    ->ArgNames({"w", "h", "rgb16", "preview", "step"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encoding)
    ->ArgsProduct({{352}, {288}, {0, 1}, {1}})
    ->ArgsProduct({{704}, {576}, {0, 1}, {1}})
    ->ArgNames({"w", "h", "rgb16", "preview"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
