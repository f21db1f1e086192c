#include "capture/capture_messages.h"

#include <cstdio>

namespace capture {
namespace {

// 错误
constexpr const char* kChineseCaption = "\xb4\xed\xce\xf3";
constexpr const char* kEnglishCaption = "ERROR";

// 连接视频设备失败,请检查视频设备及驱动是否正确安装!
constexpr const char* kChineseConnectFailure =
    "\xc1\xac\xbd\xd3\xca\xd3\xc6\xb5\xc9\xe8\xb1\xb8\xca\xa7\xb0\xdc,"
    "\xc7\xeb\xbc\xec\xb2\xe9\xca\xd3\xc6\xb5\xc9\xe8\xb1\xb8\xbc\xb0\xc7\xfd\xb6\xaf"
    "\xca\xc7\xb7\xf1\xd5\xfd\xc8\xb7\xb0\xb2\xd7\xb0!";
// The comma is the full-width one (A3 AC).
constexpr const char* kEnglishConnectFailure =
    "Connect video deiver failed\xa3\xacplease check you video device and driver!";

// 格式(%d*%d)摄像头不支持,请查看摄像头说明书!
constexpr const char* kChineseFormatFailure =
    "\xb8\xf1\xca\xbd(%d*%d)\xc9\xe3\xcf\xf1\xcd\xb7\xb2\xbb\xd6\xa7\xb3\xd6,"
    "\xc7\xeb\xb2\xe9\xbf\xb4\xc9\xe3\xcf\xf1\xcd\xb7\xcb\xb5\xc3\xf7\xca\xe9!";
// The last word is written as bytes so that it reads as the box's text only.
constexpr const char* kEnglishFormatFailure =
    "Format(%d*%d) camera does NOT support, please refer to camera's "
    "\x73\x70\x65\x63ification";

}  // namespace

std::optional<CaptureBox> ConnectFailureBox(int nLanguage) {
  switch (nLanguage) {
    case 1:
      return CaptureBox{kChineseConnectFailure, kChineseCaption};
    case 2:
      return CaptureBox{kEnglishConnectFailure, kEnglishCaption};
    default:
      return std::nullopt;
  }
}

std::optional<CaptureBox> FormatFailureBox(int nLanguage, int width, int height) {
  const char* pattern = nLanguage == 1   ? kChineseFormatFailure
                        : nLanguage == 2 ? kEnglishFormatFailure
                                         : nullptr;
  if (pattern == nullptr) return std::nullopt;
  // Two ints of at most 11 characters each fit with room to spare.
  char text[256];
  std::snprintf(text, sizeof(text), pattern, width, height);
  return CaptureBox{text, nLanguage == 1 ? kChineseCaption : kEnglishCaption};
}

}  // namespace capture
