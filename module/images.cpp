// A video camera on a tripod foot, grey body, blue lens with a cyan glint, red record
// light; drawn once as 16 x 16 and doubled for the large icon.
#include "module/images.h"

#include <array>

namespace module {

namespace {

// One hex digit per pixel: the palette index; '.' is transparent (black under the mask
// in icons, the silver face in the toolbox bitmap).
constexpr const char* kArt[16] = {
    "................",  //
    "................",  //
    "................",  //
    ".00000000000....",  //
    ".07777777770...0",  //
    ".07F77777970..00",  //
    ".07777CCC770.080",  //
    ".0777CEEEC700880",  //
    ".0777CEEEC700880",  //
    ".07777CCC770.080",  //
    ".07777777770..00",  //
    ".07777777770...0",  //
    ".00000000000....",  //
    ".....0..0.......",  //
    "....000000......",  //
    "................",  //
};

// The 16 colours of the standard palette as blue, green, red, reserved.
constexpr uint8_t kPalette[16][4] = {
    {0x00, 0x00, 0x00, 0}, {0x00, 0x00, 0x80, 0}, {0x00, 0x80, 0x00, 0}, {0x00, 0x80, 0x80, 0},
    {0x80, 0x00, 0x00, 0}, {0x80, 0x00, 0x80, 0}, {0x80, 0x80, 0x00, 0}, {0xC0, 0xC0, 0xC0, 0},
    {0x80, 0x80, 0x80, 0}, {0x00, 0x00, 0xFF, 0}, {0x00, 0xFF, 0x00, 0}, {0x00, 0xFF, 0xFF, 0},
    {0xFF, 0x00, 0x00, 0}, {0xFF, 0x00, 0xFF, 0}, {0xFF, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0xFF, 0},
};

// Only upper-case digits count: a lower-case letter in the art would come out transparent.
constexpr int HexIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // transparent
}

// Pixel (x, y), top-down, of the art scaled by `scale`.
constexpr int Pixel(int x, int y, int scale) {
  // Integer division repeats each art pixel scale times both ways: at scale 2, (4, 6) and (5, 7)
  // both read column 2 of row 3.
  return HexIndex(kArt[y / scale][x / scale]);
}

// Bytes in a row of 4-bit pixels, rounded up to a multiple of 4 as bitmaps require: 8 for a width
// of 16, 16 for 32.
constexpr size_t XorStride(int w) {
  return static_cast<size_t>((w * 4 + 31) / 32 * 4);
}
// The same rounding for the 1-bit mask: both 16 and 32 pixels take 4 bytes, so the small icon's
// mask rows end in 2 bytes of padding.
constexpr size_t AndStride(int w) {
  return static_cast<size_t>((w + 31) / 32 * 4);
}

// Lowest byte first whatever the machine: 40 is stored as 28 00 00 00 in hex.
template <size_t N>
constexpr void Put32(std::array<uint8_t, N>& a, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) a[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
template <size_t N>
constexpr void Put16(std::array<uint8_t, N>& a, size_t at, uint16_t v) {
  a[at] = static_cast<uint8_t>(v);
  a[at + 1] = static_cast<uint8_t>(v >> 8);
}

// BITMAPINFOHEADER and the palette at the start of a.
template <size_t N>
constexpr void Header(std::array<uint8_t, N>& a, int w, int h, uint32_t imageBytes) {
  // Fields that are not written here stay 0, because the callers pass a zeroed array.
  Put32(a, 0, 40);
  Put32(a, 4, static_cast<uint32_t>(w));
  Put32(a, 8, static_cast<uint32_t>(h));
  Put16(a, 12, 1);
  Put16(a, 14, 4);
  Put32(a, 16, 0);  // BI_RGB
  Put32(a, 20, imageBytes);
  Put32(a, 32, 16);
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 4; ++j) a[40 + i * 4 + j] = kPalette[i][j];
  }
}

// The 40-byte header and 16 palette entries of 4 bytes.
constexpr size_t kHeaderBytes = 40 + 64;

// Header, colour rows, then mask rows: 104 + 128 + 64 = 296 bytes for 16 pixels and 104 + 512 +
// 128 = 744 for 32.
template <int W>
constexpr size_t IconBytes() {
  return kHeaderBytes + XorStride(W) * W + AndStride(W) * W;
}

template <int W>
constexpr std::array<uint8_t, IconBytes<W>()> BuildIcon() {
  std::array<uint8_t, IconBytes<W>()> a{};
  constexpr int scale = W / 16;
  // An icon's header counts the colour rows and the mask rows together, hence twice the height.
  Header(a, W, W * 2, static_cast<uint32_t>(XorStride(W) * W + AndStride(W) * W));
  const size_t andBase = kHeaderBytes + XorStride(W) * W;
  for (int row = 0; row < W; ++row) {
    const int y = W - 1 - row;  // rows are stored bottom-up
    for (int x = 0; x < W; ++x) {
      const int p = Pixel(x, y, scale);
      const size_t at = kHeaderBytes + XorStride(W) * row + x / 2;
      // A transparent pixel needs colour 0 as well as its mask bit: the colours are XORed onto the
      // screen, and only 0 leaves the background unchanged.
      const uint8_t index = static_cast<uint8_t>(p < 0 ? 0 : p);
      // Two pixels share a byte, the left one in the high half. OR is enough because the array
      // starts zeroed.
      a[at] |= (x % 2 == 0) ? static_cast<uint8_t>(index << 4) : index;
      // The leftmost pixel is the top bit: x = 10 sets 0x20 in the row's second byte.
      if (p < 0) a[andBase + AndStride(W) * row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return a;
}

constexpr int kToolboxW = 16;
// One row less than the art, whose bottom row is blank, so nothing drawn is lost.
constexpr int kToolboxH = 15;
constexpr size_t kToolboxBytes = kHeaderBytes + XorStride(kToolboxW) * kToolboxH;

constexpr std::array<uint8_t, kToolboxBytes> BuildToolbox() {
  std::array<uint8_t, kToolboxBytes> a{};
  Header(a, kToolboxW, kToolboxH, static_cast<uint32_t>(XorStride(kToolboxW) * kToolboxH));
  for (int row = 0; row < kToolboxH; ++row) {
    const int y = kToolboxH - 1 - row;
    for (int x = 0; x < kToolboxW; ++x) {
      const int p = Pixel(x, y, 1);
      // This bitmap has no mask, so transparent pixels must take a real colour.
      const uint8_t index = static_cast<uint8_t>(p < 0 ? 7 : p);
      const size_t at = kHeaderBytes + XorStride(kToolboxW) * row + x / 2;
      a[at] |= (x % 2 == 0) ? static_cast<uint8_t>(index << 4) : index;
    }
  }
  return a;
}

// Built at compile time, where an index outside an array is a compile error rather than a stray
// write.
constexpr auto kIconLarge = BuildIcon<32>();
constexpr auto kIconSmall = BuildIcon<16>();
constexpr auto kToolbox = BuildToolbox();

// The directory that ties the two icons together: 6 bytes of header, then a 14-byte entry for each
// image, at offsets 6 and 20. The sizes come from the built arrays, so they follow any change to
// the art's layout.
constexpr std::array<uint8_t, 6 + 2 * 14> BuildGroup() {
  std::array<uint8_t, 6 + 2 * 14> a{};
  Put16(a, 2, 1);  // icons
  Put16(a, 4, 2);
  const struct {
    int w;
    size_t bytes;
    uint16_t id;
  } images[2] = {{32, kIconLarge.size(), kIconLargeId}, {16, kIconSmall.size(), kIconSmallId}};
  for (int i = 0; i < 2; ++i) {
    const size_t e = 6 + 14 * static_cast<size_t>(i);
    a[e] = static_cast<uint8_t>(images[i].w);
    // The height as seen, not the doubled one of the icon's own header.
    a[e + 1] = static_cast<uint8_t>(images[i].w);
    a[e + 2] = 16;  // colours
    Put16(a, e + 4, 1);
    Put16(a, e + 6, 4);
    Put32(a, e + 8, static_cast<uint32_t>(images[i].bytes));
    // An entry names its image by resource id, where an .ico file would hold an offset, so the
    // images must be stored under these same ids.
    Put16(a, e + 12, images[i].id);
  }
  return a;
}

constexpr auto kGroup = BuildGroup();

}  // namespace

// The spans view constants that last as long as the module is loaded, so callers free nothing.
std::span<const uint8_t> IconGroup() {
  return kGroup;
}
std::span<const uint8_t> IconLarge() {
  return kIconLarge;
}
std::span<const uint8_t> IconSmall() {
  return kIconSmall;
}
std::span<const uint8_t> ToolboxBitmap() {
  return kToolbox;
}

}  // namespace module
