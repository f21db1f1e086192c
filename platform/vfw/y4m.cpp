/*
 * Turns a YUV4MPEG2 byte stream into pictures, and a picture into a bottom-up RGB frame. The
 * parser gathers bytes into a line until its '\n'; the first line becomes the header, which sizes
 * the picture buffer, and from then on a FRAME line and a buffer full of plane bytes alternate. A
 * bad line sets a flag that is not cleared again. The conversion keeps apart from the parser: it
 * takes a header and the plane bytes and leaves the colour work to libyuv.
 */
#include "platform/vfw/y4m.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

namespace platform::capture {
namespace {

// Bounds what a header can make the parser allocate: 8192 x 8192 comes to 100,663,296 bytes a
// picture, and w * 4 stays well within int.
constexpr int kMaxSide = 8192;

// The digits must fill the whole value: "640x" leaves a rest, an empty value holds no number and
// an overlong one overflows, and each of these gives nothing.
std::optional<int> ParseSide(std::string_view digits) {
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 1 || value > kMaxSide) return std::nullopt;
  return value;
}

}  // namespace

// Odd sides round the chroma up: 5 x 3 needs 15 luma bytes and two 3 x 2 planes, 27 in all.
size_t Y4mHeader::PictureBytes() const {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t cw = (w + 1) / 2;
  const size_t ch = (h + 1) / 2;
  return w * h + 2 * cw * ch;
}

std::optional<Y4mHeader> ParseY4mHeader(std::string_view line) {
  constexpr std::string_view kMagic = "YUV4MPEG2";
  if (line.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  line.remove_prefix(kMagic.size());
  if (!line.empty() && line.front() != ' ') return std::nullopt;
  Y4mHeader header;
  bool haveWidth = false;
  bool haveHeight = false;
  while (!line.empty()) {
    // With only spaces left the search gives npos, which min turns into the rest of the line, so
    // the tag comes out empty and the loop ends.
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    const size_t end = std::min(line.find(' '), line.size());
    const std::string_view tag = line.substr(0, end);
    line.remove_prefix(end);
    if (tag.empty()) continue;
    const std::string_view value = tag.substr(1);
    switch (tag.front()) {
      case 'W':
        if (auto w = ParseSide(value)) {
          header.width = *w;
          haveWidth = true;
        } else {
          return std::nullopt;
        }
        break;
      case 'H':
        if (auto h = ParseSide(value)) {
          header.height = *h;
          haveHeight = true;
        } else {
          return std::nullopt;
        }
        break;
      case 'C':
        if (value != "420" && value != "420jpeg" && value != "420paldv" && value != "420mpeg2")
          return std::nullopt;
        break;
      case 'X':
        if (value == "COLORRANGE=FULL") header.fullRange = true;
        break;
      default:  // frame rate, interlacing, aspect: the capture window sets its own pace
        break;
    }
  }
  if (!haveWidth || !haveHeight) return std::nullopt;
  return header;
}

bool IsY4mFrameLine(std::string_view line) {
  constexpr std::string_view kFrame = "FRAME";
  return line.substr(0, kFrame.size()) == kFrame &&
         (line.size() == kFrame.size() || line[kFrame.size()] == ' ');
}

bool ConvertY4mPicture(const Y4mHeader& header, std::span<const uint8_t> picture, int bitCount,
                       std::span<uint8_t> frame) {
  if (bitCount != 24 && bitCount != 16) return false;
  const FrameFormat format{header.width, header.height, bitCount};
  // Checked before the plane pointers are formed, as libyuv gets bare pointers and knows no buffer
  // ends.
  if (picture.size() < header.PictureBytes() || frame.size() < format.FrameBytes()) return false;
  const int w = header.width;
  const int h = header.height;
  const int cw = (w + 1) / 2;
  const uint8_t* yPlane = picture.data();
  const uint8_t* uPlane = yPlane + static_cast<size_t>(w) * static_cast<size_t>(h);
  const uint8_t* vPlane = uPlane + static_cast<size_t>(cw) * static_cast<size_t>((h + 1) / 2);
  // BT.601, limited or full range.
  const libyuv::YuvConstants* matrix =
      header.fullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
  const int rowBytes = static_cast<int>(format.RowBytes());
  if (bitCount == 24) {
    // A negative height writes the rows bottom-up.
    return libyuv::I420ToRGB24Matrix(yPlane, w, uPlane, cw, vPlane, cw, frame.data(), rowBytes,
                                     matrix, w, -h) == 0;
  }
  // 16 bits: through 32-bit rows, a band at a time, with a zero alpha so that the unused top
  // bit of each RGB555 pixel stays 0. Bands start on even rows, where the chroma rows start.
  constexpr int kBand = 16;
  thread_local std::vector<uint32_t> band;
  band.resize(static_cast<size_t>(w) * kBand);
  // Stays all zero: resize zero-fills what it adds and nothing writes to it. The stride of 0
  // passed below makes this one row serve the whole band.
  thread_local std::vector<uint8_t> noAlpha;
  noAlpha.resize(static_cast<size_t>(w));
  for (int y = 0; y < h; y += kBand) {
    const int rows = std::min(kBand, h - y);
    auto* argb = reinterpret_cast<uint8_t*>(band.data());
    if (libyuv::I420AlphaToARGBMatrix(
            yPlane + static_cast<size_t>(y) * static_cast<size_t>(w), w,
            uPlane + static_cast<size_t>(y / 2) * static_cast<size_t>(cw), cw,
            vPlane + static_cast<size_t>(y / 2) * static_cast<size_t>(cw), cw, noAlpha.data(), 0,
            argb, w * 4, matrix, w, rows, 0) != 0) {
      return false;
    }
    // Picture rows y .. y + rows - 1 are memory rows h - y - rows .. h - 1 - y, reversed.
    uint8_t* lowest =
        frame.data() + static_cast<size_t>(rowBytes) * static_cast<size_t>(h - y - rows);
    // The negative count flips the band. With h = 20 the band at y = 0 fills memory rows 4 to 19,
    // and the one at y = 16, 4 rows high, fills rows 0 to 3.
    if (libyuv::ARGBToARGB1555(argb, w * 4, lowest, rowBytes, w, -rows) != 0) return false;
  }
  return true;
}

Y4mStreamParser::Y4mStreamParser(PictureFn onPicture) : onPicture_(std::move(onPicture)) {}

bool Y4mStreamParser::TakeLine(std::span<const uint8_t>& bytes) {
  const auto nl = std::find(bytes.begin(), bytes.end(), uint8_t{'\n'});
  const size_t n = static_cast<size_t>(nl - bytes.begin());
  // One byte past the limit is enough for Feed to see that the line is too long, so input without
  // a '\n' does not pile up in memory.
  line_.append(reinterpret_cast<const char*>(bytes.data()), std::min(n, kMaxLine + 1));
  const bool done = nl != bytes.end();
  bytes = bytes.subspan(done ? n + 1 : n);
  return done;
}

bool Y4mStreamParser::Feed(std::span<const uint8_t> bytes) {
  while (!broken_ && !bytes.empty()) {
    if (inPicture_) {
      const size_t n = std::min(bytes.size(), picture_.size() - filled_);
      std::copy_n(bytes.begin(), n, picture_.begin() + static_cast<std::ptrdiff_t>(filled_));
      filled_ += n;
      bytes = bytes.subspan(n);
      if (filled_ == picture_.size()) {
        inPicture_ = false;
        onPicture_(picture_);
      }
      continue;
    }
    const bool whole = TakeLine(bytes);
    if (line_.size() > kMaxLine) {
      broken_ = true;
      break;
    }
    // The partial line stays in line_ and the next Feed appends to it.
    if (!whole) break;
    if (!header_) {
      header_ = ParseY4mHeader(line_);
      if (!header_) broken_ = true;
      // Sized once, here. Even a 1 x 1 picture has 3 bytes, so the copy above makes progress on
      // every pass.
      picture_.resize(header_ ? header_->PictureBytes() : 0);
    } else if (IsY4mFrameLine(line_)) {
      inPicture_ = true;
      filled_ = 0;
    } else {
      broken_ = true;
    }
    line_.clear();
  }
  return !broken_;
}

}  // namespace platform::capture
