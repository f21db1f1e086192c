// The frame sources behind capture windows. A driver is opened from one entry of the
// driver list, takes a format (or refuses it) while not streaming, and fills whole frames
// on the streaming thread. The capture window paces the reads; a source that paces
// itself (a camera) may block in ReadFrame until its next frame is there.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::capture {

// Frames are rows without gaps, bottom-up: 24-bit BGR or 16-bit RGB555.
struct FrameFormat {
  int width = 0;
  int height = 0;
  int bitCount = 0;

  size_t RowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(bitCount / 8); }
  size_t FrameBytes() const { return RowBytes() * static_cast<size_t>(height); }
  bool operator==(const FrameFormat&) const = default;
};

class CaptureDriver {
 public:
  virtual ~CaptureDriver() = default;

  // The format in force until SetFormat takes another.
  virtual FrameFormat Format() const = 0;
  // Adopts format and returns true, or refuses it and keeps the current one.
  virtual bool SetFormat(const FrameFormat& format) = 0;
  // Fills frame (exactly Format().FrameBytes() long) with the next picture; false when
  // no frame could be produced this time (the frame is then not delivered).
  virtual bool ReadFrame(std::span<uint8_t> frame) = 0;
  // True once the source has stopped for good (an error, its end, a device unplugged):
  // no ReadFrame will deliver again.
  virtual bool Ended() const { return false; }
  // When the picture handed over last was taken (MonotonicMilliseconds), where the source
  // tells; nothing means "as it was read".
  virtual std::optional<uint32_t> CaptureTime() const { return std::nullopt; }
};

// The entries of CAPTURE_DRIVERS, split at ';' with blanks trimmed and empty entries
// dropped; empty when the variable is unset or empty.
std::vector<std::string> CaptureDriverList();

// True when entry has a form OpenCaptureDriver knows: "pattern", "file:PATH",
// "gst:DESCRIPTION", "camera", "camera:N", "camera:/dev/videoN".
bool IsCaptureDriverEntry(std::string_view entry);

// Opens the driver that an entry names. Null for an unknown entry or a source that cannot
// be opened (a GStreamer source says why on standard error).
std::unique_ptr<CaptureDriver> OpenCaptureDriver(std::string_view entry);

// What capGetDriverDescriptionA answers for an entry: a name a user knows it by and its
// version. Nothing when there is no driver behind it (a camera that is not there).
struct DriverDescription {
  std::string name;     // "Integrated Camera (v4l2)", "GStreamer: videotestsrc ..."
  std::string version;  // "uvcvideo, GStreamer 1.22.0"
};
std::optional<DriverDescription> DescribeCaptureDriver(std::string_view entry);

}  // namespace platform::capture
