// The "pattern" capture driver: a moving test picture (colour bars, a scrolling
// gradient and a bouncing box) stamped with the capture-time barcode just before each
// frame leaves. Any even size from 16 x 16 to 1920 x 1280, 24-bit or RGB555.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vfw/capture_driver.h"

namespace platform::capture {

class PatternDriver final : public CaptureDriver {
 public:
  PatternDriver();

  FrameFormat Format() const override { return format_; }
  bool SetFormat(const FrameFormat& format) override;
  bool ReadFrame(std::span<uint8_t> frame) override;

  static bool IsSupported(const FrameFormat& format);

  // Draws picture number index without the stamp; ReadFrame uses it with its own count.
  void Render(std::span<uint8_t> frame, uint64_t index) const;

 private:
  void BuildBackground();

  FrameFormat format_;
  uint64_t frameIndex_ = 0;
  // Static part of the picture in the frame's own format, and one gradient row twice as
  // wide so that a scrolled row is one copy.
  std::vector<uint8_t> background_;
  std::vector<uint8_t> gradientRow_;
  int gradientTop_ = 0;  // first top-down row of the gradient band
};

}  // namespace platform::capture
