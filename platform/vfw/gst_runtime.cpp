/*
 * Brings GStreamer up once and turns the names of missing plugins into advice that a Debian user
 * can act on. A need from a missing-plugin message is either an element name, looked up in one
 * table by exact name and then by longest prefix, or a decoder or source kind, looked up by prefix
 * in a second table. Both lookups yield views of string literals, so callers may keep the result;
 * an empty view means that no entry matched. The state that changes lies in the start-up function
 * and is settled under a once flag.
 */
#include "platform/vfw/gst_runtime.h"

#include <gst/gst.h>

#include <cstdio>
#include <mutex>

namespace platform::capture {
namespace {

struct Holder {
  std::string_view element;  // a factory name, or a prefix ending in '*'
  std::string_view package;
};

// The elements a capture description is likely to name, and where Debian ships them.
constexpr Holder kElements[] = {
    {"videotestsrc", "gstreamer1.0-plugins-base"},
    {"videoconvert", "gstreamer1.0-plugins-base"},
    {"videoscale", "gstreamer1.0-plugins-base"},
    {"videorate", "gstreamer1.0-plugins-base"},
    {"decodebin", "gstreamer1.0-plugins-base"},
    {"decodebin3", "gstreamer1.0-plugins-base"},
    {"uridecodebin", "gstreamer1.0-plugins-base"},
    {"uridecodebin3", "gstreamer1.0-plugins-base"},
    {"playbin", "gstreamer1.0-plugins-base"},
    {"appsrc", "gstreamer1.0-plugins-base"},
    {"appsink", "gstreamer1.0-plugins-base"},
    {"tcpclientsrc", "gstreamer1.0-plugins-base"},
    {"oggdemux", "gstreamer1.0-plugins-base"},
    {"theoradec", "gstreamer1.0-plugins-base"},
    {"v4l2src", "gstreamer1.0-plugins-good"},
    {"rtspsrc", "gstreamer1.0-plugins-good"},
    {"souphttpsrc", "gstreamer1.0-plugins-good"},
    {"udpsrc", "gstreamer1.0-plugins-good"},
    {"udpsink", "gstreamer1.0-plugins-good"},
    {"rtpjitterbuffer", "gstreamer1.0-plugins-good"},
    {"rtp*", "gstreamer1.0-plugins-good"},
    {"qtdemux", "gstreamer1.0-plugins-good"},
    {"matroskademux", "gstreamer1.0-plugins-good"},
    {"avidemux", "gstreamer1.0-plugins-good"},
    {"flvdemux", "gstreamer1.0-plugins-good"},
    {"jpegdec", "gstreamer1.0-plugins-good"},
    {"pngdec", "gstreamer1.0-plugins-good"},
    {"vp8dec", "gstreamer1.0-plugins-good"},
    {"vp9dec", "gstreamer1.0-plugins-good"},
    {"multifilesrc", "gstreamer1.0-plugins-good"},
    {"ximagesrc", "gstreamer1.0-plugins-good"},
    {"y4mdec", "gstreamer1.0-plugins-bad"},
    {"h264parse", "gstreamer1.0-plugins-bad"},
    {"h265parse", "gstreamer1.0-plugins-bad"},
    {"tsdemux", "gstreamer1.0-plugins-bad"},
    {"srtsrc", "gstreamer1.0-plugins-bad"},
    {"rtmp2src", "gstreamer1.0-plugins-bad"},
    {"dav1ddec", "gstreamer1.0-plugins-bad"},
    {"va*", "gstreamer1.0-plugins-bad"},
    {"nv*", "gstreamer1.0-plugins-bad"},
    {"vaapi*", "gstreamer1.0-vaapi"},
    {"avdec_*", "gstreamer1.0-libav"},
    {"avdemux_*", "gstreamer1.0-libav"},
    {"x264enc", "gstreamer1.0-plugins-ugly"},
    {"mpeg2dec", "gstreamer1.0-plugins-ugly"},
    {"libcamerasrc", "gstreamer1.0-libcamera"},
    {"pipewiresrc", "gstreamer1.0-pipewire"},
    {"pulsesrc", "gstreamer1.0-pulseaudio"},
};

// The prefix is compared with the start of the need alone, so caps fields after the media type do
// not matter: "decoder-video/x-h264, level=4" still finds the x-h264 entry.
struct Need {
  std::string_view prefix;
  std::string_view package;
};

// Decoders and demuxers that decodebin asks for, by the caps of what it could not handle.
constexpr Need kNeeds[] = {
    {"decoder-video/x-h264", "gstreamer1.0-libav"},
    {"decoder-video/x-h265", "gstreamer1.0-libav"},
    {"decoder-video/mpeg", "gstreamer1.0-libav"},
    {"decoder-video/x-av1", "gstreamer1.0-libav"},
    {"decoder-video/x-vp8", "gstreamer1.0-plugins-good"},
    {"decoder-video/x-vp9", "gstreamer1.0-plugins-good"},
    {"decoder-image/jpeg", "gstreamer1.0-plugins-good"},
    {"decoder-video/x-theora", "gstreamer1.0-plugins-base"},
    {"decoder-video/", "gstreamer1.0-libav"},
    {"decoder-application/x-rtp", "gstreamer1.0-plugins-good"},
    {"decoder-video/quicktime", "gstreamer1.0-plugins-good"},
    {"decoder-video/x-matroska", "gstreamer1.0-plugins-good"},
    {"decoder-video/mpegts", "gstreamer1.0-plugins-bad"},
    {"urisource-rtsp", "gstreamer1.0-plugins-good"},
    {"urisource-http", "gstreamer1.0-plugins-good"},
};

// A starred pattern needs at least one character in place of the star: "rtp*" takes "rtpbin" but
// not "rtp". Without a star the whole name must be equal.
bool Matches(std::string_view pattern, std::string_view name) {
  if (!pattern.empty() && pattern.back() == '*') {
    pattern.remove_suffix(1);
    return name.substr(0, pattern.size()) == pattern && name.size() > pattern.size();
  }
  return pattern == name;
}

}  // namespace

// Threads that arrive together wait in call_once until the attempt is over, so started is settled
// before anyone reads it. The outcome is kept: after a failure, later calls return false with no
// second try and no second message.
bool EnsureGstreamer() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    GError* error = nullptr;
    started = gst_init_check(nullptr, nullptr, &error) == TRUE;
    if (!started) {
      // The message belongs to the GError, so it is written out before the error is freed. The
      // fallback text covers a failure that left no error.
      TellCaptureTrouble("GStreamer", error != nullptr ? error->message : "cannot start");
      if (error != nullptr) g_error_free(error);
    }
  });
  return started;
}

std::string GstreamerVersion() {
  guint major = 0, minor = 0, micro = 0, nano = 0;
  gst_version(&major, &minor, &micro, &nano);
  return "GStreamer " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(micro);
}

std::string_view DebianPackageOfElement(std::string_view element) {
  // Exact names first: "vaapih264dec" is not a "va*" element.
  for (const auto& h : kElements) {
    if (h.element == element) return h.package;
  }
  // The longest matching prefix wins, whatever the table's order: "vaapih264dec" matches "va*" (3
  // characters) and "vaapi*" (6), and so gets the vaapi package.
  std::string_view best;
  size_t bestLength = 0;
  for (const auto& h : kElements) {
    if (Matches(h.element, element) && h.element.size() > bestLength) {
      best = h.package;
      bestLength = h.element.size();
    }
  }
  return best;
}

std::string_view DebianPackageOfNeed(std::string_view need) {
  constexpr std::string_view kElement = "element-";
  if (need.substr(0, kElement.size()) == kElement) {
    std::string_view name = need.substr(kElement.size());
    // The name ends at the first comma or space, since find_first_of takes a set of characters and
    // not a substring. With neither present it returns npos, and substr keeps the whole name, as
    // for "element-rtspsrc".
    name = name.substr(0, name.find_first_of(", "));
    // An element need is settled here even when the answer is empty; the caps table below holds no
    // element names.
    return DebianPackageOfElement(name);
  }
  for (const auto& n : kNeeds) {
    if (need.substr(0, n.prefix.size()) == n.prefix) return n.package;
  }
  return {};
}

std::string MissingElementText(std::string_view element) {
  const std::string_view package = DebianPackageOfElement(element);
  std::string text = "GStreamer has no element '" + std::string(element) + "'";
  if (!package.empty())
    return text + ": install the Debian package " + std::string(package) + " (apt-get install " +
           std::string(package) + ")";
  return text +
         ": it is in none of the packages we know (apt-cache search gstreamer1.0 lists "
         "the plugin packages; gst-inspect-1.0 the elements installed)";
}

void TellCaptureTrouble(std::string_view who, std::string_view what) {
  // A string_view need not end in a zero byte, so the lengths go along as precisions, which printf
  // takes as int. One call writes the whole line.
  std::fprintf(stderr, "capture: %.*s: %.*s\n", static_cast<int>(who.size()), who.data(),
               static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
}

}  // namespace platform::capture
