/*
 * Checks a received datagram and splits an accepted one into header fields and payload.
 * ValidateDatagram does the work and gives a reason for each refusal; ParseDatagram wraps it for
 * callers that need only the view. The payload is not copied, so the caller's buffer must outlive
 * the view.
 */
#include "net/datagram_parser.h"

#include "net/byte_io.h"
#include "net/wire_format.h"

namespace net {

namespace {

constexpr bool AcceptedPayloadType(uint8_t type) {
  return type == 31 || type == 33 || type == 34;
}

}  // namespace

Validation ValidateDatagram(std::span<const uint8_t> datagram) {
  const size_t n = datagram.size();
  // The rules read bytes 0 and 1 before the length test; a datagram without them cannot
  // pass that test either, so it goes straight to its verdict.
  if (n > kBufferSize) return {DropReason::kTooLong, {}};
  if (n < 2) return {DropReason::kTooShort, {}};
  const uint8_t b0 = datagram[0];
  const uint8_t b1 = datagram[1];
  if ((b0 & 0xC0) != 0x80) return {DropReason::kBadVersion, {}};
  if ((b0 & 0x30) != 0) return {DropReason::kPaddingOrExtension, {}};
  if (!AcceptedPayloadType(b1 & 0x7F)) return {DropReason::kBadPayloadType, {}};
  // Tested after the version and type, so a 5-byte datagram with a bad version is reported as
  // kBadVersion, not kTooShort.
  if (n <= kHeaderSize) return {DropReason::kTooShort, {}};

  DatagramView view;
  view.csrcCount = b0 & 0x0F;
  view.marker = (b1 & kMarkerBit) != 0;
  view.payloadType = b1 & 0x7F;
  // Each CSRC entry takes 4 bytes: with b0 = 0x82 the count is 2 and the payload starts at 12 + 8
  // = 20. A 20-byte datagram then passes with an empty payload; a 19-byte one is refused.
  const size_t payloadStart = kHeaderSize + 4u * view.csrcCount;
  if (payloadStart > n) return {DropReason::kCsrcPastEnd, {}};

  // The reads must keep this order, as each one moves the span on: bytes 2-3, 4-7, then 8-11.
  std::span<const uint8_t> in = datagram.subspan(2);
  view.sequence = TakeU16BE(in);
  view.timestamp = TakeU32BE(in);
  view.lengthWord = TakeU32BE(in);
  view.payload = datagram.subspan(payloadStart);
  return {DropReason::kNone, view};
}

std::optional<DatagramView> ParseDatagram(std::span<const uint8_t> datagram) {
  Validation v = ValidateDatagram(datagram);
  if (!v.accepted()) return std::nullopt;
  return v.view;
}

const char* DropReasonName(DropReason reason) {
  switch (reason) {
    case DropReason::kNone:
      return "none";
    case DropReason::kTooLong:
      return "too long";
    case DropReason::kBadVersion:
      return "bad version";
    case DropReason::kPaddingOrExtension:
      return "padding or extension";
    case DropReason::kBadPayloadType:
      return "bad payload type";
    case DropReason::kTooShort:
      return "too short";
    case DropReason::kCsrcPastEnd:
      return "CSRC list past the end";
  }
  return "?";
}

}  // namespace net
