#include "bridge/rtsp_server.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>

#include "bridge/gst_runtime.h"
#include "bridge/rtp_sender.h"

namespace bridge {
namespace {

// Fixed text: nothing a user gives goes into a launch description.
constexpr const char* kLaunch =
    "( appsrc name=src is-live=true format=time do-timestamp=true "
    "caps=video/mpeg,mpegversion=4,systemstream=false ! rtpmp4vpay name=pay0 pt=96 mtu=1400 "
    "config-interval=-1 )";

}  // namespace

std::unique_ptr<RtspServer> RtspServer::Open(const std::string& address, uint16_t port,
                                             const std::string& path, std::string* why) {
  if (!StartGstreamer(why)) return nullptr;
  for (const char* factory : {"appsrc", "rtpmp4vpay"}) {
    GstElementFactory* f = gst_element_factory_find(factory);
    if (f == nullptr) {
      gst_object_unref(MakeElement(factory, nullptr, why));
      return nullptr;
    }
    gst_object_unref(f);
  }
  std::unique_ptr<RtspServer> s(new RtspServer);
  s->server_ = gst_rtsp_server_new();
  gst_rtsp_server_set_address(s->server_, address.c_str());
  gst_rtsp_server_set_service(s->server_, std::to_string(port).c_str());
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(s->server_);
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, kLaunch);
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  g_signal_connect(factory, "media-configure", G_CALLBACK(&RtspServer::OnMediaConfigure), s.get());
  gst_rtsp_mount_points_add_factory(mounts, path.c_str(), factory);
  g_object_unref(mounts);
  g_signal_connect(s->server_, "client-connected", G_CALLBACK(&RtspServer::OnClientConnected),
                   s.get());

  s->context_ = g_main_context_new();
  s->loop_ = g_main_loop_new(s->context_, FALSE);
  GError* error = nullptr;
  GSource* source = gst_rtsp_server_create_source(s->server_, nullptr, &error);
  if (source == nullptr) {
    *why = std::string("cannot listen for RTSP at ") + address + ":" + std::to_string(port) + ": " +
           (error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  s->source_ = g_source_attach(source, s->context_);
  g_source_unref(source);
  s->thread_ = std::thread([loop = s->loop_, context = s->context_] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
  return s;
}

RtspServer::~RtspServer() {
  if (loop_ != nullptr) {
    g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
  }
  {
    std::lock_guard lock(mutex_);
    for (Feed& f : feeds_) gst_object_unref(f.src);
    feeds_.clear();
  }
  if (context_ != nullptr && source_ != 0) {
    if (GSource* src = g_main_context_find_source_by_id(context_, source_)) g_source_destroy(src);
  }
  if (server_ != nullptr) g_object_unref(server_);
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  if (context_ != nullptr) g_main_context_unref(context_);
}

void RtspServer::OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self) {
  auto* s = static_cast<RtspServer*>(self);
  GstElement* element = gst_rtsp_media_get_element(media);
  GstElement* src = gst_bin_get_by_name_recurse_up(GST_BIN(element), "src");
  gst_object_unref(element);
  if (src == nullptr) return;
  g_signal_connect(media, "unprepared", G_CALLBACK(&RtspServer::OnMediaUnprepared), self);
  std::lock_guard lock(s->mutex_);
  s->feeds_.push_back({media, src});
}

void RtspServer::OnMediaUnprepared(GstRTSPMedia* media, gpointer self) {
  auto* s = static_cast<RtspServer*>(self);
  std::lock_guard lock(s->mutex_);
  const auto it = std::find_if(s->feeds_.begin(), s->feeds_.end(),
                               [media](const Feed& f) { return f.media == media; });
  if (it == s->feeds_.end()) return;
  gst_object_unref(it->src);
  s->feeds_.erase(it);
}

void RtspServer::OnClientConnected(GstRTSPServer*, GstRTSPClient*, gpointer self) {
  static_cast<RtspServer*>(self)->clients_.fetch_add(1);
}

void RtspServer::Push(std::span<const uint8_t> frame) {
  if (frame.empty()) return;
  std::lock_guard lock(mutex_);
  for (const Feed& f : feeds_) gst_app_src_push_buffer(GST_APP_SRC(f.src), FrameBuffer(frame));
}

uint16_t RtspServer::Port() const {
  const int port = gst_rtsp_server_get_bound_port(server_);
  return port > 0 ? static_cast<uint16_t>(port) : 0;
}

size_t RtspServer::MediaPlaying() const {
  std::lock_guard lock(mutex_);
  return feeds_.size();
}

}  // namespace bridge
