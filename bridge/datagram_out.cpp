#include "bridge/datagram_out.h"

#include <unistd.h>

#include <cstring>
#include <random>

#include "net/addressing.h"
#include "net/frame_datagrams.h"
#include "net/open_video_socket.h"
#include "net/packet_writer.h"
#include "net/wire_format.h"

namespace bridge {
namespace {

// The timestamp step of 25 frames a second on a 90 kHz clock; receivers never read it.
constexpr uint32_t kTimestampStep = 3600;

}  // namespace

std::unique_ptr<DatagramOut> DatagramOut::Open(const Endpoint& to, const std::string& name,
                                               std::string* why) {
  std::unique_ptr<DatagramOut> out(new DatagramOut);
  out->socket_ = net::OpenVideoSocket(INADDR_ANY, 0);
  if (out->socket_ < 0) {
    *why = "cannot open a socket to send from";
    return nullptr;
  }
  out->to_.sin_family = AF_INET;
  out->to_.sin_port = htons(to.port);
  out->to_.sin_addr.s_addr = htonl(net::AddressFromText(to.ip.c_str()));
  out->name_ = name;
  // Drawn at random, as connecting a capture device draws them.
  std::random_device random;
  out->sequence_ = static_cast<uint16_t>(random());
  out->timestamp_ = static_cast<uint32_t>(random());
  out->sourceId_ = static_cast<uint32_t>(random());
  return out;
}

DatagramOut::~DatagramOut() {
  if (socket_ >= 0) close(socket_);
}

DatagramOut::Sent DatagramOut::Send(std::span<const uint8_t> frame, bool keyFrame) {
  // Whatever happens the frame's number is used up, so a receiver sees a gap where a frame
  // did not reach it whole, and waits for the next key frame instead of decoding the
  // following ones against a picture it never had.
  const uint16_t sequence = sequence_++;
  const uint32_t timestamp = timestamp_;
  timestamp_ += kTimestampStep;
  if (frame.empty()) return Sent::kEmpty;
  if (frame.size() > net::kMaxReassemblableFrameBytes) return Sent::kTooLarge;
  const size_t prefix = net::HeaderLength(name_);
  block_.resize(prefix + frame.size());
  const net::FrameValues values{sequence, timestamp, sourceId_};
  if (!net::WriteVideoPacketHeader(block_, values, name_)) return Sent::kSendFailed;
  std::memcpy(block_.data() + prefix, frame.data(), frame.size());
  (void)net::CompleteVideoPacketHeader(std::span(block_).first(prefix), keyFrame,
                                       static_cast<uint32_t>(frame.size()));
  const net::DatagramsSent sent =
      net::SendFrameDatagrams(socket_, to_, block_, prefix, frame.size());
  datagrams_ += sent.datagrams;
  bytes_ += sent.bytes;
  return sent.complete ? Sent::kWhole : Sent::kSendFailed;
}

}  // namespace bridge
