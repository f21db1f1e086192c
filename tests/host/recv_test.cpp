// velmora recv receiving velmora send from another process, as two people on one machine
// run them: on loopback (its summary against the sender's, its picture, its KeepAlivePackets
// caught at --remote), from a camera without a barcode, ended by a signal, with nothing to
// receive, from a multicast group inside a network namespace of the test's own, and full
// screen: headless until the end, and on an X server where Escape goes back to the window.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/picture_check.h"
#include "tests/host/recv_while_sending.h"
#include "tests/host/velmora_process.h"
#include "tests/net/net_namespace.h"
#include "tests/platform/vfw/y4m_writer.h"
#include "tests/support/spawned_program.h"
// Xlib's macros come last, after everything they could clash with.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/platform/view/xvfb_server.h"

namespace {

using host::test::Joined;
using host::test::Loopback;
using host::test::Outcome;
using host::test::RecvWhileSending;
using host::test::Runs;
using host::test::RunSpec;
using host::test::VelmoraProcess;
using host::test::WaitUntil;
using test_support::ReadFile;
using Json = nlohmann::json;

// An empty part is found in any text, so a check with one would pass whatever the program printed.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A socket at 127.0.0.1 that keeps what arrives, with where it came from.
class Catcher {
 public:
  // The address is zeroed, so bind gets port 0 and the system picks a free one, which getsockname
  // reads back into port_. The thread starts last, in the constructor's body: by then the socket
  // is bound and every member is initialised, so the lambda never sees a half-made object.
  Catcher() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The wait ends after 50 ms even when nothing arrives, so that the loop looks at stop_
        // again. With an endless wait a quiet socket would keep the destructor's join from
        // returning.
        if (poll(&p, 1, 50) <= 0) continue;
        // A datagram longer than this is cut by recvfrom and would be kept as 2048 bytes; the
        // packets the test looks for have 12.
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) continue;
        std::lock_guard lock(mutex_);
        caught_.push_back({static_cast<size_t>(got), ntohs(from.sin_port)});
      }
    });
  }
  ~Catcher() {
    // The order matters: the flag ends the loop, join waits until the thread has left it, and only
    // then is the descriptor closed. Closed earlier, it could still be in use by poll or recvfrom.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  struct Caught {
    size_t bytes;
    uint16_t fromPort;
  };
  std::vector<Caught> caught() const {
    // Returns a copy made under the lock, so a caller can walk through it while the thread goes on
    // adding.
    std::lock_guard lock(mutex_);
    return caught_;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  // Written by the destructor and read by the thread without the mutex, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards caught_ alone; mutable because caught() is const and still has to lock it.
  mutable std::mutex mutex_;
  std::vector<Caught> caught_;
};

// The figures a run of recv must have whenever pictures with a barcode arrived.
void ExpectPlausibleLatency(const Json& r, const std::string& what) {
  const Json& latency = r["latency_ms"];
  // A failed ASSERT leaves this helper only; the test that called it goes on with its next check.
  ASSERT_TRUE(latency.is_object()) << what << "\n" << r.dump();
  EXPECT_GT(latency["count"].get<int>(), 0) << what;
  // Each picture drawn is counted once, with a latency or without a barcode: of 30 drawn, 2
  // without one must leave a count of 28.
  EXPECT_EQ(latency["count"].get<int>() + r["frames_without_barcode"].get<int>(),
            r["frames_drawn"].get<int>())
      << what;
  const double p50 = latency["p50"].get<double>(), p95 = latency["p95"].get<double>(),
               max = latency["max"].get<double>();
  // Both programs run on one machine and share its clock, so a capture time read from a picture
  // must lie in the past, and by less than a second for the middle one.
  EXPECT_GT(p50, 0) << what;
  EXPECT_LT(p50, 1000) << what;
  EXPECT_LE(p50, p95) << what;
  EXPECT_LE(p95, max) << what;
}

struct Size {
  const char* name;
  int width;
  int height;
};

TEST(HostRecv, ShowsWhatAnotherProcessSendsAndAnswersWithKeepAlives) {
  const uint16_t port = host::test::FreeLoopbackPort();
  Catcher sender;  // where the KeepAlivePackets are to go
  // Never runs a program here; it lends its directory for the snapshot.
  VelmoraProcess files;
  const std::string png = files.dir() + "/received.png";
  RunSpec recv;
  // recv stays for 10 seconds and send for 3, beginning once recv has reported its first second.
  // So the receiver is there before the first datagram and after the last, which the exact
  // comparison of both summaries depends on.
  recv.args = {"recv",   "--local", Loopback(port), "--remote", Loopback(sender.port()),
               "--size", "QCIF",    "--seconds",    "10",       "--snapshot",
               png};
  RunSpec send;
  send.args = {"send", "--remote", Loopback(port), "--size", "QCIF", "--seconds", "3"};
  const Runs runs = RecvWhileSending(recv, send);
  ASSERT_EQ(runs.send.status, 0) << runs.send.err;
  ASSERT_EQ(runs.recv.status, 0) << runs.recv.err;
  const auto r = runs.recv.Json();
  const auto s = runs.send.Json();
  // The summaries are optional, and everything below dereferences them.
  ASSERT_TRUE(r && s) << runs.recv.out << runs.send.out;

  // Everything sent arrived and every picture was shown.
  EXPECT_EQ((*r)["datagrams_received"], (*s)["datagrams_sent"]);
  EXPECT_EQ((*r)["bytes_received"], (*s)["bytes_sent"]);
  EXPECT_GT((*s)["frames_sent"].get<int>(), 0);
  EXPECT_EQ((*r)["frames_drawn"], (*s)["frames_sent"]);
  EXPECT_EQ((*r)["frames_drawn_full_screen"], 0);
  EXPECT_EQ((*r)["frames_without_barcode"], 0);
  ExpectPlausibleLatency(*r, "unicast");
  EXPECT_EQ((*r)["local"], Loopback(port));
  EXPECT_EQ((*r)["remote"], Loopback(sender.port()));
  EXPECT_EQ((*r)["size"], "QCIF");
  EXPECT_EQ((*r)["snapshot"], png);
  EXPECT_TRUE(Has(runs.recv.err, "kbit/s latency p50 ")) << runs.recv.err;

  // The snapshot is the receiver's window, and shows the last picture's capture time.
  const auto picture = host::test::ReadSnapshot(png);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 176);
  EXPECT_EQ(picture->height, 144);
  // The area searched is as large as the QCIF picture itself, so the barcode appears here
  // unscaled, unlike in the full-screen test.
  const auto stamp = host::test::BarcodeIn(*picture, {0, 0, 176, 144}, 176, 144);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_TRUE(host::test::IsRecentCaptureTime(*stamp));

  // KeepAlivePackets (12 bytes without a name) went to --remote from the port video
  // arrived on.
  const auto caught = sender.caught();
  // Without this an empty list would pass, as the loop would have nothing to check.
  ASSERT_FALSE(caught.empty());
  for (const auto& c : caught) {
    EXPECT_EQ(c.bytes, 12u);
    EXPECT_EQ(c.fromPort, port);
  }
}

TEST(HostRecv, PicturesWithoutABarcodeAreCountedApart) {
  VelmoraProcess files;
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < 3; ++i) {
    // Each picture is one flat colour, its first component 0, 40 and then 80, so there is no
    // pattern in it that could be read as a barcode.
    pictures.push_back(velmora::test::MakePicture(
        176, 144, [i](int, int) { return velmora::test::ToYuv(40 * i, 200, 90); }));
  }
  const std::string clip = files.dir() + "/flat.y4m";
  // The stream is a temporary, destroyed at the end of this statement, so the clip is flushed and
  // closed before send opens it.
  std::ofstream(clip, std::ios::binary) << velmora::test::Y4mFile("YUV4MPEG2 W176 H144", pictures);
  const uint16_t port = host::test::FreeLoopbackPort();
  RunSpec recv;
  recv.args = {"recv", "--local", Loopback(port), "--size", "QCIF", "--seconds", "8"};
  RunSpec send;
  send.args = {"send",      "--remote", Loopback(port), "--size",      "QCIF",
               "--seconds", "2",        "--camera",     "file:" + clip};
  const Runs runs = RecvWhileSending(recv, send);
  ASSERT_EQ(runs.recv.status, 0) << runs.recv.err;
  const auto r = runs.recv.Json();
  ASSERT_TRUE(r.has_value()) << runs.recv.out;
  EXPECT_GT((*r)["frames_drawn"].get<int>(), 0);
  EXPECT_EQ((*r)["frames_without_barcode"], (*r)["frames_drawn"]);
  // With nothing measured the percentiles are null, not 0, which would read as a perfect latency.
  // Comparing the whole object also catches a key too many.
  EXPECT_EQ((*r)["latency_ms"], Json::parse(R"({"count":0,"p50":null,"p95":null,"max":null})"));
  // The progress line shows a dash where the number would stand.
  EXPECT_TRUE(Has(runs.recv.err, "latency p50 -")) << runs.recv.err;
}

TEST(HostRecv, VideoOfAnotherSizeIsReceivedButNotShown) {
  const uint16_t port = host::test::FreeLoopbackPort();
  RunSpec recv;
  recv.args = {"recv", "--local", Loopback(port), "--size", "CIF", "--seconds", "6"};
  RunSpec send;
  send.args = {"send", "--remote", Loopback(port), "--size", "QCIF", "--seconds", "2"};
  const Runs runs = RecvWhileSending(recv, send);
  EXPECT_EQ(runs.recv.status, 1) << runs.recv.err;
  // Told as soon as the first key frame says so, and again as the reason at the end.
  EXPECT_TRUE(Has(runs.recv.err,
                  "the stream's pictures are 176x144 (QCIF), not the CIF that --size asks for"))
      << runs.recv.err;
  EXPECT_TRUE(Has(runs.recv.err,
                  "datagrams arrived but no picture was shown: the stream's "
                  "pictures are 176x144 (QCIF), not CIF"))
      << runs.recv.err;
  const auto r = runs.recv.Json();
  ASSERT_TRUE(r.has_value()) << runs.recv.out;
  EXPECT_GT((*r)["datagrams_received"].get<int>(), 0);
  EXPECT_EQ((*r)["frames_drawn"], 0);
  EXPECT_GT((*r)["frames_completed"].get<int>(), 0) << r->dump();
  EXPECT_GT((*r)["dropped"]["frame_of_another_size"].get<int>(), 0) << r->dump();
  EXPECT_EQ((*r)["dropped"]["frame_undecodable"], 0) << r->dump();
  EXPECT_EQ((*r)["size"], "CIF");
  EXPECT_EQ((*r)["stream_size"], "176x144");
}

// Without --size the receiver takes the size the first key frame announces: reception
// stopped, the video-out size set and reception started again, the page and the control
// made that size; the pictures are shown from the next key frame on. A 16-bit capture at
// 25 a second brings the next key frame within two seconds.
TEST(HostRecv, FindsThePictureSizeFromTheStreamsFirstKeyFrame) {
  for (const Size size : {Size{"QCIF", 176, 144}, Size{"4CIF", 704, 576}}) {
    VelmoraProcess files;
    const std::string png = files.dir() + "/received.png";
    const uint16_t port = host::test::FreeLoopbackPort();
    RunSpec recv;
    recv.args = {"recv", "--local", Loopback(port), "--seconds", "7", "--snapshot", png};
    RunSpec send;
    send.args = {"send",    "--remote", Loopback(port), "--size",    size.name,
                 "--rgb16", "--fps",    "25",           "--seconds", "4"};
    const Runs runs = RecvWhileSending(recv, send);
    ASSERT_EQ(runs.recv.status, 0) << size.name << "\n" << runs.recv.err;
    const auto r = runs.recv.Json();
    ASSERT_TRUE(r.has_value()) << runs.recv.out;
    EXPECT_EQ((*r)["size"], size.name);
    EXPECT_EQ((*r)["stream_size"], std::to_string(size.width) + "x" + std::to_string(size.height));
    EXPECT_GT((*r)["frames_drawn"].get<int>(), 0) << size.name;
    ExpectPlausibleLatency(*r, size.name);
    // The receiver's window is the stream's size, and shows its pictures.
    const auto picture = host::test::ReadSnapshot(png);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, size.width);
    EXPECT_EQ(picture->height, size.height);
    const auto stamp =
        host::test::BarcodeIn(*picture, {0, 0, size.width, size.height}, size.width, size.height);
    ASSERT_TRUE(stamp.has_value()) << size.name;
    EXPECT_TRUE(host::test::IsRecentCaptureTime(*stamp));
  }
}

TEST(HostRecv, NothingReceivedIsAFailureWithItsSummary) {
  VelmoraProcess velmora;
  const uint16_t port = host::test::FreeLoopbackPort();
  const Outcome o = velmora.Run({"recv", "--local", Loopback(port), "--seconds", "1.5"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_TRUE(Has(o.err, "velmora recv: nothing was received at " + Loopback(port))) << o.err;
  EXPECT_FALSE(Has(o.err, "another socket")) << o.err;
  const auto r = o.Json();
  ASSERT_TRUE(r.has_value()) << o.out;
  EXPECT_EQ((*r)["datagrams_received"], 0);
  EXPECT_EQ((*r)["frames_drawn"], 0);
  EXPECT_GE((*r)["seconds"].get<double>(), 1.5);
}

// A second receiver at a port binds without a word (the sockets' options let it share the
// port) and takes datagrams meant for the first: the host says so before its control binds.
TEST(HostRecv, APortAnotherSocketOfOursHasIsTold) {
  for (const char* theirs : {"127.0.0.1", "0.0.0.0"}) {
    const int other = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(other, 0);
    const int one = 1;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, theirs, &a.sin_addr);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(other, reinterpret_cast<sockaddr*>(&a), &n);
    const uint16_t port = ntohs(a.sin_port);
    VelmoraProcess velmora;
    const Outcome o = velmora.Run({"recv", "--local", Loopback(port), "--seconds", "0.5"});
    close(other);
    EXPECT_EQ(o.status, 1) << o.err;  // nothing arrived
    const std::string told = "velmora recv: another socket of yours is bound to port " +
                             std::to_string(port) + " (" + theirs + ":" + std::to_string(port) +
                             ", held by ";
    EXPECT_TRUE(Has(o.err, told)) << theirs << "\n" << o.err;
    EXPECT_TRUE(Has(o.err, "(pid " + std::to_string(getpid()) + ")")) << o.err;
    EXPECT_TRUE(Has(o.err, "receive at another --local port")) << o.err;
  }
}

TEST(HostRecv, SigintAndSigtermEndItCleanlyWithItsSummary) {
  for (int signal : {SIGINT, SIGTERM}) {
    const uint16_t port = host::test::FreeLoopbackPort();
    RunSpec recv;
    // There is no --seconds, so the signal is what ends this run.
    recv.args = {"recv", "--local", Loopback(port), "--size", "QCIF"};
    // The sender starts at the first progress line and sends for two seconds.
    recv.signal = signal;
    // Sending starts at about second 1 and lasts 2, so it is over at about second 3. Waiting for
    // the 6s line leaves some three seconds for a slow start of the sender. The line appears
    // because RecvWhileSending adds --progress.
    recv.signalWhen = "velmora recv: 6s";
    RunSpec send;
    send.args = {"send", "--remote", Loopback(port), "--size", "QCIF", "--seconds", "2"};
    const Runs runs = RecvWhileSending(recv, send);
    EXPECT_EQ(runs.recv.status, 0) << signal << "\n" << runs.recv.err;
    const auto r = runs.recv.Json();
    ASSERT_TRUE(r.has_value()) << signal << "\n" << runs.recv.out;
    EXPECT_GT((*r)["frames_drawn"].get<int>(), 0) << signal;
    // The signal goes out only after the 6s line, so a smaller figure would mean that recv ended
    // for another reason.
    EXPECT_GE((*r)["seconds"].get<double>(), 6.0) << signal;
  }
}

// The group is one a user could type: it is only ever used inside the namespace.
constexpr const char* kGroup = "239.255.42.7";

// Tells by its result what went wrong, and returns an empty string when all is well. The exit
// statuses are looked at first, since a program that failed may have left no summary to compare.
std::string ReceivesAGroup() {
  const uint16_t port = host::test::FreeLoopbackPort();
  // The group has a port of its own, and send is given only the group's address, so what recv
  // counts has come through the group and not through --local.
  const uint16_t groupPort = host::test::FreeLoopbackPort();
  const std::string group = std::string(kGroup) + ":" + std::to_string(groupPort);
  RunSpec recv;
  recv.args = {"recv",   "--local", Loopback(port), "--group", group,
               "--size", "QCIF",    "--seconds",    "10"};
  RunSpec send;
  send.args = {"send", "--remote", group, "--size", "QCIF", "--seconds", "3"};
  const Runs runs = RecvWhileSending(recv, send);
  if (runs.send.status != 0) return "send: " + runs.send.err;
  if (runs.recv.status != 0) return "recv: " + runs.recv.err;
  const auto r = runs.recv.Json();
  const auto s = runs.send.Json();
  if (!r || !s) return "no summary: " + runs.recv.out + runs.send.out;
  if ((*r)["group"] != group) return "group " + (*r)["group"].dump();
  if ((*r)["datagrams_received"] != (*s)["datagrams_sent"])
    return "received " + (*r)["datagrams_received"].dump() + " of " + (*s)["datagrams_sent"].dump();
  // Has to come before the latency check, which with no pictures would compare 0 with 0 and pass.
  if ((*r)["frames_drawn"].get<int>() == 0) return "nothing drawn";
  // Equal counts mean that every picture drawn had a barcode that could be read.
  if ((*r)["latency_ms"]["count"] != (*r)["frames_drawn"]) return "latency " + r->dump();
  return {};
}

TEST(HostRecvGroup, ReceivesAGroupInsideANamespaceOfItsOwn) {
  if (!velmora_test::IsRoot()) GTEST_SKIP() << "needs root to make a network namespace";
  // The function is handed over, not its result, so that the ports are chosen and both programs
  // started inside the namespace.
  EXPECT_IN_FRESH_NAMESPACE(true, ReceivesAGroup);
}

TEST(HostRecvFullScreen, HeadlessTheViewTakesEveryPictureUntilTheEnd) {
  VelmoraProcess files;
  const std::string png = files.dir() + "/view.png";
  const uint16_t port = host::test::FreeLoopbackPort();
  RunSpec recv;
  // Neither program is given --size; the barcode check below counts on both defaulting to 352x288.
  recv.args = {"recv",      "--local", Loopback(port), "--fullscreen",
               "--seconds", "8",       "--snapshot",   png};
  RunSpec send;
  send.args = {"send", "--remote", Loopback(port), "--seconds", "3"};
  const Runs runs = RecvWhileSending(recv, send);
  ASSERT_EQ(runs.recv.status, 0) << runs.recv.err;
  const auto r = runs.recv.Json();
  ASSERT_TRUE(r.has_value()) << runs.recv.out;
  EXPECT_GT((*r)["frames_drawn"].get<int>(), 0);
  // Equal counts mean that no picture went to the window instead of the view.
  EXPECT_EQ((*r)["frames_drawn_full_screen"], (*r)["frames_drawn"]);
  ExpectPlausibleLatency(*r, "full screen");
  EXPECT_GE((*r)["seconds"].get<double>(), 8.0);
  // The snapshot is the view, the screen's size (the headless screen), the CIF picture
  // stretched over it.
  const auto picture = host::test::ReadSnapshot(png);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 1280);
  EXPECT_EQ(picture->height, 720);
  // The picture fills the screen without keeping its shape: 1280/352 is about 3.64 times across,
  // 720/288 is 2.5 times down. The barcode is therefore looked for in the whole screen, with the
  // picture's own size given beside it.
  const auto stamp = host::test::BarcodeIn(*picture, {0, 0, 1280, 720}, 352, 288);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_TRUE(host::test::IsRecentCaptureTime(*stamp));
}

// The screen-sized window that overrides the window manager: the full-screen view.
Window FindFullScreenWindow(Display* d) {
  // Looks only at the root's direct children, where a window that overrides the window manager
  // stays, as nobody puts a frame around it. Returns 0 when there is none or the query fails.
  // XQueryTree lists children from bottom to top, so of several matches the topmost is returned.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    // A window that exists but is not mapped does not count, so a view that is merely hidden is
    // taken as gone as well.
    if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.width == 1280 &&
        a.height == 720 && a.map_state == IsViewable)
      found = children[i];
  }
  // Xlib allocates the list and the caller frees it; it is null when the root has no children.
  if (children != nullptr) XFree(children);
  return found;
}

// Sends the key event straight to the window, so the view needs no keyboard focus. The key code is
// looked up in the server's own mapping, because codes differ between servers while the key symbol
// does not.
void PressEscape(Display* d, Window w) {
  XKeyEvent key{};
  key.type = KeyPress;
  key.display = d;
  key.window = w;
  key.root = DefaultRootWindow(d);
  key.time = CurrentTime;
  key.same_screen = True;
  key.keycode = XKeysymToKeycode(d, XK_Escape);
  XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
  // Xlib holds requests back in a buffer; this sends the event now and not with some later
  // request.
  XFlush(d);
}

// The frames count of recv's last progress line.
int FramesSoFar(const std::string& err) {
  // Searches from the end, so the newest progress line counts. For a text ending in " frames 12
  // kbit/s" the number is read from behind the key and atoi stops at the space, giving 12. Before
  // the first such line the result is 0.
  const std::string key = " frames ";
  const size_t at = err.rfind(key);
  return at == std::string::npos ? 0 : std::atoi(err.c_str() + at + key.size());
}

TEST(HostRecvFullScreen, EscapeOnTheViewGoesBackToTheWindow) {
  if (!velmora::test::XvfbServer::Installed()) GTEST_SKIP() << "no Xvfb";
  velmora::test::XvfbServer server;
  ASSERT_NE(server.display(), nullptr);
  const uint16_t port = host::test::FreeLoopbackPort();
  RunSpec recv;
  recv.args = {"recv", "--local", Loopback(port), "--fullscreen", "--window", "--seconds", "10"};
  // recv draws on the test's own server, the same one FindFullScreenWindow looks at through
  // server.display().
  recv.env = {{"DISPLAY", server.name()}};
  RunSpec send;
  // Long enough for pictures to keep arriving after Escape; they are what the window must show at
  // the end.
  send.args = {"send", "--remote", Loopback(port), "--seconds", "5"};
  // Stays false both when the view never came and when it did not go, so one check after the run
  // covers the two.
  bool pressed = false;
  const Runs runs = RecvWhileSending(recv, send, [&](const std::string& rxErr) {
    // Escape once pictures have gone into the view.
    Window view = 0;
    const bool shown = WaitUntil(
        [&] {
          // Set anew at each attempt, so after a success it holds the window that was seen
          // together with the third frame.
          view = FindFullScreenWindow(server.display());
          return view != 0 && FramesSoFar(ReadFile(rxErr)) >= 3;
        },
        std::chrono::seconds(60));
    if (!shown) return;
    PressEscape(server.display(), view);
    pressed = WaitUntil([&] { return FindFullScreenWindow(server.display()) == 0; },
                        std::chrono::seconds(30));
  });
  EXPECT_TRUE(pressed) << "the view did not go:\n" << runs.recv.err;
  ASSERT_EQ(runs.recv.status, 0) << runs.recv.err;
  const auto r = runs.recv.Json();
  ASSERT_TRUE(r.has_value()) << runs.recv.out;
  const int inView = (*r)["frames_drawn_full_screen"].get<int>();
  // Escape was sent only after a progress line had reported three frames or more, all of them
  // drawn while the view was up.
  EXPECT_GE(inView, 3);
  // frames_drawn counts view and window together, so the excess is what the window drew after
  // Escape.
  EXPECT_GT((*r)["frames_drawn"].get<int>(), inView) << "nothing drawn into the window after";
  ExpectPlausibleLatency(*r, "back in the window");
}

}  // namespace
