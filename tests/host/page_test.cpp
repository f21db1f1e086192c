// velmora page run as a user runs it, headless: small pages for the layout and the globals
// (elements by id, buttons pressed by --click, text fields, timers in order, alert,
// console.log), every method of the control called from a page with the argument
// conversions, the shipped example pages sending and showing pictures (one page, and
// two processes), and what a page may not do.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/com/registry.h"
#include "tests/host/picture_check.h"
#include "tests/host/velmora_process.h"

namespace {

using host::test::Joined;
using host::test::Outcome;
using host::test::RunSpec;
using host::test::VelmoraProcess;

// The form an object tag's classid takes. The pages splice it in by closing and reopening their
// raw strings around it. AClassNotSafeForPagesIsRefusedWithoutTrust repeats the same GUID without
// the clsid: prefix in its registry key, so the two must change together.
constexpr char kClassId[] = "clsid:{29BE7F86-537F-11D5-BFFE-0050BA695F43}";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The shipped example pages are read from the source tree. Without VELMORA_SOURCE_DIR the path is
// taken from the current directory, so the tests must then be started at the top of the tree.
std::string Source(const std::string& relative) {
  const char* dir = std::getenv("VELMORA_SOURCE_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/" + relative;
}

// A file that cannot be opened gives an empty string rather than an error. A wrong source
// directory therefore shows up only later, when the empty page logs and draws nothing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the page into the process's own directory, replacing one of the same name, and returns
// the path to give to Run. The temporary stream is destroyed, and so flushed and closed, at the
// end of its statement; the page is complete on disk before a run can read it.
std::string WritePage(const VelmoraProcess& p, const std::string& name, const std::string& html) {
  const std::string path = p.dir() + "/" + name;
  std::ofstream(path) << html;
  return path;
}

// text with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again: "a" to "aa" turns "aba" into "aabaa" and ends. `from` must not be empty, as an empty
  // string is found at each position and the loop would not finish.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Blank lines in the middle are kept, a line break at the very end adds no empty line, and empty
// text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// What the page's console.log wrote: standard output without the run's summary, the last
// line.
std::vector<std::string> Logged(const Outcome& o) {
  // The last line is dropped only when it starts with a brace. A run that ended without its
  // summary keeps what the page logged, so a failing comparison still shows it.
  std::vector<std::string> lines = Lines(o.out);
  if (!lines.empty() && !lines.back().empty() && lines.back().front() == '{') lines.pop_back();
  return lines;
}

// The run's summary, the last line of standard output.
nlohmann::json Summary(const Outcome& o) {
  // No output gives a null value. With exceptions turned off in the parse call, a last line that
  // is not JSON gives a discarded value instead of throwing here.
  const std::vector<std::string> lines = Lines(o.out);
  if (lines.empty()) return {};
  return nlohmann::json::parse(lines.back(), nullptr, false);
}

// The capture time shown by a picture of width x height drawn at x with its top
// somewhere in [top, top + 80) (below the page's heading).
std::optional<uint32_t> BarcodeNear(const host::test::Snapshot& shot, int x, int top, int width,
                                    int height) {
  // Only the row is searched, since the heading's height in pixels is not fixed; x must be exact.
  // With top 8 the rows 8 to 87 are tried and the first hit is returned. The check for a recent
  // time rejects a row where other pixels happen to read as a barcode.
  for (int y = top; y < top + 80; ++y) {
    const auto stamp = host::test::BarcodeIn(shot, {x, y, x + width, y + height}, width, height);
    if (stamp && host::test::IsRecentCaptureTime(*stamp)) return stamp;
  }
  return std::nullopt;
}

// One page covers the globals, and the sequence of its log is the proof: scripts in the head and
// body run while the page is parsed, then onload, the timers, the two clicks and at last onunload.
TEST(HostPageTest, ElementsButtonsFieldsTimersAlertAndConsoleFollowThePage) {
  VelmoraProcess p;
  const std::string page = WritePage(p, "globals.html", R"html(<html><head><title>Globals</title>
<script>console.log("head", typeof window.setTimeout, window === this);</script></head>
<body onload="loaded()" onunload="console.log('unload', field.value)">
Name: <input type="text" id="field" value="Alice">
<button id="go" onclick="console.log('pressed', this.id, field.value); field.value = 'Bob';">Go</button>
<input type="button" id="other" value="Other" onclick="console.log('other', document.getElementById('field').value)">
<span id="note">idle</span>
<script>
console.log("body", field.value, note.innerText, document.getElementById("go").value,
            document.getElementById("nothing"));
var order = [];
setTimeout(function () { order.push("c"); }, 60);
setTimeout(function () { order.push("a"); }, 0);
setTimeout("order.push('b')", 30);
var dropped = setTimeout(function () { order.push("never"); }, 40);
clearTimeout(dropped);
var ticks = 0;
var every = setInterval(function () { if (++ticks == 3) { clearInterval(every); order.push("i3"); } }, 20);
setTimeout(function () { console.log("order", order.join(",")); }, 400);
function loaded() { console.log("onload", typeof go.click); alert("hello from the page"); }
</script>
</body></html>)html");
  // Both clicks come after the 400 ms timer that logs the order of the others, which leaves one
  // possible sequence for the log. The two seconds of the run leave room for the second click
  // before the page unloads.
  const Outcome o =
      p.Run({"page", page, "--seconds", "2", "--click", "go@0.6", "--click", "other@0.9"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The timers are due at 0, 30 and 60 ms and give a, b, c whatever order they were set in; the
  // one at 40 ms is cleared before it is due. The interval of 20 ms stops itself on its third
  // tick, at 60 ms at the earliest, behind c. The first press logs Alice and then stores Bob,
  // which the second button and onunload read.
  const std::vector<std::string> expected = {
      "head function true", "body Alice idle Go null", "onload function",
      "order a,b,c,i3",     "pressed go Alice",        "other Bob",
      "unload Bob",
  };
  EXPECT_EQ(Logged(o), expected) << o.err;
  // Without a screen the alert's text goes to standard error, so it is looked for there and is
  // absent from the logged lines.
  EXPECT_TRUE(Has(o.err, "hello from the page")) << o.err;
}

// Two kinds of failure are told apart. A syntax error keeps its whole script from running, even
// the log line above the mistake; an uncaught error stops the script where it is thrown. The
// scripts after either one run as usual.
TEST(HostPageTest, ASyntaxErrorOrAnUncaughtErrorStopsOnlyItsScript) {
  VelmoraProcess p;
  const std::string page = WritePage(p, "errors.html", R"html(<html><body>
<script>
console.log("first");
</script>
<script>
console.log("never");
var broken = ;
</script>
<script>
function fails() { return null.member; }
fails();
console.log("never either");
</script>
<script>console.log("last");</script>
<input type="button" id="b" value="B" onclick="undefinedFunction()">
<script>console.log("after the button");</script>
</body></html>)html");
  // The click runs a handler that calls an undefined function, which adds the ReferenceError
  // checked below. None of the three errors changes the exit status, which stays 0.
  const Outcome o = p.Run({"page", page, "--seconds", "1", "--click", "b@0.2"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Logged(o), (std::vector<std::string>{"first", "last", "after the button"}));
  EXPECT_TRUE(Has(o.err, page + ":7: unexpected token")) << o.err;
  EXPECT_TRUE(Has(o.err, page + ":10: TypeError")) << o.err;
  EXPECT_TRUE(Has(o.err, "ReferenceError")) << o.err;
  EXPECT_TRUE(Has(o.err, "undefinedFunction")) << o.err;
}

// Values that throw when the host looks at them (a thrown object whose trace is a
// throwing getter, a global whose setter refuses the element of that id, handlers behind
// throwing getters) are reported like any uncaught error; the page goes on.
TEST(HostPageTest, ValuesThatThrowWhenLookedAtAreErrorsNotCrashes) {
  VelmoraProcess p;
  const std::string page = WritePage(p, "hostile.html", R"html(<html><body>
<script>
Object.defineProperty(this, "b", { set: function (v) { throw new Error("no b"); } });
Object.defineProperty(this, "onload", { get: function () { throw new Error("no onload"); } });
</script>
<input type="button" id="b" value="B">
<script>
console.log("found", document.getElementById("b").value);
Object.defineProperty(document.getElementById("b"), "onclick",
                      { get: function () { throw new Error("no onclick"); } });
throw { get stackTrace() { throw 1; }, toString: function () { throw 2; } };
</script>
<script>console.log("still here");</script>
</body></html>)html");
  const Outcome o = p.Run({"page", page, "--seconds", "0.8", "--click", "b@0.2"});
  EXPECT_EQ(o.status, 0) << o.err;
  // "found B" shows that getElementById still reaches the button although the setter for the
  // global b threw. "still here" shows that the next script runs after the unprintable throw.
  EXPECT_EQ(Logged(o), (std::vector<std::string>{"found B", "still here"})) << o.err;
  // Both ways of describing the thrown object, its stackTrace and its toString, throw in their
  // turn, so the host falls back to this fixed text.
  EXPECT_TRUE(Has(o.err, "an error that cannot be shown")) << o.err;
  EXPECT_TRUE(Has(o.err, "no onload")) << o.err;
  EXPECT_TRUE(Has(o.err, "no onclick")) << o.err;
}

// Every method of the control from a page: arguments as JavaScript has them (a port above
// 32767 as a number, a port as a numeric string, a fraction), results as JavaScript
// values, the ErrorIds after refusals, a wrong argument count and an unknown name.
TEST(HostPageTest, EveryMethodIsCalledWithTheArgumentsConverted) {
  // One control goes through both roles in a single script, so the order of the calls matters:
  // each result depends on the state that the calls before it left. A call added in the middle can
  // change the ErrorIds logged after it.
  VelmoraProcess p;
  const uint16_t port = host::test::FreeLoopbackPort();
  const std::string html = std::string(R"html(<html><body>
<object id="c" classid=")html") +
                           kClassId + R"html(" width="176" height="144"></object>
<script>
function show(name, v) { console.log(name + " " + typeof v + " " + v); }
show("GetErrorID", c.GetErrorID());
show("SetLocalIPAddress.norole", c.SetLocalIPAddress("127.0.0.1", 1234));
show("SetBandwidth", c.SetBandwidth(384000, 2));
show("SetLocalIPAddress", c.SetLocalIPAddress("127.0.0.1", PORT));
show("SetRemoteIPAddress", c.SetRemoteIPAddress("127.0.0.1", "PORT", 0));
show("SetMulticastIPAddress", c.SetMulticastIPAddress("239.1.2.3", 5000));
show("SetVideoOutFormat", c.SetVideoOutFormat("QCIF"));
show("RecvVideo", c.RecvVideo());
show("RecvVideo.again", c.RecvVideo());
show("GetErrorID", c.GetErrorID());
show("StopRecv", c.StopRecv());
show("StopRecv.again", c.StopRecv());
show("GetErrorID", c.GetErrorID());
show("SetUserName", c.SetUserName("Alice"));
show("SetLanguageVersion.3", c.SetLanguageVersion(3));
show("SetLanguageVersion", c.SetLanguageVersion(2));
show("SetSendFrameRate.31", c.SetSendFrameRate(31));
show("SetSendFrameRate", c.SetSendFrameRate("12"));
show("SetVideoInFormat", c.SetVideoInFormat("QCIF"));
show("SetCompressType", c.SetCompressType("H.263"));
show("SetCompressType.none", c.SetCompressType(2.5));
show("HaveVideoCapture", c.HaveVideoCapture());
c.SetBandwidth(384000, 1);
c.SetLocalIPAddress("127.0.0.1", 0);
c.SetRemoteIPAddress("127.0.0.1", PORT, 0);
show("SendVideo.nocapture", c.SendVideo());
show("GetErrorID", c.GetErrorID());
show("StopSend", c.StopSend());
show("GetErrorID", c.GetErrorID());
show("InitCapture", c.InitCapture(0));
show("SendVideo", c.SendVideo());
show("StopSend", c.StopSend());
show("CloseCapture", c.CloseCapture());
show("CloseCapture.again", c.CloseCapture());
show("GetErrorMessage", c.GetErrorMessage(c.GetErrorID()));
try { c.SetUserName(); } catch (e) { console.log("caught " + e.message); }
try { c.SetBandwidth(1, 2, 3); } catch (e) { console.log("caught " + (e instanceof Error)); }
show("Bogus", c.Bogus);
try { c.Bogus(); } catch (e) { console.log("caught " + (e instanceof TypeError)); }
setTimeout(function () {
  c.SetBandwidth(384000, 2);
  show("ShowFullScreen", c.ShowFullScreen());
  show("AboutBox", c.AboutBox());
}, 100);
</script></body></html>)html";
  // The same replacement fills the bare PORT, which the page passes as a number, and the quoted
  // one, which it passes as a string. Both conversions are thus tried with the same port.
  const std::string page =
      WritePage(p, "methods.html", Replaced(html, "PORT", std::to_string(port)));
  // Each capability the script uses has its own grant: the camera for InitCapture, the local port
  // for RecvVideo, the destination for SendVideo, and the multicast group with its port as a
  // separate recv item. Without one of them the call would be refused and log false where true is
  // expected.
  const Outcome o = p.Run({"page", page, "--seconds", "1.5", "--allow",
                           "camera,recv=" + std::to_string(port) +
                               ",send=127.0.0.1:" + std::to_string(port) + ",recv=239.1.2.3:5000"});
  EXPECT_EQ(o.status, 0) << o.err;
  // A port up to 32767 fits a signed 16-bit integer, so it would pass without trying the
  // conversion this case is about. The test then fails with this message instead of passing for
  // the wrong reason.
  ASSERT_GT(port, 32767) << "the system gave a low port; the case needs a high one";
  // Methods without a result log undefined twice. Receiving twice leaves ErrorId 9, stopping twice
  // 10, sending without capture 4, and stopping a send that never began 8. Frame rate 31 and
  // language 3 are refused while the string "12" is converted and taken. Reading an unknown member
  // gives undefined; only calling it throws.
  const std::vector<std::string> expected = {
      "GetErrorID number 0",
      "SetLocalIPAddress.norole boolean false",
      "SetBandwidth undefined undefined",
      "SetLocalIPAddress boolean true",
      "SetRemoteIPAddress number -1",
      "SetMulticastIPAddress boolean true",
      "SetVideoOutFormat number 0",
      "RecvVideo boolean true",
      "RecvVideo.again boolean false",
      "GetErrorID number 9",
      "StopRecv boolean true",
      "StopRecv.again boolean false",
      "GetErrorID number 10",
      "SetUserName boolean true",
      "SetLanguageVersion.3 boolean false",
      "SetLanguageVersion boolean true",
      "SetSendFrameRate.31 boolean false",
      "SetSendFrameRate boolean true",
      "SetVideoInFormat number 0",
      "SetCompressType boolean true",
      "SetCompressType.none boolean false",
      "HaveVideoCapture boolean true",
      "SendVideo.nocapture boolean false",
      "GetErrorID number 4",
      "StopSend boolean false",
      "GetErrorID number 8",
      "InitCapture boolean true",
      "SendVideo boolean true",
      "StopSend boolean true",
      "CloseCapture boolean true",
      "CloseCapture.again boolean false",
      "GetErrorMessage undefined undefined",
      "caught SetUserName failed: 0x8002000E (DISP_E_BADPARAMCOUNT: the wrong number of "
      "arguments)",
      "caught true",
      "Bogus undefined undefined",
      "caught true",
      "ShowFullScreen undefined undefined",
      "AboutBox undefined undefined",
  };
  EXPECT_EQ(Logged(o), expected) << o.err;
  // The text of ErrorId 4 in English, as the box shows it.
  EXPECT_TRUE(Has(o.err, "Have NOT connect video driver!")) << o.err;
}

// The shipped page holds a sender and a receiver side by side in one process. The run ends with a
// snapshot, and the barcode in each of the two pictures shows that real, recent video was drawn.
TEST(HostPageTest, TheLoopbackPageShowsTheSendersPictures) {
  VelmoraProcess p;
  const uint16_t port = host::test::FreeLoopbackPort();
  // The page's port field is set to a free port, so the run does not depend on 6000 being unused.
  // The pattern includes the attribute name and the quotes, so other uses of the number in the
  // page stay as they are.
  const std::string page =
      WritePage(p, "loopback.html",
                Replaced(ReadFile(Source("examples/loopback.html")), "value=\"6000\"",
                         "value=\"" + std::to_string(port) + "\""));
  const std::string png = p.dir() + "/loopback.png";
  const std::string portText = std::to_string(port);
  const Outcome o = p.Run({"page", page, "--seconds", "5", "--snapshot", png, "--allow",
                           "camera,recv=" + portText + ",send=127.0.0.1:" + portText});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Has(o.out, "loopback on 127.0.0.1:" + std::to_string(port))) << o.out;
  const auto shot = host::test::ReadSnapshot(png);
  ASSERT_TRUE(shot);
  const auto preview = BarcodeNear(*shot, 8, 8, 352, 288);
  // The second picture starts to the right of the first: a margin of 8, a width of 352 and a gap
  // of 6 put it at x 366.
  const auto received = BarcodeNear(*shot, 8 + 352 + 6, 8, 352, 288);
  ASSERT_TRUE(preview) << "no barcode in the sender's preview";
  ASSERT_TRUE(received) << "no barcode in the receiver's picture";
  // A received picture has been encoded and sent first, so it cannot be newer than the preview.
  // The difference is taken in 32 bits and read as signed, which holds when the clock wraps: a
  // preview at 5 and a received picture at 4294967291 give 10, not a huge negative number.
  EXPECT_GE(static_cast<int32_t>(*preview - *received), 0);
}

// The same video path as on the loopback page, but between two processes, each with its own page,
// directory and grants: the receiver may only listen on the port, the sender may only use the
// camera and send to that port.
TEST(HostPageTest, SenderAndReceiverPagesInTwoProcesses) {
  VelmoraProcess rx;
  VelmoraProcess tx;
  const std::string port = std::to_string(host::test::FreeLoopbackPort());
  const std::string back = std::to_string(host::test::FreeLoopbackPort());
  // The receiver's page has two port fields. The one holding 6000 gets the port that the sender
  // aims at, and the one holding 6001 gets a second free port, so neither relies on a fixed number
  // being unused.
  const std::string receiverPage =
      WritePage(rx, "receiver.html",
                Replaced(Replaced(ReadFile(Source("examples/receiver.html")), "value=\"6000\"",
                                  "value=\"" + port + "\""),
                         "value=\"6001\"", "value=\"" + back + "\""));
  const std::string senderPage = WritePage(tx, "sender.html",
                                           Replaced(ReadFile(Source("examples/sender.html")),
                                                    "value=\"6000\"", "value=\"" + port + "\""));
  const std::string png = rx.dir() + "/receiver.png";
  Outcome received, sent;
  // Run returns only when its process has ended, so the receiver needs a thread of its own to be
  // up while the sender runs. Its 8 seconds are meant to cover the sender's 5, whose button is
  // pressed after the first second.
  std::thread receiving([&] {
    received = rx.Run({"page", receiverPage, "--seconds", "8", "--click", "start@0", "--snapshot",
                       png, "--allow", "recv=" + port});
  });
  // The sender starts once the receiver has had time to listen; pictures that come
  // before are lost, as on a network.
  sent = tx.Run({"page", senderPage, "--seconds", "5", "--click", "start@1", "--allow",
                 "camera,send=127.0.0.1:" + port});
  // The join has to come before the checks. Until then the thread may still be writing `received`,
  // and a failing ASSERT returns from the test, where destroying a thread that was not joined
  // would terminate the program.
  receiving.join();
  ASSERT_EQ(sent.status, 0) << sent.err;
  ASSERT_EQ(received.status, 0) << received.err;
  EXPECT_TRUE(Has(sent.out, "sending to 127.0.0.1:" + port)) << sent.out;
  EXPECT_TRUE(Has(received.out, "receiving on 127.0.0.1:" + port)) << received.out;
  const auto shot = host::test::ReadSnapshot(png);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(BarcodeNear(*shot, 8, 8, 352, 288)) << "the receiver shows no picture of the sender";
}

// A modal view that the page shows while it loads (before its run has begun) still ends
// when the run's time is up, and the page unloads.
TEST(HostPageTest, AFullScreenViewShownWhileLoadingEndsWithTheRun) {
  VelmoraProcess p;
  const std::string page = WritePage(p, "modal.html", std::string(R"html(<html>
<body onload="c.SetBandwidth(384000, 2); c.ShowFullScreen(); console.log('back');"
      onunload="console.log('unload')">
<object id="c" classid=")html") + kClassId + R"html("></object>
</body></html>)html");
  const auto began = std::chrono::steady_clock::now();
  const Outcome o = p.Run({"page", page, "--seconds", "1"});
  EXPECT_EQ(o.status, 0) << o.err;
  // "back" shows that ShowFullScreen returned to the onload handler that was waiting in it, and
  // "unload" that the page was then closed in the usual way.
  EXPECT_EQ(Logged(o), (std::vector<std::string>{"back", "unload"})) << o.err;
  // Far below the 90 seconds after which a hung run is killed.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
}

// The class's categories taken away in the registry: a page may not create it unless
// --trust; an unknown ProgID is an Error the page can catch.
TEST(HostPageTest, AClassNotSafeForPagesIsRefusedWithoutTrust) {
  VelmoraProcess p;
  // Registering first writes the class with its categories, so that there is something to take
  // away.
  ASSERT_EQ(p.Run({"register"}).status, 0);
  // The deletion below runs in the test's own process, not in velmora, so this process must be
  // pointed at the same registry before the call.
  setenv("VELMORA_REGISTRY", (p.dir() + "/registry").c_str(), 1);
  // Only the categories go; the class and its ProgID stay registered. The refusal that follows is
  // therefore about safety and not about a class that cannot be found.
  ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT,
                           "CLSID\\{29BE7F86-537F-11D5-BFFE-0050BA695F43}\\Implemented Categories"),
            ERROR_SUCCESS);
  const std::string page = WritePage(p, "unsafe.html", std::string(R"html(<html><body>
<object id="c" classid=")html") + kClassId + R"html("></object>
<script>
console.log("object " + typeof c.GetErrorID);
try { new ActiveXObject("VELMORA.VelmoraCtrl.1"); console.log("created"); }
catch (e) { console.log("refused"); }
try { new ActiveXObject("Scripting.FileSystemObject"); } catch (e) { console.log(e.message); }
</script></body></html>)html");
  const Outcome refused = p.Run({"page", page, "--seconds", "0.5"});
  // The page still runs to its end, but the refusal makes the exit status 1. Both ways to create
  // the control are refused: the object tag leaves an element without the control's methods, and
  // ActiveXObject throws an error that the script catches.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(Logged(refused),
            (std::vector<std::string>{"object undefined", "refused",
                                      "ActiveXObject: cannot create Scripting.FileSystemObject: "
                                      "the ProgID is not registered"}));
  EXPECT_TRUE(Has(refused.err, "is not registered as safe for scripting")) << refused.err;
  EXPECT_TRUE(Has(refused.err, "--trust")) << refused.err;

  // The same page and the same registry, with --trust as the only difference, so the flag alone
  // accounts for the two changed lines.
  const Outcome trusted = p.Run({"page", page, "--seconds", "0.5", "--trust"});
  EXPECT_EQ(Logged(trusted)[0], "object function");
  EXPECT_EQ(Logged(trusted)[1], "created");
}

// What page authors of the control's time relied on, in one page: handlers as <script
// for= event=>, the <object>'s own members and its <param>s, an object known by its name,
// document.all, forms and fields by name, getElementsByTagName, window.status, navigator,
// location, innerHTML and innerText, document.write while parsing (here the <object>
// itself), and a VBScript block skipped with a word on standard error.
TEST(HostPageTest, WhatPageAuthorsReliedOn) {
  VelmoraProcess p;
  const std::string page = WritePage(p, "authors.html",
                                     std::string(R"html(<html>
<head><title>Authors</title></head>
<body onunload="console.log('unload')">
<h1 id="head">Hello <i>you</i></h1>
<form name="f1" id="form1">Port <input type="text" name="port" value="6000">
<input type="button" id="go" value="Go"></form>
<object name="cam" classid=")html") + kClassId +
                                         R"html(" width="176" height="144">
<param name="Quality" value="high"></object>
<script>
console.log("form", document.f1.port.value, document.forms.length, document.forms.f1.elements.length,
            document.all.item("go").value, document.all.nothing === undefined, document.all.port.value);
console.log("object", cam.readyState, document.cam.width, cam.height, cam.classid.substring(0, 6),
            typeof cam.object.GetErrorID, cam.object.readyState, cam.GetErrorID());
console.log("tags", document.getElementsByTagName("INPUT").length, document.all.tags("form").length);
console.log("head", head.innerHTML, "|", head.innerText);
head.innerHTML = "<b>bold</b> and <font color=red>red</font><br>two";
console.log("set", head.innerHTML, "|", head.innerText);
document.write('<object id="written" classid=")html" +
                                         std::string(kClassId) + R"html("></object>');
console.log("before its turn", typeof written);
window.status = "busy";
console.log("browser", window.status, navigator.userAgent.indexOf("MSIE") > 0,
            location.href == "file://" + "PATH");
</script>
<script>console.log("written", written.readyState, typeof written.SetBandwidth);</script>
<script for="go" event="onclick">console.log("go pressed", this.id);</script>
<script for="window" event="onload">console.log("loaded");</script>
<script for="cam" event="OnReady">console.log("never");</script>
<script language="VBScript">MsgBox "hi"</script>
</body></html>)html");
  // The page compares location.href with its own path, which is known only once WritePage has
  // returned it. The file is therefore read back, the placeholder filled in, and the page written
  // again to the same path before the run.
  const std::string html = Replaced(ReadFile(page), "PATH", page);
  std::ofstream(page) << html;
  const Outcome o = p.Run({"page", page, "--seconds", "1", "--click", "go@0.3"});
  EXPECT_EQ(o.status, 0) << o.err;
  // Tag names match in any case: INPUT finds the text field and the button. innerHTML is read back
  // in the host's own form, with the bold tag gone and red written as a quoted #ff0000. The
  // written object is undefined in the script that writes it, because its markup is parsed after
  // that script ends; the next script sees it.
  const std::vector<std::string> expected = {
      "form 6000 1 2 Go true 6000",
      "object 4 176 144 clsid: function undefined 0",
      "tags 2 1",
      "head Hello <i>you</i> | Hello you",
      "set bold and <font color=\"#ff0000\">red</font><br>two | bold and red\ntwo",
      "before its turn undefined",
      "browser busy true true",
      "written 4 function",
      "loaded",
      "go pressed go",
      "unload",
  };
  std::vector<std::string> logged = Logged(o);
  // The line with a line break in it came as two.
  for (size_t i = 0; i + 1 < logged.size(); ++i) {
    // The test is for a line that begins with "set ". The line behind it is joined on again with
    // the break that Lines() took out, and then erased, so that the list lines up with the
    // expected one.
    if (logged[i].rfind("set ", 0) == 0) {
      logged[i] += "\n" + logged[i + 1];
      logged.erase(logged.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
  }
  EXPECT_EQ(logged, expected) << o.err;
  // The number is the block's line in the page file, so a line added above it in the markup
  // changes this text.
  EXPECT_TRUE(Has(o.err, "the VBScript block at line 28 is skipped")) << o.err;
  EXPECT_TRUE(Has(o.err, "JScript blocks run")) << o.err;
  EXPECT_TRUE(Has(o.err, "takes no parameter 'Quality'")) << o.err;
  // The handler for the control's OnReady is reported here and never called, which is why "never"
  // is missing from the expected lines.
  EXPECT_TRUE(Has(o.err, "the control fires no events")) << o.err;
}

// Pages that would hold the host: a script that never returns is stopped when the run's
// time is up, a handler when it runs past --script-seconds, and one that SIGTERM ends;
// each is named, the summary says so, and the run ends with 1.
TEST(HostPageTest, ScriptsThatNeverReturnAreStoppedAndNamed) {
  VelmoraProcess p;
  const std::string loop = WritePage(
      p, "loop.html", "<p>x</p>\n<script>console.log('begun');\nwhile (true) {}</script>");
  const auto began = std::chrono::steady_clock::now();
  // The loop runs while the page is still loading, so the time limit must be able to interrupt a
  // script and not only be checked between events. "begun" shows that output from before the stop
  // is kept.
  const Outcome timeUp = p.Run({"page", loop, "--seconds", "0.5"});
  EXPECT_EQ(timeUp.status, 1) << timeUp.err;
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  EXPECT_TRUE(Has(timeUp.err, "the script at " + loop + ":2 ran for")) << timeUp.err;
  EXPECT_TRUE(Has(timeUp.err, "the run was over")) << timeUp.err;
  EXPECT_EQ(Logged(timeUp), (std::vector<std::string>{"begun"}));
  EXPECT_EQ(Summary(timeUp)["script_stopped"], "the script at " + loop + ":2");

  const std::string button =
      WritePage(p, "button.html", "<input type=button id=b value=B onclick='for (;;) {}'>");
  // The run is given 60 seconds so that its end cannot be what stops the handler; only the limit
  // of 0.3 seconds per script can.
  const Outcome handler =
      p.Run({"page", button, "--seconds", "60", "--script-seconds", "0.3", "--click", "b@0.1"});
  EXPECT_EQ(handler.status, 1) << handler.err;
  EXPECT_TRUE(Has(handler.err, "the onclick of 'b' ran for")) << handler.err;
  EXPECT_TRUE(Has(handler.err, "longer than a script may run")) << handler.err;

  // Two timers of 0 ms run in the order they were set. The first throws, which puts "now looping"
  // on standard error as an uncaught error, and the second then loops for good.
  const std::string endless =
      WritePage(p, "endless.html",
                "<script>setTimeout(function () { throw new Error('now looping'); }, 0);\n"
                "setTimeout(function () { for (;;) {} }, 0);</script>");
  RunSpec spec;
  spec.args = {"page", endless};
  spec.signal = SIGTERM;
  // The signal waits for the first timer's error text, so it comes when the endless callback is
  // starting or already running. No --seconds is given: SIGTERM is what ends this run.
  spec.signalWhen = "now looping";
  const Outcome terminated = p.Run(spec);
  EXPECT_EQ(terminated.status, 1) << terminated.err;
  EXPECT_TRUE(Has(terminated.err, "the setTimeout callback of timer 2 ran for")) << terminated.err;
}

// Without a screen and without --allow, the camera and the network are refused as the
// methods refuse, the page goes on, and the summary lists what was asked.
TEST(HostPageTest, WithoutLeaveThePageGetsNoCameraAndNoPort) {
  VelmoraProcess p;
  const uint16_t port = host::test::FreeLoopbackPort();
  const std::string page = WritePage(p, "ask.html",
                                     Replaced(std::string(R"html(<html><body>
<object id="c" classid=")html") + kClassId + R"html(" width="176" height="144"></object>
<object id="r" classid=")html" + kClassId + R"html(" width="176" height="144"></object>
<script>
c.SetBandwidth(384000, 1);
c.SetLocalIPAddress("127.0.0.1", 0);
c.SetRemoteIPAddress("127.0.0.1", PORT, 0);
console.log("InitCapture", c.InitCapture(0));
r.SetBandwidth(384000, 2);
r.SetLocalIPAddress("0.0.0.0", PORT);
console.log("RecvVideo", r.RecvVideo(), r.StopRecv());
console.log("went on");
</script></body></html>)html",
                                              "PORT", std::to_string(port)));
  const Outcome refused = p.Run({"page", page, "--seconds", "0.5"});
  // A refusal is an answer to the page and not a failure of the run, so the status stays 0.
  // StopRecv also gives false, as receiving never started.
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_EQ(Logged(refused),
            (std::vector<std::string>{"InitCapture false", "RecvVideo false false", "went on"}));
  EXPECT_TRUE(Has(refused.err, "--allow camera grants it")) << refused.err;
  EXPECT_TRUE(Has(refused.err, "--allow recv=" + std::to_string(port))) << refused.err;
  const auto summary = Summary(refused);
  // The list follows the order of asking. The destination is not in it although the page set one:
  // SendVideo is never called, and setting an address while no video flows asks for nothing.
  EXPECT_EQ(summary["asked"], nlohmann::json({"camera", "recv=" + std::to_string(port)}));
  EXPECT_EQ(summary["granted"], nlohmann::json::array());

  const Outcome allowed =
      p.Run({"page", page, "--seconds", "0.5", "--allow", "camera,recv=" + std::to_string(port)});
  EXPECT_EQ(Logged(allowed),
            (std::vector<std::string>{"InitCapture true", "RecvVideo true true", "went on"}));
  // The person is told both when the camera goes on and when it goes off. The page never calls
  // CloseCapture, so the second message comes without the page's help.
  EXPECT_TRUE(Has(allowed.err, "the page has turned your camera on")) << allowed.err;
  EXPECT_TRUE(Has(allowed.err, "the page's camera is off")) << allowed.err;
  EXPECT_EQ(Summary(allowed)["granted"],
            nlohmann::json({"camera", "recv=" + std::to_string(port)}));
}

// Status 2 stands for a command line that cannot be understood, status 1 for a run that was
// started and failed.
TEST(HostPageTest, UsageErrorsAndAPageThatCannotBeRead) {
  VelmoraProcess p;
  EXPECT_EQ(p.Run({"page"}).status, 2);
  // a.html was never written, yet the status is 2 and not 1: the arguments are checked before the
  // page is read. The first case lacks the button's id before the @, the second has a time that is
  // not a number.
  EXPECT_EQ(p.Run({"page", "a.html", "--click", "@1"}).status, 2);
  EXPECT_EQ(p.Run({"page", "a.html", "--click", "go@soon"}).status, 2);
  const Outcome missing = p.Run({"page", p.dir() + "/none.html", "--seconds", "0.2"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Has(missing.err, "cannot read the page")) << missing.err;
  const std::string page = WritePage(p, "empty.html", "<p>nothing</p>");
  // The page itself loads without trouble; a click on an id that it does not have is enough to
  // make the run fail.
  const Outcome noButton = p.Run({"page", page, "--seconds", "0.5", "--click", "nothing@0.1"});
  EXPECT_EQ(noButton.status, 1);
  EXPECT_TRUE(Has(noButton.err, "no button 'nothing'")) << noButton.err;
}

}  // namespace
