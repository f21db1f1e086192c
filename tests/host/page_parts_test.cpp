// The page host's pieces in process: what the parser makes of a page, where the layout puts
// its items, the timers' order, the values between scripts and IDispatch, and a page with
// no controls on a headless window (alert through the message-box handler, console lines,
// a button pressed, a person typing into a field).
#include <mujs.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/console.h"
#include "host/html/html_page.h"
#include "host/html/page_document.h"
#include "host/html/page_layout.h"
#include "host/html/script_values.h"
#include "host/html/timer_queue.h"
#include "platform/com/bstr.h"
#include "platform/com/variant_makers.h"
#include "platform/win/msgbox.h"
#include "platform/win/window.h"
#include "tests/support/recording_message_box.h"

namespace {

using host::html::ItemKind;
using host::html::PageItem;

// The first tests drive one stage of the page host each: ParsePage turns markup into items, LayOut
// turns box sizes into rectangles, TimerQueue runs tasks at times the test hands it, and the
// script conversions go between a mujs stack and VARIANTs. The last two join the stages: they hand
// ParsePage's result to an HtmlPage, call Load to create its windows, act on or measure the child
// windows, and call Unload at the end.
TEST(HostPageDocumentTest, ItemsComeInDocumentOrderWithWhatTheHostNeeds) {
  const auto doc = host::html::ParsePage(R"html(<!DOCTYPE html>
<html><head><title> The  page </title><style>p { color: red }</style>
<script>var inHead = 1;</script></head>
<body onload="start()" onunload="stop()">
Text  with
 spaces<br>
<object id="a" classid="CLSID:29BE7F86-537F-11D5-BFFE-0050BA695F43" width="100px" height="50"></object>
<object id="b" classid="clsid:{29BE7F86-537F-11D5-BFFE-0050BA695F43}" width="50%"></object>
<object classid="java:Applet">fallback</object>
<p><input type="text" id="f" value="v"><input type="button" id="go" value="Go" onclick="go()">
<button id="b2" onclick="b2()">Press <b>me</b></button><input type="checkbox" id="x"></p>
<span id="state">idle</span>
<script type="text/vbscript">MsgBox 1</script>
<script src="lib.js"></script>
<script language="JScript">var last = 2;</script>
</body></html>)html");
  EXPECT_EQ(doc.title, "The page");
  EXPECT_EQ(doc.onload.source, "start()");
  EXPECT_EQ(doc.onload.line, 4);
  EXPECT_EQ(doc.onunload.source, "stop()");
  ASSERT_EQ(doc.skipped.size(), 2u);
  EXPECT_NE(doc.skipped[1].find("lib.js"), std::string::npos);

  struct Expected {
    ItemKind kind;
    std::string id;
    std::string text;
    int width = 0;
    int height = 0;
  };
  // clang-format off
  const std::vector<Expected> expected = {
    {ItemKind::kScript,    "",      "var inHead = 1;"},
    {ItemKind::kText,      "",      "Text with spaces"},
    {ItemKind::kLineBreak, "",      ""},
    {ItemKind::kObject,    "a",     "", 100, 50},
    {ItemKind::kObject,    "b",     "", 320, 240},   // a percentage is no pixel size
    {ItemKind::kText,      "",      "fallback"},     // not a class id: the fallback shows
    {ItemKind::kLineBreak, "",      ""},             // <p>
    {ItemKind::kTextField, "f",     "v"},
    {ItemKind::kButton,    "go",    "Go"},
    {ItemKind::kButton,    "b2",    "Press me"},
    {ItemKind::kLineBreak, "",      ""},             // </p>
    {ItemKind::kText,      "state", "idle"},
    {ItemKind::kScript,    "",      "var last = 2;"},
  };
  // clang-format on
  std::vector<Expected> got;
  for (const PageItem& item : doc.items) {
    // Text items keep their words in styled runs, the other kinds in text, so runs are flattened
    // before the comparison.
    const std::string text =
        item.kind == ItemKind::kText ? host::html::RunsAsText(item.runs) : item.text;
    // Empty text without an id is left out, so the expected list need not name white space kept
    // between tags. Empty text with an id still counts, as a script could fill it.
    if (item.kind == ItemKind::kText && text.empty() && item.id.empty()) continue;
    got.push_back({item.kind, item.id, text, item.width, item.height});
  }
  // Fatal on a mismatch, because the loop below indexes got by the length of expected.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, expected[i].kind);
    EXPECT_EQ(got[i].id, expected[i].id);
    EXPECT_EQ(got[i].text, expected[i].text);
    if (expected[i].kind == ItemKind::kObject) {
      EXPECT_EQ(got[i].width, expected[i].width);
      EXPECT_EQ(got[i].height, expected[i].height);
    }
  }
  for (const PageItem& item : doc.items) {
    if (item.kind == ItemKind::kObject) {
      // Both spellings in the page, upper-case prefix without braces and lower-case with them,
      // must come out in this one braced form.
      EXPECT_EQ(item.classId, "{29BE7F86-537F-11D5-BFFE-0050BA695F43}");
    }
    if (item.id == "go") {
      EXPECT_EQ(item.onclick, "go()");
      EXPECT_EQ(item.onclickLine, 10);
    }
  }
  EXPECT_EQ(doc.items.front().line, 3);
  // Item 2 is the <br>. The hard flag sets it apart from the edge of a block, and the layout test
  // shows the difference: repeated edges add nothing, while a repeated <br> adds an empty line.
  EXPECT_TRUE(doc.items[2].hard);
}

TEST(HostPageLayoutTest, ItemsGoLeftToRightAndWrapAtThePageWidth) {
  using host::html::Box;
  host::html::LayoutRules rules;
  rules.pageWidth = 300;
  rules.margin = 10;
  rules.gap = 5;
  rules.emptyLineHeight = 12;
  // clang-format off
  const std::vector<Box> boxes = {
    {100, 20},                // line 1
    {100, 40},                // line 1, the line is 40 high
    {100, 10},                // does not fit: line 2
    {0, 0, true, false},      // block edge: line 3
    {0, 0, true, false},      // another edge: nothing more
    {50, 10},                 // line 3
    {0, 0, true, true},       // <br>: line 4
    {0, 0, true, true},       // <br> on an empty line: an empty line
    {400, 30},                // wider than the page: a line of its own
  };
  // clang-format on
  const auto layout = host::html::LayOut(boxes, rules);
  // Boxes may reach x = 300 - 10 = 290. The second starts at 110 + 5 = 115; the third would end at
  // 320, so it wraps to y = 10 + 40 + 5 = 55. The 50-wide box comes at 65 + 5 = 70 and ends at 80.
  // The first <br> moves on to 85, the second leaves a 12-high empty line, and the last box lands
  // at 85 + 12 + 5 = 102. Breaks get empty rectangles.
  const std::vector<RECT> expected = {
      {10, 10, 110, 30},   {115, 10, 215, 50}, {10, 55, 110, 65}, {}, {}, {10, 70, 60, 80}, {}, {},
      {10, 102, 410, 132},
  };
  ASSERT_EQ(layout.rects.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(layout.rects[i].left, expected[i].left);
    EXPECT_EQ(layout.rects[i].top, expected[i].top);
    EXPECT_EQ(layout.rects[i].right, expected[i].right);
    EXPECT_EQ(layout.rects[i].bottom, expected[i].bottom);
  }
  // The content's far edges plus one margin: 410 + 10 and 132 + 10. The width exceeds pageWidth
  // because the widest box is not shrunk.
  EXPECT_EQ(layout.width, 420);
  EXPECT_EQ(layout.height, 142);
}

TEST(HostPageTimersTest, TasksRunInOrderOfDueTimeThenOfAdding) {
  using Clock = host::html::TimerQueue::Clock;
  using std::chrono::milliseconds;
  host::html::TimerQueue timers;
  std::vector<std::string> ran;
  // Every due time and round is reckoned from this one instant, so the test never sleeps and does
  // not depend on the machine's speed.
  const Clock::time_point t0 = Clock::now();
  timers.Add(t0, milliseconds(30), [&] { ran.push_back("30"); });
  timers.Add(t0, milliseconds(10), [&] { ran.push_back("10a"); });
  timers.Add(t0, milliseconds(10), [&] { ran.push_back("10b"); });
  const int cleared = timers.Add(t0, milliseconds(20), [&] { ran.push_back("cleared"); });
  int ticks = 0;
  // Declared before Add because the task captures it by reference: the id is known only once Add
  // returns, and the task reads it later, inside RunDue.
  int every = 0;
  every = timers.Add(
      t0, milliseconds(15),
      [&] {
        ran.push_back("every");
        // A repeating task clears itself while it is running, and must not be scheduled again
        // afterwards.
        if (++ticks == 2) timers.Clear(every);
        // Added while tasks run: waits for the next round even when already due.
        timers.Add(t0, milliseconds(0), [&] { ran.push_back("late"); });
      },
      milliseconds(15));
  timers.Clear(cleared);
  EXPECT_EQ(timers.RunDue(t0 + milliseconds(5)), 0);
  // Due by 35 ms are 10a, 10b, every at 15 and 30. The cleared task does not count, and the
  // zero-delay task added by every waits for the next round, which makes four.
  EXPECT_EQ(timers.RunDue(t0 + milliseconds(35)), 4);
  EXPECT_EQ(ran, (std::vector<std::string>{"10a", "10b", "every", "30"}));
  EXPECT_EQ(timers.RunDue(t0 + milliseconds(70)), 2);  // late, then every's second run
  EXPECT_EQ(ran.back(), "every");
  // Runs the zero-delay task that the second tick added. With the repeating task cleared, the
  // queue is then empty.
  timers.RunDue(t0 + milliseconds(200));
  EXPECT_TRUE(timers.empty());
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "every"), 2);
}

TEST(HostPageValuesTest, ScriptValuesBecomeVariantsAndBack) {
  js_State* J = js_newstate(nullptr, nullptr, 0);
  struct Case {
    const char* script;
    VARTYPE vt;
  };
  // clang-format off
  const Case cases[] = {
    {"40000",        VT_I4},
    {"-2147483648",  VT_I4},
    {"2147483648",   VT_R8},   // does not fit a long
    {"2.5",          VT_R8},
    {"1/0",          VT_R8},
    {"'6000'",       VT_BSTR},
    {"true",         VT_BOOL},
    {"null",         VT_NULL},
    {"undefined",    VT_EMPTY},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Loading leaves the compiled script on the stack as a function; the undefined pushed next is
    // its this value, which js_pcall expects there. The call replaces both with the result, the
    // value of the expression.
    ASSERT_EQ(js_ploadstring(J, "case", (std::string("(") + c.script + ")").c_str()), 0);
    js_pushundefined(J);
    ASSERT_EQ(js_pcall(J, 0), 0);
    VARIANT v = host::html::ArgumentFromScript(J, -1);
    js_pop(J, 1);
    EXPECT_EQ(v.vt, c.vt);
    if (c.vt == VT_I4) {
      EXPECT_EQ(v.lVal, std::stol(c.script));
    }
    if (c.vt == VT_BSTR) {
      // The script value has been popped by now, so the variant must hold text of its own, which
      // VariantClear frees below.
      EXPECT_EQ(platform::AnsiFromBstr(v.bstrVal), "6000");
    }
    if (c.vt == VT_BOOL) {
      EXPECT_NE(v.boolVal, VARIANT_FALSE);
    }
    VariantClear(&v);
  }

  namespace vm = platform::variants;
  struct Back {
    VARIANT v;
    const char* repr;
  };
  // The expected texts are js_torepr's source form, in which strings keep their quotes, so a
  // number turned into a string would not match.
  const Back backs[] = {
      {vm::Bool(true), "true"},      {vm::Bool(false), "false"},  {vm::I2(-8), "-8"},
      {vm::I4(40000), "40000"},      {vm::R8(2.5), "2.5"},        {vm::Make(VT_EMPTY), "undefined"},
      {vm::Utf8Str("Ab"), "\"Ab\""}, {vm::Make(VT_NULL), "null"},
  };
  for (const Back& b : backs) {
    host::html::PushResult(J, b.v);
    EXPECT_STREQ(js_torepr(J, -1), b.repr);
    js_pop(J, 1);
    // VariantClear needs a variant it can change and backs is const, so a shallow copy is cleared.
    // It shares the string with b.v, which must not be used after this.
    VARIANT copy = b.v;
    VariantClear(&copy);
  }
  js_freestate(J);
}

TEST(HostPageInProcessTest, AlertButtonsAndTypingOnAHeadlessPage) {
  velmora::test::RecordingMessageBox boxes;
  // Declared before the page, as boxes is, because the log callback holds a reference to it and
  // the page is destroyed first.
  std::vector<std::string> log;
  host::html::PageSettings settings;
  settings.fileName = "inline.html";
  settings.log = [&](const std::string& line) { log.push_back(line); };
  const host::Console console("page");
  host::html::HtmlPage page(host::html::ParsePage(R"html(<body>
<input type="text" id="name" value="Al">
<input type="button" id="hello" value="Hello" onclick="alert('Hello, ' + name.value + ' 你好')">
<input type="button" id="off" value="Off" onclick="console.log('never')">
<script>off.disabled = true; console.log('ready', off.disabled);</script>
</body>)html"),
                            settings, console);
  page.Load();
  ASSERT_NE(page.hwnd(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"ready true"}));

  // A person types into the field: a click gives it the focus, then the keys.
  HWND field = nullptr;
  for (HWND child : platform::ChildWindows(page.hwnd())) {
    char text[16] = {};
    GetWindowTextA(child, text, sizeof text);
    // The field is found by its starting value, so no other control on this page may show "Al".
    if (std::string(text) == "Al") field = child;
  }
  ASSERT_NE(field, nullptr);
  SendMessageA(field, WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(GetFocus(), field);
  // The keys land after the existing text: "Al" becomes "Alixx", and the backspace leaves "Alix",
  // the name the alert must show.
  for (char c : std::string("ixx")) SendMessageA(field, WM_CHAR, static_cast<WPARAM>(c), 0);
  SendMessageA(field, WM_CHAR, '\b', 0);

  std::string why;
  ASSERT_TRUE(page.Press("hello", &why)) << why;
  // Pressing a disabled button counts as success, unlike an unknown id. That its handler did not
  // run shows in the log, which still has one line below.
  EXPECT_TRUE(page.Press("off", &why));  // disabled: nothing happens
  EXPECT_FALSE(page.Press("none", &why));
  EXPECT_EQ(why, "the page has no button 'none'");
  ASSERT_EQ(boxes.count(), 1u);
  const auto box = boxes.boxes().front();
  // The page source is UTF-8 but the box receives ANSI text, so the expected string goes through
  // the same conversion.
  EXPECT_EQ(box.text, platform::Utf8ToAnsi("Hello, Alix 你好"));
  EXPECT_EQ(box.caption, "Message from webpage");
  EXPECT_EQ(box.style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  EXPECT_EQ(box.owner, page.hwnd());
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(page.failed());
  page.Unload();
  EXPECT_EQ(page.hwnd(), nullptr);
}

// Headings and <b> drawn bold and larger, not as plain text; innerHTML redraws with the
// inline elements it parses. Measured on the text windows' own pixels: how many are ink,
// and how many rows the ink spans.
TEST(HostPageInProcessTest, HeadingsAndBoldAreDrawnBoldAndLarger) {
  struct Ink {
    int pixels = 0;
    int rows = 0;
  };
  const auto inkOf = [](HWND hwnd) {
    // No message loop runs here, so the paint is sent directly to have the text drawn before the
    // surface is copied.
    SendMessageA(hwnd, WM_PAINT, 0, 0);
    const platform::SurfaceCopy s = platform::CopyWindowSurface(hwnd);
    Ink ink;
    for (int y = 0; y < s.height; ++y) {
      bool row = false;
      for (int x = 0; x < s.width; ++x) {
        const uint32_t p = s.pixels[static_cast<size_t>(y) * s.width + x];
        // Only pixels with all three channels in the darker half count as ink, so the background
        // and faint smoothed edges are left out.
        if (((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80) {
          ++ink.pixels;
          row = true;
        }
      }
      ink.rows += row ? 1 : 0;
    }
    return ink;
  };
  const host::Console console("page");
  host::html::PageSettings settings;
  settings.log = [](const std::string&) {};
  host::html::HtmlPage page(host::html::ParsePage(R"html(<body>
<h1>Heading</h1><p>Heading</p><p><b>Heading</b></p><span id="later">Heading</span>
<script>later.innerHTML = "<b>Heading</b>";</script></body>)html"),
                            settings, console);
  page.Load();
  std::vector<HWND> texts;
  for (HWND child : platform::ChildWindows(page.hwnd())) texts.push_back(child);
  // The texts are told apart by position alone: heading, plain paragraph, bold paragraph,
  // rewritten span. Another text window would shift the indexes, so the count is checked first.
  ASSERT_EQ(texts.size(), 4u);
  const Ink heading = inkOf(texts[0]), plain = inkOf(texts[1]), bold = inkOf(texts[2]),
            written = inkOf(texts[3]);
  // If the plain word left no ink, the comparisons below would pass for almost anything drawn.
  ASSERT_GT(plain.pixels, 0);
  // Integer arithmetic rounds the bound down: if the plain word spans 9 rows, 27 / 2 gives 13 and
  // the heading needs at least 14.
  EXPECT_GT(heading.rows, plain.rows * 3 / 2);
  EXPECT_GT(heading.pixels, plain.pixels * 2);
  EXPECT_GT(bold.pixels, plain.pixels * 6 / 5);
  // Exact equality is fair because both windows show the same word in the same style. The span
  // began as plain text, so this also shows that the innerHTML assignment was parsed and redrawn.
  EXPECT_EQ(written.pixels, bold.pixels);
  page.Unload();
}

}  // namespace
