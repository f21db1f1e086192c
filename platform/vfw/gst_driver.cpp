/*
 * Runs a GStreamer pipeline and hands out its pictures, converted to the set format. The two
 * factory functions, one from launch text and one from a ready source element, put videoconvert, a
 * capsfilter and an appsink behind the source under fixed names, by which the constructor finds
 * the last two. Start then brings the pipeline up and keeps the first picture in first_, so a
 * driver that is returned has already produced video. ReadFrame empties the bus through Poll,
 * pulls the newest sample and passes it to Deliver. An error or the end of the stream sets ended_,
 * after which ReadFrame fails without touching the pipeline.
 */
#include "platform/vfw/gst_driver.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/vfw/barcode.h"
#include "platform/vfw/gst_runtime.h"

namespace platform::capture {
namespace {

// These names go unquoted into the launch text and are looked up again by the constructor and
// Start, so they must stay plain words and match in both builders.
constexpr char kConvertName[] = "velmora_convert";
constexpr char kFilterName[] = "velmora_caps";
constexpr char kSinkName[] = "velmora_sink";
// The layouts PictureConverter reads, cheapest first: videoconvert passes any of them through
// untouched and turns anything else into the first it can.
constexpr char kLayouts[] =
    "(string){ I420, YUY2, NV12, UYVY, YV12, NV21, Y42B, Y444, BGR, BGRx, BGRA, RGBx, RGBA }";

// Has a case for each format in kLayouts; a format added there without one here would negotiate
// well and then have its pictures refused by Deliver. Formats with an alpha byte share the layout
// of those with a padding byte.
std::optional<PixelLayout> LayoutOf(GstVideoFormat f) {
  switch (f) {
    case GST_VIDEO_FORMAT_I420:
      return PixelLayout::kI420;
    case GST_VIDEO_FORMAT_YV12:
      return PixelLayout::kYV12;
    case GST_VIDEO_FORMAT_NV12:
      return PixelLayout::kNV12;
    case GST_VIDEO_FORMAT_NV21:
      return PixelLayout::kNV21;
    case GST_VIDEO_FORMAT_Y42B:
      return PixelLayout::kI422;
    case GST_VIDEO_FORMAT_Y444:
      return PixelLayout::kI444;
    case GST_VIDEO_FORMAT_YUY2:
      return PixelLayout::kYUY2;
    case GST_VIDEO_FORMAT_UYVY:
      return PixelLayout::kUYVY;
    case GST_VIDEO_FORMAT_BGR:
      return PixelLayout::kBGR24;
    case GST_VIDEO_FORMAT_BGRx:
    case GST_VIDEO_FORMAT_BGRA:
      return PixelLayout::kBGRA;
    case GST_VIDEO_FORMAT_RGBx:
    case GST_VIDEO_FORMAT_RGBA:
      return PixelLayout::kRGBA;
    default:
      return std::nullopt;
  }
}

// A matrix other than BT.709 or BT.2020, unset included, counts as BT.601, and a range not marked
// 0 to 255 as studio range.
YuvMatrix MatrixOf(const GstVideoColorimetry& c) {
  const bool full = c.range == GST_VIDEO_COLOR_RANGE_0_255;
  switch (c.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT709:
      return full ? YuvMatrix::kBt709Full : YuvMatrix::kBt709;
    case GST_VIDEO_COLOR_MATRIX_BT2020:
      return full ? YuvMatrix::kBt2020Full : YuvMatrix::kBt2020;
    default:
      return full ? YuvMatrix::kBt601Full : YuvMatrix::kBt601;
  }
}

// "YUY2 640x480 30/1" of raw video caps; the caps' text otherwise.
std::string FormatText(GstCaps* caps) {
  // The empty text matters: Start stores it in sourceFormat_, and SetFormat takes an empty
  // sourceFormat_ to mean there is nothing to convert.
  if (caps == nullptr) return {};
  GstVideoInfo info;
  if (gst_video_info_from_caps(&info, caps)) {
    char text[96];
    // snprintf returns the length it wanted, not what it wrote, so n is checked before it is used
    // as an offset. "YUY2 640x480" gives n = 12, and the rate goes to text + 12 with 84 of the 96
    // bytes left. A rate of 0/1, used for a variable rate, is left out.
    const int n = std::snprintf(text, sizeof text, "%s %dx%d",
                                gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)),
                                GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
    if (GST_VIDEO_INFO_FPS_N(&info) > 0 && n > 0 && static_cast<size_t>(n) < sizeof text)
      std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " %d/%d",
                    GST_VIDEO_INFO_FPS_N(&info), GST_VIDEO_INFO_FPS_D(&info));
    return text;
  }
  gchar* s = gst_caps_to_string(caps);
  std::string text = s != nullptr ? s : "";
  g_free(s);
  return text;
}

// The last line of GStreamer's debug text: where it went wrong, without the source path.
std::string LastLine(const gchar* debug) {
  if (debug == nullptr) return {};
  // Trailing newlines and spaces go first, or the last line would come out empty: "a.c(10): f
  // ():\nreason error\n" gives "reason error". The result is a copy because the caller frees
  // debug.
  std::string_view d(debug);
  while (!d.empty() && (d.back() == '\n' || d.back() == ' ')) d.remove_suffix(1);
  const size_t nl = d.rfind('\n');
  return std::string(nl == std::string_view::npos ? d : d.substr(nl + 1));
}

}  // namespace

// Takes over the caller's reference to the pipeline. Each lookup by name returns a reference of
// its own, dropped in the destructor, or null when the pipeline has no such element.
GstDriver::GstDriver(GstElement* pipeline, std::string who)
    : pipeline_(pipeline), who_(std::move(who)) {
  sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), kSinkName);
  filter_ = gst_bin_get_by_name(GST_BIN(pipeline_), kFilterName);
  if (sink_ != nullptr) {
    // One buffer, the newest: a slow reader drops pictures, never falls behind.
    g_object_set(sink_, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
  }
  // Done before Start, so the first negotiation already asks for the initial size.
  SetPreferredSize(format_.width, format_.height);
}

GstDriver::~GstDriver() {
  if (first_ != nullptr) gst_sample_unref(first_);
  if (infoCaps_ != nullptr) gst_caps_unref(infoCaps_);
  if (info_ != nullptr) gst_video_info_free(info_);
  // The pipeline is stopped before the element references go: its streaming threads end here, and
  // an element must be in the NULL state when it is freed. This also cleans up after a Start that
  // failed.
  if (pipeline_ != nullptr) gst_element_set_state(pipeline_, GST_STATE_NULL);
  if (sink_ != nullptr) gst_object_unref(sink_);
  if (filter_ != nullptr) gst_object_unref(filter_);
  if (pipeline_ != nullptr) gst_object_unref(pipeline_);
}

std::unique_ptr<GstDriver> GstDriver::FromDescription(std::string_view description) {
  const std::string who = "gst:" + std::string(description);
  if (!EnsureGstreamer()) return nullptr;
  // "v4l2src" becomes "v4l2src ! videoconvert name=velmora_convert ! capsfilter name=velmora_caps
  // ! appsink name=velmora_sink", so the description has to end in something that can be linked
  // onward.
  const std::string text = std::string(description) + " ! videoconvert name=" + kConvertName +
                           " ! capsfilter name=" + kFilterName + " ! appsink name=" + kSinkName;
  GstParseContext* context = gst_parse_context_new();
  GError* error = nullptr;
  // With the fatal flag a parse error yields null rather than a partly built pipeline.
  GstElement* pipeline =
      gst_parse_launch_full(text.c_str(), context, GST_PARSE_FLAG_FATAL_ERRORS, &error);
  if (error != nullptr || pipeline == nullptr || !GST_IS_PIPELINE(pipeline)) {
    // The missing elements are preferred to the parser's own message, and must be read before the
    // context is freed.
    gchar** missing = gst_parse_context_get_missing_elements(context);
    if (missing != nullptr && missing[0] != nullptr)
      TellCaptureTrouble(who, MissingElementText(missing[0]));
    else
      TellCaptureTrouble(who, error != nullptr ? error->message : "not a pipeline");
    g_strfreev(missing);
    if (error != nullptr) g_error_free(error);
    if (pipeline != nullptr) gst_object_unref(pipeline);
    gst_parse_context_free(context);
    return nullptr;
  }
  gst_parse_context_free(context);
  std::unique_ptr<GstDriver> driver(new GstDriver(pipeline, who));
  if (driver->sink_ == nullptr || driver->filter_ == nullptr || !driver->Start()) return nullptr;
  return driver;
}

std::unique_ptr<GstDriver> GstDriver::FromElement(GstElement* source, std::string who) {
  if (source == nullptr || !EnsureGstreamer()) return nullptr;
  GstElement* pipeline = gst_pipeline_new("velmora-camera");
  GstElement* convert = gst_element_factory_make("videoconvert", kConvertName);
  GstElement* filter = gst_element_factory_make("capsfilter", kFilterName);
  GstElement* sink = gst_element_factory_make("appsink", kSinkName);
  if (convert == nullptr || filter == nullptr || sink == nullptr) {
    TellCaptureTrouble(who, MissingElementText(convert == nullptr ? "videoconvert"
                                               : sink == nullptr  ? "appsink"
                                                                  : "capsfilter"));
    // The pipeline owns none of these yet. For a floating element, ref_sink makes the floating
    // reference a real one, and the unref then frees the element.
    for (GstElement* e : {source, convert, filter, sink}) {
      if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
    }
    gst_object_unref(pipeline);
    return nullptr;
  }
  // From here the pipeline owns the four elements, so releasing it releases them too. They must
  // share this parent before they can be linked.
  gst_bin_add_many(GST_BIN(pipeline), source, convert, filter, sink, nullptr);
  if (!gst_element_link_many(source, convert, filter, sink, nullptr)) {
    TellCaptureTrouble(who, "its source gives no video that can be converted");
    gst_object_unref(pipeline);
    return nullptr;
  }
  std::unique_ptr<GstDriver> driver(new GstDriver(pipeline, std::move(who)));
  if (!driver->Start()) return nullptr;
  return driver;
}

void GstDriver::SetPreferredSize(int width, int height) {
  if (filter_ == nullptr) return;
  // The set size when the source has it, else a size above it up to 720p (a camera's
  // full-size modes are often slow), else anything: the converter takes whatever comes.
  const std::string w = std::to_string(width), h = std::to_string(height);
  const std::string layouts = std::string("video/x-raw, format=") + kLayouts;
  // Alternatives in caps stand in order of preference. For 640x480 they are exactly 640x480, then
  // widths 640 to 1280 with heights 480 to 720, then any size.
  std::string text = layouts + ", width=" + w + ", height=" + h + "; ";
  // Both sides must be below the limit because a caps range needs its lower end under its upper
  // one: 1280x720 or 640x720 skips this alternative.
  if (width < 1280 && height < 720)
    text += layouts + ", width=[" + w + ", 1280], height=[" + h + ", 720]; ";
  text += layouts;
  GstCaps* caps = gst_caps_from_string(text.c_str());
  if (caps == nullptr) return;
  // The filter keeps a reference of its own, so ours is dropped next. On a running pipeline this
  // asks for renegotiation, and pictures of the old size may still arrive; Deliver copes because
  // it takes the size from each picture.
  g_object_set(filter_, "caps", caps, nullptr);
  gst_caps_unref(caps);
}

bool GstDriver::Start() {
  // A live source sets the pace itself: its pictures are taken as they come, without
  // waiting for the clock (which adds a picture's time of latency). Anything else, a file
  // say, is held to the clock, so it plays at its own speed rather than as a time lapse.
  GstStateChangeReturn r = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
  // A live source reports that it produces no data while paused, which is how it is told apart
  // from a file. The sink's sync must be settled before the pipeline starts playing.
  const bool live = r == GST_STATE_CHANGE_NO_PREROLL;
  g_object_set(sink_, "sync", live ? FALSE : TRUE, nullptr);
  if (r != GST_STATE_CHANGE_FAILURE) r = gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  if (r == GST_STATE_CHANGE_FAILURE) {
    // Poll reports the pipeline's own error if the bus holds one; the general message is for when
    // it does not.
    Poll();
    if (!ended_) TellCaptureTrouble(who_, "the source does not start");
    ended_ = true;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < deadline) {
    // Waiting in slices of 50 ms lets an error on the bus end the start at once instead of after
    // the whole kStartWait.
    first_ = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 50 * GST_MSECOND);
    if (first_ != nullptr) break;
    if (!Poll()) return false;
    // The sink can reach its end before Poll has seen the matching bus message.
    if (gst_app_sink_is_eos(GST_APP_SINK(sink_))) {
      TellCaptureTrouble(who_, "the source ended before its first picture");
      ended_ = true;
      return false;
    }
  }
  if (first_ == nullptr) {
    TellCaptureTrouble(who_, "no picture within " + std::to_string(kStartWait.count()) + " s");
    ended_ = true;
    return false;
  }
  // The caps on videoconvert's input are what the source delivers before conversion. They are read
  // after the first picture because they are settled by then.
  GstElement* convert = gst_bin_get_by_name(GST_BIN(pipeline_), kConvertName);
  if (convert != nullptr) {
    GstPad* pad = gst_element_get_static_pad(convert, "sink");
    GstCaps* caps = pad != nullptr ? gst_pad_get_current_caps(pad) : nullptr;
    sourceFormat_ = FormatText(caps);
    if (caps != nullptr) gst_caps_unref(caps);
    if (pad != nullptr) gst_object_unref(pad);
    gst_object_unref(convert);
  }
  return true;
}

// Drains the bus without waiting and returns false once the source has ended. It stores a
// missing-plugin notice in missing_ and reports just the first error or end of stream, since
// ended_ silences later ones.
bool GstDriver::Poll() {
  GstBus* bus = gst_element_get_bus(pipeline_);
  if (bus == nullptr) return !ended_;
  // The filtered pop also discards the other messages it passes, so they do not pile up on the
  // bus.
  while (GstMessage* msg = gst_bus_pop_filtered(
             bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS |
                                              GST_MESSAGE_ELEMENT))) {
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_ELEMENT:
        // This notice normally comes ahead of the error it causes, so its text is kept for that
        // error's report rather than told here.
        if (gst_is_missing_plugin_message(msg)) {
          gchar* detail = gst_missing_plugin_message_get_installer_detail(msg);
          gchar* what = gst_missing_plugin_message_get_description(msg);
          // "gstreamer|1.0|app|description|decoder-video/x-h264, ..."; the need is last.
          std::string_view need = detail != nullptr ? detail : "";
          // Without a '|' the whole text is the need. It is a view into detail, which is therefore
          // freed after missing_ is built.
          need = need.substr(need.rfind('|') == std::string_view::npos ? 0 : need.rfind('|') + 1);
          const std::string_view package = DebianPackageOfNeed(need);
          missing_ = std::string("GStreamer has no plugin for ") + (what ? what : "it") +
                     (package.empty() ? std::string(": gst-inspect-1.0 lists what is installed")
                                      : ": install the Debian package " + std::string(package));
          g_free(detail);
          g_free(what);
        }
        break;
      case GST_MESSAGE_ERROR:
        if (!ended_) {
          GError* error = nullptr;
          gchar* debug = nullptr;
          gst_message_parse_error(msg, &error, &debug);
          std::string text = error != nullptr ? error->message : "error";
          const std::string where = LastLine(debug);
          if (!where.empty()) text += " (" + where + ")";
          if (!missing_.empty()) text = missing_ + "; " + text;
          TellCaptureTrouble(who_, text);
          if (error != nullptr) g_error_free(error);
          g_free(debug);
          ended_ = true;
        }
        break;
      case GST_MESSAGE_EOS:
        if (!ended_) TellCaptureTrouble(who_, "the source ended (end of stream)");
        ended_ = true;
        break;
      default:
        break;
    }
    gst_message_unref(msg);
  }
  gst_object_unref(bus);
  return !ended_;
}

bool GstDriver::SetFormat(const FrameFormat& format) {
  // A source that gave no picture has no caps at all: nothing to convert from.
  if (!IsConvertibleFormat(format) || sourceFormat_.empty()) return false;
  // A change of depth alone, say 24 to 16 bits at 640x480, leaves the source as it is; the
  // converter does the rest. After this call ReadFrame expects a buffer of the new FrameBytes.
  if (format.width != format_.width || format.height != format_.height)
    SetPreferredSize(format.width, format.height);
  format_ = format;
  return true;
}

bool GstDriver::ReadFrame(std::span<uint8_t> frame) {
  if (frame.size() != format_.FrameBytes() || ended_) return false;
  if (!Poll()) return false;
  // The picture Start waited for goes out only while no newer one has come.
  GstSample* sample = gst_app_sink_try_pull_sample(
      GST_APP_SINK(sink_),
      first_ != nullptr ? 0 : static_cast<GstClockTime>(kPictureWait.count()) * GST_MSECOND);
  // The pull above does not wait while first_ is held, so the first call returns at once.
  // Whichever sample is not used is released, and first_ is cleared so that its reference is
  // dropped just once.
  if (first_ != nullptr) {
    if (sample == nullptr)
      sample = first_;
    else
      gst_sample_unref(first_);
    first_ = nullptr;
  }
  if (sample == nullptr) {
    // An error may have cut the wait short; polling again reports it now rather than at the next
    // call.
    Poll();
    return false;
  }
  const bool ok = Deliver(sample, frame);
  gst_sample_unref(sample);
  return ok;
}

// Borrows the sample: its buffer and caps are used without references of their own, so the caller
// must hold it until this returns.
bool GstDriver::Deliver(GstSample* sample, std::span<uint8_t> frame) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  if (buffer == nullptr || caps == nullptr) return false;
  // Held, the caps cannot change, nor can another caps take their address.
  if (caps != infoCaps_) {
    // The parsed info is reused while the caps pointer stays the same. infoCaps_ is cleared before
    // parsing, so after a failure the next sample is parsed again instead of matching a
    // half-filled info_.
    if (infoCaps_ != nullptr) gst_caps_unref(infoCaps_);
    infoCaps_ = nullptr;
    if (info_ == nullptr) info_ = gst_video_info_new();
    if (!gst_video_info_from_caps(info_, caps)) return false;
    infoCaps_ = gst_caps_ref(caps);
  }
  const auto layout = LayoutOf(GST_VIDEO_INFO_FORMAT(info_));
  if (!layout) return false;
  GstVideoFrame video;
  // Mapping as a video frame takes the strides and plane offsets attached to the buffer, which may
  // differ from those the caps imply.
  if (!gst_video_frame_map(&video, info_, buffer, GST_MAP_READ)) return false;
  PictureView view;
  view.layout = *layout;
  view.width = GST_VIDEO_FRAME_WIDTH(&video);
  view.height = GST_VIDEO_FRAME_HEIGHT(&video);
  // Planes come in memory order, so for YV12 planes[1] is V. Packed layouts fill just the first
  // entry.
  for (guint i = 0; i < GST_VIDEO_FRAME_N_PLANES(&video) && i < 3; ++i) {
    view.planes[i] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&video, i));
    view.strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE(&video, i);
  }
  view.matrix = MatrixOf(GST_VIDEO_INFO_COLORIMETRY(info_));
  // The view points into the mapped buffer, so the conversion must finish before the unmap.
  const bool ok = converter_.Convert(view, format_, frame);
  gst_video_frame_unmap(&video);

  // When the picture was taken: its running time against the pipeline's clock, now.
  captureTime_.reset();
  const GstSegment* segment = gst_sample_get_segment(sample);
  GstClock* clock = gst_element_get_clock(pipeline_);
  if (segment != nullptr && clock != nullptr && GST_BUFFER_PTS_IS_VALID(buffer)) {
    const guint64 running =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    const GstClockTime now = gst_clock_get_time(clock);
    const GstClockTime base = gst_element_get_base_time(pipeline_);
    // The times are unsigned, so a picture stamped ahead of the clock would give a huge age; it
    // gets no capture time instead. With base 10000 ms, running 2000 ms and now 12040 ms, the age
    // is 40 ms, which is taken off the current monotonic time.
    if (GST_CLOCK_TIME_IS_VALID(running) && now >= base + running) {
      const auto ageMs = static_cast<uint32_t>((now - base - running) / GST_MSECOND);
      captureTime_ = MonotonicMilliseconds() - ageMs;
    }
  }
  if (clock != nullptr) gst_object_unref(clock);
  return ok;
}

}  // namespace platform::capture
