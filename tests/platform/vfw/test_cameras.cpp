/*
 * Registers a GStreamer device provider whose probe returns two made-up cameras, each backed by a
 * live videotestsrc. The pattern chosen when a device is built is stored in the device and read
 * back when an element is requested from it. Registration takes a plugin or null, so the same code
 * serves a loaded plugin and the test process itself.
 */
#include "tests/platform/vfw/test_cameras.h"

#include <gst/gst.h>

#include <cstring>

namespace {

constexpr char kProviderName[] = "velmoratestcameras";

// A test camera: its videotestsrc pattern.
struct VelmoraTestCamera {
  // Must stay the first member: GObject and the cast in CreateElement treat a GstDevice pointer as
  // a pointer to the whole struct.
  GstDevice parent;
  int pattern;
};
struct VelmoraTestCameraClass {
  GstDeviceClass parent_class;
};

struct VelmoraTestCameras {
  GstDeviceProvider parent;
};
struct VelmoraTestCamerasClass {
  GstDeviceProviderClass parent_class;
};

// The macros declare and call the _init and _class_init functions below by names built from the
// second argument, so those names must match it.
G_DEFINE_TYPE(VelmoraTestCamera, velmora_test_camera, GST_TYPE_DEVICE)
G_DEFINE_TYPE(VelmoraTestCameras, velmora_test_cameras, GST_TYPE_DEVICE_PROVIDER)

GstElement* CreateElement(GstDevice* device, const gchar* name) {
  GstElement* source = gst_element_factory_make("videotestsrc", name);
  if (source == nullptr) return nullptr;
  g_object_set(source, "is-live", TRUE, "pattern",
               reinterpret_cast<VelmoraTestCamera*>(device)->pattern, nullptr);
  return source;
}

void velmora_test_camera_class_init(VelmoraTestCameraClass* klass) {
  GST_DEVICE_CLASS(klass)->create_element = CreateElement;
}

void velmora_test_camera_init(VelmoraTestCamera* camera) {
  camera->pattern = 0;
}

GstDevice* NewCamera(int index) {
  // These caps are only what the device announces; CreateElement does not impose them on the
  // source.
  GstCaps* caps = gst_caps_from_string(
      "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
      "framerate=(fraction){ 30/1, 15/1 }; "
      "video/x-raw, format=(string)I420, width=(int)352, height=(int)288, "
      "framerate=(fraction)30/1");
  GstStructure* props =
      gst_structure_new("velmora-test-camera", "device.api", G_TYPE_STRING, "test", "device.path",
                        G_TYPE_STRING, velmora::test::kTestCameraPaths[index], nullptr);
  auto* camera = static_cast<VelmoraTestCamera*>(g_object_new(
      velmora_test_camera_get_type(), "display-name", velmora::test::kTestCameraNames[index],
      "device-class", "Video/Source", "caps", caps, "properties", props, nullptr));
  camera->pattern = velmora::test::kTestCameraPatterns[index];
  // The device holds its own caps reference and its own copy of the structure, so the local ones
  // are released.
  gst_caps_unref(caps);
  gst_structure_free(props);
  return GST_DEVICE(camera);
}

GList* Probe(GstDeviceProvider*) {
  GList* devices = nullptr;
  // Prepending from 1 down to 0 leaves the list in index order. The sink turns each new device's
  // floating reference into one the list owns.
  for (int i = 1; i >= 0; --i) devices = g_list_prepend(devices, gst_object_ref_sink(NewCamera(i)));
  return devices;
}

void velmora_test_cameras_class_init(VelmoraTestCamerasClass* klass) {
  GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
  provider->probe = Probe;
  gst_device_provider_class_set_static_metadata(provider, "Velmora test cameras", "Video/Source",
                                                "Two live test pictures", "Velmora");
}

void velmora_test_cameras_init(VelmoraTestCameras*) {}

}  // namespace

// The plugin's entry for GST_PLUGIN_DEFINE, and the in-process registration alike.
extern "C" gboolean velmora_test_cameras_register(GstPlugin* plugin) {
  return gst_device_provider_register(plugin, kProviderName, GST_RANK_PRIMARY + 100,
                                      velmora_test_cameras_get_type());
}

namespace velmora::test {

bool RegisterTestCameras() {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
  // The static runs the registration once; later calls return that first result.
  static const bool registered = velmora_test_cameras_register(nullptr) == TRUE;
  return registered;
}

void HideOtherCameraProviders() {
  gst_init(nullptr, nullptr);
  GList* factories =
      gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_DEVICE_PROVIDER_FACTORY);
  for (GList* l = factories; l != nullptr; l = l->next) {
    auto* feature = GST_PLUGIN_FEATURE(l->data);
    if (std::strcmp(gst_plugin_feature_get_name(feature), kProviderName) != 0)
      gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
  }
  gst_plugin_feature_list_free(factories);
}

}  // namespace velmora::test
