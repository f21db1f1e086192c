#include "capture/name_overlay.h"

#include <cstring>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include "capture/frame_geometry.h"
#include "capture/overlay_text.h"
#include "platform/gdi/dib_format.h"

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

const platform::gdi::TextStamp* NameOverlay::StampFor(int width, int strip, int nLanguage,
                                                      const char* name) {
  const char* face = NameFaceForLanguage(nLanguage);
  if (face == nullptr) return nullptr;
  Key key;
  key.nLanguage = nLanguage;
  key.width = width;
  key.strip = strip;
  std::strncpy(key.name.data(), name, key.name.size() - 1);
  if (!key_ || key_->name != key.name || key_->nLanguage != nLanguage || key_->width != width ||
      key_->strip != strip) {
    key_ = key;
    stamp_ = RecordOverlayText(width / 2, strip, kAlignCentreBottom, face, NameFontHeight(width),
                               kNameColor, key.name.data(), width, strip);
  }
  return stamp_ ? &*stamp_ : nullptr;
}

void NameOverlay::Burn(std::span<uint8_t> frame, int width, int height, bool bUseRGB16,
                       int nLanguage, const char* name) {
  const int strip = NameStripRows(width, height);
  if (strip <= 0 || name == nullptr || name[0] == '\0') return;
  if (frame.size() < PictureBytes(width, strip, bUseRGB16)) return;

  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(strip);
  if (rows_.size() < pixels) rows_.resize(pixels);
  const int bitCount = bUseRGB16 ? 16 : 24;
  const size_t rowBytes = RowBytes(width, bUseRGB16);
  auto* rows = reinterpret_cast<uint8_t*>(rows_.data());
  const int rowStride = width * 4;
  // The first rows in memory are the bottom of the picture: the strip, its last row first, so
  // a negative height reads them top-down. 24-bit rows go through libyuv (the alpha it sets
  // is not read back); RGB555 rows through the display bitmap's own conversion, which also
  // clears the unused top bit as the round trip did.
  if (!bUseRGB16) {
    libyuv::RGB24ToARGB(frame.data(), static_cast<int>(rowBytes), rows, rowStride, width, -strip);
  } else {
    for (int y = 0; y < strip; ++y) {
      platform::gdi::DibRowToXrgb(frame.data() + rowBytes * static_cast<size_t>(strip - 1 - y),
                                  bitCount, rows_.data() + static_cast<size_t>(y) * width, width);
    }
  }
  if (const platform::gdi::TextStamp* stamp = StampFor(width, strip, nLanguage, name)) {
    platform::gdi::ApplyTextStamp(*stamp, {rows_.data(), width, strip, width});
  }
  if (!bUseRGB16) {
    libyuv::ARGBToRGB24(rows, rowStride, frame.data(), static_cast<int>(rowBytes), width, -strip);
  } else {
    for (int y = 0; y < strip; ++y) {
      platform::gdi::XrgbToDibRow(rows_.data() + static_cast<size_t>(y) * width, bitCount,
                                  frame.data() + rowBytes * static_cast<size_t>(strip - 1 - y),
                                  width);
    }
  }
}

void BurnInName(std::span<uint8_t> frame, int width, int height, bool bUseRGB16, int nLanguage,
                const char* name) {
  thread_local NameOverlay overlay;
  overlay.Burn(frame, width, height, bUseRGB16, nLanguage, name);
}

}  // namespace capture
