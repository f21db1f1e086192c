#include "platform/vfw/y4m.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace platform::capture {
namespace {

constexpr int kMaxSide = 8192;

std::optional<int> ParseSide(std::string_view digits) {
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 1 || value > kMaxSide) return std::nullopt;
  return value;
}

uint8_t Clamp(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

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
  if (picture.size() < header.PictureBytes() || frame.size() < format.FrameBytes()) return false;
  const size_t w = static_cast<size_t>(header.width);
  const size_t h = static_cast<size_t>(header.height);
  const size_t cw = (w + 1) / 2;
  const uint8_t* yPlane = picture.data();
  const uint8_t* uPlane = yPlane + w * h;
  const uint8_t* vPlane = uPlane + cw * ((h + 1) / 2);
  // Fixed-point BT.601 (x256), limited or full range.
  const int yScale = header.fullRange ? 256 : 298;
  const int yOffset = header.fullRange ? 0 : 16;
  const int rv = header.fullRange ? 359 : 409;
  const int gu = header.fullRange ? 88 : 100;
  const int gv = header.fullRange ? 183 : 208;
  const int bu = header.fullRange ? 454 : 516;
  const size_t rowBytes = format.RowBytes();
  for (size_t y = 0; y < h; ++y) {
    uint8_t* out = frame.data() + rowBytes * (h - 1 - y);
    const uint8_t* ys = yPlane + w * y;
    const uint8_t* us = uPlane + cw * (y / 2);
    const uint8_t* vs = vPlane + cw * (y / 2);
    for (size_t x = 0; x < w; ++x) {
      const int c = yScale * (ys[x] - yOffset) + 128;
      const int d = us[x / 2] - 128;
      const int e = vs[x / 2] - 128;
      const uint8_t r = Clamp((c + rv * e) >> 8);
      const uint8_t g = Clamp((c - gu * d - gv * e) >> 8);
      const uint8_t b = Clamp((c + bu * d) >> 8);
      if (bitCount == 24) {
        out[3 * x] = b;
        out[3 * x + 1] = g;
        out[3 * x + 2] = r;
      } else {
        const uint16_t v = static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        out[2 * x] = static_cast<uint8_t>(v & 0xFF);
        out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
  return true;
}

Y4mStreamParser::Y4mStreamParser(PictureFn onPicture) : onPicture_(std::move(onPicture)) {}

bool Y4mStreamParser::TakeLine(std::span<const uint8_t>& bytes) {
  const auto nl = std::find(bytes.begin(), bytes.end(), uint8_t{'\n'});
  const size_t n = static_cast<size_t>(nl - bytes.begin());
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
    if (!whole) break;
    if (!header_) {
      header_ = ParseY4mHeader(line_);
      if (!header_) broken_ = true;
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
