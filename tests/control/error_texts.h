// The error texts as the user reads them (UTF-8) and their GB2312 bytes made with iconv,
// independent of the platform's code page, for comparing what the control shows.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::test {

struct ErrorTextCase {
  int32_t id;
  const char* chinese;  // UTF-8
  const char* english;
};

// ErrorIds 1 to 10 without 5, which has no text.
inline constexpr ErrorTextCase kErrorTexts[] = {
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

inline constexpr const char* kChineseCaption = "错误";  // UTF-8
inline constexpr const char* kEnglishCaption = "ERROR";

// UTF-8 to GB2312 through iconv; fails the running test if the text does not convert.
std::string Gb2312(const std::string& utf8);

}  // namespace velmora::test
