/*
 * Checks the string type that COM calls exchange: a length stored with the text, a terminator
 * after it, and null standing for the empty string. Allocation is tried from counted text,
 * terminated text, raw bytes and no source at all, then conversion to and from the ANSI code page.
 * UniqueBstr owns the allocated strings, so a failed assertion does not leak them.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using platform::UniqueBstr;

TEST(ComBstr, LengthsCountCharactersAndBytes) {
  struct Case {
    std::u16string text;
    UINT chars;
  };
  const Case cases[] = {
      {u"", 0},
      {u"abc", 3},
      {std::u16string(u"a\0b", 3), 3},
      {std::u16string(u"\0\0", 2), 2},
      {u"\u4E2D\u6587", 2},
      {std::u16string(300, u'x'), 300},
  };
  for (const Case& c : cases) {
    UniqueBstr b(SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size())));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b.get()), c.chars);
    // Each character takes two bytes, so the 300-character case reports 600.
    EXPECT_EQ(SysStringByteLen(b.get()), c.chars * 2);
    EXPECT_EQ(platform::BstrView(b.get()), c.text) << "embedded zeros are kept";
    EXPECT_EQ(b.get()[c.chars], 0) << "terminated after the last character";
  }
}

TEST(ComBstr, AllocStringStopsAtTheFirstZero) {
  UniqueBstr b(SysAllocString(u"ab\0cd"));
  EXPECT_EQ(SysStringLen(b.get()), 2u);
}

TEST(ComBstr, NullIsTheEmptyString) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_TRUE(platform::BstrView(nullptr).empty());
  EXPECT_EQ(platform::AnsiFromBstr(nullptr), "");
  SysFreeString(nullptr);
}

TEST(ComBstr, LengthWithoutSourceIsZeroed) {
  UniqueBstr b(SysAllocStringLen(nullptr, 4));
  ASSERT_NE(b, nullptr);
  // Four real zero characters, not an empty string: the length comes from the request and not from
  // the content.
  EXPECT_EQ(platform::BstrView(b.get()), std::u16string(4, u'\0'));
}

TEST(ComBstr, OddByteLengthKeepsItsBytes) {
  UniqueBstr b(SysAllocStringByteLen("xyz", 3));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b.get()), 3u);
  // Three bytes hold one whole character; the division rounds down, but the odd byte is still
  // stored.
  EXPECT_EQ(SysStringLen(b.get()), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.get()), 3), "xyz");
}

TEST(ComBstr, ImpossibleLengthsGiveNull) {
  // The byte length would be about twice the largest UINT, so it cannot be represented and must
  // not wrap to a small allocation.
  EXPECT_EQ(SysAllocStringLen(nullptr, std::numeric_limits<UINT>::max()), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, std::numeric_limits<UINT>::max()), nullptr);
}

TEST(ComBstr, AnsiRoundTripThroughTheCodePage) {
  // "中文" in GB2312.
  const std::string ansi = "\xD6\xD0\xCE\xC4";
  UniqueBstr b(platform::BstrFromAnsi(ansi));
  // Two bytes per character in the code page: four bytes become two characters.
  EXPECT_EQ(platform::BstrView(b.get()), u"\u4E2D\u6587");
  EXPECT_EQ(platform::AnsiFromBstr(b.get()), ansi);
}

TEST(ComBstr, UnconvertibleCharactersBecomeQuestionMarks) {
  UniqueBstr b(platform::BstrFromU16(u"a\u0E01b"));
  // The Thai letter has no place in the code page, so it alone is replaced and its neighbours
  // survive.
  EXPECT_EQ(platform::AnsiFromBstr(b.get()), "a?b");
}

}  // namespace
