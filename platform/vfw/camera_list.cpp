/*
 * Lists video sources through a GStreamer device monitor, turns each device into plain strings,
 * and resolves a parsed selector to one device to describe or open. Nothing is cached: each lookup
 * takes a fresh listing, so an index counts within that call's listing and may mean another camera
 * once devices come or go. The listing holds owned references, which the public functions drop on
 * each path after copying what they need; a CameraInfo holds only strings and outlives them.
 */
#include "platform/vfw/camera_list.h"

#include <gst/gst.h>

#include <algorithm>
#include <charconv>

#include "platform/vfw/gst_driver.h"
#include "platform/vfw/gst_runtime.h"

namespace platform::capture {
namespace {

// The devices in the monitor's order, each with a reference the caller drops.
std::vector<GstDevice*> MonitorDevices() {
  std::vector<GstDevice*> out;
  // Callers get the same empty list when EnsureGstreamer fails as when no source is found.
  if (!EnsureGstreamer()) return out;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
  // The monitor is never started, so this call probes the providers itself, once, and no later
  // plugging or unplugging is followed.
  GList* devices = gst_device_monitor_get_devices(monitor);
  for (GList* l = devices; l != nullptr; l = l->next) out.push_back(GST_DEVICE(l->data));
  g_list_free(devices);  // the references go to out
  gst_object_unref(monitor);
  return out;
}

// Clearing the list keeps released pointers out of reach, but also loses the count, so read size()
// first.
void Drop(std::vector<GstDevice*>& devices) {
  for (GstDevice* d : devices) gst_object_unref(d);
  devices.clear();
}

// A null structure, a missing field and a field that is not a string, such as a list of strings,
// all give an empty string.
std::string StringField(const GstStructure* s, const char* field) {
  const gchar* v = s != nullptr ? gst_structure_get_string(s, field) : nullptr;
  return v != nullptr ? v : "";
}

// "30/1", "15/1 30/1", "5/1-30/1" of a framerate value.
std::string RateText(const GValue* v) {
  if (v == nullptr) return {};
  if (GST_VALUE_HOLDS_FRACTION(v))
    return std::to_string(gst_value_get_fraction_numerator(v)) + "/" +
           std::to_string(gst_value_get_fraction_denominator(v));
  if (GST_VALUE_HOLDS_LIST(v)) {
    std::string text;
    for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
      // Entries go through the same function, so a range inside a list is written too; one of
      // another type comes back empty and adds no stray blank.
      const std::string one = RateText(gst_value_list_get_value(v, i));
      if (!one.empty()) text += (text.empty() ? "" : " ") + one;
    }
    return text;
  }
  if (GST_VALUE_HOLDS_FRACTION_RANGE(v))
    return RateText(gst_value_get_fraction_range_min(v)) + "-" +
           RateText(gst_value_get_fraction_range_max(v));
  return {};
}

// A fixed size gives "640", a range from 160 to 1920 gives "160-1920", and anything else, a list
// or a missing field included, gives "?".
std::string SideText(const GstStructure* s, const char* field) {
  int value = 0;
  if (gst_structure_get_int(s, field, &value)) return std::to_string(value);
  const GValue* v = gst_structure_get_value(s, field);
  if (v != nullptr && GST_VALUE_HOLDS_INT_RANGE(v))
    return std::to_string(gst_value_get_int_range_min(v)) + "-" +
           std::to_string(gst_value_get_int_range_max(v));
  return "?";
}

std::string LayoutText(const GstStructure* s) {
  const std::string_view media = gst_structure_get_name(s);
  if (media == "video/x-raw") {
    const std::string format = StringField(s, "format");
    // Caps that offer several formats at once hold a list here, not a string, and so read as
    // "raw".
    return format.empty() ? "raw" : format;
  }
  if (media == "image/jpeg") return "MJPG";
  if (media == "video/x-h264") return "H264";
  if (media == "video/x-h265") return "H265";
  return std::string(media);
}

std::vector<std::string> FormatsOf(GstDevice* device) {
  std::vector<std::string> formats;
  GstCaps* caps = gst_device_get_caps(device);
  if (caps == nullptr) return formats;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* s = gst_caps_get_structure(caps, i);
    std::string line = LayoutText(s) + " " + SideText(s, "width") + "x" + SideText(s, "height");
    const std::string rates = RateText(gst_structure_get_value(s, "framerate"));
    if (!rates.empty()) line += " " + rates;
    // Structures that differ only in fields left out of the line would print alike; the first is
    // kept, and the order of the caps with it.
    if (std::find(formats.begin(), formats.end(), line) == formats.end())
      formats.push_back(std::move(line));
  }
  gst_caps_unref(caps);
  return formats;
}

CameraInfo InfoOf(GstDevice* device) {
  CameraInfo info;
  gchar* name = gst_device_get_display_name(device);
  info.name = name != nullptr ? name : "camera";
  g_free(name);
  GstStructure* props = gst_device_get_properties(device);
  info.api = StringField(props, "device.api");
  if (info.api.empty()) info.api = "GStreamer";
  info.path = StringField(props, "api.v4l2.path");
  if (info.path.empty()) info.path = StringField(props, "device.path");
  info.driver = StringField(props, "v4l2.device.driver");
  if (props != nullptr) gst_structure_free(props);
  info.formats = FormatsOf(device);
  return info;
}

// Index of the device that selector names in devices; nothing when none.
std::optional<size_t> Select(const std::vector<GstDevice*>& devices, const CameraSelector& sel) {
  // An index takes precedence over the path, and one past the end finds nothing rather than
  // falling back to the path.
  if (sel.index) {
    if (*sel.index < devices.size()) return *sel.index;
    return std::nullopt;
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    // The match is on the exact text, so another name for the same device, such as a symbolic
    // link, is not found.
    if (InfoOf(devices[i]).path == sel.path) return i;
  }
  return std::nullopt;
}

std::string NoCameraText(const CameraSelector& sel, size_t listed) {
  // Returning here for an empty list also keeps listed - 1 below from wrapping round. With two
  // cameras, camera:3 gives "no camera 3: the device monitor lists 2 (camera:0 to camera:1)".
  if (listed == 0)
    return "no camera: GStreamer's device monitor lists no video source (velmora cameras "
           "shows what it sees)";
  if (sel.index)
    return "no camera " + std::to_string(*sel.index) + ": the device monitor lists " +
           std::to_string(listed) + " (camera:0 to camera:" + std::to_string(listed - 1) + ")";
  return "no camera at " + sel.path + " among the " + std::to_string(listed) + " listed";
}

}  // namespace

std::vector<CameraInfo> ListCameras() {
  std::vector<GstDevice*> devices = MonitorDevices();
  std::vector<CameraInfo> cameras;
  for (GstDevice* d : devices) cameras.push_back(InfoOf(d));
  Drop(devices);
  return cameras;
}

std::optional<CameraSelector> ParseCameraEntry(std::string_view entry) {
  constexpr std::string_view kCamera = "camera";
  if (entry.substr(0, kCamera.size()) != kCamera) return std::nullopt;
  std::string_view rest = entry.substr(kCamera.size());
  if (rest.empty()) return CameraSelector{size_t{0}, {}};
  // Refuses "cameras" and a bare "camera:"; past this line at least one character follows the
  // colon.
  if (rest.front() != ':' || rest.size() == 1) return std::nullopt;
  rest.remove_prefix(1);
  if (rest.front() == '/') return CameraSelector{std::nullopt, std::string(rest)};
  size_t index = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
  // The number must fill the rest of the entry and be at most 999: "camera:2" gives 2, while
  // "camera:2x", "camera:-1" and "camera:1000" are refused.
  if (ec != std::errc() || end != rest.data() + rest.size() || index > 999) return std::nullopt;
  return CameraSelector{index, {}};
}

std::optional<CameraInfo> FindCamera(const CameraSelector& selector) {
  std::vector<GstDevice*> devices = MonitorDevices();
  std::optional<CameraInfo> found;
  if (const auto i = Select(devices, selector)) found = InfoOf(devices[*i]);
  Drop(devices);
  return found;
}

std::unique_ptr<CaptureDriver> OpenCamera(const CameraSelector& selector) {
  std::vector<GstDevice*> devices = MonitorDevices();
  const auto i = Select(devices, selector);
  if (!i) {
    // The message needs the device count, so it is built before Drop empties the list.
    TellCaptureTrouble("camera", NoCameraText(selector, devices.size()));
    Drop(devices);
    return nullptr;
  }
  const CameraInfo info = InfoOf(devices[*i]);
  // The element is made while the list still holds its reference to the device; only then may the
  // list be dropped.
  GstElement* source = gst_device_create_element(devices[*i], nullptr);
  Drop(devices);
  const std::string who = "camera '" + info.Description() + "'";
  if (source == nullptr) {
    TellCaptureTrouble(who, "its device gives no source element");
    return nullptr;
  }
  return GstDriver::FromElement(source, who);
}

}  // namespace platform::capture
