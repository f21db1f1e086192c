/*
 * Turns the text of options into checked values, and each refusal quotes the offending text.
 * ParseInteger does the number and range checks for both ParseBitRate and the port in
 * ParseEndpoint, which put their own wording in place of its error. The picture size functions all
 * work from the one table kSizes, and ParseControlText tests a text by converting it to the code
 * page and back. Nothing here keeps state between calls, but ParseEndpoint may wait on name
 * resolution.
 */
#include "host/values.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <strings.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/win/codepage.h"

namespace host {
namespace {

std::string Quoted(std::string_view text) {
  // Appended piece by piece: GCC 12 at -O3 takes "'" + std::string for an overlapping copy.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

// The order matters: PictureSizeOf falls back on the second entry, and PictureSizeList prints them
// as they stand.
constexpr PictureSize kSizes[] = {
    {"QCIF", 176, 144},
    {"CIF", 352, 288},
    {"4CIF", 704, 576},
    {"16CIF", 1408, 1152},
};

constexpr size_t kControlTextBytes = 255;

}  // namespace

Parsed<long> ParseInteger(std::string_view text, long lo, long hi) {
  long v = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, v);
  const std::string range = " (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
  // from_chars stops at the first character that is no digit, so "12x" leaves at short of end. On
  // overflow it still passes over all the digits, which lets a number too long for a long be
  // reported as out of range and not as malformed.
  if (text.empty() || at != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return Parsed<long>::Fail(Quoted(text) + " is not a whole number" + range);
  if (ec == std::errc::result_out_of_range || v < lo || v > hi)
    return Parsed<long>::Fail(Quoted(text) + " is out of range" + range);
  return Parsed<long>::Ok(v);
}

Parsed<long> ParseBitRate(std::string_view text) {
  long scale = 1;
  std::string_view digits = text;
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) {
    scale = 1000;
    digits.remove_suffix(1);
  } else if (!digits.empty() && digits.back() == 'M') {
    scale = 1000000;
    digits.remove_suffix(1);
  }
  constexpr long kMax = 2147483647L;
  // Dividing the limit by the scale keeps the product below within kMax: for M the limit is 2147,
  // so "2147M" gives 2147000000 and "2148M" is refused. A bare "k" leaves no digits and fails here
  // as well.
  const auto n = ParseInteger(digits, 1, kMax / scale);
  if (!n.value) {
    return Parsed<long>::Fail(Quoted(text) +
                              " is not a bit rate (bits per second, 1 to 2147483647, k and M "
                              "for thousands and millions)");
  }
  return Parsed<long>::Ok(*n.value * scale);
}

Parsed<double> ParseSeconds(std::string_view text) {
  char range[96];
  std::snprintf(range, sizeof range, " (a decimal number from %.3f to %.0f)", kFewestSeconds,
                kMostSeconds);
  // A leading minus is set aside so that "-5" is told it is not above 0 seconds; the size
  // comparison further down is what refuses it.
  const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
  const size_t dot = digits.find('.');
  const std::string_view whole = digits.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : digits.substr(dot + 1);
  const auto allDigits = [](std::string_view part) {
    return part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // The form is checked before from_chars sees the text: ".5" passes, while ".", "1e3", "inf" and
  // "1.2.3" are refused.
  if (!allDigits(whole) || !allDigits(fraction) || whole.size() + fraction.size() == 0)
    return Parsed<double>::Fail(Quoted(text) + " is not a number of seconds" + range);
  double v = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::fixed);
  if (ec == std::errc::invalid_argument || end != digits.data() + digits.size())
    return Parsed<double>::Fail(Quoted(text) + " is not a number of seconds" + range);
  if (digits.size() != text.size() || v <= 0)
    return Parsed<double>::Fail(Quoted(text) + " is not above 0 seconds" + range);
  if (ec == std::errc::result_out_of_range || v < kFewestSeconds || v > kMostSeconds)
    return Parsed<double>::Fail(Quoted(text) + " is out of range" + range);
  return Parsed<double>::Ok(v);
}

// The first variable with a value decides, even when it is not Chinese: LC_ALL "C" with LANG
// "zh_CN.UTF-8" gives 2.
long LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value == nullptr || *value == '\0') continue;
    return std::string_view(value).substr(0, 2) == "zh" ? 1 : 2;
  }
  return 2;
}

long LanguageOfLocale() {
  return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

Parsed<PictureSize> ParsePictureSize(std::string_view text) {
  for (const auto& size : kSizes) {
    // The lengths are compared first, since strncasecmp over text.size() characters alone would
    // accept "QC", or an empty text, as QCIF. The text need not end in a null either.
    if (text.size() == std::string_view(size.name).size() &&
        strncasecmp(text.data(), size.name, text.size()) == 0)
      return Parsed<PictureSize>::Ok(size);
  }
  return Parsed<PictureSize>::Fail("unknown size " + Quoted(text) + " (" + PictureSizeList() + ")");
}

std::optional<PictureSize> PictureSizeNamed(int width, int height) {
  for (const auto& size : kSizes) {
    if (size.width == width && size.height == height) return size;
  }
  return std::nullopt;
}

std::string PictureSizeList() {
  std::string list;
  for (size_t i = 0; i < std::size(kSizes); ++i) {
    // The last entry is joined with " or ", those before it with commas.
    if (i > 0) list += i + 1 == std::size(kSizes) ? " or " : ", ";
    list += std::string(kSizes[i].name) + " " + std::to_string(kSizes[i].width) + "x" +
            std::to_string(kSizes[i].height);
  }
  return list;
}

PictureSize PictureSizeOf(std::string_view name) {
  for (const auto& size : kSizes) {
    // Matches the exact case only, unlike ParsePictureSize, so "qcif" falls through to CIF.
    if (name == size.name) return size;
  }
  return kSizes[1];
}

Parsed<Endpoint> ParseEndpoint(std::string_view text, PortRule rule) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos)
    return Parsed<Endpoint>::Fail(Quoted(text) + " has no port (IP:PORT)");
  const std::string_view name = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  if (name.empty()) return Parsed<Endpoint>::Fail(Quoted(text) + " has no address (IP:PORT)");
  const long lowest = rule == PortRule::kAnyPort ? 0 : 1;
  const auto port = ParseInteger(portText, lowest, 65535);
  if (!port.value) {
    // Tells the two refusals apart again, as only the value of ParseInteger's result is used:
    // "70000" is out of range, "-1" and an empty port are not a number.
    const bool number =
        !portText.empty() && portText.find_first_not_of("0123456789") == std::string_view::npos;
    return Parsed<Endpoint>::Fail(
        "port " + Quoted(portText) + " of " + Quoted(text) +
        (number ? " is out of range (" + std::to_string(lowest) + " to 65535)"
                : " is not a number"));
  }

  Endpoint out;
  out.port = static_cast<uint16_t>(*port.value);
  const std::string host(name);
  in_addr addr{};
  // A dotted address is taken as it is, without asking the resolver.
  if (inet_pton(AF_INET, host.c_str(), &addr) == 1) {
    out.ip = host;
    return Parsed<Endpoint>::Ok(out);
  }
  addrinfo hints{};
  // Limits the results to IPv4, which the cast to sockaddr_in below relies on. The first address
  // found is the one used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    return Parsed<Endpoint>::Fail("cannot resolve " + Quoted(host) +
                                  " to an IPv4 address: " + gai_strerror(rc));
  }
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, dotted,
            sizeof dotted);
  // The list owns the address, so it is freed only after inet_ntop has copied the text out.
  freeaddrinfo(found);
  out.ip = dotted;
  return Parsed<Endpoint>::Ok(out);
}

Parsed<std::string> ParseControlText(std::string_view utf8) {
  const std::string ansi = platform::Utf8ToAnsi(utf8);
  // A text that does not come back the same has lost something in the code page.
  if (platform::AnsiToUtf8(ansi) != utf8) {
    // The control holds its texts in the code page, and the datagrams carry the name's bytes
    // as they are; GB18030, which could write every character, would change bytes that the
    // code page already writes (the euro sign's 0x80), so the code page is where it stops.
    const std::u32string missing = platform::CharactersNotInAnsi(utf8);
    // When the round trip fails and yet no character lacks a form, the input itself was malformed.
    if (missing.empty()) return Parsed<std::string>::Fail(Quoted(utf8) + " is not UTF-8");
    std::string list;
    for (const char32_t c : missing) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      list += (list.empty() ? "" : ", ") +
              Quoted(platform::Utf32ToUtf8(std::u32string_view(&c, 1))) + " (" + code + ")";
    }
    return Parsed<std::string>::Fail(
        Quoted(utf8) + ": the control keeps its texts in its code page, " +
        platform::kAnsiCodePageName + ", which has no " + list +
        "; the picture and every datagram's name block would carry '?' instead");
  }
  // The length that counts is the converted one: Chinese characters take two bytes each in GB2312,
  // so 127 of them fit (254 bytes) and 128 do not (256), whatever their length in UTF-8.
  if (ansi.size() > kControlTextBytes) {
    return Parsed<std::string>::Fail(Quoted(utf8) + " is longer than " +
                                     std::to_string(kControlTextBytes) + " bytes in " +
                                     platform::kAnsiCodePageName);
  }
  // The caller gets the UTF-8 text back, not the converted bytes.
  return Parsed<std::string>::Ok(std::string(utf8));
}

}  // namespace host
