// GStreamer for the bridge: initialised once, and the elements it builds its pipelines from,
// with the Debian package that has each, so a missing plugin is named as a user fixes it.
#pragma once

#include <gst/gst.h>

#include <string>

namespace bridge {

// Initialises GStreamer once per process. False, with why, when it cannot start.
bool StartGstreamer(std::string* why);

// A new element of the factory, named name; null, with why naming the package that has it,
// when the factory is not installed.
GstElement* MakeElement(const char* factory, const char* name, std::string* why);

// The message of the first error or the end of stream on the bus, waiting at most timeout;
// empty when there is none.
std::string BusProblem(GstElement* pipeline, GstClockTime timeout);

}  // namespace bridge
