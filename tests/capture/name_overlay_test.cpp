// The name strip burnt into frames with real fonts: rows above the strip never change,
// yellow appears inside it in either language's face, and nothing is drawn for another
// language while the strip still makes its round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/frame_geometry.h"
#include "capture/name_overlay.h"

namespace capture {
namespace {

// A bottom-up frame filled with one dark blue-grey colour.
std::vector<uint8_t> SolidFrame(int width, int height, bool rgb16) {
  std::vector<uint8_t> frame(PictureBytes(width, height, rgb16));
  if (rgb16) {
    const uint16_t pixel = (4 << 10) | (8 << 5) | 16;  // r 4, g 8, b 16 of 31
    for (size_t i = 0; i < frame.size(); i += 2) std::memcpy(&frame[i], &pixel, 2);
  } else {
    for (size_t i = 0; i < frame.size(); i += 3) {
      frame[i] = 128;     // blue
      frame[i + 1] = 64;  // green
      frame[i + 2] = 32;  // red
    }
  }
  return frame;
}

bool IsYellow(const uint8_t* p, bool rgb16) {
  if (rgb16) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return ((v >> 10) & 31) >= 26 && ((v >> 5) & 31) >= 26 && (v & 31) <= 8;
  }
  return p[0] <= 64 && p[1] >= 208 && p[2] >= 208;
}

struct StripCase {
  int width;
  int height;
  bool rgb16;
  int language;
  const char* name = "abc";
};

TEST(CaptureBurnInNameTest, DrawsYellowInsideTheStripAndNothingAbove) {
  const StripCase cases[] = {
      {176, 144, false, 2},
      {352, 288, false, 2},
      {704, 576, false, 1},
      {352, 288, false, 1},
      {176, 144, true, 2},
      {352, 288, true, 1},
      {352, 288, false, 1, "\xd5\xc5\xc8\xfd"},  // 张三 in GB2312
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.rgb16 ? " 16" : " 24")
                                    << " language " << c.language);
    std::vector<uint8_t> frame = SolidFrame(c.width, c.height, c.rgb16);
    const std::vector<uint8_t> before = frame;
    BurnInName(frame, c.width, c.height, c.rgb16, c.language, c.name);

    const int strip = NameStripRows(c.width, c.height);
    const size_t stripBytes = PictureBytes(c.width, strip, c.rgb16);
    EXPECT_TRUE(std::equal(frame.begin() + stripBytes, frame.end(), before.begin() + stripBytes))
        << "a row above the strip changed";

    const size_t bpp = c.rgb16 ? 2 : 3;
    size_t yellow = 0;
    int minX = c.width, maxX = -1;
    for (size_t i = 0; i < stripBytes; i += bpp) {
      if (!IsYellow(&frame[i], c.rgb16)) continue;
      ++yellow;
      const int x = static_cast<int>((i / bpp) % static_cast<size_t>(c.width));
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
    }
    EXPECT_GT(yellow, 20u);
    // Centred on the middle of the picture.
    EXPECT_LT(minX, c.width / 2);
    EXPECT_GT(maxX, c.width / 2);
    EXPECT_NEAR((minX + maxX) / 2.0, c.width / 2.0, 8.0);
  }
}

TEST(CaptureBurnInNameTest, OtherLanguagesDrawNothingButTheStripComesBackWhole) {
  for (const bool rgb16 : {false, true}) {
    for (const int language : {0, 3, -1}) {
      SCOPED_TRACE(testing::Message() << (rgb16 ? "16" : "24") << " language " << language);
      std::vector<uint8_t> frame = SolidFrame(352, 288, rgb16);
      const std::vector<uint8_t> before = frame;
      BurnInName(frame, 352, 288, rgb16, language, "abc");
      // The display holds more colours than either frame format, so the strip is unchanged.
      EXPECT_EQ(frame, before);
    }
  }
}

TEST(CaptureBurnInNameTest, AnEmptyNameOrAShortFrameIsLeftAlone) {
  std::vector<uint8_t> frame = SolidFrame(176, 144, false);
  const std::vector<uint8_t> before = frame;
  BurnInName(frame, 176, 144, false, 2, "");
  BurnInName(frame, 176, 144, false, 2, nullptr);
  EXPECT_EQ(frame, before);
  // Shorter than the strip: nothing is read or written.
  std::vector<uint8_t> shortFrame(100, 7);
  BurnInName(shortFrame, 176, 144, false, 2, "abc");
  EXPECT_EQ(shortFrame, std::vector<uint8_t>(100, 7));
}

TEST(CaptureNameFaceTest, FaceByLanguage) {
  EXPECT_STREQ(NameFaceForLanguage(1), "\xbf\xac\xcc\xe5_GB2312");
  EXPECT_STREQ(NameFaceForLanguage(2), "Courier New");
  EXPECT_EQ(NameFaceForLanguage(0), nullptr);
  EXPECT_EQ(NameFaceForLanguage(3), nullptr);
}

}  // namespace
}  // namespace capture
