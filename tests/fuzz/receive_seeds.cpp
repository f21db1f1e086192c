#include "tests/fuzz/receive_seeds.h"

#include <algorithm>
#include <span>
#include <tuple>
#include <utility>

#include "codec/limits.h"
#include "net/packet_writer.h"
#include "net/wire_format.h"
#include "tests/fuzz/encoded_stream.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/receive_fuzz.h"

namespace net::fuzz {

namespace {

using Bytes = std::vector<uint8_t>;
using Stream = std::vector<StreamFrame>;

// Twelve frames; with this key interval the encoder makes frames 0, 5 and 10 key frames
// (HasExpectedShape checks what the seeds rely on).
constexpr int kFrames = 12;
constexpr int32_t kKeyInterval = 5;
constexpr size_t kSecondKey = 5;
constexpr size_t kThirdKey = 10;

uint8_t Variant(DrawTarget target, uint8_t flags = 0) {
  return static_cast<uint8_t>(static_cast<uint8_t>(target) | flags);
}

// One datagram in the order the seed lets it arrive.
struct Arrival {
  const Bytes* datagram;
  size_t times = 1;
};

class SeedBuilder {
 public:
  explicit SeedBuilder(const Stream& stream) {
    for (const StreamFrame& frame : stream) {
      for (const Bytes& d : frame.datagrams) order_.push_back({&d});
      ends_.push_back(order_.size());
    }
  }

  // Index of datagram k of frame f in the arrival order as it stands.
  size_t At(size_t f, size_t k) const { return (f == 0 ? 0 : ends_[f - 1]) + k; }

  SeedBuilder& Lose(size_t f, size_t k) {
    order_[At(f, k)].times = 0;
    return *this;
  }
  SeedBuilder& Duplicate(size_t f, size_t k) {
    order_[At(f, k)].times = 2;
    return *this;
  }
  SeedBuilder& SwapDatagrams(size_t f, size_t k, size_t j) {
    std::swap(order_[At(f, k)], order_[At(f, j)]);
    return *this;
  }
  // Frames f and f + 1, each one datagram long, arrive the other way round.
  SeedBuilder& SwapFrames(size_t f) {
    std::swap(order_[At(f, 0)], order_[At(f + 1, 0)]);
    return *this;
  }
  // Everything before frame f is lost: the receiver joins there.
  SeedBuilder& JoinAt(size_t f) {
    for (size_t i = 0; i < At(f, 0); ++i) order_[i].times = 0;
    return *this;
  }
  // A keep-alive packet after every frame, with the sequence number of that frame.
  SeedBuilder& KeepAlives(const Stream& stream, const char* userName) {
    for (const StreamFrame& frame : stream) {
      Bytes packet(kHeaderSize + kNameBlockSize);
      const auto n = WriteKeepAlivePacket(packet, {frame.sequence, 0, 0x01020304}, userName);
      packet.resize(n.value_or(0));
      keepAlives_.push_back(std::move(packet));
    }
    return *this;
  }

  Bytes Write(uint8_t variant) const {
    InputWriter w(variant, 0, 0);
    size_t frame = 0;
    for (size_t i = 0; i < order_.size(); ++i) {
      if (order_[i].times > 0) w.Datagram(*order_[i].datagram, order_[i].times);
      if (i + 1 == ends_[frame]) {
        if (frame < keepAlives_.size()) w.Datagram(keepAlives_[frame]);
        ++frame;
      }
    }
    return w.Take();
  }

 private:
  std::vector<Arrival> order_;
  std::vector<size_t> ends_;  // one past each frame's last datagram in order_
  std::vector<Bytes> keepAlives_;
};

// The stream with bytes inside the payload of frame f flipped: every 61st byte from the
// 40th, in every datagram of the frame.
Stream Damaged(Stream stream, size_t f) {
  for (Bytes& d : stream[f].datagrams) {
    const size_t start = kHeaderSize + 4u * (d[0] & 0x0F);
    for (size_t i = start + 40; i < d.size(); i += 61) d[i] ^= 0xFF;
  }
  return stream;
}

// The seeds below lose, duplicate and swap datagrams of particular frames, and say what is
// then shown; that holds for a stream of this shape.
bool HasExpectedShape(const Stream& s) {
  if (s.size() != kFrames) return false;
  for (size_t f = 0; f < s.size(); ++f) {
    if (s[f].key != (f == 0 || f == kSecondKey || f == kThirdKey)) return false;
  }
  for (size_t f : {2, 3, 4, 8}) {
    if (s[f].datagrams.size() != 1) return false;
  }
  return s[0].datagrams.size() >= 2 && s[kSecondKey].datagrams.size() >= 3;
}

}  // namespace

std::vector<ReceiveSeed> BuildReceiveSeedCorpus() {
  StreamParams qcif;
  qcif.frames = kFrames;
  qcif.keyInterval = kKeyInterval;
  StreamParams named = qcif;
  named.userName = "receiver test";
  StreamParams wrapping = qcif;
  wrapping.firstSequence = 65530;
  StreamParams cif = qcif;
  cif.width = 352;
  cif.height = 288;
  cif.frames = 3;

  const auto plain = EncodeTestStream(qcif);
  const auto withName = EncodeTestStream(named);
  const auto wrapped = EncodeTestStream(wrapping);
  const auto cifStream = EncodeTestStream(cif);
  if (!plain || !withName || !wrapped || !cifStream) return {};
  if (!HasExpectedShape(*plain) || !HasExpectedShape(*withName) || !HasExpectedShape(*wrapped)) {
    return {};
  }

  const uint8_t window = Variant(DrawTarget::kPictureSize);
  const std::optional<size_t> unknown;
  std::vector<ReceiveSeed> seeds;
  auto add = [&seeds](std::string name, Bytes bytes, std::optional<size_t> pictures) {
    seeds.push_back({{std::move(name), std::move(bytes)}, pictures});
  };
  const SeedBuilder whole(*plain);

  add("qcif-whole", whole.Write(window), kFrames);
  add("qcif-named-twice-the-size", SeedBuilder(*withName).Write(Variant(DrawTarget::kTwiceTheSize)),
      kFrames);
  add("qcif-clipped", whole.Write(Variant(DrawTarget::kClipped)), kFrames);
  add("qcif-no-window", whole.Write(Variant(DrawTarget::kNoWindow)), kFrames);
  // The decoder stays at QCIF: nothing decodes, and each failure waits for the next key.
  add("qcif-video-out-changed", whole.Write(Variant(DrawTarget::kPictureSize, kVideoOutChanged)),
      0);
  // A sender at CIF: the QCIF decoder refuses its key frame, the deltas wait for another.
  add("cif-stream", SeedBuilder(*cifStream).Write(window), 0);

  // A lost datagram: the frame never completes, the next one is a gap and discarded, and
  // nothing is shown until the next key frame.
  add("lost-delta", SeedBuilder(*plain).Lose(2, 0).Write(window), kFrames - 3);
  add("lost-key-datagram", SeedBuilder(*plain).Lose(kSecondKey, 1).Write(window),
      kFrames - (kThirdKey - kSecondKey));
  // A duplicate inside a frame overfills it, so it never completes; one behind a complete
  // frame only adds to the finished count.
  add("duplicate-in-key", SeedBuilder(*plain).Duplicate(kSecondKey, 0).Write(window),
      kFrames - (kThirdKey - kSecondKey));
  add("duplicate-after-frame", SeedBuilder(*plain).Duplicate(3, 0).Write(window), kFrames);
  // Reordered: a key frame's datagrams complete it with its bytes out of place (whatever the
  // decoder makes of that); two deltas the other way round lose both.
  add("reordered-key-datagrams", SeedBuilder(*plain).SwapDatagrams(0, 0, 1).Write(window), unknown);
  add("reordered-key-and-lost",
      SeedBuilder(*plain)
          .SwapDatagrams(kSecondKey, 1, 2)
          .Lose(8, 0)
          .Write(Variant(DrawTarget::kClipped)),
      unknown);
  add("swapped-deltas", SeedBuilder(*plain).SwapFrames(3).Write(window), kFrames - 2);
  add("joined-mid-stream", SeedBuilder(*plain).JoinAt(2).Write(window), kFrames - kSecondKey);
  add("damaged-key", SeedBuilder(Damaged(*plain, kSecondKey)).Write(window), unknown);
  add("damaged-delta", SeedBuilder(Damaged(*plain, 3)).Write(window), unknown);
  add("damaged-first-key",
      SeedBuilder(Damaged(*plain, 0)).Write(Variant(DrawTarget::kTwiceTheSize)), unknown);
  // 65535 is followed by 0, which counts as a gap: that delta is discarded, and the stream
  // waits for its next key frame.
  add("sequence-wrap", SeedBuilder(*wrapped).Write(window), kFrames - (kThirdKey - 6));
  // Keep-alive packets between the frames change nothing: without a name block they are
  // too short, with one they add no bytes to the frame they name.
  add("keep-alives", SeedBuilder(*plain).KeepAlives(*plain, "").Write(window), kFrames);
  add("keep-alives-named",
      SeedBuilder(*withName).KeepAlives(*withName, "receiver test").Write(window), kFrames);

  // One datagram that is a whole frame as long as the buffer allows: the start of the real
  // key frame, repeated. With 16 bytes to spare behind it the decoder gets it; a frame that
  // reaches into those 16 bytes is refused before the decoder sees it.
  const Bytes& key = plain->front().datagrams.front();
  const Bytes start(key.begin(), key.begin() + 200);
  for (const auto& [name, payload, pictures] :
       {std::tuple{"huge-key-frame", kBufferSize - kHeaderSize - codec::kDecoderReadAheadBytes,
                   unknown},
        std::tuple{"frame-into-read-ahead", kBufferSize - kHeaderSize, std::optional<size_t>(0)}}) {
    InputWriter w(window, 0, 0);
    w.Pattern(start, kHeaderSize + payload, 1, kFitLength);
    add(name, w.Take(), pictures);
  }
  return seeds;
}

bool WriteReceiveSeedCorpus(const std::string& dir) {
  std::vector<Seed> seeds;
  for (ReceiveSeed& s : BuildReceiveSeedCorpus()) seeds.push_back(std::move(s.seed));
  return !seeds.empty() && WriteSeeds(seeds, dir);
}

}  // namespace net::fuzz
