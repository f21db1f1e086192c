// In from standard RTP: an MPEG-4 visual RTP stream (RFC 6416) from another sender, over UDP
// as an SDP describes it or pulled from an RTSP server, depayloaded by GStreamer into whole
// frames, each with the stream headers that came with the stream.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/sdp.h"

namespace bridge {

struct RtpFrame {
  std::vector<uint8_t> bytes;
  std::basic_string<uint8_t> config;  // the stream headers the caps carry; may be empty
  bool afterLoss = false;             // packets before it were lost: it may lack its beginning
};

class RtpReceiver {
 public:
  // Listens at ip:port (a group joins it) for the stream the SDP describes.
  static std::unique_ptr<RtpReceiver> OpenRtp(const SdpVideo& sdp, const std::string& ip,
                                              uint16_t port, std::string* why);
  // Pulls the video of an RTSP URL.
  static std::unique_ptr<RtpReceiver> OpenRtsp(const std::string& url, std::string* why);
  ~RtpReceiver();
  RtpReceiver(const RtpReceiver&) = delete;
  RtpReceiver& operator=(const RtpReceiver&) = delete;

  // The next frame, waiting at most timeoutMs; nullopt when none came (see Problem()).
  std::optional<RtpFrame> Pull(int timeoutMs);
  // GStreamer's error or the end of the stream, once one happened.
  std::string Problem();

 private:
  RtpReceiver() = default;
  bool Start(std::string* why);
  static void OnPadAdded(GstElement*, GstPad* pad, gpointer self);

  GstElement* pipeline_ = nullptr;
  GstElement* depay_ = nullptr;
  GstElement* sink_ = nullptr;
  std::string problem_;
};

}  // namespace bridge
