/*
 * Receives MPEG-4 visual video over plain RTP or RTSP through a GStreamer pipeline that ends in an
 * appsink. The two Open functions differ in their source: for RTP the whole chain is linked up
 * front, while for RTSP OnPadAdded joins source and depayloader once the stream is known. Both
 * finish in Start, after which GStreamer's threads fill the sink and the bridge empties it with
 * Pull. Later trouble arrives on the pipeline's bus, where Problem picks it up.
 */
#include "bridge/rtp_receiver.h"

#include <gst/app/gstappsink.h>

#include "bridge/gst_runtime.h"
#include "bridge/mpeg4_frames.h"

namespace bridge {
namespace {

// The frames wait here for the bridge to cut them: a second at 25 a second.
constexpr guint kQueuedFrames = 25;
// The time packets may wait for late or reordered ones, which is also delay added to the stream.
constexpr guint kJitterMs = 50;

// For elements not yet in a bin, which would otherwise leak; those that could not be made are null
// and skipped.
void Unref(std::initializer_list<GstElement*> elements) {
  for (GstElement* e : elements) {
    if (e != nullptr) gst_object_unref(e);
  }
}

}  // namespace

std::unique_ptr<RtpReceiver> RtpReceiver::OpenRtp(const SdpVideo& sdp, const std::string& ip,
                                                  uint16_t port, std::string* why) {
  if (!StartGstreamer(why)) return nullptr;
  std::unique_ptr<RtpReceiver> r(new RtpReceiver);
  r->pipeline_ = gst_pipeline_new("bridge-in");
  GstElement* src = MakeElement("udpsrc", "src", why);
  GstElement* jitter = MakeElement("rtpjitterbuffer", "jitter", why);
  r->depay_ = MakeElement("rtpmp4vdepay", "depay", why);
  r->sink_ = MakeElement("appsink", "sink", why);
  if (src == nullptr || jitter == nullptr || r->depay_ == nullptr || r->sink_ == nullptr) {
    Unref({src, jitter, r->depay_, r->sink_});
    r->depay_ = r->sink_ = nullptr;
    return nullptr;
  }
  // udpsrc delivers bare payloads with no description, so the caps must supply what the SDP said.
  // The depayloader takes the stream headers from config, written as hex.
  GstCaps* caps = gst_caps_new_simple(
      "application/x-rtp", "media", G_TYPE_STRING, "video", "clock-rate", G_TYPE_INT, 90000,
      "encoding-name", G_TYPE_STRING, "MP4V-ES", "payload", G_TYPE_INT, sdp.payloadType, "config",
      G_TYPE_STRING, Hex(sdp.config).c_str(), nullptr);
  g_object_set(src, "address", ip.c_str(), "port", static_cast<gint>(port), "caps", caps, nullptr);
  // The source holds its own reference to the caps by now.
  gst_caps_unref(caps);
  g_object_set(jitter, "latency", kJitterMs, nullptr);
  // From here the bin owns the elements, so on a later failure the destructor only has to release
  // the pipeline.
  gst_bin_add_many(GST_BIN(r->pipeline_), src, jitter, r->depay_, r->sink_, nullptr);
  if (!gst_element_link_many(src, jitter, r->depay_, r->sink_, nullptr)) {
    *why = "the RTP receiving pipeline could not be linked";
    return nullptr;
  }
  if (!r->Start(why)) return nullptr;
  return r;
}

std::unique_ptr<RtpReceiver> RtpReceiver::OpenRtsp(const std::string& url, std::string* why) {
  if (!StartGstreamer(why)) return nullptr;
  std::unique_ptr<RtpReceiver> r(new RtpReceiver);
  r->pipeline_ = gst_pipeline_new("bridge-in");
  GstElement* src = MakeElement("rtspsrc", "src", why);
  r->depay_ = MakeElement("rtpmp4vdepay", "depay", why);
  r->sink_ = MakeElement("appsink", "sink", why);
  if (src == nullptr || r->depay_ == nullptr || r->sink_ == nullptr) {
    Unref({src, r->depay_, r->sink_});
    r->depay_ = r->sink_ = nullptr;
    return nullptr;
  }
  g_object_set(src, "location", url.c_str(), "latency", kJitterMs, nullptr);
  gst_bin_add_many(GST_BIN(r->pipeline_), src, r->depay_, r->sink_, nullptr);
  // rtspsrc has no pads until it has talked to the server, so only the second half of the chain
  // can be linked now.
  if (!gst_element_link(r->depay_, r->sink_)) {
    *why = "the RTSP receiving pipeline could not be linked";
    return nullptr;
  }
  // Connected before Start so that no pad is missed. The raw pointer stays valid when the
  // unique_ptr is moved to the caller, as the object itself does not move.
  g_signal_connect(src, "pad-added", G_CALLBACK(&RtpReceiver::OnPadAdded), r.get());
  if (!r->Start(why)) return nullptr;
  return r;
}

bool RtpReceiver::Start(std::string* why) {
  // Without sync, frames are handed over as they arrive instead of being held for their
  // timestamps. Without drop, a full queue makes the pipeline wait and does not discard frames,
  // which predicted pictures depend on.
  g_object_set(sink_, "sync", FALSE, "max-buffers", kQueuedFrames, "drop", FALSE, nullptr);
  // The change may finish later, so passing this test does not prove that a stream is arriving;
  // Problem reports what fails afterwards.
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    *why = "the receiving pipeline did not start: " + BusProblem(pipeline_, 0);
    return false;
  }
  return true;
}

// Called by rtspsrc on a GStreamer thread, once for each stream the server offers. Audio matches
// neither branch and stays unlinked.
void RtpReceiver::OnPadAdded(GstElement*, GstPad* pad, gpointer self) {
  auto* r = static_cast<RtpReceiver*>(self);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // The pad may not have fixed caps yet, so what it could carry is asked for instead.
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const char* media = gst_structure_get_string(s, "media");
  const char* encoding = gst_structure_get_string(s, "encoding-name");
  const bool video = media != nullptr && g_str_equal(media, "video");
  const bool mp4v = encoding != nullptr && g_ascii_strcasecmp(encoding, "MP4V-ES") == 0;
  if (video && !mp4v) {
    // Posts the error on the pipeline's bus, so that Problem returns this text.
    GST_ELEMENT_ERROR(r->pipeline_, STREAM, CODEC_NOT_FOUND,
                      ("the RTSP stream's video is %s, not MPEG-4 visual (MP4V-ES)",
                       encoding != nullptr ? encoding : "of no named codec"),
                      (nullptr));
  } else if (mp4v) {
    GstPad* sinkPad = gst_element_get_static_pad(r->depay_, "sink");
    // The depayloader has one input, so the first MPEG-4 stream wins and further ones are ignored.
    if (!gst_pad_is_linked(sinkPad)) gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
  }
  gst_caps_unref(caps);
}

RtpReceiver::~RtpReceiver() {
  if (pipeline_ != nullptr) {
    // An element must be in the NULL state before its last reference goes. This also stops the
    // threads that use the sink and call OnPadAdded with this object.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
}

std::optional<RtpFrame> RtpReceiver::Pull(int timeoutMs) {
  if (sink_ == nullptr) return std::nullopt;
  // Null means a timeout but also the end of the stream or a stopped pipeline; Problem tells them
  // apart.
  GstSample* sample = gst_app_sink_try_pull_sample(
      GST_APP_SINK(sink_), static_cast<GstClockTime>(timeoutMs) * GST_MSECOND);
  if (sample == nullptr) return std::nullopt;
  RtpFrame frame;
  if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
    frame.afterLoss = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    frame.bytes.resize(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, frame.bytes.data(), frame.bytes.size());
  }
  if (GstCaps* caps = gst_sample_get_caps(sample)) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    // The depayloader passes the stream headers along in the caps. Without them config stays
    // empty, and the frame is returned all the same.
    const GValue* value = gst_structure_get_value(s, "codec_data");
    if (value != nullptr && GST_VALUE_HOLDS_BUFFER(value)) {
      GstBuffer* config = gst_value_get_buffer(value);
      frame.config.resize(gst_buffer_get_size(config));
      gst_buffer_extract(config, 0, frame.config.data(), frame.config.size());
    }
  }
  gst_sample_unref(sample);
  return frame;
}

std::string RtpReceiver::Problem() {
  // BusProblem removes the message it reports, so the first text is kept and returned from then
  // on.
  if (problem_.empty() && pipeline_ != nullptr) problem_ = BusProblem(pipeline_, 0);
  return problem_;
}

}  // namespace bridge
