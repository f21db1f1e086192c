// The test cameras as a GStreamer plugin, for programs the tests start (GST_PLUGIN_PATH).
#include <gst/gst.h>

extern "C" gboolean velmora_test_cameras_register(GstPlugin* plugin);

#define PACKAGE "velmora-tests"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, velmoratestcameras,
                  "Two live test cameras for machines that have none",
                  velmora_test_cameras_register, "1.0", "LGPL", PACKAGE, "velmora")
