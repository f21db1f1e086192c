#include "bridge/rtsp_server.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>

#include "bridge/gst_runtime.h"
#include "bridge/prompt_payloader.h"
#include "bridge/rtp_sender.h"

namespace bridge {
namespace {

// Fixed text: nothing a user gives goes into a launch description. A media that does not
// keep up (its clients stalled) holds at most a second of frames at 25 a second; older
// ones make way, so no client can make the bridge's memory grow.
// Fixed text around the payloader's factory name: nothing a user gives goes into a launch
// description. A media that does not keep up (its clients stalled) holds at most a second
// of frames at 25 a second; older ones make way, so no client can make the bridge's memory
// grow.
std::string Launch(const char* payloader) {
  return std::string(
             "( appsrc name=src is-live=true format=time do-timestamp=true max-buffers=25 "
             "max-bytes=0 max-time=0 leaky-type=downstream "
             "caps=video/mpeg,mpegversion=4,systemstream=false ! ") +
         payloader + " name=pay0 pt=96 mtu=1400 config-interval=-1 )";
}

GstRTSPFilterResult CloseClient(GstRTSPServer*, GstRTSPClient*, gpointer) {
  return GST_RTSP_FILTER_REMOVE;
}

gboolean CloseClientsAndQuit(gpointer data) {
  auto* self = static_cast<std::pair<GstRTSPServer*, GMainLoop*>*>(data);
  gst_rtsp_server_client_filter(self->first, &CloseClient, nullptr);
  g_main_loop_quit(self->second);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<RtspServer> RtspServer::Open(const std::string& address, uint16_t port,
                                             const std::string& path, std::string* why) {
  if (!StartGstreamer(why)) return nullptr;
  const char* payloader = PromptPayloaderFactory(why);
  if (payloader == nullptr || !HaveElements({"appsrc"}, why)) return nullptr;
  std::unique_ptr<RtspServer> s(new RtspServer);
  s->server_ = gst_rtsp_server_new();
  gst_rtsp_server_set_address(s->server_, address.c_str());
  gst_rtsp_server_set_service(s->server_, std::to_string(port).c_str());
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(s->server_);
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, Launch(payloader).c_str());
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
  if (thread_.joinable()) {
    // The clients go first, on the server's own thread, so their media stop while the
    // loop still runs what that takes.
    std::pair<GstRTSPServer*, GMainLoop*> both{server_, loop_};
    g_main_context_invoke(context_, &CloseClientsAndQuit, &both);
    thread_.join();
  }
  {
    std::lock_guard lock(mutex_);
    for (Feed& f : feeds_) Release(f);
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
  s->feeds_.push_back({GST_RTSP_MEDIA(g_object_ref(media)), src});
}

void RtspServer::Release(Feed& feed) {
  // A media may outlive the server (its last reference is the factory's or a session's).
  g_signal_handlers_disconnect_by_data(feed.media, this);
  gst_object_unref(feed.src);
  g_object_unref(feed.media);
}

void RtspServer::OnMediaUnprepared(GstRTSPMedia* media, gpointer self) {
  auto* s = static_cast<RtspServer*>(self);
  std::lock_guard lock(s->mutex_);
  const auto it = std::find_if(s->feeds_.begin(), s->feeds_.end(),
                               [media](const Feed& f) { return f.media == media; });
  if (it == s->feeds_.end()) return;
  s->Release(*it);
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
