// The ANSI code page (CP936, a superset of GB2312) through iconv. Unicode texts are decoded
// to code points here; iconv converts between code points and CP936. Whatever does not
// convert, in either direction, becomes "?", and bad input bytes are skipped.
#include <iconv.h>

#include <cerrno>
#include <memory>

#include "platform/win/codepage.h"

namespace platform {
namespace {

// Converts text between the ANSI code page, UTF-8, UTF-16 and UTF-32 by way of code points. A
// public conversion decodes its input into a u32string and encodes that into the target, so each
// encoding needs one decoder and one encoder. Only the two ANSI helpers use iconv, one character
// at a time through the calling thread's handles, so a failure costs a single character. The
// replacement is plain ASCII and fits every target, but afterwards it cannot be told from a real
// question mark.
constexpr char32_t kReplacement = U'?';

// Closes a thread's handles when the thread ends. The -1 that iconv_open returns on failure is
// never stored in a slot, so it never gets here.
struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// iconv handles keep shift state, so each thread has its own pair.
iconv_t Converter(bool toAnsi) {
  thread_local IconvHandle toAnsiHandle;
  thread_local IconvHandle fromAnsiHandle;
  IconvHandle& slot = toAnsi ? toAnsiHandle : fromAnsiHandle;
  if (!slot) {
    // Naming the byte order keeps iconv from writing or expecting a byte order mark, and fits the
    // low-byte-first packing in the callers. After a failure the slot stays empty and the next
    // call tries again.
    iconv_t cd = toAnsi ? iconv_open("CP936", "UTF-32LE") : iconv_open("UTF-32LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    slot.reset(cd);
  }
  iconv(static_cast<iconv_t>(slot.get()), nullptr, nullptr, nullptr, nullptr);  // reset state
  return static_cast<iconv_t>(slot.get());
}

bool IsLeadByte(unsigned char b) {
  return b >= 0x81 && b <= 0xFE;
}
// Trail bytes overlap ASCII (0x41 is also "A"), so a byte's role is known only by scanning from
// the start of the text.
bool IsTrailByte(unsigned char b) {
  return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

std::u32string AnsiToCodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  iconv_t cd = Converter(false);
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {  // ASCII needs no converter
      out.push_back(b);
      ++i;
      continue;
    }
    // A lead byte without a valid trail is consumed alone, which saves the byte after it: 0x81
    // 0x0A gives "?" and then the newline.
    const size_t len =
        IsLeadByte(b) && i + 1 < text.size() && IsTrailByte(static_cast<unsigned char>(text[i + 1]))
            ? 2
            : 1;
    char32_t cp = kReplacement;
    // A lone byte may be a character of its own too: 0x80 is the euro sign, which the other
    // direction writes as that byte.
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      char in[2] = {text[i], len == 2 ? text[i + 1] : '\0'};
      unsigned char buf[8] = {};
      char* inPtr = in;
      size_t inLeft = len;
      char* outPtr = reinterpret_cast<char*>(buf);
      size_t outLeft = sizeof buf;
      // An earlier failure may have left the handle in mid-sequence; each character starts afresh.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Accepted only if all input was used and exactly one code point came out. D6 D0 gives the
      // bytes 2D 4E 00 00, which is U+4E2D.
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0 &&
          sizeof buf - outLeft == 4) {
        // The top byte is widened to unsigned first, as shifting it by 24 as an int could run into
        // the sign bit.
        cp = static_cast<char32_t>(buf[0] | (buf[1] << 8) | (buf[2] << 16) |
                                   (static_cast<uint32_t>(buf[3]) << 24));
      }
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string CodePointsToAnsi(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  iconv_t cd = Converter(true);
  for (char32_t cp : text) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // Surrogates and values past U+10FFFF are no characters, so they are not offered to iconv.
    if (cd == reinterpret_cast<iconv_t>(-1) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back('?');
      continue;
    }
    // Low byte first whatever the machine, to match UTF-32LE.
    unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                           static_cast<unsigned char>(cp >> 16),
                           static_cast<unsigned char>(cp >> 24)};
    char buf[8];
    char* inPtr = reinterpret_cast<char*>(in);
    size_t inLeft = 4;
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Also refused when nothing was written. A positive result, iconv's count of inexact
    // conversions, is accepted.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        outLeft == sizeof buf) {
      out.push_back('?');
      continue;
    }
    out.append(buf, sizeof buf - outLeft);
  }
  return out;
}

// UTF-8 with overlong forms, surrogates and values past U+10FFFF refused; each bad
// sequence gives one "?".
std::u32string Utf8ToCodePoints(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    } else {
      // A stray continuation byte, or one from 0xF8 up, cannot start a sequence; each gives its
      // own "?".
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t n = 1;
    // Stops at the first byte that does not continue the sequence, so that byte is read as a start
    // of its own: E4 B8 41 gives "?" and then "A".
    while (n < len && i + n < text.size() &&
           (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + n]) & 0x3F);
      ++n;
    }
    // min is the smallest value that needs this length. C0 AF decodes to 0x2F, below 0x80, so it
    // is overlong and refused.
    if (n < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
    } else {
      out.push_back(cp);
    }
    i += n;
  }
  return out;
}

std::string CodePointsToUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) {
    // Input from AnsiToUtf8 is decoded already, but Utf32ToUtf8 passes its caller's values
    // straight in, so they are checked here.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // U+4E2D becomes E4 B8 AD: the top 4 bits, then two groups of 6.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// UTF-16 with an unpaired surrogate giving "?".
std::u32string Utf16ToCodePoints(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits of the value less 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = U+1F600. The extra ++i steps over the low half.
      out.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                    (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back(kReplacement);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

std::u16string CodePointsToUtf16(std::u32string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t cp : text) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose lower ten, 0x200, give
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  return out;
}

}  // namespace

std::string Utf16ToAnsi(std::u16string_view text) {
  return CodePointsToAnsi(Utf16ToCodePoints(text));
}

std::u16string AnsiToUtf16(std::string_view text) {
  return CodePointsToUtf16(AnsiToCodePoints(text));
}

std::string AnsiToUtf8(std::string_view text) {
  return CodePointsToUtf8(AnsiToCodePoints(text));
}

std::string Utf8ToAnsi(std::string_view text) {
  return CodePointsToAnsi(Utf8ToCodePoints(text));
}

std::u32string AnsiToUtf32(std::string_view text) {
  return AnsiToCodePoints(text);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  return CodePointsToUtf16(Utf8ToCodePoints(text));
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return CodePointsToUtf8(Utf16ToCodePoints(text));
}

std::u32string CharactersNotInAnsi(std::string_view utf8) {
  std::u32string missing;
  for (const char32_t cp : Utf8ToCodePoints(utf8)) {
    // A question mark converts to itself, which the test below would take for a failure; malformed
    // UTF-8 also arrives as one. The find keeps each character once, in order of first appearance.
    if (cp == kReplacement || missing.find(cp) != std::u32string::npos) continue;
    if (CodePointsToAnsi(std::u32string_view(&cp, 1)) == "?") missing.push_back(cp);
  }
  return missing;
}

std::string Utf32ToUtf8(std::u32string_view text) {
  return CodePointsToUtf8(text);
}

size_t AnsiPrefixLength(std::string_view text, size_t maxBytes) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t len =
        IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    // Stops rather than split a two-byte character: for 41 D6 D0 and maxBytes 2 the result is 1,
    // for 3 it is 3.
    if (i + len > maxBytes) break;
    i += len;
  }
  return i;
}

}  // namespace platform
