// In from our datagrams: a socket (and a group socket) read with the receiving flow's own
// validation, source latch and reassembly, as a receiving control reads them, with its own
// receive state and sequence values; each frame that completes is handed on whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "state/process_state.h"
#include "state/receive_state.h"

namespace bridge {

struct Endpoint {
  std::string ip;
  uint16_t port = 0;
};

class DatagramIn {
 public:
  using FrameFn = std::function<void(std::span<const uint8_t> frame, bool keyFrame)>;

  static std::unique_ptr<DatagramIn> Open(const Endpoint& local,
                                          const std::optional<Endpoint>& group, std::string* why);
  ~DatagramIn();
  DatagramIn(const DatagramIn&) = delete;
  DatagramIn& operator=(const DatagramIn&) = delete;

  // Waits at most timeoutMs for datagrams, then reads what waits; each frame completed goes
  // to fn. Returns the datagrams read.
  size_t Poll(int timeoutMs, const FrameFn& fn);

  const state::ReceiveState& receive() const { return receive_; }
  uint64_t datagrams() const;
  uint64_t framesCompleted() const;
  // What the receiving flow dropped, by reason (its counts' names), of the reasons that
  // apply to a relay, which decodes and draws nothing.
  std::vector<std::pair<std::string, uint64_t>> Dropped() const;
  // The port the socket is bound to (the one the system chose for port 0).
  uint16_t Port() const;
  uint64_t bytes() const { return bytes_; }

 private:
  DatagramIn() = default;
  int socket_ = -1;
  int group_ = -1;
  state::ReceiveState receive_;
  std::unique_ptr<state::ProcessVideoState> sequences_;  // this bridge's alone
  uint64_t bytes_ = 0;
};

}  // namespace bridge
