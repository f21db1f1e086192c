// What the GStreamer drivers share: GStreamer started once for the process, the Debian
// package that holds a missing element, and the one line a source's trouble is told in.
#pragma once

#include <string>
#include <string_view>

namespace platform::capture {

// Starts GStreamer for the process on first use (never stopped: its registry and types live
// as long as the process). False, with the reason told on standard error once, when it
// cannot start.
bool EnsureGstreamer();

// "GStreamer 1.22.0".
std::string GstreamerVersion();

// The Debian package that holds element (a factory name such as "v4l2src"); empty when it
// is not one we know.
std::string_view DebianPackageOfElement(std::string_view element);

// The Debian package that holds a plugin for what a missing-plugin message asks for
// ("decoder-video/x-h264, ...", "element-rtspsrc"); empty when not known.
std::string_view DebianPackageOfNeed(std::string_view need);

// "element 'x' is missing: install the Debian package P" (or a hint how to find it).
std::string MissingElementText(std::string_view element);

// Writes "capture: WHO: WHAT" on standard error.
void TellCaptureTrouble(std::string_view who, std::string_view what);

}  // namespace platform::capture
