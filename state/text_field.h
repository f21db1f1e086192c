// Fixed 256-byte text fields (255 bytes of ANSI text and the terminator) and the one
// copy into them: a longer text is cut at a character boundary of the code page, so a
// field never ends in half a GB2312 character and nothing is written past its end.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace state {

inline constexpr size_t kTextFieldBytes = 256;
inline constexpr size_t kTextFieldMaxChars = kTextFieldBytes - 1;

using TextField = char[kTextFieldBytes];

// Zeroes all 256 bytes of field, then copies the longest prefix of text that has at most
// 255 bytes and ends on a character boundary. A null text clears the field.
void CopyToTextField(TextField& field, LPCSTR text);
// The bytes CopyToTextField keeps of text.
std::string_view BoundedText(LPCSTR text);

// A text field that the window thread writes while the capture thread reads it (the
// user name, the send destination): every access takes a short lock, so a reader sees
// either the old or the new text, never a mixture.
class SharedTextField {
 public:
  SharedTextField() = default;
  SharedTextField(const SharedTextField&) = delete;
  SharedTextField& operator=(const SharedTextField&) = delete;

  // As CopyToTextField.
  void Set(LPCSTR text);
  // A copy of the 256 bytes, zero-terminated.
  std::array<char, kTextFieldBytes> Snapshot() const;
  std::string Str() const;
  bool IsEmpty() const;

 private:
  mutable std::mutex mutex_;
  TextField bytes_ = {};
};

}  // namespace state
