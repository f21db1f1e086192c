/*
 * Checks GUIDs as text and as values: the literal parser, the runtime parsers, the formatter, and
 * equality with hashing. One known ID serves as the expected result and also as the filler that
 * shows whether an output was overwritten. Parsing accepts exactly one form, braces and dashes
 * included, in either letter case, while formatting gives upper case.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

namespace {

constexpr GUID kLibId = platform::GuidFromLiteral("{29BE7F83-537F-11D5-BFFE-0050BA695F43}");

TEST(ComGuid, LiteralFillsTheFieldsInTheirByteOrder) {
  EXPECT_EQ(kLibId.Data1, 0x29BE7F83u);
  EXPECT_EQ(kLibId.Data2, 0x537Fu);
  EXPECT_EQ(kLibId.Data3, 0x11D5u);
  // The first three groups are integers, but the last two are kept as eight single bytes in the
  // order of the text.
  const BYTE tail[8] = {0xBF, 0xFE, 0x00, 0x50, 0xBA, 0x69, 0x5F, 0x43};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kLibId.Data4[i], tail[i]) << i;
}

TEST(ComGuid, TextRoundTripsInUpperCase) {
  const char* texts[] = {
      "{29BE7F83-537F-11D5-BFFE-0050BA695F43}", "{00000000-0000-0000-0000-000000000000}",
      "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{00020400-0000-0000-C000-000000000046}",
      "{7DD95801-9882-11CF-9FA9-00AA006C42C4}",
  };
  for (const char* text : texts) {
    const auto g = platform::ParseGuid(std::string_view(text));
    ASSERT_TRUE(g.has_value()) << text;
    EXPECT_EQ(platform::GuidToString(*g), text);

    OLECHAR wide[39];
    // The count includes the terminator: 32 digits, 4 dashes and 2 braces make 38, plus 1.
    ASSERT_EQ(StringFromGUID2(*g, wide, 39), 39);
    EXPECT_EQ(wide[38], 0);
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(wide, &back), S_OK);
    EXPECT_EQ(back, *g);
  }
}

TEST(ComGuid, LowerCaseHexParsesToTheSameGuid) {
  const auto g = platform::ParseGuid(std::string_view("{29be7f83-537f-11d5-bffe-0050ba695f43}"));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(*g, kLibId);
}

TEST(ComGuid, MalformedTextIsRefused) {
  struct Case {
    const char16_t* text;
    const char* why;
  };
  // The row with U+0134 matters to a parser that narrows characters: its low byte is 0x34, the
  // digit 4, so cutting it to eight bits would make bad text look valid.
  const Case cases[] = {
      {u"", "empty"},
      {u"29BE7F83-537F-11D5-BFFE-0050BA695F43", "no braces"},
      {u"{29BE7F83-537F-11D5-BFFE-0050BA695F43", "no closing brace"},
      {u"29BE7F83-537F-11D5-BFFE-0050BA695F43}", "no opening brace"},
      {u"{29BE7F83-537F-11D5-BFFE-0050BA695F4}", "one digit short"},
      {u"{29BE7F83-537F-11D5-BFFE-0050BA695F433}", "one digit too many"},
      {u"{29BE7F83-537F-11D5-BFFE0-050BA695F43}", "dash moved"},
      {u"{29BE7F83+537F-11D5-BFFE-0050BA695F43}", "plus for dash"},
      {u"{29BE7F8G-537F-11D5-BFFE-0050BA695F43}", "G is no hex digit"},
      {u"{29BE7F83-537F-11D5-BFFE-0050BA695F 3}", "blank inside"},
      {u" {29BE7F83-537F-11D5-BFFE-0050BA695F43}", "leading blank"},
      {u"{29BE7F83-537F-11D5-BFFE-0050BA695F43} ", "trailing blank"},
      {u"{29BE7F83-537F-11D5-BFFE-0050BA695F\uFF14\uFF13}", "full-width digits"},
      {u"{29BE7F83-537F-11D5-BFFE-0050BA695F\u0134}", "non-ASCII with ASCII low byte"},
      {u"{-29BE7F83537F-11D5-BFFE-0050BA695F43}", "dash first"},
      {u"VELMORA.VelmoraCtrl.1", "a ProgID is not a GUID"},
  };
  for (const Case& c : cases) {
    // Filled with a valid ID first, so that the null ID found afterwards proves the failed parse
    // cleared it.
    CLSID clsid = kLibId;
    EXPECT_EQ(CLSIDFromString(c.text, &clsid), CO_E_CLASSSTRING) << c.why;
    EXPECT_EQ(clsid, CLSID_NULL) << c.why;
    IID iid = kLibId;
    // Both functions refuse the same texts and differ only in the error code they return.
    EXPECT_EQ(IIDFromString(c.text, &iid), CO_E_IIDSTRING) << c.why;
    EXPECT_FALSE(platform::ParseGuid(std::u16string_view(c.text)).has_value()) << c.why;
  }
}

TEST(ComGuid, NullArgumentsHaveDefinedResults) {
  CLSID clsid = kLibId;
  // A null text is not an error for a class ID: it succeeds and gives the null ID, unlike the
  // empty text above, which is refused.
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_NULL);
  EXPECT_EQ(CLSIDFromString(u"{29BE7F83-537F-11D5-BFFE-0050BA695F43}", nullptr), E_INVALIDARG);
  EXPECT_EQ(IIDFromString(u"{29BE7F83-537F-11D5-BFFE-0050BA695F43}", nullptr), E_INVALIDARG);
  EXPECT_EQ(StringFromGUID2(kLibId, nullptr, 39), 0);
}

TEST(ComGuid, StringFromGuid2NeedsRoomForTheTerminator) {
  OLECHAR buffer[40];
  for (auto& c : buffer) c = u'#';
  // Room for 38 holds the visible characters but not the terminator, so the call returns 0.
  EXPECT_EQ(StringFromGUID2(kLibId, buffer, 38), 0);
  EXPECT_EQ(buffer[0], u'#') << "nothing written when it does not fit";
  // Returns the 39 characters written, not the 40 available.
  EXPECT_EQ(StringFromGUID2(kLibId, buffer, 40), 39);
  EXPECT_EQ(std::u16string(buffer), u"{29BE7F83-537F-11D5-BFFE-0050BA695F43}");
  EXPECT_EQ(buffer[39], u'#') << "nothing written past the terminator";
}

TEST(ComGuid, EqualityAndHashingSeeEveryByte) {
  std::unordered_set<GUID> set;
  set.insert(kLibId);
  // Each changed byte makes a different GUID.
  for (size_t i = 0; i < sizeof(GUID); ++i) {
    GUID changed = kLibId;
    // Flips the lowest bit of one byte, the smallest change that equality has to notice.
    reinterpret_cast<unsigned char*>(&changed)[i] ^= 0x01;
    EXPECT_NE(changed, kLibId) << i;
    set.insert(changed);
  }
  // Sixteen changed IDs plus the original make 17 entries; fewer would mean that two of them
  // compared equal.
  EXPECT_EQ(set.size(), sizeof(GUID) + 1);
  EXPECT_EQ(set.count(platform::GuidFromLiteral("{29BE7F83-537F-11D5-BFFE-0050BA695F43}")), 1u);
}

TEST(ComGuid, WellKnownInterfaceIdsHaveTheirWindowsValues) {
  EXPECT_EQ(platform::GuidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(platform::GuidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
}

}  // namespace
