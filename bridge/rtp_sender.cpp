#include "bridge/rtp_sender.h"

#include <gst/app/gstappsrc.h>

#include <cstring>

#include "bridge/gst_runtime.h"
#include "bridge/prompt_payloader.h"

namespace bridge {
namespace {

constexpr guint64 kQueuedFrames = 25;

}  // namespace

GstCaps* ElementaryStreamCaps() {
  return gst_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, 4, "systemstream",
                             G_TYPE_BOOLEAN, FALSE, nullptr);
}

GstBuffer* FrameBuffer(std::span<const uint8_t> frame) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frame.size(), nullptr);
  gst_buffer_fill(buffer, 0, frame.data(), frame.size());
  return buffer;
}

std::unique_ptr<RtpSender> RtpSender::Open(const std::string& ip, uint16_t port, std::string* why) {
  if (!StartGstreamer(why)) return nullptr;
  std::unique_ptr<RtpSender> s(new RtpSender);
  s->pipeline_ = gst_pipeline_new("bridge-out");
  GstElement* src = MakeElement("appsrc", "src", why);
  const char* payloader = PromptPayloaderFactory(why);
  GstElement* pay = payloader != nullptr ? MakeElement(payloader, "pay", why) : nullptr;
  GstElement* sink = MakeElement("udpsink", "sink", why);
  if (src == nullptr || pay == nullptr || sink == nullptr) {
    for (GstElement* e : {src, pay, sink}) {
      if (e != nullptr) gst_object_unref(e);
    }
    return nullptr;
  }
  GstCaps* caps = ElementaryStreamCaps();
  // Live, stamped with the running time at which each frame is pushed: its arrival.
  g_object_set(src, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
               nullptr);
  gst_caps_unref(caps);
  // A second of frames at most waits for the payloader; older ones make way.
  gst_app_src_set_max_buffers(GST_APP_SRC(src), kQueuedFrames);
  gst_app_src_set_max_bytes(GST_APP_SRC(src), 0);
  gst_app_src_set_leaky_type(GST_APP_SRC(src), GST_APP_LEAKY_TYPE_DOWNSTREAM);
  // The stream headers stay in every key frame (rtpmp4vpay strips them by default), so a
  // receiver that joins late or ignores config= still finds them where the sender put them.
  g_object_set(pay, "mtu", static_cast<guint>(kRtpPacketBytes), "pt",
               static_cast<guint>(kRtpPayloadType), "config-interval", -1, nullptr);
  g_object_set(sink, "host", ip.c_str(), "port", static_cast<gint>(port), "sync", FALSE, "async",
               FALSE, nullptr);
  gst_bin_add_many(GST_BIN(s->pipeline_), src, pay, sink, nullptr);
  if (!gst_element_link_many(src, pay, sink, nullptr)) {
    *why = "the RTP pipeline could not be linked";
    return nullptr;
  }
  s->src_ = src;
  if (gst_element_set_state(s->pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    *why = "the RTP pipeline did not start: " + BusProblem(s->pipeline_, 0);
    return nullptr;
  }
  return s;
}

RtpSender::~RtpSender() {
  if (pipeline_ != nullptr) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
}

void RtpSender::Push(std::span<const uint8_t> frame) {
  if (src_ == nullptr || frame.empty()) return;
  gst_app_src_push_buffer(GST_APP_SRC(src_), FrameBuffer(frame));
}

std::string RtpSender::Problem() {
  return pipeline_ != nullptr ? BusProblem(pipeline_, 0) : std::string();
}

}  // namespace bridge
