// The values that velmora's options take, each parsed from its text with the reason when
// it is refused. Pure functions but for ParseEndpoint, which resolves host names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// A value, or why the text is not one ("unknown size 'bogus' ..."), for the option parser
// to put behind the option's name.
template <typename T>
struct Parsed {
  std::optional<T> value;
  std::string error;

  static Parsed Ok(T v) { return {std::move(v), {}}; }
  static Parsed Fail(std::string why) { return {std::nullopt, std::move(why)}; }
};

struct Endpoint {
  std::string ip;  // dotted IPv4, a host name resolved to it
  uint16_t port = 0;

  std::string Text() const { return ip + ":" + std::to_string(port); }
};

enum class PortRule {
  kAnyPort,  // 0 lets the system choose (a local address)
  kNonZero,  // somewhere datagrams go
};

// "IP:PORT" or "NAME:PORT"; the name is resolved to an IPv4 address.
Parsed<Endpoint> ParseEndpoint(std::string_view text, PortRule rule);

// A decimal integer from lo to hi.
Parsed<long> ParseInteger(std::string_view text, long lo, long hi);

// Bits per second: a decimal number, optionally with k (1000) or M (1000000), from 1 to
// 2147483647.
Parsed<long> ParseBitRate(std::string_view text);

// How long a run may be asked to last: long runs end by a signal, not by a number.
inline constexpr double kFewestSeconds = 0.001;
inline constexpr double kMostSeconds = 2592000;  // 30 days
// Seconds as a plain decimal number ("5", "2.5", ".5"), from kFewestSeconds to
// kMostSeconds: no sign, exponent, hexadecimal, infinity or NaN, so that "0x10" or "1e308"
// never passes for something it does not look like.
Parsed<double> ParseSeconds(std::string_view text);

// The control's language for the locale of a process: 1 (Chinese) when the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty starts with "zh", else 2
// (English). Each argument is the variable's value, or null when it is not set.
long LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);
// The same, for this process's environment.
long LanguageOfLocale();
// How --language's help says it.
inline constexpr const char* kLanguageOfLocaleHelp =
    "; without it, 1 when the locale (LC_ALL, LC_MESSAGES or LANG) starts with zh, else 2";

struct PictureSize {
  const char* name;  // as the control takes it: "QCIF", "CIF", "4CIF", "16CIF"
  int width;
  int height;
};
// A picture size by name, in any case.
Parsed<PictureSize> ParsePictureSize(std::string_view text);
// The size of a name the control takes; CIF for any other.
PictureSize PictureSizeOf(std::string_view name);
// The named size of width x height, when it is one.
std::optional<PictureSize> PictureSizeNamed(int width, int height);
// "QCIF 176x144, CIF 352x288, 4CIF 704x576 or 16CIF 1408x1152".
std::string PictureSizeList();

// Text for the control's 255-byte ANSI (GB2312) fields, given as UTF-8: refused when a
// character has no GB2312 form or the text does not fit.
Parsed<std::string> ParseControlText(std::string_view utf8);

}  // namespace host
