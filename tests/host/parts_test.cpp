// The host's pieces in process: the shared option parser, the values its options take and
// the figures of the summaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/options.h"
#include "host/summary.h"
#include "host/values.h"

namespace {

using host::OptionParser;
using host::Parsed;

struct Options {
  bool window = false;
  std::optional<long> fps;
  host::PictureSize size = host::PictureSizeOf("CIF");
  std::optional<host::Endpoint> remote;
  std::vector<std::string> words;
};

OptionParser MakeParser(Options& o, bool remoteRequired = false) {
  OptionParser p("try", "[options] [WORD...]", "A command to try the parser on.");
  p.Operands("WORD", "words", 2, &o.words)
      .Flag("window", &o.window, "show it")
      .Value("fps", "N", "frames", "10",
             host::Store(&o.fps, [](const char* t) { return host::ParseInteger(t, 1, 30); }))
      .Value("size", "SIZE", "picture size", "CIF", host::Store(&o.size, host::ParsePictureSize));
  auto remote = host::Store(
      &o.remote, [](const char* t) { return host::ParseEndpoint(t, host::PortRule::kNonZero); });
  if (remoteRequired)
    p.Required("remote", "IP:PORT", "where", remote);
  else
    p.Value("remote", "IP:PORT", "where", "", remote);
  return p;
}

TEST(HostOptions, TakesValuesBothWaysAndWordsAnywhere) {
  Options o;
  OptionParser p = MakeParser(o);
  const char* args[] = {"--size=qcif", "a", "--fps", "12", "--window", "b", "--remote=127.0.0.1:9"};
  ASSERT_EQ(p.Parse(args), std::nullopt);
  EXPECT_STREQ(o.size.name, "QCIF");
  EXPECT_EQ(o.fps, 12);
  EXPECT_TRUE(o.window);
  EXPECT_EQ(o.words, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(o.remote.has_value());
  EXPECT_EQ(o.remote->Text(), "127.0.0.1:9");

  // "--" ends the options; an abbreviation names its option; the last value given wins.
  Options o2;
  OptionParser p2 = MakeParser(o2);
  const char* args2[] = {"--fp", "3", "--fps", "4", "--", "--size"};
  ASSERT_EQ(p2.Parse(args2), std::nullopt);
  EXPECT_EQ(o2.fps, 4);
  EXPECT_EQ(o2.words, (std::vector<std::string>{"--size"}));
  EXPECT_STREQ(o2.size.name, "CIF");
}

TEST(HostOptions, UsageErrorsNameTheOptionAndEndWithStatusTwo) {
  struct Case {
    std::vector<const char*> args;
    bool remoteRequired;
    const char* message;
  } cases[] = {
      {{"--colour"}, false, "velmora try: unknown option '--colour'"},
      {{"--colour=red"}, false, "velmora try: unknown option '--colour'"},
      {{"-q"}, false, "velmora try: unknown option '-q'"},
      {{"--fps"}, false, "velmora try: option '--fps' needs a value"},
      {{"--fps", "31"}, false, "velmora try: --fps: '31' is out of range (1 to 30)"},
      {{"--fps="}, false, "velmora try: --fps: '' is not a whole number (1 to 30)"},
      {{"--size", "huge"}, false, "velmora try: --size: unknown size 'huge'"},
      {{"--window=1"}, false, "velmora try: option '--window' takes no value"},
      {{"a", "b", "c"}, false, "velmora try: more than 2 word given: 'c'"},
      {{}, true, "velmora try: --remote IP:PORT is required"},
      {{"--remote", "x"}, true, "velmora try: --remote: 'x' has no port (IP:PORT)"},
  };
  for (const auto& c : cases) {
    Options o;
    OptionParser p = MakeParser(o, c.remoteRequired);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const auto status = p.Parse(c.args);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 2) << c.message;
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_NE(err.find("usage: velmora try [options] [WORD...]\n"), std::string::npos) << err;
    EXPECT_TRUE(out.empty()) << out;
  }
}

TEST(HostOptions, HelpShowsEveryOptionWithItsValueAndDefault) {
  Options o;
  OptionParser p = MakeParser(o, true);
  const char* args[] = {"--fps", "99", "-h"};  // help wins over the error before it
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.Parse(args), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "usage: velmora try [options] [WORD...]\n"
            "\n"
            "A command to try the parser on.\n"
            "\n"
            "arguments and options:\n"
            "  WORD              words\n"
            "  --window          show it\n"
            "  --fps N           frames (default: 10)\n"
            "  --size SIZE       picture size (default: CIF)\n"
            "  --remote IP:PORT  where (required)\n"
            "  -h, --help        show this help\n");
}

TEST(HostOptions, AnOptionDeclaredTwiceIsAMistakeOfTheProgram) {
  Options o;
  OptionParser p = MakeParser(o);
  bool again = false;
  EXPECT_THROW(p.Flag("window", &again, "again"), std::logic_error);
  EXPECT_THROW(p.Flag("other", &again, "again", 'h'), std::logic_error);
}

TEST(HostValues, Endpoints) {
  using host::PortRule;
  struct Case {
    const char* text;
    PortRule rule;
    const char* endpoint;  // nullptr: refused, with `error` in the reason
    const char* error;
  } cases[] = {
      {"127.0.0.1:5000", PortRule::kNonZero, "127.0.0.1:5000", ""},
      {"239.1.2.3:65535", PortRule::kNonZero, "239.1.2.3:65535", ""},
      {"localhost:80", PortRule::kNonZero, "127.0.0.1:80", ""},
      {"0.0.0.0:0", PortRule::kAnyPort, "0.0.0.0:0", ""},
      {"0.0.0.0:0", PortRule::kNonZero, nullptr,
       "port '0' of '0.0.0.0:0' is out of range (1 to 65535)"},
      {"1.2.3.4:65536", PortRule::kAnyPort, nullptr, "is out of range (0 to 65535)"},
      {"1.2.3.4:-1", PortRule::kAnyPort, nullptr, "port '-1' of '1.2.3.4:-1' is not a number"},
      {"1.2.3.4: 80", PortRule::kAnyPort, nullptr, "is not a number"},
      {"1.2.3.4:", PortRule::kAnyPort, nullptr, "port '' of '1.2.3.4:' is not a number"},
      {"1.2.3.4", PortRule::kAnyPort, nullptr, "'1.2.3.4' has no port (IP:PORT)"},
      {":80", PortRule::kAnyPort, nullptr, "':80' has no address (IP:PORT)"},
      {"", PortRule::kAnyPort, nullptr, "has no port"},
      {"1.2.3\"x:6000", PortRule::kNonZero, nullptr,
       "cannot resolve '1.2.3\"x' to an IPv4 address"},
      {"[::1]:80", PortRule::kNonZero, nullptr, "cannot resolve '[::1]'"},
  };
  for (const auto& c : cases) {
    const auto e = host::ParseEndpoint(c.text, c.rule);
    if (c.endpoint != nullptr) {
      ASSERT_TRUE(e.value.has_value()) << c.text << ": " << e.error;
      EXPECT_EQ(e.value->Text(), c.endpoint);
    } else {
      EXPECT_FALSE(e.value.has_value()) << c.text;
      EXPECT_NE(e.error.find(c.error), std::string::npos) << c.text << ": " << e.error;
    }
  }
}

TEST(HostValues, NumbersRatesAndSeconds) {
  struct IntCase {
    const char* text;
    std::optional<long> value;
  } integers[] = {{"12", 12}, {"1", 1},   {"30", 30},   {"0", {}},
                  {"31", {}}, {"", {}},   {"1e1", {}},  {" 5", {}},
                  {"+5", {}}, {"5 ", {}}, {"0x10", {}}, {"99999999999999999999", {}}};
  for (const auto& c : integers)
    EXPECT_EQ(host::ParseInteger(c.text, 1, 30).value, c.value) << c.text;

  IntCase rates[] = {{"384000", 384000},
                     {"384k", 384000},
                     {"384K", 384000},
                     {"1M", 1000000},
                     {"2147483647", 2147483647L},
                     {"2147483k", 2147483000L},
                     {"2147483648", {}},
                     {"2148M", {}},
                     {"0", {}},
                     {"-5", {}},
                     {"k", {}},
                     {"1m", {}},
                     {"1.5M", {}}};
  for (const auto& c : rates) EXPECT_EQ(host::ParseBitRate(c.text).value, c.value) << c.text;

  struct SecondsCase {
    const char* text;
    std::optional<double> value;
  } seconds[] = {{"1.5", 1.5}, {"10", 10.0}, {"0.001", 0.001}, {"0", {}}, {"-1", {}},
                 {"inf", {}},  {"nan", {}},  {"3s", {}},       {"", {}},  {"1e400", {}}};
  for (const auto& c : seconds) EXPECT_EQ(host::ParseSeconds(c.text).value, c.value) << c.text;
}

TEST(HostValues, PictureSizesByNameInAnyCase) {
  struct Case {
    const char* text;
    const char* name;  // nullptr: refused
    int width, height;
  } cases[] = {{"QCIF", "QCIF", 176, 144},     {"cif", "CIF", 352, 288}, {"4Cif", "4CIF", 704, 576},
               {"16CIF", "16CIF", 1408, 1152}, {"CIF ", nullptr, 0, 0},  {"", nullptr, 0, 0},
               {"8CIF", nullptr, 0, 0},        {"bogus", nullptr, 0, 0}};
  for (const auto& c : cases) {
    const auto s = host::ParsePictureSize(c.text);
    if (c.name == nullptr) {
      EXPECT_FALSE(s.value.has_value()) << c.text;
      EXPECT_NE(s.error.find("unknown size"), std::string::npos) << s.error;
      continue;
    }
    ASSERT_TRUE(s.value.has_value()) << c.text;
    EXPECT_STREQ(s.value->name, c.name);
    EXPECT_EQ(s.value->width, c.width);
    EXPECT_EQ(s.value->height, c.height);
  }
}

TEST(HostValues, ControlTextMustFitTheControlsGb2312Field) {
  std::string zhang127;
  for (int i = 0; i < 127; ++i) zhang127 += "\xE5\xBC\xA0";  // 张: two bytes in GB2312
  struct Case {
    std::string text;
    bool taken;
    const char* error;  // what the refusal says
  } cases[] = {
      {"host", true, ""},
      {"", true, ""},
      {"张三", true, ""},
      {"€", true, ""},  // 0x80 in the code page
      {std::string(255, 'a'), true, ""},
      {std::string(256, 'a'), false, "is longer than 255 bytes in GB2312 (CP936)"},
      {zhang127, true, ""},
      {zhang127 + "张", false, "is longer than 255 bytes in GB2312 (CP936)"},
      // Each character the code page has not, once, in order.
      {"smile \xF0\x9F\x98\x80 and Mu\xC3\xB1oz \xF0\x9F\x98\x80", false,
       "the control keeps its texts in its code page, GB2312 (CP936), which has no "
       "'\xF0\x9F\x98\x80' (U+1F600), '\xC3\xB1' (U+00F1); the picture and every datagram's "
       "name block would carry '?' instead"},
      {"bad \xFF utf-8", false, "is not UTF-8"},
  };
  for (const auto& c : cases) {
    const auto t = host::ParseControlText(c.text);
    EXPECT_EQ(t.value.has_value(), c.taken) << c.text.size() << " bytes: " << t.error;
    if (t.value) {
      EXPECT_EQ(*t.value, c.text);
    } else {
      EXPECT_NE(t.error.find(c.error), std::string::npos) << t.error;
    }
  }
}

TEST(HostSummary, LatencyFiguresAreNearestRankPercentiles) {
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  struct Case {
    std::vector<double> samples;
    size_t count;
    double p50, p95, max;
  } cases[] = {
      {{5}, 1, 5, 5, 5},
      {{3, 1, 2}, 3, 2, 3, 3},
      {{10, 20}, 2, 10, 20, 20},
      {hundred, 100, 50, 95, 100},
      {{7.5, 7.5, 7.5, 90}, 4, 7.5, 90, 90},
  };
  for (const auto& c : cases) {
    const auto f = host::SummarizeLatency(c.samples);
    EXPECT_EQ(f.count, c.count);
    EXPECT_EQ(f.p50, c.p50) << c.count;
    EXPECT_EQ(f.p95, c.p95) << c.count;
    EXPECT_EQ(f.max, c.max) << c.count;
    const auto j = host::LatencyJson(f);
    EXPECT_EQ(j.dump(), "{\"count\":" + std::to_string(c.count) + ",\"p50\":" +
                            host::Json(c.p50).dump() + ",\"p95\":" + host::Json(c.p95).dump() +
                            ",\"max\":" + host::Json(c.max).dump() + "}");
  }
  EXPECT_EQ(host::LatencyJson(host::SummarizeLatency({})).dump(),
            "{\"count\":0,\"p50\":null,\"p95\":null,\"max\":null}");
}

TEST(HostSummary, PrintsOneLineOfJsonWhateverTheText) {
  host::Json j;
  j["name"] = "a\"b\\c\nd";
  j["path"] = std::string("bad \xFF byte");
  j["frames"] = 3;
  testing::internal::CaptureStdout();
  host::PrintSummary(j);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(out.find('\n'), out.size() - 1) << out;
  const auto back = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(back.is_discarded()) << out;
  EXPECT_EQ(back["name"], "a\"b\\c\nd");
  EXPECT_EQ(back["path"], "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(out.find("{\"name\""), 0u);  // keys in the order given
  EXPECT_EQ(host::Kbps(1000, 2.0), 4.0);
  EXPECT_EQ(host::Kbps(1000, 0), 0.0);
}

}  // namespace
