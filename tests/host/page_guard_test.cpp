// What keeps a page from crashing, hanging or exhausting the host, in process: pages too
// large or too deep refused before parsing (and tricks that hide nesting from the count),
// nesting past the limit cut and counted by a walk that never recurses, the parser held
// to its memory, the interpreter held to its memory (a growing array, a doubling string,
// deep recursion) with the page going on, timers that share a function, clearTimeout
// releasing what it held, and the limit on timers waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/html/bounded_gumbo.h"
#include "host/html/html_page.h"
#include "host/html/page_document.h"
#include "platform/win/window.h"

namespace {

using host::html::PageLimits;

std::string Repeated(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HostPageGuardTest, PagesTooLargeOrTooDeepAreRefusedBeforeParsing) {
  PageLimits small;
  small.pageBytes = 4096;
  struct Case {
    const char* name;
    std::string html;
    const PageLimits& limits;
    const char* refusal;  // empty: parsed
  };
  const PageLimits defaults;
  // clang-format off
  const Case cases[] = {
    {"spans",             Repeated("<span>", 2000),                     defaults, "nests elements 2000 deep"},
    {"tables",            Repeated("<table><tr><td>", 30000),           defaults, "nests elements 30000 deep"},
    {"self-closed spans", Repeated("<span/>", 600),                     defaults, "600 deep"},
    {"hidden in a quote", "<b title=a'>" + Repeated("<span>", 600),     defaults, "601 deep"},
    {"unclosed p",        Repeated("<p>x", 3000),                       defaults, ""},
    {"list items",        "<ul>" + Repeated("<li>x", 3000) + "</ul>",   defaults, ""},
    {"closed divs",       Repeated("<div>x</div>", 3000),               defaults, ""},
    {"in a script",       "<script>var s = '" + Repeated("<div>", 3000) + "';</script>", defaults, ""},
    {"in a comment",      "<!--" + Repeated("<div>", 3000) + "-->x",    defaults, ""},
    {"too large",         Repeated("<p>words", 1000),                   small,    "larger than 4 kB"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = host::html::ParsePage(c.html, c.limits);
    if (*c.refusal == '\0') {
      EXPECT_EQ(doc.refused, "");
      EXPECT_FALSE(doc.items.empty());
    } else {
      EXPECT_TRUE(Has(doc.refused, c.refusal)) << doc.refused;
      EXPECT_TRUE(doc.items.empty());
    }
  }
}

// 40 tables pass the count of tags (tr and td open none), yet each is four elements deep
// in the tree: the walk cuts what lies past the limit and says how much.
TEST(HostPageGuardTest, NestingPastTheLimitIsCutAndCounted) {
  PageLimits limits;
  limits.depth = 100;
  const auto doc =
      host::html::ParsePage(Repeated("<table><tr><td>", 40) + "<span id=deep>deep</span>", limits);
  ASSERT_EQ(doc.refused, "");
  EXPECT_GT(doc.elementsCut, 0u);
  for (const auto& item : doc.items) EXPECT_NE(item.id, "deep");
  ASSERT_FALSE(doc.skipped.empty());
  EXPECT_TRUE(Has(doc.skipped.back(), "nested deeper than 100 are not shown"))
      << doc.skipped.back();

  // The default limit walks the same page to its end, without recursion.
  const auto whole =
      host::html::ParsePage(Repeated("<table><tr><td>", 40) + "<span id=deep>deep</span>");
  EXPECT_EQ(whole.elementsCut, 0u);
  bool found = false;
  for (const auto& item : whole.items) found = found || item.id == "deep";
  EXPECT_TRUE(found);
}

TEST(HostPageGuardTest, TheParserKeepsToItsMemory) {
  const std::string html = Repeated("<p title='a long attribute value'>some text", 4000);
  const host::html::BoundedGumbo tight(html, 64 * 1024);
  EXPECT_EQ(tight.root(), nullptr);
  EXPECT_LE(tight.peak(), 64u * 1024);
  const host::html::BoundedGumbo roomy(html, 256u << 20);
  ASSERT_NE(roomy.root(), nullptr);
  EXPECT_GT(roomy.peak(), 64u * 1024);

  PageLimits limits;
  limits.parserBytes = 64 * 1024;
  const auto doc = host::html::ParsePage(html, limits);
  EXPECT_TRUE(Has(doc.refused, "parsing the page took more than")) << doc.refused;
}

// A page run in process without controls: its console lines and its error lines.
struct InProcess {
  std::vector<std::string> log;
  host::Console console{"page"};
  std::unique_ptr<host::html::HtmlPage> page;

  InProcess(const std::string& html, const PageLimits& limits) {
    host::html::PageSettings settings;
    settings.fileName = "guard.html";
    settings.limits = limits;
    settings.log = [this](const std::string& line) { log.push_back(line); };
    page = std::make_unique<host::html::HtmlPage>(host::html::ParsePage(html, limits), settings,
                                                  console);
    page->Load();
  }
  // Pumps the page's messages (its timers) for a while.
  void Pump(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(2);
    }
  }
};

// Each runaway script is stopped at the interpreter's memory, is told, and the next
// script runs: what it held is collected.
TEST(HostPageGuardTest, ScriptsKeepToTheirMemoryAndThePageGoesOn) {
  PageLimits limits;
  limits.scriptBytes = 16u << 20;
  InProcess run(R"html(
<script>function grow() { var a = []; for (;;) a.push([1, 2, 3, 4]); } grow();</script>
<script>console.log("after the array");</script>
<script>function twice() { var s = "x"; for (;;) s += s; } twice();</script>
<script>console.log("after the string");</script>
<script>function deeper(n) { return deeper(n + 1) + 1; } deeper(0);</script>
<script>console.log("after the recursion");</script>
)html",
                limits);
  EXPECT_EQ(run.log, (std::vector<std::string>{"after the array", "after the string",
                                               "after the recursion"}));
  EXPECT_EQ(run.page->scripts().outOfMemory(), 2);
  EXPECT_LE(run.page->scripts().memoryUsed(), limits.scriptBytes);
}

TEST(HostPageGuardTest, TimersOfOneFunctionEachRunAndClearingReleasesTheCallback) {
  InProcess run(R"html(<script>
var runs = 0;
function f() { runs++; }
setTimeout(f, 20); setTimeout(f, 40); setTimeout(f, 60);
var ticks = 0;
function g() { ticks++; }
var every = setInterval(g, 15);
setTimeout(g, 30);
// Each callback holds 100 kB; 200 of them held after clearTimeout would be 20 MB.
for (var i = 0; i < 200; i++) {
  (function () {
    var big = new Array(1 << 14).join("xxxxxx");
    clearTimeout(setTimeout(function () { return big.length; }, 100000));
  })();
}
setTimeout(function () { console.log("f ran " + runs); clearInterval(every); }, 250);
setTimeout(function () { console.log("g went on " + (ticks > 4)); }, 300);
</script>)html",
                PageLimits{});
  run.page->engine().Collect();
  EXPECT_LT(run.page->scripts().memoryUsed(), 8u << 20);
  run.Pump(std::chrono::milliseconds(600));
  EXPECT_EQ(run.log, (std::vector<std::string>{"f ran 3", "g went on true"}));
}

TEST(HostPageGuardTest, TimersWaitingAtOnceAreLimited) {
  PageLimits limits;
  limits.timers = 50;
  InProcess run(R"html(<script>
var made = 0;
try { for (;;) { setTimeout(function () {}, 100000); made++; } }
catch (e) { console.log(made + " " + e.message); }
</script>)html",
                limits);
  ASSERT_EQ(run.log.size(), 1u);
  EXPECT_EQ(run.log[0], "50 setTimeout: the page has 50 timers waiting, the most it may have");
}

}  // namespace
