// Rate control told the time each frame stands for.
//
// Every VOL says a frame lasts 1/25 s, and the library's single-pass rate control budgets
// bitrate / 8 bytes per second of that stream time. The sender takes frames at its own rate
// (10 a second at the default bandwidth, fewer when the camera is slower), so with the
// stream's time the encoder spent only that share of the target: 40 % at 10 frames a
// second. This plugin sits in front of the library's: it creates it with the frame period
// the sender expects and reports, after each frame, the time that frame really stood for.
// The bitstream is untouched: only what rate control counts changes.
#pragma once

#include <xvid.h>

#include <cstdint>

namespace codec {

// The plugin's state; one per encoder, alive from the encoder's creation to its destruction
// and not moved meanwhile (the library keeps its address).
struct RatePacing {
  xvid_plugin_single_t single{};  // parameters of the library's single-pass plugin
  int32_t periodUs = 40000;       // the frame period expected, told at creation
  int32_t frameUs = 0;            // time the frame being encoded stands for; 0: periodUs
  void* library = nullptr;        // the library plugin's handle while it exists
};

// Frame times rate control is told are kept within these bounds: a stalled capture does not
// become one frame's budget of many seconds.
inline constexpr int32_t kMinPacedFrameUs = 1000;
inline constexpr int32_t kMaxPacedFrameUs = 1000000;

// A frame time in microseconds within those bounds; 0 or less gives `periodUs`.
int32_t PacedFrameUs(int64_t frameUs, int32_t periodUs);

// The plugin function; its parameter is a RatePacing.
int PacedRatePlugin(void* handle, int opt, void* param1, void* param2);

}  // namespace codec
