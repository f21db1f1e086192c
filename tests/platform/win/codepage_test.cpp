// The GB2312 (CP936) code page: round trips, "?" for what does not convert, bad input,
// and prefixes that never cut a double-byte character.
#include <gtest/gtest.h>

#include <string>

#include "platform/win/codepage.h"

namespace {

// Checks the code page conversions through tables of cases, with SCOPED_TRACE naming the row that
// fails. One shared table is run in both directions between CP936, UTF-8 and UTF-16; the later
// tests keep their own rows for characters the code page lacks, malformed input, direct UTF-8 and
// UTF-16 conversion, and cutting text to a byte limit. Non-ASCII text is written as escapes, so
// the expected values do not depend on the encoding of the source.
struct RoundTrip {
  const char* name;
  std::string ansi;
  std::string utf8;
  std::u16string utf16;
};

// clang-format off
const RoundTrip kRoundTrips[] = {
    {"empty", "", "", u""},
    {"ascii", "Velmora 1.0", "Velmora 1.0", u"Velmora 1.0"},
    {"chinese", "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD", u"\u4F60\u597D"},             // 你好
    {"mixed", "ab\xD6\xD0\xCE\xC4" "cd", "ab\xE4\xB8\xAD\xE6\x96\x87" "cd", u"ab\u4E2D\u6587cd"},  // 中文
    {"full-width comma", "\xA3\xAC", "\xEF\xBC\x8C", u"\uFF0C"},
    {"error caption", "\xB4\xED\xCE\xF3", "\xE9\x94\x99\xE8\xAF\xAF", u"\u9519\u8BEF"},       // 错误
    {"euro sign, the one byte of its own", "5\x80 \xD6\xD0", "5\xE2\x82\xAC \xE4\xB8\xAD", u"5\u20AC \u4E2D"},
};
// clang-format on

TEST(WinCodePageTest, RoundTripsBetweenAnsiAndUnicode) {
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::AnsiToUtf8(c.ansi), c.utf8);
    EXPECT_EQ(platform::Utf8ToAnsi(c.utf8), c.ansi);
    EXPECT_EQ(platform::AnsiToUtf16(c.ansi), c.utf16);
    EXPECT_EQ(platform::Utf16ToAnsi(c.utf16), c.ansi);
    const std::u32string utf32 = platform::AnsiToUtf32(c.ansi);
    // Holds only for rows without surrogate pairs: a character beyond U+FFFF would count one here
    // and two in UTF-16.
    EXPECT_EQ(utf32.size(), c.utf16.size());  // all in the basic plane
  }
}

TEST(WinCodePageTest, WhatDoesNotConvertBecomesAQuestionMark) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string ansi;
  };
  const Case cases[] = {
      {"emoji (surrogate pair)", u"a\U0001F600b", "a?b"},
      {"thai", u"\u0E01", "?"},
      {"lone high surrogate", std::u16string(u"x") + char16_t(0xD800) + u"y", "x?y"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), "?"},
      {"chinese beside", u"\u4F60\U0001F600", "\xC4\xE3?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::Utf16ToAnsi(c.utf16), c.ansi);
  }
}

TEST(WinCodePageTest, BadInputBytesGiveQuestionMarksAndKeepTheRest) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string fromAnsi;
  };
  // A lead byte takes the next byte with it only if that can be a trail byte. '1' (0x31) cannot,
  // so it survives after the "?"; 0xA0 can, so A2 A0 goes as a pair and gives one "?". The
  // literals are split where a following hex digit would otherwise join the \x escape.
  const Case cases[] = {
      {"lead byte at the end", "ab\xC4", u"ab?"},
      {"lead byte before ascii",
       "\xC4"
       "1x",
       u"?1x"},
      {"0xFF",
       "\xFF"
       "a",
       u"?a"},
      {"lead and trail without a character",
       "\xA2\xA0"
       "z",
       u"?z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::AnsiToUtf16(c.in), c.fromAnsi);
  }
  struct Utf8Case {
    const char* name;
    std::string in;
    std::string ansi;
  };
  // Each malformed sequence gives one "?" as a whole: the four bytes F4 90 80 80 become a single
  // one, not four.
  const Utf8Case utf8Cases[] = {
      {"cut sequence", "a\xE4\xBD", "a?"},
      {"stray continuation",
       "\x80"
       "b",
       "?b"},
      {"overlong slash", "\xC0\xAF", "?"},
      {"encoded surrogate", "\xED\xA0\x80", "?"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "?"},
  };
  for (const Utf8Case& c : utf8Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::Utf8ToAnsi(c.in), c.ansi);
  }
}

TEST(WinCodePageTest, ConvertsBetweenUtf8AndUtf16) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  // clang-format off
  const Case cases[] = {
      {"empty", "", u""},
      {"ascii path", "/tmp/velmora.tlb", u"/tmp/velmora.tlb"},
      {"two bytes", "caf\xC3\xA9", u"caf\u00E9"},
      {"three bytes", "\xE4\xBD\xA0\xE5\xA5\xBD", u"\u4F60\u597D"},
      {"outside the code page", "\xE0\xB8\x81", u"\u0E01"},
      {"surrogate pair", "a\xF0\x9F\x98\x80" "b", u"a\U0001F600b"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Direct conversion is not limited to the code page: U+0E01, which Utf16ToAnsi turns into "?",
    // comes through intact here.
    EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(platform::Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(WinCodePageTest, BadUnicodeInputBecomesQuestionMarks) {
  struct Utf8Case {
    const char* name;
    std::string in;
    std::u16string utf16;
  };
  // A cut sequence swallows only the bytes that belong to it: in E4 BD 'z' the first two become
  // one "?" and the 'z' is kept.
  const Utf8Case utf8Cases[] = {
      {"cut sequence at the end", "a\xE4\xBD", u"a?"},
      {"cut sequence before ascii", "\xE4\xBDz", u"?z"},
      {"stray continuation",
       "\x80"
       "b",
       u"?b"},
      {"overlong slash", "\xC0\xAF", u"?"},
      {"encoded surrogate", "\xED\xA0\x80", u"?"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"?"},
      {"0xFF",
       "\xFF"
       "a",
       u"?a"},
  };
  for (const Utf8Case& c : utf8Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::Utf8ToUtf16(c.in), c.utf16);
  }
  struct Utf16Case {
    const char* name;
    std::u16string in;
    std::string utf8;
  };
  // A low surrogate followed by a high one is no pair, so each half gets its own "?".
  const Utf16Case utf16Cases[] = {
      {"lone high surrogate", std::u16string(u"x") + char16_t(0xD800) + u"y", "x?y"},
      {"lone high surrogate at the end", std::u16string(u"x") + char16_t(0xDBFF), "x?"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), "?"},
      {"swapped pair", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "??"},
  };
  for (const Utf16Case& c : utf16Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::Utf16ToUtf8(c.in), c.utf8);
  }
}

TEST(WinCodePageTest, PrefixNeverEndsInsideADoubleByteCharacter) {
  const std::string a254 = std::string(254, 'a');
  const std::string nihao = "\xC4\xE3";
  struct Case {
    const char* name;
    std::string text;
    // The limit and the result both count bytes, not characters.
    size_t max;
    size_t expected;
  };
  // When the limit falls between the two bytes of a character, the result steps back by one: "ab"
  // plus C4 E3 with limit 3 gives 2. With 253 letters in front, the character ends exactly at 255
  // and stays whole. A lone lead byte at the end of text that fits is not dropped.
  const Case cases[] = {
      {"short ascii", "abc", 10, 3},
      {"ascii cut", "abc", 2, 2},
      {"zero", "abc", 0, 0},
      {"empty", "", 5, 0},
      {"before a character", "ab" + nihao, 3, 2},
      {"whole character", "ab" + nihao, 4, 4},
      {"255 across a character", a254 + nihao + "b", 255, 254},
      {"255 ending on a character", std::string(253, 'a') + nihao + "b", 255, 255},
      {"300 bytes of characters",
       [] {
         std::string s;
         // Both bytes are in the lead byte range, so the byte at the cut does not tell by itself
         // where a character starts; that depends on the bytes before it. 127 whole characters fit
         // into 255 bytes, which gives 254.
         for (int i = 0; i < 150; ++i) s += "\xD6\xD0";
         return s;
       }(),
       255, 254},
      {"lone lead byte at the end", "a\xC4", 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::AnsiPrefixLength(c.text, c.max), c.expected);
  }
}

}  // namespace
