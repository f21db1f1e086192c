// The ANSI code page of the process is GB2312 (CP936). Automation strings (UTF-16)
// reach the control converted to it; text output converts back for rendering.
// A character that does not convert becomes "?".
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The code page's name, as a message gives it.
inline constexpr const char* kAnsiCodePageName = "GB2312 (CP936)";

std::string Utf16ToAnsi(std::u16string_view text);
std::u16string AnsiToUtf16(std::string_view text);
std::string AnsiToUtf8(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);
std::u32string AnsiToUtf32(std::string_view text);

// Between the two Unicode forms, for paths and names that are not in the code page. A bad
// UTF-8 sequence or an unpaired surrogate becomes "?".
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::string Utf32ToUtf8(std::u32string_view text);

// The characters of a UTF-8 text that the code page cannot write, each once, in the order
// they come; a bad UTF-8 sequence is none of them.
std::u32string CharactersNotInAnsi(std::string_view utf8);

// Length of the longest prefix of text that has at most maxBytes bytes and does not end
// inside a double-byte character.
size_t AnsiPrefixLength(std::string_view text, size_t maxBytes);

}  // namespace platform
