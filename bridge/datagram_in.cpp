/*
 * Turns the datagrams arriving on one bound socket, and on a second one when a group is given,
 * into whole frames. Open allocates the buffers, sequence state and counters before it opens the
 * sockets, and everything else relies on them. Poll then reads each waiting datagram into the
 * shared receive state, passes it to TakeDatagram and calls fn when that completes a frame. The
 * counting methods read the counters held in that same state.
 */
#include "bridge/datagram_in.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include "net/addressing.h"
#include "net/datagram_reader.h"
#include "net/open_video_socket.h"
#include "net/wire_format.h"
#include "receiving/receive_counts.h"
#include "receiving/receive_path.h"

namespace bridge {

std::unique_ptr<DatagramIn> DatagramIn::Open(const Endpoint& local,
                                             const std::optional<Endpoint>& group,
                                             std::string* why) {
  std::unique_ptr<DatagramIn> in(new DatagramIn);
  in->sequences_ = std::make_unique<state::ProcessVideoState>();
  if (!in->receive_.m_pDatagramBuf.Allocate(net::kBufferSize) ||
      !in->receive_.m_pFrameBuf.Allocate(net::kBufferSize)) {
    *why = "out of memory";
    return nullptr;
  }
  in->receive_.counts = receiving::MakeReceiveCounters();
  in->socket_ = net::OpenVideoSocket(net::AddressFromText(local.ip.c_str()), local.port);
  if (in->socket_ < 0) {
    *why = "cannot bind " + local.ip + ":" + std::to_string(local.port);
    return nullptr;
  }
  if (group) {
    in->group_ = net::OpenVideoSocket(net::AddressFromText(group->ip.c_str()), group->port);
    if (in->group_ < 0) {
      *why = "cannot join " + group->ip + ":" + std::to_string(group->port);
      // Dropping in here runs the destructor, which closes socket_, already open by now.
      return nullptr;
    }
  }
  return in;
}

DatagramIn::~DatagramIn() {
  if (socket_ >= 0) close(socket_);
  if (group_ >= 0) close(group_);
}

uint64_t DatagramIn::datagrams() const {
  return receive_.counts->Value(static_cast<size_t>(receiving::Count::kDatagrams));
}

uint64_t DatagramIn::framesCompleted() const {
  return receive_.counts->Value(static_cast<size_t>(receiving::Count::kFramesCompleted));
}

// Reasons with a count of zero are listed too, so the list has the same entries on each call.
std::vector<std::pair<std::string, uint64_t>> DatagramIn::Dropped() const {
  using receiving::Count;
  std::vector<std::pair<std::string, uint64_t>> dropped;
  // This relies on the order of Count: a reason declared before kTooLong would be left out of the
  // list.
  for (size_t c = static_cast<size_t>(Count::kTooLong); c < static_cast<size_t>(Count::kEnd); ++c) {
    const auto count = static_cast<Count>(c);
    if (count == Count::kFrameUndecodable || count == Count::kFrameOtherSize ||
        count == Count::kFrameNotShown)
      continue;
    dropped.emplace_back(receiving::CountName(count), receive_.counts->Value(c));
  }
  return dropped;
}

uint16_t DatagramIn::Port() const {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  return ntohs(a.sin_port);
}

size_t DatagramIn::Poll(int timeoutMs, const FrameFn& fn) {
  // The group socket first, as a receiving control reads them.
  pollfd fds[2] = {{group_, POLLIN, 0}, {socket_, POLLIN, 0}};
  // With a group both entries are polled. Without one, first points at the second entry and count
  // is 1, so the unused group slot is neither polled nor read.
  pollfd* const first = group_ >= 0 ? &fds[0] : &fds[1];
  const nfds_t count = group_ >= 0 ? 2 : 1;
  // A timeout and a failed poll both come back as 0 datagrams.
  if (poll(first, count, timeoutMs) <= 0) return 0;
  size_t read = 0;
  for (nfds_t i = 0; i < count; ++i) {
    // What waits now, and no more: a flood cannot keep the bridge from its other work.
    for (size_t k = 0; k < net::kMaxDatagramsPerTick; ++k) {
      state::StreamSource from;
      const int n = net::ReadWaitingDatagram(first[i].fd, receive_.m_pDatagramBuf.span(), &from);
      // Just a negative result ends this socket's turn; an n of 0 is still counted and processed.
      if (n < 0) break;
      ++read;
      bytes_ += static_cast<uint64_t>(n);
      receiving::Add(receive_.counts.get(), receiving::Count::kDatagrams);
      const receiving::Processed p =
          receiving::TakeDatagram(receive_, *sequences_, static_cast<size_t>(n), from);
      if (p != receiving::Processed::kFrameComplete) continue;
      receiving::LatchCompletingSource(receive_);
      receiving::Add(receive_.counts.get(), receiving::Count::kFramesShown);
      const size_t length = static_cast<uint32_t>(receive_.m_nBytesAssembled);
      // The min keeps the view inside the frame buffer even if the assembled count exceeds its
      // size. The frame is a view of receive_'s own buffer, so fn must copy what it wants to keep.
      fn(receive_.m_pFrameBuf.span().first(std::min(length, receive_.m_pFrameBuf.size())),
         receive_.completingKey);
    }
  }
  return read;
}

}  // namespace bridge
