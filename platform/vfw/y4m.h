// YUV4MPEG2 stream headers, and the conversion of its pictures into frames.
//
//   "YUV4MPEG2" { ' ' tag } '\n'     stream header; W<width> and H<height> required,
//                                    C<colourspace> one of 420, 420jpeg, 420paldv, 420mpeg2
//                                    (absent means 420), 422 or 444; F<num>:<den> frames a
//                                    second; XCOLORRANGE=FULL full-range luma
//   { "FRAME" { ' ' tag } '\n'  Y plane, U plane, V plane }   each plane rows top-down
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vfw/capture_driver.h"
#include "platform/vfw/picture_converter.h"

namespace platform::capture {

enum class Y4mChroma { k420, k422, k444 };

struct Y4mHeader {
  int width = 0;
  int height = 0;
  bool fullRange = false;
  Y4mChroma chroma = Y4mChroma::k420;
  // Frames a second as the header gives them; 0 / 0 when it gives none (or a nonsense one).
  int rateNum = 0;
  int rateDen = 0;

  // Bytes of one picture: the Y plane and two chroma planes, their sides rounded up.
  size_t PictureBytes() const;
  int ChromaWidth() const;
  int ChromaHeight() const;
};

// Parses the stream header line (without its '\n'); nothing for any other line, a
// missing or out-of-range size or a colourspace other than 4:2:0, 4:2:2 and 4:4:4.
std::optional<Y4mHeader> ParseY4mHeader(std::string_view line);

// True for a frame header line ("FRAME" with optional tags, without its '\n').
bool IsY4mFrameLine(std::string_view line);

// The planes of one picture of header's layout (BT.601); nothing when picture is too short.
// The view points into picture.
std::optional<PictureView> Y4mPictureView(const Y4mHeader& header,
                                          std::span<const uint8_t> picture);

// Converts one picture of header's size into a bottom-up frame of the same size at 24 or 16
// bits. False when a span is too short or the depth is another.
bool ConvertY4mPicture(const Y4mHeader& header, std::span<const uint8_t> picture, int bitCount,
                       std::span<uint8_t> frame);

// Splits a YUV4MPEG2 stream into its pictures as the bytes arrive, in pieces of any size
// (a pipe hands over whatever it holds). Each whole picture is handed to the callback,
// which may keep a copy; the span lives only for the call. A malformed header or frame
// line, or a line longer than kMaxLine, breaks the stream for good.
class Y4mStreamParser {
 public:
  static constexpr size_t kMaxLine = 4096;
  using PictureFn = std::function<void(std::span<const uint8_t> picture)>;

  explicit Y4mStreamParser(PictureFn onPicture);

  // Takes the next bytes of the stream; false once the stream is broken.
  bool Feed(std::span<const uint8_t> bytes);

  // The stream header, once its line has arrived.
  const std::optional<Y4mHeader>& header() const { return header_; }
  bool broken() const { return broken_; }

 private:
  // Consumes bytes of the line being read; true when its '\n' was among them.
  bool TakeLine(std::span<const uint8_t>& bytes);

  PictureFn onPicture_;
  std::optional<Y4mHeader> header_;
  bool broken_ = false;
  bool inPicture_ = false;
  std::string line_;
  std::vector<uint8_t> picture_;
  size_t filled_ = 0;
};

}  // namespace platform::capture
