/*
 * Finds the text and caption of an error box in two parallel tables, one per language, indexed
 * directly by the error number. The results point at string literals, so they stay valid for the
 * whole run and the caller frees nothing. A lookup that finds no text gives an empty result, which
 * callers must test before use.
 */
#include "control/error_messages.h"

#include <array>

namespace control {
namespace {

// Index = ErrorId; entry 0 and entry 5 are unused. The Chinese texts are GB2312 bytes
// with ASCII ',' and '!'.
constexpr std::array<const char*, 11> kChinese = {
    nullptr,
    // 连接视频驱动失败,请确信视频设备工作正常!
    "\xc1\xac\xbd\xd3\xca\xd3\xc6\xb5\xc7\xfd\xb6\xaf\xca\xa7\xb0\xdc,"
    "\xc7\xeb\xc8\xb7\xd0\xc5\xca\xd3\xc6\xb5\xc9\xe8\xb1\xb8\xb9\xa4\xd7\xf7\xd5\xfd\xb3\xa3!",
    // 已经连接视频驱动!
    "\xd2\xd1\xbe\xad\xc1\xac\xbd\xd3\xca\xd3\xc6\xb5\xc7\xfd\xb6\xaf!",
    // 取得音频格式失败!
    "\xc8\xa1\xb5\xc3\xd2\xf4\xc6\xb5\xb8\xf1\xca\xbd\xca\xa7\xb0\xdc!",
    // 没有连接视频驱动!
    "\xc3\xbb\xd3\xd0\xc1\xac\xbd\xd3\xca\xd3\xc6\xb5\xc7\xfd\xb6\xaf!",
    nullptr,
    // 取得视频格式失败!
    "\xc8\xa1\xb5\xc3\xca\xd3\xc6\xb5\xb8\xf1\xca\xbd\xca\xa7\xb0\xdc!",
    // 不支持的视频压缩格式!
    "\xb2\xbb\xd6\xa7\xb3\xd6\xb5\xc4\xca\xd3\xc6\xb5\xd1\xb9\xcb\xf5\xb8\xf1\xca\xbd!",
    // 没有开始发送视频!
    "\xc3\xbb\xd3\xd0\xbf\xaa\xca\xbc\xb7\xa2\xcb\xcd\xca\xd3\xc6\xb5!",
    // 已经开始接受视频流!
    "\xd2\xd1\xbe\xad\xbf\xaa\xca\xbc\xbd\xd3\xca\xdc\xca\xd3\xc6\xb5\xc1\xf7!",
    // 没有开始接受视频流!
    "\xc3\xbb\xd3\xd0\xbf\xaa\xca\xbc\xbd\xd3\xca\xdc\xca\xd3\xc6\xb5\xc1\xf7!",
};

// Positions must match kChinese, null entries included, and both arrays must keep one length,
// because ErrorMessageText checks the range against kChinese alone.
constexpr std::array<const char*, 11> kEnglish = {
    nullptr,
    "Connect video driver failed,please check your video device!",
    "Already connected video driver!",
    "Get audio format failed!",
    "Have NOT connect video driver!",
    nullptr,
    "Get video format failed!",
    "The video format is NOT support!",
    "Have NOT send video!",
    "Already started receive video!",
    "Have NOT started receive video!",
};

constexpr const char* kChineseCaption = "\xb4\xed\xce\xf3";  // 错误
constexpr const char* kEnglishCaption = "ERROR";

}  // namespace

std::optional<ErrorBoxText> ErrorMessageText(int32_t language, int32_t errorId) {
  // Checked before the casts to size_t, which would turn a negative number into a huge index. With
  // 11 entries, 10 passes while 0 and 11 give nothing.
  if (errorId < 1 || errorId >= static_cast<int32_t>(kChinese.size())) return std::nullopt;
  const char* text = nullptr;
  const char* caption = nullptr;
  if (language == kLanguageChinese) {
    text = kChinese[static_cast<size_t>(errorId)];
    caption = kChineseCaption;
  } else if (language == kLanguageEnglish) {
    text = kEnglish[static_cast<size_t>(errorId)];
    caption = kEnglishCaption;
  }
  // Still null for an unknown language, where neither branch ran, and for ErrorId 5, whose entry
  // is null in both tables.
  if (text == nullptr) return std::nullopt;
  return ErrorBoxText{text, caption};
}

}  // namespace control
