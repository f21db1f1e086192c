// Validating a received datagram. The rules are tested in a fixed order; the first that
// fails names the reason, which a receiver may count. No state is read or changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace net {

enum class DropReason : uint8_t {
  kNone,                // accepted
  kTooLong,             // more than 300000 bytes
  kBadVersion,          // bits 7-6 of byte 0 are not 2
  kPaddingOrExtension,  // padding or extension bit set
  kBadPayloadType,      // payload type not 31, 33 or 34
  kTooShort,            // 12 bytes or fewer
  kCsrcPastEnd,         // the CSRC list announces more bytes than follow the header
};

// The fields of an accepted datagram. payload is a view into the caller's buffer and lives
// only as long as that buffer; it may be empty (a KeepAlivePacket with a name block).
struct DatagramView {
  uint8_t csrcCount = 0;
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t lengthWord = 0;  // read unsigned, big-endian
  std::span<const uint8_t> payload;
};

struct Validation {
  DropReason reason = DropReason::kNone;
  DatagramView view;  // meaningful only when accepted
  bool accepted() const { return reason == DropReason::kNone; }
};

[[nodiscard]] Validation ValidateDatagram(std::span<const uint8_t> datagram);

// The accepted datagram's view, or nullopt when it is to be dropped.
[[nodiscard]] std::optional<DatagramView> ParseDatagram(std::span<const uint8_t> datagram);

const char* DropReasonName(DropReason reason);

}  // namespace net
