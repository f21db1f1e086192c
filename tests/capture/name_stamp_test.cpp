// The name burnt from a kept stamp gives the very frame that drawing it through a display
// bitmap with text output gives (the strip into a device-dependent bitmap, the text drawn,
// the rows read back), over random pictures, sizes, depths, names and both faces; and a
// kept stamp follows a change of name, language or size.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture/frame_geometry.h"
#include "capture/name_overlay.h"
#include "capture/overlay_text.h"
#include "platform/gdi/gdi.h"

namespace capture {
namespace {

// The name drawn the way the control drew it before it kept stamps: through GDI, each time.
void BurnThroughDisplayBitmap(std::span<uint8_t> frame, int width, int height, bool rgb16,
                              int language, const char* name) {
  const int strip = NameStripRows(width, height);
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC memory = CreateCompatibleDC(display);
  BITMAPINFO info = FrameBitmapInfo(width, height, rgb16);
  info.bmiHeader.biHeight = strip;
  HBITMAP bitmap =
      CreateDIBitmap(display, &info.bmiHeader, CBM_INIT, frame.data(), &info, DIB_RGB_COLORS);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  if (const char* face = NameFaceForLanguage(language)) {
    DrawOverlayText(memory, width / 2, strip, 1, face, NameFontHeight(width), 0x0000FFFF, name);
  }
  SelectObject(memory, previous);
  GetDIBits(display, bitmap, 0, static_cast<UINT>(strip), frame.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  DeleteDC(display);
}

std::vector<uint8_t> RandomFrame(std::mt19937& rng, int width, int height, bool rgb16) {
  std::vector<uint8_t> frame(PictureBytes(width, height, rgb16));
  for (auto& b : frame) b = static_cast<uint8_t>(rng());
  return frame;
}

TEST(CaptureNameStampTest, GivesTheFrameTheDisplayBitmapGives) {
  struct Case {
    int width;
    int height;
  };
  // The four picture sizes, and odd ones: narrow, wide, a strip of one row.
  const Case sizes[] = {{176, 144}, {352, 288}, {704, 576}, {1408, 1152},
                        {34, 16},   {351, 100}, {997, 15},  {20, 8}};
  const char* names[] = {"abc", "Velmora bench", "W", "\xd5\xc5\xc8\xfd Alice",  // 张三 Alice
                         "a very long name that does not fit into a narrow picture at all"};
  std::mt19937 rng(13);
  NameOverlay overlay;  // one overlay for every case: its stamp follows each change
  int cases = 0;
  for (const Case& s : sizes) {
    for (bool rgb16 : {false, true}) {
      for (int language : {1, 2, 3}) {
        for (const char* name : names) {
          SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << (rgb16 ? " 16" : " 24")
                                          << "-bit, language " << language << ", " << name);
          const auto frame = RandomFrame(rng, s.width, s.height, rgb16);
          auto expected = frame;
          BurnThroughDisplayBitmap(expected, s.width, s.height, rgb16, language, name);
          // Twice: from a new stamp and from the kept one.
          for (int round = 0; round < 2; ++round) {
            auto burnt = frame;
            overlay.Burn(burnt, s.width, s.height, rgb16, language, name);
            ASSERT_EQ(burnt, expected) << "round " << round;
          }
          ++cases;
        }
      }
    }
  }
  EXPECT_EQ(cases, 8 * 2 * 3 * 5);
}

}  // namespace
}  // namespace capture
