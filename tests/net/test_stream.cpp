/*
 * EncodeStream makes each test picture, stamps its barcode, encodes it and passes the bytes to
 * Packetize, which builds one block of headers plus frame and cuts it into datagrams. MakeDatagram
 * stands apart and writes a single header by hand, so that a test can choose the marker, length
 * word and payload freely.
 */
#include "tests/net/test_stream.h"

#include "codec/testing/test_sequence.h"
#include "net/packet_writer.h"
#include "net/packetizer.h"
#include "net/wire_format.h"
#include "platform/vfw/barcode.h"

namespace net::test {

std::vector<Datagram> Packetize(std::span<const uint8_t> frame, uint16_t sequence,
                                uint32_t timestamp, bool key, std::string_view name) {
  // Sized for a full name block. When less is written, the frame moves forward and the tail stays
  // unused, so the packetizer is given prefix and frame.size() rather than block.size().
  std::vector<uint8_t> block(kHeaderSize + kNameBlockSize + frame.size());
  const std::optional<size_t> nameBlock =
      WriteVideoPacketHeader(block, FrameValues{sequence, timestamp, 0}, name);
  if (!nameBlock) return {};
  const size_t prefix = kHeaderSize + *nameBlock;
  std::copy(frame.begin(), frame.end(), block.begin() + static_cast<ptrdiff_t>(prefix));
  if (!CompleteVideoPacketHeader(block, key, static_cast<uint32_t>(frame.size()))) return {};
  const auto packetizer = FramePacketizer::Create(block, prefix, frame.size());
  if (!packetizer) return {};
  std::vector<Datagram> out;
  for (size_t k = 0; k < packetizer->Count(); ++k) {
    const DatagramParts parts = packetizer->Parts(k);
    Datagram d(parts.prefix.begin(), parts.prefix.end());
    d.insert(d.end(), parts.slice.begin(), parts.slice.end());
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<StreamFrame> EncodeStream(const StreamOptions& options) {
  codec::testing::EncoderSession encoder;
  if (!encoder.Create({options.width, options.height, 900000, options.keyInterval,
                       kMaxReassemblableFrameBytes})) {
    return {};
  }
  std::vector<StreamFrame> stream;
  for (int i = 0; i < options.frames; ++i) {
    std::vector<uint8_t> picture = codec::testing::TestFrame(
        options.width, options.height, i, codec::testing::PixelFormat::kBgr24BottomUp);
    const uint32_t stamp = options.firstStamp + static_cast<uint32_t>(i);
    // Stamped before encoding, so the barcode passes through the codec with the picture; the depth
    // of 24 must match kBgr24BottomUp.
    platform::StampBarcode(picture, options.width, options.height, 24, stamp);
    const auto encoded = encoder.Encode(picture, options.keyInterval);
    if (!encoded) return {};
    StreamFrame frame;
    // Wraps at 16 bits: with firstSequence 65535, frame 1 gets sequence 0.
    frame.sequence = static_cast<uint16_t>(options.firstSequence + i);
    frame.key = encoded->key;
    frame.stamp = stamp;
    frame.datagrams = Packetize(encoded->bytes, frame.sequence, 800u * static_cast<uint32_t>(i),
                                frame.key, options.name);
    stream.push_back(std::move(frame));
  }
  return stream;
}

Datagram MakeDatagram(uint16_t sequence, bool marker, uint32_t lengthWord,
                      std::span<const uint8_t> payload) {
  // Bytes 4 to 7 are not written below and stay zero. The sequence and length word go out high
  // byte first, so sequence 0x1234 becomes 0x12, 0x34.
  Datagram d(kHeaderSize);
  d[0] = kVersionByte;
  d[1] = static_cast<uint8_t>(kPayloadType | (marker ? kMarkerBit : 0));
  d[2] = static_cast<uint8_t>(sequence >> 8);
  d[3] = static_cast<uint8_t>(sequence);
  d[8] = static_cast<uint8_t>(lengthWord >> 24);
  d[9] = static_cast<uint8_t>(lengthWord >> 16);
  d[10] = static_cast<uint8_t>(lengthWord >> 8);
  d[11] = static_cast<uint8_t>(lengthWord);
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

}  // namespace net::test
