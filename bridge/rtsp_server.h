// Out over RTSP: gst-rtsp-server serves the frames the bridge completed at one path to any
// number of clients, over UDP or interleaved in the RTSP connection (TCP). One shared media
// per path: every client gets the same packets, from the next key frame on.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace bridge {

class RtspServer {
 public:
  // address: where to listen ("0.0.0.0"); port 0 lets the system choose; path "/live".
  static std::unique_ptr<RtspServer> Open(const std::string& address, uint16_t port,
                                          const std::string& path, std::string* why);
  ~RtspServer();
  RtspServer(const RtspServer&) = delete;
  RtspServer& operator=(const RtspServer&) = delete;

  void Push(std::span<const uint8_t> frame);
  uint16_t Port() const;
  uint64_t ClientsConnected() const { return clients_.load(); }
  size_t MediaPlaying() const;

 private:
  RtspServer() = default;
  static void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self);
  static void OnMediaUnprepared(GstRTSPMedia* media, gpointer self);
  static void OnClientConnected(GstRTSPServer*, GstRTSPClient*, gpointer self);

  GstRTSPServer* server_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  guint source_ = 0;
  std::thread thread_;
  std::atomic<uint64_t> clients_{0};
  mutable std::mutex mutex_;
  struct Feed {
    GstRTSPMedia* media;  // a reference of ours
    GstElement* src;
  };
  void Release(Feed& feed);
  // The appsrc of each prepared media: added and removed on the server's thread, pushed to
  // on the caller's, under mutex_.
  std::vector<Feed> feeds_;
};

}  // namespace bridge
