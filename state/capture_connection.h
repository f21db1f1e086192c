// CaptureConnection: a control's link to its capture driver. The control owns it; the
// capture area hands back the window it made instead of writing it here.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

namespace state {

// The picture a capture driver was connected with. It stays fixed for the connection,
// whatever the video-in setting says later, so frames are sized from it.
struct CapturePicture {
  int32_t width = 0;
  int32_t height = 0;
  bool bUseRGB16 = false;  // RGB555 frames; else 24-bit BGR
};

struct CaptureConnection {
  HWND m_hCaptureWnd = nullptr;  // the capture driver's hidden window
  BOOL m_bCaptureConnected = 0;  // InitCapture succeeded, CloseCapture not yet called
  CapturePicture picture;        // what m_hCaptureWnd delivers
};

}  // namespace state
