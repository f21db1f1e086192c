// The decoded picture's conversion from the decoder's planes into the 24-bit bottom-up BGR
// bitmap: colours and byte order, row order, every size written exactly, refusals; and over
// real decoded frames of every picture size, the BT.601 picture of the decoded planes and
// close to xvidcore's own conversion into that format.
#include <gtest/gtest.h>

#include <xvid.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "codec/bgr24_conversion.h"
#include "codec/decoder.h"
#include "codec/limits.h"
#include "codec/testing/bt601_reference.h"
#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"

namespace codec {
namespace {

using testing::DecoderSession;
using testing::EncodedFrame;
using testing::EncoderSession;
using testing::GuardedBuffer;
using testing::PixelFormat;
using testing::TestFrame;

// Planes of one picture, owned here.
struct Planes {
  // The chroma planes round odd sizes up, so 7x5 gets 4x3 chroma samples. The initialisers of u
  // and v read chromaWidth and u, and members initialise in declaration order, so chromaWidth must
  // stay declared before the vectors and u before v.
  Planes(int32_t w, int32_t h, uint8_t y0, uint8_t u0, uint8_t v0)
      : width(w),
        height(h),
        chromaWidth((w + 1) / 2),
        y(static_cast<size_t>(w) * static_cast<size_t>(h), y0),
        u(static_cast<size_t>(chromaWidth) * static_cast<size_t>((h + 1) / 2), u0),
        v(u.size(), v0) {}
  // The view borrows the vectors, so this object must outlive it. After the three planes come the
  // strides for Y, U and V, equal to the plane widths because rows have no padding.
  PlanarPicture View() const { return {y, u, v, width, chromaWidth, chromaWidth, width, height}; }
  int32_t width;
  int32_t height;
  int32_t chromaWidth;
  std::vector<uint8_t> y, u, v;
};

struct ColourCase {
  const char* name;
  uint8_t y, u, v;
  // For red, luma gives 1.164 * (81 - 16) = 75.7 and V adds 1.596 * (240 - 128) = 178.8 to the red
  // channel, about 254. Integer samples rarely hit 0 or 255 exactly, hence the tolerance in the
  // test.
  uint8_t b, g, r;  // BT.601, studio range
};

// GoogleTest finds this by argument-dependent lookup and prints the name, not the raw bytes, when
// a case fails.
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << c.name;
}

// clang-format off
const ColourCase kColours[] = {
    {"black",  16, 128, 128,    0,   0,   0},
    {"white", 235, 128, 128,  255, 255, 255},
    {"grey",  126, 128, 128,  128, 128, 128},
    {"red",    81,  90, 240,    0,   0, 255},
    {"green", 145,  54,  34,    0, 255,   0},
    {"blue",   41, 240, 110,  255,   0,   0},
};
// clang-format on

class CodecBgr24Colour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(CodecBgr24Colour, BlueGreenRedInMemoryOrder) {
  const ColourCase& c = GetParam();
  const Planes planes(16, 8, c.y, c.u, c.v);
  // The fill 0x5A is 90, further than the tolerance of 3 from the expected values 0, 128 and 255,
  // so a byte left unwritten fails as well.
  std::vector<uint8_t> bgr(PictureBytes24(16, 8), 0x5A);
  ASSERT_TRUE(ConvertToBottomUpBgr24(planes.View(), bgr));
  for (size_t i = 0; i < bgr.size(); i += 3) {
    ASSERT_NEAR(bgr[i], c.b, 3) << "blue of pixel " << i / 3;
    ASSERT_NEAR(bgr[i + 1], c.g, 3) << "green of pixel " << i / 3;
    ASSERT_NEAR(bgr[i + 2], c.r, 3) << "red of pixel " << i / 3;
  }
}

INSTANTIATE_TEST_SUITE_P(Colours, CodecBgr24Colour, ::testing::ValuesIn(kColours));

TEST(CodecBgr24Rows, TheLastRowInMemoryIsTheTopOfThePicture) {
  constexpr int32_t kW = 6, kH = 10;
  Planes planes(kW, kH, 0, 128, 128);
  for (int32_t row = 0; row < kH; ++row) {  // luma brightens from the top down
    // Luma runs from 30 at the top to 210 at the bottom. That stays inside the studio range 16 to
    // 235, so no two rows clamp to the same grey and the strict comparison below holds.
    std::fill_n(planes.y.begin() + row * kW, kW, static_cast<uint8_t>(30 + 20 * row));
  }
  std::vector<uint8_t> bgr(PictureBytes24(kW, kH));
  ASSERT_TRUE(ConvertToBottomUpBgr24(planes.View(), bgr));
  // Memory row 0 should carry luma 210 and memory row 9 luma 30, so each row must be darker than
  // the one before it. The picture is grey, so the first byte of a row is enough. Rows are 18
  // bytes apart, with no padding to a multiple of four.
  for (int32_t memoryRow = 1; memoryRow < kH; ++memoryRow) {
    EXPECT_LT(bgr[static_cast<size_t>(memoryRow * kW * 3)],
              bgr[static_cast<size_t>((memoryRow - 1) * kW * 3)])
        << "memory row " << memoryRow << " lies above row " << memoryRow - 1;
  }
}

struct SizeCase {
  int32_t width;
  int32_t height;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height;
}

// The odd sizes exercise chroma rounding and row ends that do not fall on a block boundary: 33x2
// has 17 chroma samples for 33 pixels, and 1x1 has one.
const SizeCase kSizes[] = {{1, 1}, {7, 5}, {33, 2}, {176, 144}, {1408, 1152}};

class CodecBgr24Size : public ::testing::TestWithParam<SizeCase> {};

// The picture exactly fills a buffer that ends at a guard page: every byte written, none past.
TEST_P(CodecBgr24Size, WritesExactlyThePicture) {
  const auto [w, h] = GetParam();
  const Planes planes(w, h, 235, 128, 128);
  GuardedBuffer bgr(PictureBytes24(w, h), 0x11);
  ASSERT_TRUE(ConvertToBottomUpBgr24(planes.View(), bgr));
  // Unlike the colour test this allows no tolerance: white must come out as exactly 255 in every
  // channel, and a byte still holding the 0x11 fill shows up as unwritten.
  EXPECT_TRUE(std::all_of(bgr.begin(), bgr.end(), [](uint8_t b) { return b == 255; }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CodecBgr24Size, ::testing::ValuesIn(kSizes));

TEST(CodecBgr24Refusal, NothingIsWrittenForAPictureNotWholeOrASmallBuffer) {
  const Planes planes(16, 8, 235, 128, 128);
  // Copies of this view share the storage of planes, and each case below spoils one property of
  // its copy. The intact view has strides 16, 8 and 8, 128 luma bytes and 32 bytes in each chroma
  // plane.
  const PlanarPicture good = planes.View();
  struct Case {
    const char* name;
    PlanarPicture picture;
    size_t room;
  };
  PlanarPicture noY = good, noV = good, shortY = good, shortU = good, cutY = good, cutV = good,
                noWidth = good, negativeHeight = good, tooTall = good;
  noY.y = {};
  noV.v = {};
  shortY.strideY = 15;
  shortU.strideU = 7;
  cutY.y = cutY.y.first(16 * 8 - 1);  // the last row a byte short
  cutV.v = cutV.v.first(8 * 3);       // a row missing
  noWidth.width = 0;
  negativeHeight.height = -8;
  // Nine rows would need 144 luma bytes where 128 exist. Its output buffer below is sized for nine
  // rows, so only the planes can be the reason for refusal.
  tooTall.height = 9;  // the planes hold 8 rows
  const Case cases[] = {
      {"no luma plane", noY, 384},
      {"no V plane", noV, 384},
      {"luma stride short", shortY, 384},
      {"U stride short", shortU, 384},
      {"luma plane cut short", cutY, 384},
      {"V plane a row short", cutV, 384},
      {"buffer a byte short", good, 383},
      {"no width", noWidth, 384},
      {"negative height", negativeHeight, 384},
      {"taller than its planes", tooTall, 16 * 9 * 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bgr(c.room, 0x11);
    EXPECT_FALSE(ConvertToBottomUpBgr24(c.picture, bgr)) << c.name;
    // An intact fill shows that the refusal comes before the first write, not partway through the
    // picture.
    EXPECT_TRUE(std::all_of(bgr.begin(), bgr.end(), [](uint8_t b) { return b == 0x11; })) << c.name;
  }
  // The control: the unspoiled view with exactly 16 * 8 * 3 = 384 bytes is accepted, so each
  // refusal above comes from its one change.
  std::vector<uint8_t> bgr(384);
  EXPECT_TRUE(ConvertToBottomUpBgr24(good, bgr));
}

// xvidcore alone, decoding either straight into 24-bit bottom-up BGR, its own conversion, or
// into packed 4:2:0 planes.
class LibraryDecoder {
 public:
  enum class Output { kBgrBottomUp, kPlanes };

  LibraryDecoder(int32_t w, int32_t h, Output output)
      : width_(w),
        height_(h),
        output_(output),
        image_(output == Output::kPlanes ? testing::PlanarBytes420(w, h) : PictureBytes24(w, h)) {
    // The library's global set-up has to run before a decoder is created, and xvidcore checks the
    // version field of the structures it is handed.
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;
    create.width = w;
    create.height = h;
    // When creation fails handle_ stays null; Decode then returns false and the destructor has
    // nothing to release.
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) == 0) handle_ = create.handle;
  }
  ~LibraryDecoder() {
    if (handle_ != nullptr) xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr);
  }
  // The object owns a raw decoder handle, so a copy would destroy the same decoder twice.
  LibraryDecoder(const LibraryDecoder&) = delete;
  LibraryDecoder& operator=(const LibraryDecoder&) = delete;

  // Decodes one frame (stream headers first when it has them); true when a picture came out.
  bool Decode(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> bits(frame);
    // The library's bit reader may load bytes beyond the end of the frame, so the copy gets zeroed
    // space behind it. The length passed on still counts only the frame itself.
    bits.resize(frame.size() + kDecoderReadAheadBytes, 0);
    int offset = 0;
    const int length = static_cast<int>(frame.size());
    // One call may consume only the stream headers, so the loop goes on from where the last call
    // stopped until a picture appears or the frame is used up.
    while (handle_ != nullptr && offset < length) {
      xvid_dec_frame_t f{};
      f.version = XVID_VERSION;
      f.bitstream = bits.data() + offset;
      f.length = length - offset;
      if (output_ == Output::kPlanes) {
        // The planes lie back to back in image_. At 176x144, U starts at 25344 and V at 25344 + 88
        // * 72 = 31680.
        const int32_t chroma = (width_ + 1) / 2;
        f.output.csp = XVID_CSP_PLANAR;
        f.output.plane[0] = image_.data();
        f.output.plane[1] = image_.data() + width_ * height_;
        f.output.plane[2] = image_.data() + width_ * height_ + chroma * ((height_ + 1) / 2);
        f.output.stride[0] = width_;
        f.output.stride[1] = f.output.stride[2] = chroma;
      } else {
        f.output.csp = XVID_CSP_BGR | XVID_CSP_VFLIP;
        f.output.plane[0] = image_.data();
        f.output.stride[0] = width_ * 3;
      }
      xvid_dec_stats_t stats{};
      stats.version = XVID_VERSION;
      const int r = xvid_decore(handle_, XVID_DEC_DECODE, &f, &stats);
      // A negative result is an error, and zero would leave offset where it is and loop forever.
      if (r <= 0) return false;
      offset += r;
      // xvidcore reports picture types as positive values; a headers-only call reports a negative
      // type, and the loop continues.
      if (stats.type > 0) return true;
    }
    return false;
  }
  std::span<const uint8_t> image() const { return image_; }

 private:
  int32_t width_, height_;
  Output output_;
  void* handle_ = nullptr;
  GuardedBuffer image_;
};

// How far apart two pictures are: the largest difference of a byte, and the mean of all.
struct Difference {
  int most = 0;
  double mean = 0;
};

// Expects pictures of equal length: the loop stops at the shorter one while the mean divides by
// the size of a. For {10, 20, 30} against {12, 20, 29}, most is 2 and mean is 1.
Difference Compare(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  Difference d;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int diff = std::abs(int{a[i]} - int{b[i]});
    d.most = std::max(d.most, diff);
    sum += static_cast<uint64_t>(diff);
  }
  d.mean = a.empty() ? 0 : static_cast<double>(sum) / static_cast<double>(a.size());
  return d;
}

struct DecodedCase {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t bitrate;
};

void PrintTo(const DecodedCase& c, std::ostream* os) {
  *os << c.name;
}

const DecodedCase kDecoded[] = {
    {"QCIF", 176, 144, 128000},
    {"CIF", 352, 288, 1000000},
    {"FourCIF", 704, 576, 2000000},
    {"SixteenCIF", 1408, 1152, 4000000},
};

class CodecDecodedPicture : public ::testing::TestWithParam<DecodedCase> {};

// Real frames of each size, key and P frames, through DecodeFrame, through DecodeToPlanes and
// through xvidcore alone. The decoder's planes are the library's, and converted they are the
// very picture DecodeFrame writes. Measured at every size: within 2 of the book's values (0.2
// on average); 4 at most from xvidcore's own conversion, which comes out about 1.3 darker
// than the book in every channel.
TEST_P(CodecDecodedPicture, IsTheBt601PictureOfTheDecodedPlanesAndCloseToTheLibrarysOwn) {
  const DecodedCase& c = GetParam();
  // Six frames outlast the key interval of 4, so the run goes beyond the first group of pictures.
  constexpr int kFrames = 6;
  constexpr int32_t kKeyInterval = 4;
  EncoderSession enc;
  ASSERT_TRUE(
      enc.Create({c.width, c.height, c.bitrate, kKeyInterval, net::kMaxReassemblableFrameBytes}));
  DecoderSession ours;
  ASSERT_TRUE(ours.Create(c.width, c.height));
  DecoderSession oursPlanes;
  ASSERT_TRUE(oursPlanes.Create(c.width, c.height));
  std::vector<uint8_t> converted(PictureBytes24(c.width, c.height));
  const size_t luma = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
  // Both chroma planes are the same size, so each is half of what remains after luma: at 176x144,
  // (38016 - 25344) / 2 = 6336 bytes.
  const size_t chroma = (testing::PlanarBytes420(c.width, c.height) - luma) / 2;
  LibraryDecoder planes(c.width, c.height, LibraryDecoder::Output::kPlanes);
  LibraryDecoder ownConversion(c.width, c.height, LibraryDecoder::Output::kBgrBottomUp);
  for (int t = 0; t < kFrames; ++t) {
    const auto frame =
        enc.Encode(TestFrame(c.width, c.height, t, PixelFormat::kBgr24BottomUp), kKeyInterval);
    ASSERT_TRUE(frame.has_value()) << "frame " << t;
    // P frames build on the picture before them, so each of the four decoders keeps its own state
    // and must receive every frame in order.
    ASSERT_TRUE(ours.Decode(frame->bytes)) << "frame " << t;
    ASSERT_TRUE(planes.Decode(frame->bytes)) << "frame " << t;
    ASSERT_TRUE(ownConversion.Decode(frame->bytes)) << "frame " << t;
    ASSERT_TRUE(oursPlanes.DecodePlanes(frame->bytes)) << "frame " << t;
    const std::span<const uint8_t> picture = ours.image;

    const std::optional<PlanarPicture> decoded = DecodedPlanes(oursPlanes.decCreate);
    ASSERT_TRUE(decoded.has_value()) << "frame " << t;
    const std::span<const uint8_t> library = planes.image();
    // std::ranges::equal also fails on differing lengths, so these checks cover the plane sizes as
    // well as the samples.
    EXPECT_TRUE(std::ranges::equal(decoded->y, library.first(luma))) << "frame " << t;
    EXPECT_TRUE(std::ranges::equal(decoded->u, library.subspan(luma, chroma))) << "frame " << t;
    EXPECT_TRUE(std::ranges::equal(decoded->v, library.subspan(luma + chroma, chroma)))
        << "frame " << t;
    ASSERT_TRUE(ConvertToBottomUpBgr24(*decoded, converted)) << "frame " << t;
    // Byte equality ties the two paths together, so the tolerances checked below for picture hold
    // for converted too.
    EXPECT_TRUE(std::ranges::equal(converted, picture)) << "frame " << t;

    // The reference picture is computed from the planes xvidcore alone produced, so it does not
    // depend on the decoder under test.
    const std::vector<uint8_t> book = testing::Bt601BottomUpBgr(planes.image(), c.width, c.height);
    ASSERT_EQ(book.size(), picture.size());
    const Difference fromBook = Compare(book, picture);
    EXPECT_LE(fromBook.most, 2) << "frame " << t;
    EXPECT_LT(fromBook.mean, 0.3) << "frame " << t;

    const Difference fromLibrary = Compare(ownConversion.image(), picture);
    // The looser limits leave room for the library's darker conversion; a flipped picture or
    // swapped channels would go far beyond them.
    EXPECT_LE(fromLibrary.most, 4) << "frame " << t;
    EXPECT_LT(fromLibrary.mean, 1.5) << "frame " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CodecDecodedPicture, ::testing::ValuesIn(kDecoded),
                         [](const ::testing::TestParamInfo<DecodedCase>& info) {
                           // GoogleTest builds the test name from this, so the names in the table
                           // must be unique and hold only letters, digits and underscores.
                           return info.param.name;
                         });

}  // namespace
}  // namespace codec
