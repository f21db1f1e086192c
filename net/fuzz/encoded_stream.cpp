/*
 * Encodes generated pictures and cuts each into the datagrams a sender would put on the wire. One
 * packet buffer serves every frame: the header goes in first, the encoder is told the name block's
 * length, and the marker and length are filled in once the result is known. Any failing step gives
 * up the whole stream, so a caller gets all the frames or nothing.
 */
#include "net/fuzz/encoded_stream.h"

#include <span>

#include "codec/limits.h"
#include "codec/testing/test_sequence.h"
#include "net/packet_writer.h"
#include "net/packetizer.h"

namespace net::fuzz {

std::optional<std::vector<StreamFrame>> EncodeTestStream(const StreamParams& params) {
  codec::testing::EncoderSession encoder;
  if (!encoder.Create({params.width, params.height, params.bitrate, params.keyInterval})) {
    return std::nullopt;
  }
  std::vector<StreamFrame> stream;
  FrameValues values{params.firstSequence, 0, 0x5EED};
  for (int t = 0; t < params.frames; ++t) {
    const std::span<uint8_t> packet = encoder.packet;
    const auto nameBlock = WriteVideoPacketHeader(packet, values, params.userName);
    if (!nameBlock) return std::nullopt;
    const auto picture = codec::testing::TestFrame(params.width, params.height, t,
                                                   codec::testing::PixelFormat::kBgr24BottomUp);
    const auto encoded = encoder.Encode(picture, params.keyInterval, false, *nameBlock);
    if (!encoded) return std::nullopt;
    const auto length = static_cast<uint32_t>(encoded->bytes.size());
    if (!CompleteVideoPacketHeader(packet, encoded->key, length)) return std::nullopt;
    const auto packetizer = FramePacketizer::Create(packet, kHeaderSize + *nameBlock, length);
    if (!packetizer) return std::nullopt;

    StreamFrame frame{values.usSequence, encoded->key, {}};
    for (size_t k = 0; k < packetizer->Count(); ++k) {
      // Each datagram gets its own copy, because the next frame overwrites the packet buffer.
      std::vector<uint8_t> datagram(packetizer->Parts(k).size());
      if (packetizer->Write(k, datagram) != datagram.size()) return std::nullopt;
      frame.datagrams.push_back(std::move(datagram));
    }
    stream.push_back(std::move(frame));
    // Sixteen bits wide, so 65535 is followed by 0.
    ++values.usSequence;
    values.dwTimestamp += 800;  // 100 ms in 1/8 ms
  }
  return stream;
}

}  // namespace net::fuzz
