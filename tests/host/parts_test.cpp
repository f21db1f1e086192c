// The host's pieces in process: the shared option parser, the values its options take and
// the figures of the summaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "host/latency_histogram.h"
#include "host/options.h"
#include "host/sockets.h"
#include "host/summary.h"
#include "host/values.h"

namespace {

using host::OptionParser;
using host::Parsed;

// One target for the options and words MakeParser declares. The parser is given pointers to these
// members and writes through them during Parse, so an Options must outlive its parser and stay
// where it is.
struct Options {
  bool window = false;
  // An empty value means no rate was stored, and comparing it with a plain number then fails, so
  // the tests need no separate has_value check.
  std::optional<long> fps;
  // Kept equal to the "CIF" that MakeParser names as the default of --size: a run without --size
  // must end with the size the help promises.
  host::PictureSize size = host::PictureSizeOf("CIF");
  std::optional<host::Endpoint> remote;
  std::vector<std::string> words;
};

// Declares the same options for each test. remoteRequired makes --remote mandatory, so the cases
// about other options need not give it. The returned parser still refers to o.
OptionParser MakeParser(Options& o, bool remoteRequired = false) {
  OptionParser p("try", "[options] [WORD...]", "A command to try the parser on.");
  // At most two words are taken: a third is a usage error, and the parser puts this limit into its
  // message.
  p.Operands("WORD", "words", 2, &o.words)
      .Flag("window", &o.window, "show it")
      .Value("fps", "N", "frames", "10",
             host::Store(&o.fps, [](const char* t) { return host::ParseInteger(t, 1, 30); }))
      .Value("size", "SIZE", "picture size", "CIF", host::Store(&o.size, host::ParsePictureSize));
  // Made once because both branches below use the same conversion; they differ only in whether
  // leaving --remote out is an error. Port 0 is refused, since a remote end needs a real port.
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
  // Values come both after "=" and as the next argument, and the words stand before and between
  // options. The lower-case qcif has to come out under the size's own name, QCIF.
  const char* args[] = {"--size=qcif", "a", "--fps", "12", "--window", "b", "--remote=127.0.0.1:9"};
  // The arguments start after the command's name. Parse returns nothing when the command may go
  // on, and otherwise the status to exit with: 2 for a usage error, 0 after help.
  ASSERT_EQ(p.Parse(args), std::nullopt);
  EXPECT_STREQ(o.size.name, "QCIF");
  EXPECT_EQ(o.fps, 12);
  EXPECT_TRUE(o.window);
  EXPECT_EQ(o.words, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(o.remote.has_value());
  EXPECT_EQ(o.remote->Text(), "127.0.0.1:9");

  // "--" ends the options; an abbreviation names its option; a flag may come twice.
  Options o2;
  OptionParser p2 = MakeParser(o2);
  // "--fp" and "--wi" each begin only one declared name, so they are not ambiguous. After "--" the
  // text "--size" is a plain word: it asks for no value, and the size stays CIF.
  const char* args2[] = {"--fp", "3", "--window", "--wi", "--", "--size"};
  ASSERT_EQ(p2.Parse(args2), std::nullopt);
  EXPECT_EQ(o2.fps, 3);
  EXPECT_TRUE(o2.window);
  EXPECT_EQ(o2.words, (std::vector<std::string>{"--size"}));
  EXPECT_STREQ(o2.size.name, "CIF");
}

// Each case must return 2, begin stderr with its message, add the usage line there and leave
// stdout empty. Messages use the full option name even when an abbreviation was typed, and a value
// given twice is refused even if both are the same.
TEST(HostOptions, UsageErrorsNameTheOptionAndEndWithStatusTwo) {
  struct Case {
    std::vector<const char*> args;
    bool remoteRequired;
    // The start of stderr, not all of it: the usage text follows.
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
      {{"--fps", "3", "--fp", "4"},
       false,
       "velmora try: --fps is given more than once (it takes one N)"},
      {{"--size=QCIF", "--size", "QCIF"}, false, "velmora try: --size is given more than once"},
      {{}, true, "velmora try: --remote IP:PORT is required"},
      {{"--remote", "x"}, true, "velmora try: --remote: 'x' has no port (IP:PORT)"},
  };
  for (const auto& c : cases) {
    Options o;
    // A fresh parser and fresh targets for each case, so that an option seen in one case cannot
    // count as a repeat in the next.
    OptionParser p = MakeParser(o, c.remoteRequired);
    // Capturing ends before the first expectation, because a failure report printed while stdout
    // is captured would be taken for the parser's output.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const auto status = p.Parse(c.args);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 2) << c.message;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_NE(err.find("usage: velmora try [options] [WORD...]\n"), std::string::npos) << err;
    EXPECT_TRUE(out.empty()) << out;
  }
}

// Values, unlike Value, accepts its option again and calls the converter once for each occurrence.
// The --fps declared beside it shows that the two kinds can be mixed on one command line.
TEST(HostOptions, AnOptionDeclaredRepeatableTakesEveryValueInOrder) {
  std::vector<std::string> tags;
  std::optional<long> fps;
  OptionParser p("try", "[options]", "Tags.");
  // The converter stores the value itself and returns the reason for a refusal; an empty string
  // means the value was taken.
  p.Values("tag", "T", "a tag (again for more)", "", [&tags](const char* t) {
     tags.push_back(t);
     return std::string();
   }).Value("fps", "N", "frames", "", host::Store(&fps, [](const char* t) {
              return host::ParseInteger(t, 1, 30);
            }));
  // All three spellings of --tag reach the same converter: separate value, "=" and abbreviation.
  // The second "a" is kept, so repeated values are not merged.
  const char* args[] = {"--tag", "a", "--fps", "2", "--tag=b", "--ta", "a"};
  ASSERT_EQ(p.Parse(args), std::nullopt);
  EXPECT_EQ(tags, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(fps, 2);
}

TEST(HostOptions, HelpShowsEveryOptionWithItsValueAndDefault) {
  Options o;
  // With --remote required the help has a "(required)" entry to show. It also proves that help
  // returns 0 although the required option is missing.
  OptionParser p = MakeParser(o, true);
  const char* args[] = {"--fps", "99", "-h"};  // help wins over the error before it
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.Parse(args), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // The whole text is compared, so layout counts too. Entries follow the order of declaration with
  // help last, and the descriptions start two spaces after the longest label, "--remote IP:PORT".
  // A longer label would move every description.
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

// A clash of declarations is thrown as std::logic_error while the parser is being built. It does
// not become a status from Parse, since no command line can cause or cure it.
TEST(HostOptions, AnOptionDeclaredTwiceIsAMistakeOfTheProgram) {
  Options o;
  OptionParser p = MakeParser(o);
  bool again = false;
  EXPECT_THROW(p.Flag("window", &again, "again"), std::logic_error);
  // The long name is new here; the clash is the letter h, which the parser already uses for its
  // own -h.
  EXPECT_THROW(p.Flag("other", &again, "again", 'h'), std::logic_error);
}

TEST(HostValues, Endpoints) {
  using host::PortRule;
  // kNonZero takes ports 1 to 65535, and kAnyPort takes 0 as well. A port of digits beyond the
  // limit is "out of range", while a sign, a space or nothing at all is "not a number": 65536 gets
  // the first reason, -1 the second.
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
      // An assertion and not an expectation, because the next line reads through the value and
      // must not run without one.
      ASSERT_TRUE(e.value.has_value()) << c.text << ": " << e.error;
      EXPECT_EQ(e.value->Text(), c.endpoint);
    } else {
      EXPECT_FALSE(e.value.has_value()) << c.text;
      EXPECT_NE(e.error.find(c.error), std::string::npos) << c.text << ": " << e.error;
    }
  }
}

TEST(HostValues, NumbersRatesAndSeconds) {
  // An empty value stands for a refusal. The same struct serves the whole numbers and the bit
  // rates.
  struct IntCase {
    const char* text;
    std::optional<long> value;
  } integers[] = {{"12", 12}, {"1", 1},   {"30", 30},   {"0", {}},
                  {"31", {}}, {"", {}},   {"1e1", {}},  {" 5", {}},
                  {"+5", {}}, {"5 ", {}}, {"0x10", {}}, {"99999999999999999999", {}}};
  // 0 and 31 lie just outside the range, 1 and 30 on its edges. Only bare digits count: signs,
  // spaces, exponents and hex are refused, and so is a number of twenty digits, which would not
  // fit a long.
  for (const auto& c : integers)
    EXPECT_EQ(host::ParseInteger(c.text, 1, 30).value, c.value) << c.text;

  // k or K multiplies by 1000 and capital M by 1000000; a small m is refused. The limit of
  // 2147483647 holds for the product: 2147483k gives 2147483000 and passes, 2148M would give
  // 2148000000 and is refused.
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

  // Both limits are themselves allowed: 0.001, and 2592000, which is 30 days of 86400 seconds.
  // Forms that a general floating-point reader would accept, such as 1e2, inf, 0x10 or a leading
  // space, must be refused.
  struct SecondsCase {
    const char* text;
    std::optional<double> value;
  } seconds[] = {// Plain decimal numbers from a millisecond to 30 days.
                 {"1.5", 1.5},
                 {"10", 10.0},
                 {"0.001", 0.001},
                 {".5", 0.5},
                 {"5.", 5.0},
                 {"007", 7.0},
                 {"2592000", 2592000.0},
                 // Below, above, or no decimal number at all.
                 {"0", {}},
                 {"0.0009", {}},
                 {"2592000.001", {}},
                 {"-1", {}},
                 {"-0", {}},
                 {"+5", {}},
                 {"inf", {}},
                 {"nan", {}},
                 {"3s", {}},
                 {"", {}},
                 {".", {}},
                 {"-", {}},
                 {"1e400", {}},
                 {"1e2", {}},
                 {"0x10", {}},
                 {"1.2.3", {}},
                 {" 5", {}},
                 {"5 ", {}},
                 {"99999999999999999999999999999999999999", {}}};
  // The doubles are compared exactly, so the conversion has to round as the compiler does for the
  // same literal, 0.001 for instance.
  for (const auto& c : seconds) EXPECT_EQ(host::ParseSeconds(c.text).value, c.value) << c.text;
}

// The three settings are passed as arguments, so the test need not touch the environment. The
// first one that is set and not empty decides alone, in the order LC_ALL, LC_MESSAGES, LANG: with
// LC_ALL "C" the answer is English although both others name Chinese.
TEST(HostValues, TheLanguageFollowsTheLocale) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    long language;
  } cases[] = {
      {nullptr, nullptr, nullptr, 2},        // no locale: English
      {nullptr, nullptr, "zh_CN.UTF-8", 1},  // Chinese
      {nullptr, nullptr, "zh_TW.Big5", 1},
      {nullptr, nullptr, "en_GB.UTF-8", 2},
      {nullptr, nullptr, "C.UTF-8", 2},
      {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", 1},  // LC_MESSAGES over LANG
      {nullptr, "en_US.UTF-8", "zh_CN.UTF-8", 2},
      {"zh_CN.GB2312", "en_US.UTF-8", "en_US.UTF-8", 1},  // LC_ALL over both
      {"C", "zh_CN.UTF-8", "zh_CN.UTF-8", 2},
      {"", "zh_CN.UTF-8", nullptr, 1},  // an empty one counts as unset
      {nullptr, "", "zh_HK", 1},
      {nullptr, nullptr, "z", 2},
      {nullptr, nullptr, "Zh_CN", 2},  // locale names are case-sensitive
  };
  for (const auto& c : cases) {
    // Unset settings are printed as "-", because a null char pointer must not be streamed.
    EXPECT_EQ(host::LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.language)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// Letter case is ignored but nothing else is: a trailing space makes the name unknown.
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
    // The name is the size's own spelling and not the text typed: "4Cif" gives "4CIF".
    EXPECT_STREQ(s.value->name, c.name);
    EXPECT_EQ(s.value->width, c.width);
    EXPECT_EQ(s.value->height, c.height);
  }
}

// The limit of 255 bytes applies to the text once converted to GB2312, not to the UTF-8 passed in.
// 127 characters of two bytes make 254 and fit, though they are 381 bytes of UTF-8; one more makes
// 256 and is refused.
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
    // Only the length of the text is printed on failure, as some cases are hundreds of bytes long
    // or not valid UTF-8.
    EXPECT_EQ(t.value.has_value(), c.taken) << c.text.size() << " bytes: " << t.error;
    if (t.value) {
      // The value handed back is still the UTF-8 text as given; the conversion only decides
      // whether it fits.
      EXPECT_EQ(*t.value, c.text);
    } else {
      EXPECT_NE(t.error.find(c.error), std::string::npos) << t.error;
    }
  }
}

// The figures as every sample sorted gives them: nearest rank.
host::LatencyFigures SortedFigures(std::vector<uint32_t> samples) {
  host::LatencyFigures f;
  f.count = samples.size();
  // Without samples there is no rank to look up, and back() on an empty vector would be undefined.
  if (samples.empty()) return f;
  std::sort(samples.begin(), samples.end());
  // The rank counts from 1 and is rounded up. For the median of 3 samples, 1.5 becomes rank 2,
  // index 1; for p95 of 21 samples, 19.95 becomes rank 20, index 19.
  const auto ranked = [&](double percent) {
    const auto rank = static_cast<size_t>(std::ceil(percent / 100.0 * samples.size()));
    // The clamp keeps the index inside the vector: a rank of 0 would wrap round when 1 is taken
    // off.
    return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
  };
  f.p50 = ranked(50);
  f.p95 = ranked(95);
  f.max = samples.back();
  return f;
}

// Feeds the samples in the order given and does not sort them, so the figures must not depend on
// the order of arrival.
host::LatencyFigures HistogramFigures(const std::vector<uint32_t>& samples) {
  host::LatencyHistogram histogram;
  for (uint32_t ms : samples) histogram.Add(ms);
  // An expectation and not an assertion, because gtest's fatal assertions can stand only in
  // functions that return void.
  EXPECT_EQ(histogram.count(), samples.size());
  return histogram.Figures();
}

TEST(HostSummary, LatencyFiguresAreNearestRankPercentiles) {
  std::vector<uint32_t> hundred;
  // The numbers 1 to 100 in falling order, so that a percentile taken by position in the input
  // would come out wrong: p95 would be 6 and not 95.
  for (uint32_t i = 100; i >= 1; --i) hundred.push_back(i);
  struct Case {
    std::vector<uint32_t> samples;
    size_t count;
    double p50, p95, max;
  } cases[] = {
      {{5}, 1, 5, 5, 5},
      {{0}, 1, 0, 0, 0},
      {{3, 1, 2}, 3, 2, 3, 3},
      {{10, 20}, 2, 10, 20, 20},
      {hundred, 100, 50, 95, 100},
      {{7, 7, 7, 90}, 4, 7, 90, 90},
      // Above the histogram's exact range only the largest is kept: exact as the max, and
      // as a percentile that falls there an upper bound.
      {{20, 30, 40000}, 3, 30, 40000, 40000},
      // The median is the 10000, the first value above the range: given as the largest.
      {{9999, 10000, 4000000000u}, 3, 4000000000.0, 4000000000.0, 4000000000.0},
  };
  for (const auto& c : cases) {
    const auto f = HistogramFigures(c.samples);
    EXPECT_EQ(f.count, c.count);
    EXPECT_EQ(f.p50, c.p50) << c.count;
    EXPECT_EQ(f.p95, c.p95) << c.count;
    EXPECT_EQ(f.max, c.max) << c.count;
    // Compared as text, which also fixes the order of the keys. The expected numbers go through
    // host::Json too, so both sides write a double the same way.
    const auto j = host::LatencyJson(f);
    EXPECT_EQ(j.dump(), "{\"count\":" + std::to_string(c.count) + ",\"p50\":" +
                            host::Json(c.p50).dump() + ",\"p95\":" + host::Json(c.p95).dump() +
                            ",\"max\":" + host::Json(c.max).dump() + "}");
  }
  // Without samples the figures are null and not 0, since 0 is a latency that can really occur, as
  // the case {0} above shows.
  EXPECT_EQ(host::LatencyJson(host::LatencyHistogram().Figures()).dump(),
            "{\"count\":0,\"p50\":null,\"p95\":null,\"max\":null}");
}

// Runs of many lengths and spreads, each against every sample sorted: the histogram's
// figures are the same, to the millisecond, while the percentiles lie in its range; the
// largest always is.
TEST(HostSummary, TheBoundedLatencyFiguresAreExact) {
  // A fixed seed makes the engine give the same sequence in each run, so a failure can be
  // repeated. The distributions may turn it into other samples under another standard library.
  std::mt19937 random(20240611);
  struct Spread {
    const char* what;
    uint32_t most;     // latencies from 0 to most
    double lateShare;  // of them far above the exact range
  } spreads[] = {
      {"a few ms", 40, 0},
      {"a loaded machine", 2000, 0},
      {"up to the range's end", host::LatencyHistogram::kExactMs - 1, 0},
      {"a few stalls above it", 300, 0.01},
  };
  for (const Spread& spread : spreads) {
    // The lengths lie around 20 and 100, where the rank of p95 moves against the length: of 19
    // samples it is the 19th, the largest; of 20 it is also the 19th, now the one below the
    // largest.
    for (size_t n : {1u, 2u, 19u, 20u, 21u, 99u, 100u, 101u, 1000u, 25000u}) {
      std::vector<uint32_t> samples;
      std::uniform_int_distribution<uint32_t> ms(0, spread.most);
      std::bernoulli_distribution late(spread.lateShare);
      // Starts at kExactMs itself, the first latency the histogram no longer keeps exactly.
      std::uniform_int_distribution<uint32_t> stall(host::LatencyHistogram::kExactMs, 5000000);
      // With a lateShare of 0 late() is never true, so only the last spread has samples above the
      // range.
      for (size_t i = 0; i < n; ++i) samples.push_back(late(random) ? stall(random) : ms(random));
      const auto want = SortedFigures(samples);
      const auto got = HistogramFigures(samples);
      const std::string what = std::string(spread.what) + ", " + std::to_string(n) + " samples";
      EXPECT_EQ(got.count, want.count) << what;
      EXPECT_EQ(got.max, want.max) << what;
      for (auto [percentile, g, w] :
           {std::tuple{50, got.p50, want.p50}, std::tuple{95, got.p95, want.p95}}) {
        // The branch goes by the true percentile. Below kExactMs the histogram must give exactly
        // that; from there on it knows only the largest sample, so the expected value is want.max
        // and not w. In the short runs a single stall can already put a percentile there.
        if (w < host::LatencyHistogram::kExactMs) {
          EXPECT_EQ(g, w) << "p" << percentile << ", " << what;
        } else {
          EXPECT_EQ(g, want.max) << "p" << percentile << " above the range, " << what;
        }
      }
    }
  }
}

TEST(HostSummary, PrintsOneLineOfJsonWhateverTheText) {
  host::Json j;
  j["name"] = "a\"b\\c\nd";
  // A lone FF byte is never valid UTF-8, and the JSON library's dump throws on it by default. The
  // summary must still be printed, with U+FFFD, the bytes EF BF BD, in its place.
  j["path"] = std::string("bad \xFF byte");
  j["frames"] = 3;
  testing::internal::CaptureStdout();
  host::PrintSummary(j);
  const std::string out = testing::internal::GetCapturedStdout();
  // The first newline is also the last character, so the output is one line: the newline inside
  // the name must have been written as an escape.
  ASSERT_EQ(out.find('\n'), out.size() - 1) << out;
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
  // turns into a failure showing the output.
  const auto back = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(back.is_discarded()) << out;
  EXPECT_EQ(back["name"], "a\"b\\c\nd");
  EXPECT_EQ(back["path"], "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(out.find("{\"name\""), 0u);  // keys in the order given
  // 1000 bytes are 8000 bits; over 2 seconds that is 4000 bits a second, or 4 kbit/s.
  EXPECT_EQ(host::Kbps(1000, 2.0), 4.0);
  // No elapsed time gives 0 instead of a division by zero, which would leave a number JSON cannot
  // hold.
  EXPECT_EQ(host::Kbps(1000, 0), 0.0);
}

TEST(HostSockets, TheKernelsListOfUdpSocketsIsRead) {
  // clang-format off
  const std::string udp =
      "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
      "  133: 0100007F:1770 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 17953 2 0000000000000000 0\n"
      "  200: 00000000:14E9 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 4242 2 0000000000000000 0\n"
      "  201: 0100007F 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 1 2 0 0\n"  // no port
      "  202: 0100007F:ZZZZ 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 1 2 0 0\n"  // bad port
      "  203: 0100007F:1770 00000000:0000 07\n"                                                               // cut short
      "  204: 0101A8C0:FFFF 00000000:0000 07 00000000:00000000 00:00000000 00000000   x1        0 1 2 0 0\n";  // bad uid
  const std::string udp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
      "   10: 00000000000000000000000000000000:1770 00000000000000000000000000000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 99 2 0 0\n"
      "   11: 0000000000000000FFFF00000100007F:1771 00000000000000000000000000000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 98 2 0 0\n"
      "   12: 00000000000000000000000001000000:1772 00000000000000000000000000000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 97 2 0 0\n";  // ::1: IPv6 only
  // clang-format on
  const auto v4 = host::ParseUdpSockets(udp, false);
  // Two of the six entries are well formed. Each of the others is dropped by itself, and the
  // heading line is not taken for a socket.
  ASSERT_EQ(v4.size(), 2u);
  // The kernel prints the address as a hex word in the machine's byte order, so on a little-endian
  // machine 0100007F reads backwards as 127.0.0.1. The port is plain hex: 1770 is 6000 and 14E9 is
  // 5353.
  EXPECT_EQ(v4[0].ip, "127.0.0.1");
  EXPECT_EQ(v4[0].port, 6000);
  EXPECT_EQ(v4[0].uid, 1000u);
  EXPECT_EQ(v4[0].inode, 17953u);
  EXPECT_EQ(v4[1].ip, "0.0.0.0");
  EXPECT_EQ(v4[1].port, 5353);
  EXPECT_EQ(v4[1].uid, 0u);
  const auto v6 = host::ParseUdpSockets(udp6, true);
  ASSERT_EQ(v6.size(), 2u);
  EXPECT_EQ(v6[0].ip, "0.0.0.0");
  EXPECT_EQ(v6[0].port, 6000);
  EXPECT_EQ(v6[1].ip, "127.0.0.1");
  EXPECT_EQ(v6[1].port, 6001);
  EXPECT_TRUE(host::ParseUdpSockets(udp6, false).empty());  // IPv6 lines are no IPv4 sockets
}

}  // namespace
