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

// Seconds above 0, with a fraction if wanted.
Parsed<double> ParseSeconds(std::string_view text);

struct PictureSize {
  const char* name;  // as the control takes it: "QCIF", "CIF", "4CIF", "16CIF"
  int width;
  int height;
};
// A picture size by name, in any case.
Parsed<PictureSize> ParsePictureSize(std::string_view text);
// The size of a name the control takes; CIF for any other.
PictureSize PictureSizeOf(std::string_view name);

// Text for the control's 255-byte ANSI (GB2312) fields, given as UTF-8: refused when a
// character has no GB2312 form or the text does not fit.
Parsed<std::string> ParseControlText(std::string_view utf8);

}  // namespace host
