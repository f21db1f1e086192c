#include "control/error_messages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

namespace control {
namespace {

// Converts UTF-8 to GB2312 with iconv directly, independent of the platform's code page.
std::string Gb2312(const std::string& utf8) {
  iconv_t cd = iconv_open("GB2312", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in = utf8;
  std::string out(in.size() * 2 + 8, '\0');
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  EXPECT_NE(rc, static_cast<size_t>(-1)) << utf8;
  out.resize(out.size() - dstLeft);
  return out;
}

struct ErrorTextCase {
  int32_t id;
  const char* chinese;  // UTF-8
  const char* english;
};

constexpr ErrorTextCase kTexts[] = {
    {1, "连接视频驱动失败,请确信视频设备工作正常!",
     "Connect video driver failed,please check your video device!"},
    {2, "已经连接视频驱动!", "Already connected video driver!"},
    {3, "取得音频格式失败!", "Get audio format failed!"},
    {4, "没有连接视频驱动!", "Have NOT connect video driver!"},
    {6, "取得视频格式失败!", "Get video format failed!"},
    {7, "不支持的视频压缩格式!", "The video format is NOT support!"},
    {8, "没有开始发送视频!", "Have NOT send video!"},
    {9, "已经开始接受视频流!", "Already started receive video!"},
    {10, "没有开始接受视频流!", "Have NOT started receive video!"},
};

TEST(ControlErrorMessagesTest, EveryTextAndCaptionInBothLanguagesAsGb2312Bytes) {
  for (const ErrorTextCase& c : kTexts) {
    SCOPED_TRACE(c.id);
    const auto zh = ErrorMessageText(kLanguageChinese, c.id);
    ASSERT_TRUE(zh);
    EXPECT_EQ(std::string(zh->text), Gb2312(c.chinese));
    EXPECT_EQ(std::string(zh->caption), Gb2312("错误"));

    const auto en = ErrorMessageText(kLanguageEnglish, c.id);
    ASSERT_TRUE(en);
    EXPECT_EQ(std::string(en->text), c.english);
    EXPECT_EQ(std::string(en->caption), "ERROR");
  }
}

TEST(ControlErrorMessagesTest, ChineseTextsUseAsciiCommaAndExclamationMark) {
  const auto one = ErrorMessageText(kLanguageChinese, 1);
  ASSERT_TRUE(one);
  const std::string text = one->text;
  EXPECT_NE(text.find(','), std::string::npos);
  EXPECT_EQ(text.back(), '!');
}

TEST(ControlErrorMessagesTest, NoBoxForIdsWithoutTextOrUnknownLanguage) {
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
