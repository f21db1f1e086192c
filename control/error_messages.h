// The texts that GetErrorMessage shows: a caption and one text per ErrorId for each
// language, as GB2312 (ANSI) bytes handed to the message box unconverted.
#pragma once

#include <cstdint>
#include <optional>

namespace control {

inline constexpr int32_t kLanguageChinese = 1;
inline constexpr int32_t kLanguageEnglish = 2;

struct ErrorBoxText {
  const char* text;     // GB2312 bytes, zero-terminated
  const char* caption;  // GB2312 bytes, zero-terminated
};

// The box for errorId in language, or nothing: ErrorIds outside 1..10, ErrorId 5 (which
// has no text) and languages other than 1 and 2 show no box.
std::optional<ErrorBoxText> ErrorMessageText(int32_t language, int32_t errorId);

}  // namespace control
