// Out as our datagrams: each frame from a standard sender is cut as a sending control cuts
// it (payloads of at most 800 bytes behind the header and name block, one sequence number a
// frame, the key-frame marker, the length word), starting at a key frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bridge/datagram_in.h"
#include "platform/winsock/winsock.h"

namespace bridge {

class DatagramOut {
 public:
  static std::unique_ptr<DatagramOut> Open(const Endpoint& to, const std::string& name,
                                           std::string* why);
  ~DatagramOut();
  DatagramOut(const DatagramOut&) = delete;
  DatagramOut& operator=(const DatagramOut&) = delete;

  enum class Sent : uint8_t {
    kWhole,
    kEmpty,       // nothing to send
    kTooLarge,    // more than a receiving control can reassemble
    kSendFailed,  // a send failed; the rest of the frame was not sent
  };
  // Sends one frame under the next sequence number, which it uses up whether it was sent
  // or not.
  [[nodiscard]] Sent Send(std::span<const uint8_t> frame, bool keyFrame);
  uint64_t datagrams() const { return datagrams_; }
  uint64_t bytes() const { return bytes_; }

 private:
  DatagramOut() = default;
  int socket_ = -1;
  sockaddr_in to_{};
  std::string name_;
  uint16_t sequence_ = 0;
  uint32_t timestamp_ = 0;
  uint32_t sourceId_ = 0;
  std::vector<uint8_t> block_;  // header, name block and frame, reused
  uint64_t datagrams_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace bridge
