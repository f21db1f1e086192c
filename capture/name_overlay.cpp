#include "capture/name_overlay.h"

#include "capture/frame_geometry.h"
#include "capture/overlay_text.h"
#include "platform/gdi/gdi.h"

namespace capture {
namespace {

constexpr COLORREF kNameColor = 0x0000FFFF;  // red 255, green 255, blue 0
constexpr int kAlignCentreBottom = 1;

}  // namespace

const char* NameFaceForLanguage(int nLanguage) {
  switch (nLanguage) {
    case 1:
      return "\xbf\xac\xcc\xe5_GB2312";  // 楷体_GB2312
    case 2:
      return "Courier New";
    default:
      return nullptr;
  }
}

void BurnInName(std::span<uint8_t> frame, int width, int height, bool bUseRGB16, int nLanguage,
                const char* name) {
  const int strip = NameStripRows(width, height);
  if (strip <= 0 || name == nullptr || name[0] == '\0') return;
  if (frame.size() < PictureBytes(width, strip, bUseRGB16)) return;

  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC memory = CreateCompatibleDC(display);
  // The header keeps the whole picture's image size; only the height is the strip's.
  BITMAPINFO info = FrameBitmapInfo(width, height, bUseRGB16);
  info.bmiHeader.biHeight = strip;
  // The first rows in memory are the bottom of the picture: the strip.
  HBITMAP bitmap =
      CreateDIBitmap(display, &info.bmiHeader, CBM_INIT, frame.data(), &info, DIB_RGB_COLORS);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  if (const char* face = NameFaceForLanguage(nLanguage)) {
    DrawOverlayText(memory, width / 2, strip, kAlignCentreBottom, face, NameFontHeight(width),
                    kNameColor, name);
  }
  SelectObject(memory, previous);
  GetDIBits(display, bitmap, 0, static_cast<UINT>(strip), frame.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  DeleteDC(display);
}

}  // namespace capture
