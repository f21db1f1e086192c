/*
 * Wraps the GStreamer calls the bridge shares and turns their failures into text for the user. The
 * first three functions report through why, which may be null, while BusProblem returns its text
 * directly.
 */
#include "bridge/gst_runtime.h"

#include "platform/vfw/gst_runtime.h"

namespace bridge {

bool StartGstreamer(std::string* why) {
  const bool started = platform::capture::EnsureGstreamer();
  if (!started && why != nullptr) *why = "GStreamer did not start";
  return started;
}

GstElement* MakeElement(const char* factory, const char* name, std::string* why) {
  GstElement* e = gst_element_factory_make(factory, name);
  if (e == nullptr && why != nullptr) *why = platform::capture::MissingElementText(factory);
  return e;
}

bool HaveElements(std::initializer_list<const char*> factories, std::string* why) {
  for (const char* factory : factories) {
    GstElementFactory* f = gst_element_factory_find(factory);
    if (f == nullptr) {
      if (why != nullptr) *why = platform::capture::MissingElementText(factory);
      return false;
    }
    // The lookup only tests for presence, so its reference is given back at once.
    gst_object_unref(f);
  }
  return true;
}

// The message is taken off the bus, so a second call does not report it again, and messages of
// other types in front of it are discarded. A timeout of 0 looks without waiting.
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
