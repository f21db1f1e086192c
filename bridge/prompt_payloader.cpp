/*
 * Registers, at run time, a subclass of rtpmp4vpay that overrides just handle_buffer.
 * PromptPayloaderFactory does this once per process: it starts GStreamer, loads the parent's
 * feature, derives the type and registers an element factory for it. HandleBuffer then lets the
 * parent take each buffer and makes it flush straight away.
 */
#include "bridge/prompt_payloader.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtpbasepayload.h>

#include <mutex>

#include "bridge/gst_runtime.h"

namespace bridge {
namespace {

constexpr const char* kFactory = "velmorartpmp4vpay";

// Set by ClassInit before an instance exists; HandleBuffer reaches the parent's own methods
// through it.
GstRTPBasePayloadClass* parentClass = nullptr;

GstFlowReturn HandleBuffer(GstRTPBasePayload* pay, GstBuffer* buffer) {
  const GstFlowReturn flow = parentClass->handle_buffer(pay, buffer);
  if (flow != GST_FLOW_OK) return flow;
  // rtpmp4vpay sends what it holds when a segment begins; the same segment again changes
  // nothing else on the way.
  parentClass->sink_event(pay, gst_event_new_segment(&pay->segment));
  return flow;
}

void ClassInit(gpointer klass, gpointer) {
  parentClass = static_cast<GstRTPBasePayloadClass*>(g_type_class_peek_parent(klass));
  GST_RTP_BASE_PAYLOAD_CLASS(klass)->handle_buffer = &HandleBuffer;
}

}  // namespace

const char* PromptPayloaderFactory(std::string* why) {
  static std::once_flag once;
  static bool registered = false;
  static std::string error;
  std::call_once(once, [] {
    if (!StartGstreamer(&error)) return;
    GstElementFactory* found = gst_element_factory_find("rtpmp4vpay");
    if (found == nullptr) {
      // Called for its side effect: it writes the name of the package to install into error.
      HaveElements({"rtpmp4vpay"}, &error);
      return;
    }
    // Loading the feature registers its type, which the subclass derives from.
    auto* loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(found)));
    gst_object_unref(found);
    if (loaded == nullptr) {
      error = "GStreamer's rtpmp4vpay did not load";
      return;
    }
    const GType parent = gst_element_factory_get_element_type(loaded);
    gst_object_unref(loaded);
    GTypeQuery query;
    // The subclass adds no fields, so it takes the sizes of the installed parent, which are only
    // known at run time.
    g_type_query(parent, &query);
    GTypeInfo info{};
    info.class_size = static_cast<guint16>(query.class_size);
    info.class_init = &ClassInit;
    info.instance_size = static_cast<guint16>(query.instance_size);
    const GType type =
        g_type_register_static(parent, "VelmoraPromptMp4vPay", &info, static_cast<GTypeFlags>(0));
    // With rank NONE automatic element selection passes it over, and it is made by name.
    registered = type != 0 && gst_element_register(nullptr, kFactory, GST_RANK_NONE, type);
    if (!registered) error = "the bridge's payloader could not be registered with GStreamer";
  });
  // The outcome is kept in statics, so later calls repeat the first result and reason without
  // trying again.
  if (!registered && why != nullptr) *why = error;
  return registered ? kFactory : nullptr;
}

}  // namespace bridge
