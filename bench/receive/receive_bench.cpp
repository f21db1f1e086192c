// The receive path per frame at CIF and 4CIF, without the decoder: every datagram of the
// frame validated and assembled as it lies in the datagram buffer, then the decoded picture
// drawn into a window of the picture's size and of twice its size. Beside it, the decoding
// of the same frames alone (xvidcore into its planes, then their conversion into the 24-bit
// bottom-up picture), and that conversion alone. Target: everything but decoding at most
// 25 % of decoding, at CIF into a window of the picture's size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec/bgr24_conversion.h"
#include "codec/decoder.h"
#include "codec/limits.h"
#include "codec/testing/test_sequence.h"
#include "display/draw_target.h"
#include "display/received_picture.h"
#include "net/packet_writer.h"
#include "net/packetizer.h"
#include "net/wire_format.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/window.h"
#include "receiving/receive_path.h"
#include "state/process_state.h"
#include "state/receive_state.h"

namespace {

constexpr int kFrames = 60;
constexpr int32_t kBitrate = 1400000;  // the 30-frames tier, a bandwidth of 1.5 Mbit/s
constexpr int kKeyInterval = 10;

using Datagram = std::vector<uint8_t>;

struct Frame {
  std::vector<uint8_t> encoded;
  std::vector<Datagram> datagrams;
};

// The moving test sequence, encoded as the sender encodes it and cut into its datagrams
// (with a name block, as a sender with a user name sends them).
std::vector<Frame> EncodeStream(int width, int height) {
  codec::testing::EncoderSession encoder;
  std::vector<Frame> stream;
  if (!encoder.Create({width, height, kBitrate, kKeyInterval, net::kMaxReassemblableFrameBytes})) {
    return stream;
  }
  for (int i = 0; i < kFrames; ++i) {
    const std::vector<uint8_t> picture =
        codec::testing::TestFrame(width, height, i, codec::testing::PixelFormat::kBgr24BottomUp);
    const auto encoded = encoder.Encode(picture, kKeyInterval);
    if (!encoded) return {};
    Frame frame;
    frame.encoded = encoded->bytes;
    std::vector<uint8_t> block(net::kHeaderSize + net::kNameBlockSize + encoded->bytes.size());
    const auto nameBlock = net::WriteVideoPacketHeader(block, {0, 0, 0}, "Alice");
    const size_t prefix = net::kHeaderSize + *nameBlock;
    std::memcpy(block.data() + prefix, encoded->bytes.data(), encoded->bytes.size());
    (void)net::CompleteVideoPacketHeader(block, encoded->key,
                                         static_cast<uint32_t>(encoded->bytes.size()));
    const auto packetizer = net::FramePacketizer::Create(block, prefix, encoded->bytes.size());
    for (size_t k = 0; k < packetizer->Count(); ++k) {
      const net::DatagramParts parts = packetizer->Parts(k);
      Datagram d(parts.prefix.begin(), parts.prefix.end());
      d.insert(d.end(), parts.slice.begin(), parts.slice.end());
      frame.datagrams.push_back(std::move(d));
    }
    stream.push_back(std::move(frame));
  }
  return stream;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(int width, int height) {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = "VelmoraReceiveBench";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, "VelmoraReceiveBench", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                         nullptr, nullptr, nullptr, nullptr);
}

// A receiving control's state: its buffers, a drawing handle, the window's context, and a
// decoded picture of the stream in m_pDecodedImage.
struct Receiver {
  Receiver(int width, int height, HWND window) {
    receive.m_pDatagramBuf.Allocate(net::kBufferSize);
    receive.m_pDecodedImage.Allocate(receiving::kDecodedImageBytes);
    receive.m_pFrameBuf.Allocate(net::kBufferSize);
    receive.m_hDrawDib = DrawDibOpen();
    display::TakeDrawTarget(receive, window);
    const std::vector<uint8_t> picture =
        codec::testing::TestFrame(width, height, 0, codec::testing::PixelFormat::kBgr24BottomUp);
    std::memcpy(receive.m_pDecodedImage.get(), picture.data(), picture.size());
    state.nVideoOutWidth = width;
    state.nVideoOutHeight = height;
  }
  ~Receiver() {
    display::ReleaseDrawTarget(receive);
    DrawDibClose(receive.m_hDrawDib);
  }
  state::ReceiveState receive;
  state::ProcessVideoState& state = state::VideoState();
};

// Validation, assembly and drawing of one frame per iteration. Each frame gets the next
// sequence number as the datagrams are taken, as a live stream has them, so every frame
// completes without a gap and is drawn.
// window_scale 0: no window, validation and assembly alone.
void BM_ReceiveWithoutDecoding(benchmark::State& bench) {
  const int width = static_cast<int>(bench.range(0));
  const int height = static_cast<int>(bench.range(1));
  const int scale = static_cast<int>(bench.range(2));
  const std::vector<Frame> stream = EncodeStream(width, height);
  if (stream.empty()) {
    bench.SkipWithError("no encoder");
    return;
  }
  const HWND window = scale > 0 ? MakeWindow(width * scale, height * scale) : nullptr;
  Receiver r(width, height, window);
  BYTE* const datagramBuf = r.receive.m_pDatagramBuf.get();
  uint16_t sequence = 1;
  size_t frame = 0;
  size_t datagrams = 0;
  size_t drawn = 0;
  for (auto _ : bench) {
    for (const Datagram& d : stream[frame].datagrams) {
      std::memcpy(datagramBuf, d.data(), d.size());  // where the socket read puts it
      datagramBuf[2] = static_cast<BYTE>(sequence >> 8);
      datagramBuf[3] = static_cast<BYTE>(sequence);
      if (receiving::TakeDatagram(r.receive, r.state, d.size()) ==
          receiving::Processed::kFrameComplete) {
        if (window != nullptr) {
          drawn += display::DrawReceivedPicture(r.receive, width, height) ==
                   display::PictureTarget::kWindow;
        }
      }
      ++datagrams;
    }
    ++sequence;
    frame = (frame + 1) % stream.size();
  }
  bench.counters["datagrams/frame"] =
      static_cast<double>(datagrams) / static_cast<double>(bench.iterations());
  bench.counters["drawn"] = static_cast<double>(drawn) / static_cast<double>(bench.iterations());
  if (window != nullptr) DestroyWindow(window);
}
BENCHMARK(BM_ReceiveWithoutDecoding)
    ->ArgNames({"w", "h", "window_scale"})
    ->Args({352, 288, 0})
    ->Args({352, 288, 1})
    ->Args({352, 288, 2})
    ->Args({704, 576, 0})
    ->Args({704, 576, 1})
    ->Args({704, 576, 2})
    ->Unit(benchmark::kMicrosecond);

// Decoding alone: one frame of the stream per iteration, in order, from the reassembly
// buffer with its zero read-ahead, into the decoded picture.
void BM_Decode(benchmark::State& bench) {
  const int width = static_cast<int>(bench.range(0));
  const int height = static_cast<int>(bench.range(1));
  const std::vector<Frame> stream = EncodeStream(width, height);
  codec::DecoderCreateRecord decCreate{};
  codec::DecodeFrameRecord decFrame{};
  if (stream.empty() || !codec::CreateDecoder(decCreate, width, height)) {
    bench.SkipWithError("no codec");
    return;
  }
  // Each frame staged in a zeroed reassembly buffer of its own, as the assembler leaves it.
  std::vector<std::vector<uint8_t>> staged;
  for (const Frame& f : stream) {
    std::vector<uint8_t> buf(net::kBufferSize, 0);
    std::memcpy(buf.data(), f.encoded.data(), f.encoded.size());
    staged.push_back(std::move(buf));
  }
  std::vector<uint8_t> picture(receiving::kDecodedImageBytes);
  size_t frame = 0;
  size_t failed = 0;
  for (auto _ : bench) {
    failed += !codec::DecodeFrame(decCreate, decFrame, staged[frame],
                                  static_cast<int32_t>(stream[frame].encoded.size()), picture,
                                  width, height);
    frame = (frame + 1) % stream.size();
  }
  codec::DestroyDecoder(decCreate);
  bench.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_Decode)
    ->ArgNames({"w", "h"})
    ->Args({352, 288})
    ->Args({704, 576})
    ->Unit(benchmark::kMicrosecond);

// The conversion of a decoded picture's planes into m_pDecodedImage alone.
void BM_ConvertDecodedPicture(benchmark::State& bench) {
  const int width = static_cast<int>(bench.range(0));
  const int height = static_cast<int>(bench.range(1));
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> planes(luma + luma / 2);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(16 + i % 220);
  const std::span<const uint8_t> all(planes);
  const codec::PlanarPicture picture{all.first(luma),
                                     all.subspan(luma, luma / 4),
                                     all.subspan(luma + luma / 4),
                                     width,
                                     width / 2,
                                     width / 2,
                                     width,
                                     height};
  std::vector<uint8_t> image(codec::PictureBytes24(width, height));
  for (auto _ : bench) {
    if (!codec::ConvertToBottomUpBgr24(picture, image)) {
      bench.SkipWithError("refused");
      return;
    }
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_ConvertDecodedPicture)
    ->ArgNames({"w", "h"})
    ->Args({352, 288})
    ->Args({704, 576})
    ->Args({1408, 1152})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
