/*
 * Encodes the test pictures one by one and cuts each into datagrams the way a sender would. For
 * each frame, one block receives the header and name block and then the encoded bytes, and the
 * packetizer cuts that block into datagrams. The result is all or nothing: a failure at any step
 * returns nullopt and discards the frames already made.
 */
#include "tests/fuzz/encoded_stream.h"

#include <algorithm>
#include <span>

#include "codec/testing/test_sequence.h"
#include "net/packet_writer.h"
#include "net/packetizer.h"
#include "net/wire_format.h"

namespace net::fuzz {

std::optional<std::vector<StreamFrame>> EncodeTestStream(const StreamParams& params) {
  codec::testing::EncoderSession encoder;
  if (!encoder.Create({params.width, params.height, params.bitrate, params.keyInterval,
                       kMaxReassemblableFrameBytes})) {
    return std::nullopt;
  }
  std::vector<StreamFrame> stream;
  FrameValues values{params.firstSequence, 0, 0x5EED};
  std::vector<uint8_t> block;
  for (int t = 0; t < params.frames; ++t) {
    const auto picture = codec::testing::TestFrame(params.width, params.height, t,
                                                   codec::testing::PixelFormat::kBgr24BottomUp);
    const auto encoded = encoder.Encode(picture, params.keyInterval);
    if (!encoded) return std::nullopt;

    // Header and name block, then the frame, in one block as the sender lays them out.
    const size_t prefix = HeaderLength(params.userName);
    // Sized anew and zeroed for each frame, so nothing of a longer earlier frame remains.
    block.assign(prefix + encoded->bytes.size(), 0);
    const auto length = static_cast<uint32_t>(encoded->bytes.size());
    if (!WriteVideoPacketHeader(block, values, params.userName) ||
        !CompleteVideoPacketHeader(block, encoded->key, length)) {
      return std::nullopt;
    }
    std::copy(encoded->bytes.begin(), encoded->bytes.end(), block.begin() + prefix);
    const auto packetizer = FramePacketizer::Create(block, prefix, length);
    if (!packetizer) return std::nullopt;

    StreamFrame frame{values.usSequence, encoded->key, {}};
    for (size_t k = 0; k < packetizer->Count(); ++k) {
      std::vector<uint8_t> datagram(packetizer->Parts(k).size());
      // The vector was sized from Parts(k), so any other count from Write means the datagram is
      // not whole. Each datagram owns its bytes, which lets the next frame reuse block.
      if (packetizer->Write(k, datagram) != datagram.size()) return std::nullopt;
      frame.datagrams.push_back(std::move(datagram));
    }
    stream.push_back(std::move(frame));
    // Advances once per frame, not per datagram; frame.sequence above took the value before this
    // step.
    ++values.usSequence;
    values.dwTimestamp += 800;  // 100 ms in 1/8 ms
  }
  return stream;
}

}  // namespace net::fuzz
