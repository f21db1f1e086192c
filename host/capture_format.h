// The capture's pixel format, from the host's side. The control reads one INI key when it
// connects its capture (InitCapture): UseRGB16 in section [Tessovar] of Tessovar.ini, in
// the platform's Windows directory ($WINDIR, else $XDG_CONFIG_HOME, else ~/.config). 1
// asks for 16-bit RGB555 pictures at 25 a second; anything else gives 24-bit pictures at
// 10 a second. --rgb16 sets it for one run without touching the user's file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/result.h"

namespace host {

// The frame rates the control asks of the capture for each format.
inline constexpr long kCaptureFps24 = 10;
inline constexpr long kCaptureFps16 = 25;

// Whether the control's capture would be 16-bit now (UseRGB16 is 1 where it looks).
bool CaptureIsRgb16();

// While it lives, the platform's Windows directory is a private folder of its own that
// holds a Tessovar.ini with UseRGB16=1; the variable is put back and the folder removed
// when it goes.
class Rgb16Ini {
 public:
  static Result<std::unique_ptr<Rgb16Ini>> Create();
  ~Rgb16Ini();
  Rgb16Ini(const Rgb16Ini&) = delete;
  Rgb16Ini& operator=(const Rgb16Ini&) = delete;

  const std::string& folder() const { return folder_; }

 private:
  Rgb16Ini(std::string folder, std::optional<std::string> previous)
      : folder_(std::move(folder)), previous_(std::move(previous)) {}

  std::string folder_;
  std::optional<std::string> previous_;  // $WINDIR before
};

}  // namespace host
