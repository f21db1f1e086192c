/*
 * Reads a YUV4MPEG2 stream and turns its pictures into frames. Y4mStreamParser gathers bytes into
 * lines and pictures: the first line goes to ParseY4mHeader and fixes the picture size for the
 * whole stream, then frame lines and pictures alternate. The callback receives each whole picture,
 * which can go with the stored header to ConvertY4mPicture; that lays plane pointers over the
 * bytes and runs the converter.
 */
#include "platform/vfw/y4m.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace platform::capture {
namespace {

constexpr int kMaxSide = 8192;

// The whole text must be a number, so "640x" and an empty value are refused. The limit also bounds
// the parser's picture buffer: 8192 x 8192 at 4:4:4 is 201326592 bytes.
std::optional<int> ParseSide(std::string_view digits) {
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 1 || value > kMaxSide) return std::nullopt;
  return value;
}

// out may be written even when the result is false, as with "25fps", so the result must be tested
// before out is used. A minus sign passes here; the caller checks for values above 0.
bool ParseCount(std::string_view digits, int& out) {
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

int Y4mHeader::ChromaWidth() const {
  return chroma == Y4mChroma::k444 ? width : (width + 1) / 2;
}

int Y4mHeader::ChromaHeight() const {
  return chroma == Y4mChroma::k420 ? (height + 1) / 2 : height;
}

// A 5 x 3 picture at 4:2:0 has 15 luma bytes and two 3 x 2 chroma planes, 27 bytes in all.
size_t Y4mHeader::PictureBytes() const {
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  return luma + 2 * static_cast<size_t>(ChromaWidth()) * static_cast<size_t>(ChromaHeight());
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
    // Both searches give npos when they find nothing; min turns that into the rest of the line, so
    // trailing spaces leave an empty tag and end the loop.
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
        if (value == "420" || value == "420jpeg" || value == "420paldv" || value == "420mpeg2")
          header.chroma = Y4mChroma::k420;
        else if (value == "422")
          header.chroma = Y4mChroma::k422;
        else if (value == "444")
          header.chroma = Y4mChroma::k444;
        else
          return std::nullopt;
        break;
      case 'F': {
        // A rate that does not parse leaves the stream unpaced rather than refused.
        const size_t colon = value.find(':');
        int num = 0, den = 0;
        if (colon != std::string_view::npos && ParseCount(value.substr(0, colon), num) &&
            ParseCount(value.substr(colon + 1), den) && num > 0 && den > 0) {
          header.rateNum = num;
          header.rateDen = den;
        }
        break;
      }
      case 'X':
        if (value == "COLORRANGE=FULL") header.fullRange = true;
        break;
      default:  // interlacing, aspect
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

std::optional<PictureView> Y4mPictureView(const Y4mHeader& header,
                                          std::span<const uint8_t> picture) {
  if (header.width <= 0 || header.height <= 0 || picture.size() < header.PictureBytes())
    return std::nullopt;
  const size_t luma = static_cast<size_t>(header.width) * static_cast<size_t>(header.height);
  const size_t chroma =
      static_cast<size_t>(header.ChromaWidth()) * static_cast<size_t>(header.ChromaHeight());
  PictureView v;
  switch (header.chroma) {
    case Y4mChroma::k420:
      v.layout = PixelLayout::kI420;
      break;
    case Y4mChroma::k422:
      v.layout = PixelLayout::kI422;
      break;
    case Y4mChroma::k444:
      v.layout = PixelLayout::kI444;
      break;
  }
  v.width = header.width;
  v.height = header.height;
  // The planes lie back to back without padding: in a 4 x 2 picture at 4:2:0, U starts at byte 8
  // and V at byte 10.
  v.planes = {picture.data(), picture.data() + luma, picture.data() + luma + chroma};
  v.strides = {header.width, header.ChromaWidth(), header.ChromaWidth()};
  v.matrix = header.fullRange ? YuvMatrix::kBt601Full : YuvMatrix::kBt601;
  return v;
}

bool ConvertY4mPicture(const Y4mHeader& header, std::span<const uint8_t> picture, int bitCount,
                       std::span<uint8_t> frame) {
  const FrameFormat format{header.width, header.height, bitCount};
  const auto view = Y4mPictureView(header, picture);
  if (!view || !IsConvertibleFormat(format) || frame.size() < format.FrameBytes()) return false;
  // Kept between calls, one for each thread, so threads do not share a converter's state.
  thread_local PictureConverter converter;
  return converter.Convert(*view, format, frame.first(format.FrameBytes()));
}

Y4mStreamParser::Y4mStreamParser(PictureFn onPicture) : onPicture_(std::move(onPicture)) {}

// Appends at most kMaxLine + 1 bytes a call, enough for Feed to see that a line is too long while
// line_ stays small. The bytes are consumed either way, and a line cut between calls goes on in
// line_.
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
        // The state moves on before the callback runs. picture_ is then refilled by the next
        // frame, which is why the span lasts for the call alone.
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
    // The rest of the line comes with a later call, so line_ must keep what it has.
    if (!whole) break;
    if (!header_) {
      header_ = ParseY4mHeader(line_);
      if (!header_) broken_ = true;
      // Sized once for the stream. A parsed header gives at least 3 bytes (1 x 1), so the picture
      // state has something to fill and the loop moves on.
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
