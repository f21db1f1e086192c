/*
 * Lays out the 12-byte header and optional 16-byte name block that both packet kinds share, then
 * lets each kind fill the length word in its own way. The buffer size is checked before the first
 * byte is written. A video header takes two steps, because its length word and marker depend on
 * the encoded frame; a keep-alive is finished in one.
 */
#include "net/packet_writer.h"

#include <algorithm>
#include <cstring>

#include "net/byte_io.h"
#include "net/wire_format.h"

namespace net {

namespace {

// Header without its length word, and the name block; returns the name-block length.
size_t WriteCommon(std::span<uint8_t>& out, uint8_t markerAndType, const FrameValues& values,
                   std::string_view name) {
  const bool hasName = !name.empty();
  // Taken before the Put calls, which move out past each field they write; afterwards out stands
  // at the length word, offset 8, where the callers continue.
  std::span<uint8_t> name_block = out.subspan(kHeaderSize);
  PutU8(out, static_cast<uint8_t>(kVersionByte | (hasName ? kNameBlockCsrcCount : 0)));
  PutU8(out, markerAndType);
  PutU16BE(out, values.usSequence);
  PutU32BE(out, values.dwTimestamp);
  if (!hasName) return 0;
  std::fill_n(name_block.begin(), kNameBlockSize, uint8_t{0});
  // A name over 16 bytes is cut and fills the block with no terminating zero; a shorter one keeps
  // the zero padding written above.
  std::memcpy(name_block.data(), name.data(), std::min(name.size(), kNameBlockSize));
  return kNameBlockSize;
}

}  // namespace

std::string_view NameBytes(std::string_view userName) {
  return userName.substr(0, userName.find('\0'));
}

size_t HeaderLength(std::string_view userName) {
  return kHeaderSize + (NameBytes(userName).empty() ? 0 : kNameBlockSize);
}

std::optional<size_t> WriteVideoPacketHeader(std::span<uint8_t> out, const FrameValues& values,
                                             std::string_view userName) {
  const std::string_view name = NameBytes(userName);
  if (out.size() < HeaderLength(name)) return std::nullopt;
  const size_t nameLength = WriteCommon(out, kPayloadType, values, name);
  PutU32BE(out, values.dwSourceId);  // placeholder until the frame length is known
  return nameLength;
}

bool CompleteVideoPacketHeader(std::span<uint8_t> header, bool keyFrame, uint32_t encodedLength) {
  if (header.size() < kHeaderSize) return false;
  // The bit is only set here, never cleared, so a header reused from a key frame would keep its
  // marker.
  if (keyFrame) header[1] |= kMarkerBit;
  std::span<uint8_t> length_word = header.subspan(8);
  PutU32BE(length_word, encodedLength);
  return true;
}

std::optional<size_t> WriteKeepAlivePacket(std::span<uint8_t> out, const FrameValues& values,
                                           std::string_view userName) {
  const std::string_view name = NameBytes(userName);
  const size_t length = HeaderLength(name);
  if (out.size() < length) return std::nullopt;
  WriteCommon(out, kMarkerBit | kPayloadType, values, name);
  PutU32LE(out, values.dwSourceId);
  return length;
}

}  // namespace net
