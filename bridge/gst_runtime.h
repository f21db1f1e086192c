// GStreamer for the bridge: started once for the process (by the platform layer, which
// cameras share), the elements its pipelines are built from, with the Debian package that
// holds a missing one named as a user fixes it, and the trouble a pipeline's bus reports.
#pragma once

#include <gst/gst.h>

#include <string>

namespace bridge {

// Starts GStreamer once per process. False, with why, when it cannot start.
bool StartGstreamer(std::string* why);

// A new element of the factory, named name; null, with why naming the package that has it,
// when the factory is not installed.
GstElement* MakeElement(const char* factory, const char* name, std::string* why);

// Whether every one of the factories is installed; why names the package of the first that
// is not.
bool HaveElements(std::initializer_list<const char*> factories, std::string* why);

// The message of the first error or the end of stream on the bus, waiting at most timeout;
// empty when there is none.
std::string BusProblem(GstElement* pipeline, GstClockTime timeout);

}  // namespace bridge
