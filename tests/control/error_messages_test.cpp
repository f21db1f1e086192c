/*
 * Looks up error boxes by language and error id and compares text and caption byte for byte, so a
 * wrong encoding fails as surely as a wrong word. Expected Chinese strings are converted from the
 * shared UTF-8 table at run time.
 */
#include "control/error_messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/control/error_texts.h"

namespace control {
namespace {

using velmora::test::Gb2312;
using velmora::test::kErrorTexts;

TEST(ControlErrorMessagesTest, EveryTextAndCaptionInBothLanguagesAsGb2312Bytes) {
  for (const auto& c : kErrorTexts) {
    SCOPED_TRACE(c.id);
    const auto zh = ErrorMessageText(kLanguageChinese, c.id);
    // Stops the test here, since the next lines dereference the result.
    ASSERT_TRUE(zh);
    EXPECT_EQ(std::string(zh->text), Gb2312(c.chinese));
    EXPECT_EQ(std::string(zh->caption), Gb2312(velmora::test::kChineseCaption));

    const auto en = ErrorMessageText(kLanguageEnglish, c.id);
    ASSERT_TRUE(en);
    EXPECT_EQ(std::string(en->text), c.english);
    EXPECT_EQ(std::string(en->caption), "ERROR");
  }
}

TEST(ControlErrorMessagesTest, ChineseTextsUseAsciiCommaAndExclamationMark) {
  const auto one = ErrorMessageText(kLanguageChinese, 1);
  ASSERT_TRUE(one);
  // Both bytes of a two-byte GB2312 character have the high bit set, so these byte searches match
  // only ASCII marks, never half of a full-width one.
  const std::string text = one->text;
  EXPECT_NE(text.find(','), std::string::npos);
  EXPECT_EQ(text.back(), '!');
}

TEST(ControlErrorMessagesTest, NoBoxForIdsWithoutTextOrUnknownLanguage) {
  // Id 5 is the gap inside 1 to 10, 0 and 11 lie just outside, and the last three rows pair ids
  // that have a text with unknown languages.
  const struct {
    int32_t language;
    int32_t id;
  } cases[] = {{1, 5},  {2, 5},     {1, 0},      {2, 0}, {1, 11}, {2, 11}, {1, -1},
               {2, -1}, {2, 32767}, {2, -32768}, {0, 1}, {3, 1},  {-1, 4}};
  for (const auto& c : cases) {
    EXPECT_FALSE(ErrorMessageText(c.language, c.id)) << "language " << c.language << " id " << c.id;
  }
}

}  // namespace
}  // namespace control
