// The frame sources behind capture windows: the driver list, the pattern driver, the
// Y4M parser and the file driver.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "platform/vfw/barcode.h"
#include "platform/vfw/capture_driver.h"
#include "platform/vfw/file_driver.h"
#include "platform/vfw/pattern_driver.h"
#include "platform/vfw/picture_converter.h"
#include "platform/vfw/y4m.h"
#include "tests/platform/vfw/y4m_writer.h"

namespace {

using platform::capture::FrameFormat;
using velmora::test::ToYuv;

// Follows frames from the driver list down to single pixels: CAPTURE_DRIVERS is split into
// entries, entries open drivers, and drivers fill caller-sized bottom-up frames of 24 or 16 bits.
// Clips for the file driver are built from one colour table, and the checks compute the expected
// colour from the same table, so generator and checker have to change together. Tolerances absorb
// the rounding of YUV and the lost bits of 16-bit pixels. The parser, the crop and the YUV
// conversion are also tested alone, with sizes and values small enough to follow by hand.
TEST(VfwCaptureDriverList, SplitsTheVariableAtSemicolons) {
  struct Case {
    const char* value;  // nullptr: unset
    std::vector<std::string> list;
  } cases[] = {
      {nullptr, {}},
      {"", {}},
      {"pattern", {"pattern"}},
      {"pattern;file:/tmp/a.y4m", {"pattern", "file:/tmp/a.y4m"}},
      {" pattern ; ;file:x;", {"pattern", "file:x"}},
      {";;", {}},
  };
  // An unset variable and an empty one both give an empty list. In " pattern ; ;file:x;" the
  // blanks around a name are trimmed and the empty pieces dropped, which leaves two entries.
  for (const auto& c : cases) {
    if (c.value)
      setenv("CAPTURE_DRIVERS", c.value, 1);
    else
      unsetenv("CAPTURE_DRIVERS");
    EXPECT_EQ(platform::capture::CaptureDriverList(), c.list) << (c.value ? c.value : "(unset)");
  }
}

// Names are matched with their case, and a prefix with nothing usable behind it opens nothing.
// "camera" is well formed, yet it is expected to give no driver here, where the test registers no
// device.
TEST(VfwCaptureDriverList, OpensKnownEntriesOnly) {
  EXPECT_NE(platform::capture::OpenCaptureDriver("pattern"), nullptr);
  for (const char* entry :
       {"", "Pattern", "camera", "file:", "file:/nonexistent/clip.y4m", "v4l2:/dev/video0"})
    EXPECT_EQ(platform::capture::OpenCaptureDriver(entry), nullptr) << entry;
}

// Both limits are inclusive: 16 x 16 and 1920 x 1280 pass, while 14 and 1922 are the nearest even
// sizes outside. 353 and 289 lie within the range and fail only for being odd.
TEST(VfwPatternDriver, TakesEvenSizesFrom16x16To1920x1280At24Or16Bits) {
  struct Case {
    FrameFormat format;
    bool accepted;
  } cases[] = {
      {{16, 16, 24}, true},    {{1920, 1280, 24}, true},  {{352, 288, 16}, true},
      {{704, 576, 24}, true},  {{176, 144, 16}, true},    {{14, 16, 24}, false},
      {{16, 14, 24}, false},   {{1922, 1280, 24}, false}, {{1920, 1282, 24}, false},
      {{353, 288, 24}, false}, {{352, 289, 24}, false},   {{352, 288, 32}, false},
      {{352, 288, 8}, false},  {{0, 0, 24}, false},       {{-352, 288, 24}, false},
  };
  for (const auto& c : cases) {
    platform::capture::PatternDriver driver;
    // A refused format must leave the driver as it was, so the format from before the call is what
    // Format() has to return afterwards.
    const FrameFormat before = driver.Format();
    EXPECT_EQ(driver.SetFormat(c.format), c.accepted)
        << c.format.width << "x" << c.format.height << "x" << c.format.bitCount;
    EXPECT_EQ(driver.Format(), c.accepted ? c.format : before);
  }
}

TEST(VfwPatternDriver, FramesMoveAndCarryAFreshStamp) {
  platform::capture::PatternDriver driver;
  ASSERT_TRUE(driver.SetFormat({352, 288, 24}));
  std::vector<uint8_t> a(352 * 288 * 3), b(a.size());
  // The two clock readings enclose both reads, so the stamp in the first frame has to lie between
  // them, ends included. A stamp made earlier, for instance when the format was set, could fall
  // below the first reading.
  const uint32_t before = platform::MonotonicMilliseconds();
  ASSERT_TRUE(driver.ReadFrame(a));
  ASSERT_TRUE(driver.ReadFrame(b));
  const uint32_t after = platform::MonotonicMilliseconds();
  const auto stamp = platform::ReadBarcode(a, 352, 288);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_LE(before, *stamp);
  EXPECT_LE(*stamp, after);
  // Outside the code, consecutive frames differ: the encoder gets real motion.
  size_t differing = 0;
  // Memory starts with the bottom row of the picture, so leaving out the last kBarcodeHeight
  // memory rows leaves out the code at the top. Without that, a changed stamp alone would count as
  // motion.
  for (int y = 0; y < 288 - platform::kBarcodeHeight; ++y)
    for (int x = 0; x < 352 * 3; ++x) differing += a[y * 352 * 3 + x] != b[y * 352 * 3 + x];
  EXPECT_GT(differing, 1000u);
  // A span of the wrong size is refused, not overrun.
  std::vector<uint8_t> small(100);
  EXPECT_FALSE(driver.ReadFrame(small));
}

// Tags may come in either order and with several blanks between them, but a number must be the
// whole tag: "W352x" is refused. 4294967300 is 2^32 + 4 and would turn into a width of 4 if it
// were cut to 32 bits. The sizes in refused rows are never compared.
TEST(VfwY4mHeader, ParsesSizeColourspaceAndRange) {
  struct Case {
    const char* line;
    bool ok;
    int width, height;
    bool fullRange;
  } cases[] = {
      {"YUV4MPEG2 W352 H288 F25:1 Ip A1:1 C420jpeg", true, 352, 288, false},
      {"YUV4MPEG2 W16 H8", true, 16, 8, false},
      {"YUV4MPEG2 H8 W16 C420mpeg2 XYSCSS=420MPEG2", true, 16, 8, false},
      {"YUV4MPEG2 W5 H3 C420paldv XCOLORRANGE=FULL", true, 5, 3, true},
      {"YUV4MPEG2  W2  H2  C420", true, 2, 2, false},
      {"YUV4MPEG2 W352 H288 C444", true, 352, 288, false},
      {"YUV4MPEG2 W352 H288 C422", true, 352, 288, false},
      {"YUV4MPEG2 W352 H288 C411", false, 0, 0, false},
      {"YUV4MPEG2 W352 H288 C444alpha", false, 0, 0, false},
      {"YUV4MPEG2 W352 H288 Cmono", false, 0, 0, false},
      {"YUV4MPEG2 W352", false, 0, 0, false},
      {"YUV4MPEG2 H288", false, 0, 0, false},
      {"YUV4MPEG2 W0 H288", false, 0, 0, false},
      {"YUV4MPEG2 W-4 H288", false, 0, 0, false},
      {"YUV4MPEG2 W352x H288", false, 0, 0, false},
      {"YUV4MPEG2 W99999 H288", false, 0, 0, false},
      {"YUV4MPEG2 W4294967300 H288", false, 0, 0, false},
      {"YUV4MPEG3 W352 H288", false, 0, 0, false},
      {"YUV4MPEG2W352 H288", false, 0, 0, false},
      {"FRAME", false, 0, 0, false},
      {"", false, 0, 0, false},
  };
  for (const auto& c : cases) {
    const auto h = platform::capture::ParseY4mHeader(c.line);
    ASSERT_EQ(h.has_value(), c.ok) << c.line;
    // Without a header there is nothing to compare; the assertion above has already confirmed that
    // the refusal was expected.
    if (!h) continue;
    EXPECT_EQ(h->width, c.width) << c.line;
    EXPECT_EQ(h->height, c.height) << c.line;
    EXPECT_EQ(h->fullRange, c.fullRange) << c.line;
  }
}

// The word has to end the line or be followed by a blank and parameters, which is why "FRAMES"
// fails although it begins with "FRAME".
TEST(VfwY4mHeader, FrameLines) {
  EXPECT_TRUE(platform::capture::IsY4mFrameLine("FRAME"));
  EXPECT_TRUE(platform::capture::IsY4mFrameLine("FRAME Ip"));
  EXPECT_FALSE(platform::capture::IsY4mFrameLine("FRAMES"));
  EXPECT_FALSE(platform::capture::IsY4mFrameLine("FRAM"));
  EXPECT_FALSE(platform::capture::IsY4mFrameLine(""));
}

struct Colour {
  int r, g, b;
};
// The length of eight is written into the "% 8" of ClipPicture and ExpectMatchesPicture, so a
// longer or shorter table needs both changed. Entries 2 to 5 also serve as the four quadrants of
// the scaling test.
constexpr Colour kColours[] = {{255, 255, 255}, {0, 0, 0},     {255, 0, 0},    {0, 255, 0},
                               {0, 0, 255},     {255, 255, 0}, {30, 120, 200}, {128, 128, 128}};

// Picture k of a test clip: block (bx, by) gets colour (bx + 2 by + k) of the table.
std::vector<uint8_t> ClipPicture(int width, int height, int k) {
  // Blocks are 2 x 2 pixels, so every chroma sample of a 4:2:0 picture covers a single colour and
  // nothing is blended. Block (3, 2) of picture 1 takes entry (3 + 4 + 1) % 8 = 0, which is white;
  // the same block of picture 2 takes entry 1, black, so a picture out of order is noticed.
  return velmora::test::MakePicture(width, height, [k](int bx, int by) {
    const Colour& c = kColours[(bx + 2 * by + k) % 8];
    return ToYuv(c.r, c.g, c.b);
  });
}

// Checks a bottom-up frame against picture k within the rounding of 8-bit YUV.
void ExpectMatchesPicture(const std::vector<uint8_t>& frame, int width, int height, int bits,
                          int k) {
  // A 16-bit pixel keeps the upper five bits of a channel, so 255 comes back as 248. That loss of
  // up to 7 adds to the YUV rounding and needs the wider tolerance.
  const int tolerance = bits == 24 ? 3 : 11;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Halving the coordinates gives the block ClipPicture coloured: pixel (5, 3) of picture 0 is
      // in block (2, 1), entry 2 + 2 = 4, blue.
      const Colour& c = kColours[(x / 2 + 2 * (y / 2) + k) % 8];
      int r, g, b;
      if (bits == 24) {
        // Picture row y is memory row height - 1 - y. Rows are expected back to back, without the
        // padding to four bytes that a DIB in a file has: a row of 5 pixels takes 15 bytes.
        const uint8_t* p = frame.data() + ((height - 1 - y) * width + x) * 3;
        b = p[0], g = p[1], r = p[2];
      } else {
        const uint8_t* p = frame.data() + ((height - 1 - y) * width + x) * 2;
        // The pixel is little-endian RGB555: red in bits 10 to 14, green in 5 to 9, blue in 0 to
        // 4. Shifting each by three brings it back to the 8-bit scale, with the low bits zero.
        const int v = p[0] | (p[1] << 8);
        r = ((v >> 10) & 31) << 3, g = ((v >> 5) & 31) << 3, b = (v & 31) << 3;
      }
      // A fatal assertion ends this helper at the first wrong pixel, so a bad frame gives one
      // message and not one for each pixel. The calling test goes on.
      ASSERT_NEAR(r, c.r, tolerance) << "picture " << k << " at " << x << "," << y;
      ASSERT_NEAR(g, c.g, tolerance) << "picture " << k << " at " << x << "," << y;
      ASSERT_NEAR(b, c.b, tolerance) << "picture " << k << " at " << x << "," << y;
    }
}

TEST(VfwFileDriver, PlaysThePicturesOfTheFileInALoop) {
  for (int bits : {24, 16}) {
    velmora::test::TempFile file("loop.y4m");
    file.Write(velmora::test::Y4mFile(
        "YUV4MPEG2 W16 H10 F30:1 C420jpeg",
        {ClipPicture(16, 10, 0), ClipPicture(16, 10, 1), ClipPicture(16, 10, 2)}));
    // The clip has to be complete before this call, since Open already counts the pictures. The
    // file object is declared first and therefore outlives the driver.
    auto driver = platform::capture::FileDriver::Open(file.path());
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->PictureCount(), 3u);
    // Before any SetFormat the driver offers the size of the file at 24 bits.
    EXPECT_EQ(driver->Format(), (FrameFormat{16, 10, 24}));
    ASSERT_TRUE(driver->SetFormat({16, 10, bits}));
    std::vector<uint8_t> frame(FrameFormat{16, 10, bits}.FrameBytes());
    // Seven reads of three pictures run 0, 1, 2, 0, 1, 2, 0, which passes the end of the file
    // twice.
    for (int i = 0; i < 7; ++i) {
      ASSERT_TRUE(driver->ReadFrame(frame));
      ExpectMatchesPicture(frame, 16, 10, bits, i % 3);
    }
  }
}

// Chroma sides are halved and rounded up: 5 x 3 pixels have 3 x 2 samples in each chroma plane, so
// a picture takes 15 + 6 + 6 = 27 bytes. Rounding down would misplace the second plane and lose
// the colour of the last column and row. No format is set here, because the driver starts at the
// file's own size, odd or not.
TEST(VfwFileDriver, OddSizesShareTheRoundedUpChroma) {
  velmora::test::TempFile file("odd.y4m");
  file.Write(velmora::test::Y4mFile("YUV4MPEG2 W5 H3", {ClipPicture(5, 3, 4)}));
  auto driver = platform::capture::FileDriver::Open(file.path());
  ASSERT_NE(driver, nullptr);
  std::vector<uint8_t> frame(5 * 3 * 3);
  ASSERT_TRUE(driver->ReadFrame(frame));
  ExpectMatchesPicture(frame, 5, 3, 24, 4);
}

// Any size from any of the three chroma layouts: cut to the frame's aspect (a centred crop)
// and scaled. A 64 x 48 picture of four quadrants, read as 88 x 72 (11:9, as CIF) and at
// twice and half that.
TEST(VfwFileDriver, CropsAndScalesAnySizeFromEachChromaLayout) {
  constexpr int kW = 64, kH = 48;
  // The two comparisons count as 0 or 1 and pick entries 2 to 5: red and green above, blue and
  // yellow below. Four different colours show up a picture that is mirrored or upside down.
  auto colourAt = [](int x, int y) { return kColours[2 + (x >= kW / 2) + 2 * (y >= kH / 2)]; };
  for (const char* chroma : {"420", "422", "444"}) {
    // The layout of the planes must agree with the C tag in the header, as the tag decides how
    // many bytes make a picture: 4608 for 420, 6144 for 422 and 9216 for 444 at 64 x 48.
    const auto layout = std::string(chroma) == "420"   ? velmora::test::Chroma::k420
                        : std::string(chroma) == "422" ? velmora::test::Chroma::k422
                                                       : velmora::test::Chroma::k444;
    velmora::test::TempFile file(std::string("scale") + chroma + ".y4m");
    file.Write(velmora::test::Y4mFile(std::string("YUV4MPEG2 W64 H48 C") + chroma,
                                      {velmora::test::MakePlanes(kW, kH, layout, [&](int x, int y) {
                                        const Colour& c = colourAt(x, y);
                                        return ToYuv(c.r, c.g, c.b);
                                      })}));
    auto driver = platform::capture::FileDriver::Open(file.path());
    ASSERT_NE(driver, nullptr) << chroma;
    for (FrameFormat f : {FrameFormat{88, 72, 24}, FrameFormat{88, 72, 16},
                          FrameFormat{176, 144, 24}, FrameFormat{44, 36, 16}}) {
      ASSERT_TRUE(driver->SetFormat(f));
      std::vector<uint8_t> frame(f.FrameBytes());
      ASSERT_TRUE(driver->ReadFrame(frame));
      const auto crop = platform::capture::CenteredCrop(kW, kH, f.width, f.height);
      // One expected crop serves all four formats, since each is 11:9. At full height the width
      // would be 48 * 88 / 72 = 58.7, cut to the even 58; the margin (64 - 58) / 2 = 3 becomes the
      // even 2.
      EXPECT_EQ(crop, (platform::capture::CropRect{2, 0, 58, 48}));
      const int tolerance = f.bitCount == 24 ? 4 : 11;
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
          // Maps the centre of a frame pixel back into the source picture. For a width of 88, x =
          // 0 lands at 2 + 0.5 * 58 / 88 = 2.33 and x = 87 at 59.67, both inside the crop.
          const double sx = crop.x + (x + 0.5) * crop.width / f.width;
          const double sy = crop.y + (y + 0.5) * crop.height / f.height;
          // Near a quadrant border, scaling and shared chroma samples mix two colours, so no
          // single table entry is right within three source pixels of it.
          if (std::abs(sx - kW / 2) < 3 || std::abs(sy - kH / 2) < 3) continue;  // blended
          const Colour& c = colourAt(static_cast<int>(sx), static_cast<int>(sy));
          const size_t row = static_cast<size_t>(f.height - 1 - y) * f.RowBytes();
          int r, g, b;
          if (f.bitCount == 24) {
            const uint8_t* p = frame.data() + row + x * 3;
            b = p[0], g = p[1], r = p[2];
          } else {
            const uint8_t* p = frame.data() + row + x * 2;
            const int v = p[0] | (p[1] << 8);
            r = ((v >> 10) & 31) << 3, g = ((v >> 5) & 31) << 3, b = (v & 31) << 3;
          }
          ASSERT_NEAR(r, c.r, tolerance) << chroma << " " << f.width << " at " << x << "," << y;
          ASSERT_NEAR(g, c.g, tolerance) << chroma << " " << f.width << " at " << x << "," << y;
          ASSERT_NEAR(b, c.b, tolerance) << chroma << " " << f.width << " at " << x << "," << y;
        }
    }
    // The driver scales to many sizes, but a zero side, a width of 5000 and depths other than 16
    // and 24 are still refused.
    for (FrameFormat f : {FrameFormat{0, 10, 24}, FrameFormat{16, 10, 32}, FrameFormat{16, 10, 8},
                          FrameFormat{5000, 10, 24}})
      EXPECT_FALSE(driver->SetFormat(f)) << f.width << "x" << f.height << "x" << f.bitCount;
  }
}

// The larger side is cut to the target's aspect and rounded down to even, and so is the margin,
// which keeps the crop on whole chroma samples. For 640 x 480 to 352 x 288 the width is 480 * 352
// / 288 = 586.7, so 586, and the margin (640 - 586) / 2 = 27 becomes 26. A picture that needs no
// cut keeps its odd sides.
TEST(VfwPictureConverter, TheCropIsCentredEvenAndOfTheTargetsAspect) {
  struct Case {
    int w, h, tw, th;
    platform::capture::CropRect crop;
  } cases[] = {
      {640, 480, 352, 288, {26, 0, 586, 480}},    // 4:3 to 11:9: the sides go
      {1280, 720, 352, 288, {200, 0, 880, 720}},  // 16:9
      {360, 480, 352, 288, {0, 92, 360, 294}},    // portrait: top and bottom go
      {352, 288, 176, 144, {0, 0, 352, 288}},     // same aspect: all of it
      {5, 3, 5, 3, {0, 0, 5, 3}},                 // odd sides kept whole
      {1, 1, 352, 288, {0, 0, 1, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::capture::CenteredCrop(c.w, c.h, c.tw, c.th), c.crop)
        << c.w << "x" << c.h << " to " << c.tw << "x" << c.th;
}

TEST(VfwFileDriver, RefusesFilesItCannotReadOrParse) {
  const auto picture = ClipPicture(16, 10, 0);
  // A valid file of one picture, from which the table takes its cut version: one byte less leaves
  // no complete picture, and the file is refused.
  const std::string whole = velmora::test::Y4mFile("YUV4MPEG2 W16 H10", {picture});
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"header without pictures", "YUV4MPEG2 W16 H10\n"},
      {"header without newline", "YUV4MPEG2 W16 H10"},
      {"not a y4m", "RIFF....AVI LIST"},
      {"4:1:1", velmora::test::Y4mFile("YUV4MPEG2 W16 H10 C411", {picture})},
      {"picture cut short", whole.substr(0, whole.size() - 1)},
      {"garbage instead of FRAME",
       "YUV4MPEG2 W16 H10\nFRAMEX\n" + std::string(picture.size(), '\0')},
      {"endless header line", "YUV4MPEG2 W16 H10 " + std::string(100000, 'X')},
  };
  for (const auto& c : cases) {
    velmora::test::TempFile file("bad.y4m");
    file.Write(c.bytes);
    EXPECT_EQ(platform::capture::FileDriver::Open(file.path()), nullptr) << c.what;
  }
  EXPECT_EQ(platform::capture::FileDriver::Open("/nonexistent/clip.y4m"), nullptr);
  // A directory is a case apart from a missing path: on Linux it can be opened for reading, and
  // only the read fails.
  EXPECT_EQ(platform::capture::FileDriver::Open("/tmp"), nullptr);
}

TEST(VfwFileDriver, ACutOffLastPictureIsLeftOutOfTheLoop) {
  velmora::test::TempFile file("cut.y4m");
  std::string bytes =
      velmora::test::Y4mFile("YUV4MPEG2 W16 H10", {ClipPicture(16, 10, 0), ClipPicture(16, 10, 1)});
  // A proper frame line followed by 10 of the 240 bytes a 16 x 10 picture needs. The two whole
  // pictures before it keep the file usable, unlike the single cut picture in the test above,
  // which leaves nothing to play.
  bytes += "FRAME\n" + std::string(10, '\x80');
  file.Write(bytes);
  auto driver = platform::capture::FileDriver::Open(file.path());
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->PictureCount(), 2u);
}

TEST(VfwY4mConversion, FullRangeFilesKeepBlackAndWhite) {
  // At 2 x 2 a picture is four luma bytes and one byte each of U and V, six in all, and the 24-bit
  // frame is 12 bytes. Chroma of 128 is neutral, so the luma alone decides the grey.
  platform::capture::Y4mHeader header{2, 2, true};
  const std::vector<uint8_t> white{255, 255, 255, 255, 128, 128};
  const std::vector<uint8_t> black{0, 0, 0, 0, 128, 128};
  std::vector<uint8_t> frame(12);
  ASSERT_TRUE(platform::capture::ConvertY4mPicture(header, white, 24, frame));
  EXPECT_EQ(frame, std::vector<uint8_t>(12, 255));
  ASSERT_TRUE(platform::capture::ConvertY4mPicture(header, black, 24, frame));
  EXPECT_EQ(frame, std::vector<uint8_t>(12, 0));
  // The same header now means studio range, where luma 235 is white and has to be stretched to
  // 255.
  header.fullRange = false;
  ASSERT_TRUE(platform::capture::ConvertY4mPicture(
      header, std::vector<uint8_t>{235, 235, 235, 235, 128, 128}, 24, frame));
  EXPECT_EQ(frame, std::vector<uint8_t>(12, 255));
  // One byte short on either side, 11 of 12 for the frame and then 5 of 6 for the picture, must be
  // refused before anything is read or written past the end.
  std::vector<uint8_t> shortFrame(11);
  EXPECT_FALSE(platform::capture::ConvertY4mPicture(header, white, 24, shortFrame));
  EXPECT_FALSE(platform::capture::ConvertY4mPicture(header, std::vector<uint8_t>(5), 24, frame));
}

}  // namespace

// Bit 15 of an RGB555 pixel carries no colour and must be written as zero in both luma ranges.
TEST(VfwY4mConversion, SixteenBitPixelsLeaveTheUnusedTopBitClear) {
  for (bool fullRange : {false, true}) {
    platform::capture::Y4mHeader header{6, 4, fullRange};
    std::vector<uint8_t> picture(header.PictureBytes());
    // Multiplying by 37 and keeping the low byte gives 0, 37, 74 and so on up to 222, then 3: a
    // spread of bright, dark and coloured samples, some of them below the studio black of 16.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 37);
    // Filled with ones beforehand, so a top bit that the conversion leaves untouched shows up as
    // set.
    std::vector<uint8_t> frame(6 * 4 * 2, 0xFF);
    ASSERT_TRUE(platform::capture::ConvertY4mPicture(header, picture, 16, frame));
    // Pixels are little-endian, so the odd offsets hold the high bytes and 0x80 is bit 15.
    for (size_t i = 1; i < frame.size(); i += 2) EXPECT_EQ(frame[i] & 0x80, 0) << "pixel " << i / 2;
  }
}
