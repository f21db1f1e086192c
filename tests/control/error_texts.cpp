/*
 * Converts the UTF-8 expectations to GB2312 for comparison, returning an empty string if no
 * converter can be opened.
 */
#include "tests/control/error_texts.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace velmora::test {

std::string Gb2312(const std::string& utf8) {
  iconv_t cd = iconv_open("GB2312", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = utf8;
  std::string out(in.size() * 2 + 8, '\0');
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  EXPECT_NE(rc, static_cast<size_t>(-1)) << utf8;
  // Cuts the unused tail: "错误" is 6 bytes, gets a 20-byte buffer, leaves 16 and returns 4.
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace velmora::test
