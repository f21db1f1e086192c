// The boxes of the capture connection, in both languages, as GB2312 (ANSI) bytes shown
// unconverted.
#pragma once

#include <optional>
#include <string>

namespace capture {

struct CaptureBox {
  std::string text;
  std::string caption;
};

// The box when the capture window or the driver cannot be had; none for a language other
// than 1 or 2.
std::optional<CaptureBox> ConnectFailureBox(int nLanguage);

// The box when the driver refuses the video-in format, with the width and height in it;
// none for a language other than 1 or 2.
std::optional<CaptureBox> FormatFailureBox(int nLanguage, int width, int height);

// The box when the send buffers cannot be obtained.
inline constexpr const char* kMemoryRunOutText = "Memory is run out !!!";

}  // namespace capture
