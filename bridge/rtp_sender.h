// Out to standard RTP: each frame the bridge completed goes through GStreamer's MPEG-4
// visual payloader (RFC 6416) to a UDP destination: per-packet sequence numbers, a 90 kHz
// timestamp from the frame's arrival, the marker on a frame's last packet, packets of at
// most kRtpPacketBytes.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace bridge {

inline constexpr int kRtpPacketBytes = 1400;
inline constexpr int kRtpPayloadType = 96;

// The caps of the frames the bridge hands GStreamer: an MPEG-4 visual elementary stream.
GstCaps* ElementaryStreamCaps();

// A GstBuffer holding a copy of frame.
GstBuffer* FrameBuffer(std::span<const uint8_t> frame);

class RtpSender {
 public:
  static std::unique_ptr<RtpSender> Open(const std::string& ip, uint16_t port, std::string* why);
  ~RtpSender();
  RtpSender(const RtpSender&) = delete;
  RtpSender& operator=(const RtpSender&) = delete;

  void Push(std::span<const uint8_t> frame);
  // GStreamer's error, once one happened; empty while the pipeline runs.
  std::string Problem();

 private:
  RtpSender() = default;
  GstElement* pipeline_ = nullptr;
  GstElement* src_ = nullptr;
};

}  // namespace bridge
