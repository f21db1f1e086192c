// Which code page the name block is written in: the control's, GB2312 (CP936), or GB18030,
// the superset that can write every character. GB18030 would do only if the name block of
// every name that the code page writes kept its bytes. Written both ways for every
// character, the blocks differ for the euro sign alone (0x80 in the code page, A2 E3 in
// GB18030), so the code page stays and a name it cannot write is refused with its
// characters named (host/values.cpp).
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <string>
#include <vector>

#include "net/packet_writer.h"
#include "net/wire_format.h"
#include "platform/win/codepage.h"

namespace net {
namespace {

using Block = std::vector<uint8_t>;

// The 16 bytes behind the header that a name's bytes give.
Block NameBlock(const std::string& name) {
  std::array<uint8_t, 64> out{};
  const auto written = WriteVideoPacketHeader(out, FrameValues{1, 2, 3}, name);
  EXPECT_EQ(written, std::optional<size_t>(16));
  return Block(out.begin() + 12, out.begin() + 28);
}

class Gb18030 {
 public:
  Gb18030() : cd_(iconv_open("GB18030", "UTF-32LE")) {}
  ~Gb18030() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  std::string Bytes(char32_t c) {
    char in[4] = {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16),
                  static_cast<char>(c >> 24)};
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = sizeof in, outLeft = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return "?";
    return std::string(out, sizeof out - outLeft);
  }

 private:
  iconv_t cd_;
};

// The name as the control stores it: an automation string converted to the code page.
std::string InCodePage(char32_t c) {
  return platform::Utf16ToAnsi(std::u16string(1, static_cast<char16_t>(c)));
}

TEST(NameBlockCodePage, Gb18030WouldChangeTheBlockOfTheEuroSignAloneSoTheCodePageStays) {
  Gb18030 gb18030;
  ASSERT_TRUE(gb18030.ok());
  std::vector<char32_t> changed;
  size_t written = 0;
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string ansi = InCodePage(c);
    if (ansi == "?") continue;  // not in the code page: nothing of its bytes to keep
    ++written;
    // "A" in front: the character inside a name, not only at its start.
    if (NameBlock("A" + ansi) != NameBlock("A" + gb18030.Bytes(c))) changed.push_back(c);
  }
  EXPECT_GT(written, 20000u) << "the code page writes GBK's characters";
  EXPECT_EQ(changed, std::vector<char32_t>{U'€'});
  EXPECT_EQ(NameBlock("A" + InCodePage(U'€'))[1], 0x80);
  EXPECT_EQ(gb18030.Bytes(U'€'), "\xA2\xE3");
  // Past the BMP the code page writes nothing, so GB18030 would only add there.
  for (const char32_t c : {U'\U0001F600', U'\U00020000', U'\U000E0041'})
    EXPECT_EQ(platform::Utf8ToAnsi(platform::Utf32ToUtf8(std::u32string(1, c))), "?");
}

TEST(NameBlockCodePage, TheCharactersTheCodePageCannotWriteAreNamed) {
  struct Case {
    const char* utf8;
    std::u32string missing;
  } const cases[] = {
      {"Alice 张", U""}, {"€ and é", U""},
      {"Muñoz", U"ñ"},   {"😀 Ωñ 😀", U"😀ñ"},  // Ω is in the code page; each missing one once
      {"bad \xFF", U""},                     // not UTF-8: no character to name
  };
  for (const Case& c : cases) EXPECT_EQ(platform::CharactersNotInAnsi(c.utf8), c.missing) << c.utf8;
}

}  // namespace
}  // namespace net
