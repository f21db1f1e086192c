#include "bridge/gst_runtime.h"

#include <cstring>
#include <mutex>

namespace bridge {
namespace {

struct Package {
  const char* factory;
  const char* package;
};

constexpr Package kPackages[] = {
    {"appsrc", "gstreamer1.0-plugins-base"},          {"appsink", "gstreamer1.0-plugins-base"},
    {"udpsrc", "gstreamer1.0-plugins-good"},          {"udpsink", "gstreamer1.0-plugins-good"},
    {"rtpmp4vpay", "gstreamer1.0-plugins-good"},      {"rtpmp4vdepay", "gstreamer1.0-plugins-good"},
    {"rtpjitterbuffer", "gstreamer1.0-plugins-good"}, {"rtspsrc", "gstreamer1.0-plugins-good"},
};

}  // namespace

bool StartGstreamer(std::string* why) {
  static std::once_flag once;
  static bool started = false;
  static std::string error;
  std::call_once(once, [] {
    GError* e = nullptr;
    started = gst_init_check(nullptr, nullptr, &e) != FALSE;
    if (!started) error = e != nullptr ? e->message : "GStreamer did not start";
    if (e != nullptr) g_error_free(e);
  });
  if (!started && why != nullptr) *why = error;
  return started;
}

GstElement* MakeElement(const char* factory, const char* name, std::string* why) {
  GstElement* e = gst_element_factory_make(factory, name);
  if (e == nullptr && why != nullptr) {
    const char* package = "a GStreamer plugin package";
    for (const Package& p : kPackages) {
      if (std::strcmp(p.factory, factory) == 0) package = p.package;
    }
    *why = std::string("the GStreamer element ") + factory + " is missing: install " + package;
  }
  return e;
}

std::string BusProblem(GstElement* pipeline, GstClockTime timeout) {
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* m = gst_bus_timed_pop_filtered(
      bus, timeout, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
  gst_object_unref(bus);
  if (m == nullptr) return {};
  std::string text = "the stream ended";
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
    GError* e = nullptr;
    gst_message_parse_error(m, &e, nullptr);
    text = e != nullptr ? e->message : "GStreamer reported an error";
    if (e != nullptr) g_error_free(e);
  }
  gst_message_unref(m);
  return text;
}

}  // namespace bridge
