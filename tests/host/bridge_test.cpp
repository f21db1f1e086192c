// velmora bridge as a user runs it, on loopback. Out: velmora send → bridge → ffmpeg through
// the SDP the bridge wrote, every picture decoded with its capture-time barcode; two
// ffprobe clients at once over RTSP, UDP and TCP, beside clients that vanish mid-request.
// In: ffmpeg's and GStreamer's own RTP senders → bridge → velmora recv, and loss on the way
// in through udp-impair, which never gives a damaged picture. Bad input: descriptions of
// other codecs or without config=, options that do not go together, garbage on either port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/vfw/barcode.h"
#include "tests/faults/relay_process.h"
#include "tests/host/picture_check.h"
#include "tests/host/recv_while_sending.h"
#include "tests/host/velmora_process.h"
#include "tests/support/spawned_program.h"

namespace {

using host::test::Loopback;
using host::test::Outcome;
using host::test::RunSpec;
using host::test::VelmoraProcess;
using host::test::WaitUntil;
using test_support::ReadFile;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// CIF, the size recv is started with in ReceiveWhile and the one ffprobe has to report. BarcodesOf
// cuts ffmpeg's raw output by it, so a stream of another size would shift every picture after the
// first.
constexpr int kWidth = 352;
constexpr int kHeight = 288;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The characters of `allowed` that follow `before` in text; empty when none do.
std::string After(const std::string& text, const std::string& before, const char* allowed) {
  const size_t at = text.find(before);
  if (at == std::string::npos) return {};
  const size_t from = at + before.size();
  return text.substr(from, text.find_first_not_of(allowed, from) - from);
}

// A program of the test's own (the bridge, ffmpeg, ffprobe, gst-launch-1.0), its output in
// files of a folder of its own; killed if it still runs at the end.
class Program {
 public:
  // Callers pass searchPath=false for the bridge, which VELMORA_HOST_PATH names, and keep the
  // default for ffmpeg, ffprobe and gst-launch-1.0, given by bare name.
  explicit Program(std::vector<std::string> args, bool searchPath = true) {
    // A writable array, since mkdtemp puts the folder's real name over the X's in place.
    char dir[] = "/tmp/velmora-bridge-XXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
    test_support::Streams streams;
    streams.outPath = dir_ + "/out";
    streams.errPath = dir_ + "/err";
    started_ = test_support::SpawnProgram(pid_, args, test_support::OwnEnvironment(), streams,
                                          searchPath) == 0;
  }
  ~Program() {
    // status_ stays -1 until Wait has reaped the child. After that the system may give the pid to
    // another process, so it must not be signalled any more.
    if (started_ && status_ < 0) {
      kill(pid_, SIGKILL);
      // Reaps the killed child, which leaves no zombie and makes sure it has stopped writing
      // before its folder is removed.
      waitpid(pid_, nullptr, 0);
    }
    // The error_code overload, so that a folder that cannot be removed does not throw out of a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool started() const { return started_; }
  // Reads the file afresh at each call, so WaitUntil can poll the output of a program that still
  // runs. The file goes with the object: a test that needs the text later copies it first, as
  // bridgeErr does.
  std::string out() const { return ReadFile(dir_ + "/out"); }
  std::string err() const { return ReadFile(dir_ + "/err"); }
  void Signal(int signal) const {
    if (started_ && status_ < 0) kill(pid_, signal);
  }
  // The exit status, waiting at most `most`; -1 when it still runs.
  int Wait(std::chrono::seconds most = 60s) {
    // A second call gives the stored status again, and a program that did not start gives -1 at
    // once.
    if (!started_ || status_ >= 0) return status_;
    const auto until = std::chrono::steady_clock::now() + most;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, so the deadline is looked at every 10
    // ms instead of blocking for good. On a timeout status_ keeps its -1, and the destructor still
    // kills the child.
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(10ms);
    }
    status_ = test_support::ExitStatus(status);
    return status_;
  }
  std::optional<Json> Summary() const {
    // Borrows the JSON parsing of Outcome by wrapping the output in one with a made-up status of
    // 0. Call it after Wait has returned a status, as the tests do, or the summary may not be
    // written yet.
    const Outcome o{0, out(), ""};
    return o.Json();
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool started_ = false;
  // Doubles as the mark that the child has not been reaped: Signal, Wait and the destructor act on
  // the pid just while it is negative.
  int status_ = -1;
};

std::vector<std::string> Bridge(std::vector<std::string> args) {
  args.insert(args.begin(), {VELMORA_HOST_PATH, "bridge"});
  return args;
}

// Whether something holds 127.0.0.1:port (a bind there fails).
bool PortTaken(uint16_t port) {
  // A datagram socket, so this sees holders of the UDP port and not a TCP listener on the same
  // number. The probe gives the port back at once by closing.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool taken = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
  close(s);
  return taken;
}

void SendTo(uint16_t port, const std::vector<std::vector<uint8_t>>& datagrams) {
  // One socket for the whole list, so all datagrams of a call come from the same source port, as
  // those of a single sender would.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (const auto& d : datagrams) {
    sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::this_thread::sleep_for(200us);  // no socket buffer overflows on a loaded machine
  }
  close(s);
}

std::vector<std::vector<uint8_t>> Garbage(size_t count, uint32_t seed, bool rtpHeader) {
  // A fixed seed gives the same datagrams in every run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t> d(1 + random() % 1500);
    for (auto& b : d) b = static_cast<uint8_t>(random());
    // An RTP header takes 12 bytes, and shorter datagrams stay wholly random. For i = 299 the
    // bytes are 0x80, 96 | 0x80 = 224 (marker bit set), 1 and 43, that is sequence number 299.
    // Timestamp and source identifier, bytes 4 to 11, stay random, as does the payload.
    if (rtpHeader && d.size() >= 12) {
      d[0] = 0x80;                                           // version 2, nothing else
      d[1] = static_cast<uint8_t>(96 | (i % 2 ? 0x80 : 0));  // the SDP's payload type
      d[2] = static_cast<uint8_t>(i >> 8);
      d[3] = static_cast<uint8_t>(i);
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::string WriteText(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // a program is given the returned path.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The barcode of every picture of a bgr24 rawvideo file (top-down rows); nothing for a
// picture whose barcode does not read.
std::vector<std::optional<uint32_t>> BarcodesOf(const std::string& raw) {
  // 352 * 288 * 3 = 304128 bytes a picture. The loop below stops when less than that is left, so a
  // picture cut off at the end of the file is not counted.
  const size_t size = static_cast<size_t>(kWidth) * kHeight * 3;
  std::vector<std::optional<uint32_t>> codes;
  std::vector<uint8_t> bottomUp(size);
  const size_t row = static_cast<size_t>(kWidth) * 3;
  for (size_t at = 0; at + size <= raw.size(); at += size) {
    for (int y = 0; y < kHeight; ++y) {
      // Turns the picture upside down for ReadBarcode: with rows of 1056 bytes, row 0 goes to
      // offset 287 * 1056 = 303072 and row 287 to offset 0. Every row is overwritten, so one
      // buffer serves all pictures.
      std::memcpy(bottomUp.data() + (kHeight - 1 - y) * row, raw.data() + at + y * row, row);
    }
    // An unreadable barcode is kept as an empty entry, so the index in codes remains the number of
    // the picture.
    codes.push_back(platform::ReadBarcode(bottomUp, kWidth, kHeight));
  }
  return codes;
}

Outcome SendFor(double seconds, uint16_t port, const std::string& bandwidth = "2M") {
  // Returns when the sender has ended; tests that need the stream to flow meanwhile call this on a
  // thread.
  VelmoraProcess tx;
  return tx.Run({"send", "--remote", Loopback(port), "--bandwidth", bandwidth, "--seconds",
                 std::to_string(seconds)});
}

TEST(HostBridgeOut, FfmpegDecodesEveryFrameThroughTheSdpWithItsBarcode) {
  const uint16_t from = host::test::FreeLoopbackPort();
  // RTP receivers take the next port up for RTCP, so a port is looked for whose neighbour is free
  // too.
  uint16_t rtp = host::test::FreeLoopbackPort();
  while (PortTaken(static_cast<uint16_t>(rtp + 1))) rtp = host::test::FreeLoopbackPort();
  // Used for its folder alone; no program is run through it.
  VelmoraProcess files;
  const std::string sdp = files.dir() + "/out.sdp";
  const std::string raw = files.dir() + "/decoded.bgr";
  Program bridge(Bridge({"--from", Loopback(from), "--to", "rtp://" + Loopback(rtp), "--sdp", sdp,
                         "--progress"}),
                 false);
  // A progress line shows that the bridge is up. The counts below compare what was sent with what
  // arrived, so nothing may be sent before that.
  ASSERT_TRUE(WaitUntil([&] { return Has(bridge.err(), "velmora bridge: 1s"); }, 60s))
      << bridge.err();
  // A first sender makes the bridge write the SDP; ffmpeg takes it and waits for the second.
  const Outcome first = SendFor(0.5, from);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(sdp); }, 10s)) << bridge.err();
  const auto firstEnded = std::chrono::steady_clock::now();
  // One decoding thread: frame threads would hold the last pictures back past the end.
  Program ffmpeg({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",
                  "-protocol_whitelist", "file,udp,rtp", "-i", sdp, "-f", "rawvideo", "-pix_fmt",
                  "bgr24", "-fps_mode", "passthrough", "-y", raw});
  // The port is taken once ffmpeg has opened the description and listens. Frames sent earlier
  // would be missing from the decoded file.
  ASSERT_TRUE(WaitUntil([&] { return PortTaken(rtp); }, 30s)) << ffmpeg.err();
  // The bridge keeps to the first sender until it has been silent a second.
  std::this_thread::sleep_until(firstEnded + 1500ms);
  const Outcome second = SendFor(2, from);
  ASSERT_EQ(second.status, 0) << second.err;
  std::this_thread::sleep_for(1s);
  // A live RTP input has no end of its own. SIGINT makes ffmpeg finish its output file and leave,
  // and the second before it gives the last pictures time to be decoded.
  ffmpeg.Signal(SIGINT);
  const int ffmpegEnd = ffmpeg.Wait();
  EXPECT_TRUE(ffmpegEnd == 0 || ffmpegEnd == 255) << ffmpegEnd << ffmpeg.err();  // 255: by SIGINT
  bridge.Signal(SIGTERM);
  ASSERT_EQ(bridge.Wait(), 0) << bridge.err();

  const auto b = bridge.Summary();
  const auto s1 = first.Json();
  const auto s2 = second.Json();
  ASSERT_TRUE(b && s1 && s2) << bridge.out();
  // Every frame sent reached the bridge whole and went on; ffmpeg joined for the second
  // sender, whose first frame is a key frame, and decoded every one of its frames.
  const int sent2 = (*s2)["frames_sent"].get<int>();
  ASSERT_GT(sent2, 0);
  // The bridge ran through both senders, so its count is their sum, while the decoded file is held
  // against the second sender alone.
  EXPECT_EQ((*b)["frames_in"], (*s1)["frames_sent"].get<int>() + sent2);
  EXPECT_EQ((*b)["frames_out"], (*b)["frames_in"]);
  EXPECT_EQ((*b)["datagrams_received"],
            (*s1)["datagrams_sent"].get<int>() + (*s2)["datagrams_sent"].get<int>());
  EXPECT_EQ((*b)["sdp"], sdp);
  const auto codes = BarcodesOf(ReadFile(raw));
  EXPECT_EQ(static_cast<int>(codes.size()), sent2);
  std::optional<uint32_t> last;
  for (size_t i = 0; i < codes.size(); ++i) {
    ASSERT_TRUE(codes[i].has_value()) << "picture " << i << " has no barcode that reads";
    EXPECT_TRUE(host::test::IsRecentCaptureTime(*codes[i])) << i;
    if (last) {
      // Strictly greater, so a picture shown twice or out of order fails as well as one with a
      // wrong time.
      EXPECT_GT(*codes[i], *last) << i;
    }
    last = codes[i];
  }
  // The description is one a player reads.
  const std::string text = ReadFile(sdp);
  EXPECT_TRUE(Has(text, "a=rtpmap:96 MP4V-ES/90000")) << text;
  EXPECT_TRUE(Has(text, "c=IN IP4 127.0.0.1")) << text;
  // The way in needs config= too: the NoConfig case below is refused, and
  // LossOnTheWayInNeverGivesADamagedPicture feeds a description written by one bridge to another.
  EXPECT_TRUE(Has(text, "config=000001b0")) << text;
}

// A TCP connection to the RTSP port that sends half a request, or nothing, and goes.
void VanishingClient(uint16_t port, const std::string& said, bool reset) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    // MSG_NOSIGNAL, because a SIGPIPE would end the whole test program if the bridge had closed
    // the connection already.
    if (!said.empty()) send(s, said.data(), said.size(), MSG_NOSIGNAL);
    if (reset) {
      // Linger switched on with a time of zero makes close() reset the connection instead of
      // ending it in order, so the server meets both kinds of departure.
      const linger l{1, 0};
      setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
  }
  close(s);
}

TEST(HostBridgeRtsp, TwoClientsAtOnceOverUdpAndTcpBesideClientsThatVanish) {
  const uint16_t from = host::test::FreeLoopbackPort();
  // Port 0 leaves the choice to the system; the test learns the number from the line the bridge
  // prints.
  Program bridge(Bridge({"--from", Loopback(from), "--rtsp", "127.0.0.1:0/live", "--progress"}),
                 false);
  std::string digits;
  ASSERT_TRUE(WaitUntil(
      [&] {
        digits = After(bridge.err(), "serving rtsp://127.0.0.1:", "0123456789");
        // Polling may catch the line half written. Asking for "/live" right behind the digits
        // rejects, say, "85" when the port is 8554.
        return !digits.empty() && Has(bridge.err(), "serving rtsp://127.0.0.1:" + digits + "/live");
      },
      60s))
      << bridge.err();
  const uint16_t port = static_cast<uint16_t>(std::stoi(digits));
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/live";
  Outcome sent;
  std::thread sender([&] { sent = SendFor(6, from); });
  // Three ways to leave: a request without the blank line that ends it, one broken off inside a
  // header and reset, and a connection that says nothing and is reset.
  VanishingClient(port, "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 1\r\n", false);
  VanishingClient(port, "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 2\r\nAccept: app", true);
  VanishingClient(port, "", true);
  auto probe = [&](const char* transport) {
    // "%+2" stops reading after two seconds of a stream that would otherwise go on. The Program is
    // built straight into the caller's variable; it must not be copied, since the destructor of
    // each copy would kill the child and remove the folder.
    return Program({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-count_frames",
                    "-select_streams", "v", "-show_entries",
                    "stream=codec_name,width,height,nb_read_frames", "-of", "json",
                    "-read_intervals", "%+2", url});
  };
  Program udp = probe("udp");
  Program tcp = probe("tcp");
  // Both probes were started before the first is waited for, which is what makes them clients at
  // the same time.
  for (Program* p : {&udp, &tcp}) {
    ASSERT_EQ(p->Wait(), 0) << p->err();
    // Parsing without exceptions: output that is not JSON gives a discarded value, contains() is
    // false for it, and the next assertion prints the text.
    const Json j = Json::parse(p->out(), nullptr, false);
    ASSERT_TRUE(j.contains("streams") && j["streams"].size() == 1) << p->out();
    const Json& v = j["streams"][0];
    EXPECT_EQ(v["codec_name"], "mpeg4");
    EXPECT_EQ(v["width"], kWidth);
    EXPECT_EQ(v["height"], kHeight);
    // ffprobe writes this count as a JSON string, hence the conversion.
    EXPECT_GT(std::stoi(v["nb_read_frames"].get<std::string>()), 5) << p->out();
  }
  sender.join();
  bridge.Signal(SIGTERM);
  ASSERT_EQ(bridge.Wait(), 0) << bridge.err();
  const auto b = bridge.Summary();
  ASSERT_TRUE(b) << bridge.out();
  // The two probes at least; of those that vanished, the ones the server took before they went.
  EXPECT_GE((*b)["clients_connected"].get<int>(), 2);
  EXPECT_EQ((*b)["rtsp"], url);
  EXPECT_GT((*b)["frames_out"].get<int>(), 0);
  // The JSON value is null because this bridge was given no --to.
  EXPECT_EQ((*b)["rtp"], nullptr);
}

// velmora recv at a port of its own while run() sends to it through a bridge; recv's
// summary, once it ended.
Outcome ReceiveWhile(uint16_t port, int seconds, const std::function<void()>& run) {
  VelmoraProcess rx;
  Outcome r;
  RunSpec spec;
  spec.args = {"recv", "--local",   Loopback(port),          "--size",
               "CIF",  "--seconds", std::to_string(seconds), "--progress"};
  // The thread writes r and reads spec, both locals of this function, so r may be read only after
  // the join and no path may return before it.
  std::thread receiving([&] { r = rx.Run(spec); });
  const bool up =
      WaitUntil([&] { return Has(ReadFile(rx.dir() + "/err"), "velmora recv: 1s"); }, 60s);
  // The traffic starts only once recv reports that it runs. A fatal assertion inside run() leaves
  // just that lambda, so the join is still reached. The seconds given to recv count from its own
  // start and must outlast all that run() does.
  if (up) run();
  receiving.join();
  EXPECT_TRUE(up) << r.err;
  return r;
}

// What recv drew against what the bridge passed on: each frame, whole.
void ExpectDrawnWhole(const Outcome& recv, const Json& bridge) {
  const auto r = recv.Json();
  ASSERT_TRUE(r) << recv.out << recv.err;
  // Without this, a bridge that passed nothing on would agree with a receiver that drew nothing.
  EXPECT_GT(bridge["frames_out"].get<int>(), 0) << bridge.dump();
  EXPECT_EQ((*r)["frames_drawn"], bridge["frames_out"]) << r->dump() << "\n" << bridge.dump();
  EXPECT_EQ((*r)["dropped"]["frame_undecodable"], 0) << r->dump();
  EXPECT_EQ((*r)["dropped"]["frame_after_lost_frame"], 0) << r->dump();
  // No relay stands between the bridge and recv, so every datagram sent there has to arrive; a
  // difference means that recv was not listening for the whole time.
  EXPECT_EQ((*r)["datagrams_received"], bridge["datagrams_sent"]);
}

TEST(HostBridgeIn, FfmpegsRtpIsDrawn) {
  const uint16_t rtp = host::test::FreeLoopbackPort();
  const uint16_t to = host::test::FreeLoopbackPort();
  VelmoraProcess files;
  const std::string sdp = files.dir() + "/in.sdp";
  std::optional<Json> b;
  std::string bridgeErr;
  const Outcome r = ReceiveWhile(to, 9, [&] {
    // 5 s at 10 pictures a second, sent in real time by -re, with a key frame every 10 pictures.
    // The bridge starts after ffmpeg and may miss the beginning; it can join at a later key frame,
    // which is why the result is compared with its own frames_out and not with 50.
    Program ffmpeg({"ffmpeg",
                    "-nostdin",
                    "-hide_banner",
                    "-loglevel",
                    "error",
                    "-re",
                    "-f",
                    "lavfi",
                    "-i",
                    "testsrc=size=352x288:rate=10",
                    "-t",
                    "5",
                    "-c:v",
                    "mpeg4",
                    "-g",
                    "10",
                    "-flags",
                    "+global_header",
                    "-f",
                    "rtp",
                    "-sdp_file",
                    sdp,
                    "rtp://127.0.0.1:" + std::to_string(rtp)});
    // ffmpeg has to come first, as it writes the description that the bridge is started with.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(sdp); }, 30s)) << ffmpeg.err();
    Program bridge(Bridge({"--from", "rtp://127.0.0.1:" + std::to_string(rtp), "--sdp", sdp, "--to",
                           Loopback(to), "--name", "Bridge"}),
                   false);
    EXPECT_EQ(ffmpeg.Wait(), 0) << ffmpeg.err();
    // Time for the last pictures to pass through the bridge before it is told to stop.
    std::this_thread::sleep_for(500ms);
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(), 0) << bridge.err();
    // Copied out of the lambda, since the bridge object and its output files are gone when it
    // returns.
    b = bridge.Summary();
    bridgeErr = bridge.err();
  });
  ASSERT_EQ(r.status, 0) << r.err;
  // Also catches an assertion that ended the lambda early: b is then still empty.
  ASSERT_TRUE(b) << bridgeErr;
  EXPECT_EQ((*b)["direction"], "in");
  ExpectDrawnWhole(r, *b);
  // Each datagram carries the name block.
  EXPECT_GT((*r.Json())["bytes_received"].get<int>(), 28 * (*b)["datagrams_sent"].get<int>());
}

TEST(HostBridgeIn, GstreamersRtpIsDrawnEvenWithPicturesPackedTogether) {
  const uint16_t rtp = host::test::FreeLoopbackPort();
  const uint16_t to = host::test::FreeLoopbackPort();
  VelmoraProcess files;
  std::optional<Json> b;
  std::string bridgeErr;
  const Outcome r = ReceiveWhile(to, 10, [&] {
    // A ball on black: pictures so small that rtpmp4vpay packs several into one frame.
    // sync=false, as avenc_mpeg4 of this GStreamer gives its pictures no timestamps.
    Program gst({"gst-launch-1.0", "-v", "videotestsrc", "is-live=true", "pattern=ball",
                 "num-buffers=50", "!", "video/x-raw,width=352,height=288,framerate=10/1", "!",
                 "avenc_mpeg4", "gop-size=10", "!", "rtpmp4vpay", "config-interval=-1", "!",
                 "udpsink", "sync=false", "host=127.0.0.1", "port=" + std::to_string(rtp)});
    std::string config;
    ASSERT_TRUE(WaitUntil(
        [&] {
          // With -v gst-launch prints the negotiated caps, and the payloader's hold the decoder
          // configuration in hex. The udpsink writes no description, so the test builds one around
          // this value.
          config = After(gst.out(), "config=(string)", "0123456789abcdef");
          return !config.empty();
        },
        30s))
        << gst.out() << gst.err();
    const std::string sdp =
        WriteText(files.dir() + "/gst.sdp",
                  "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=gst\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                  "m=video " +
                      std::to_string(rtp) +
                      " RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n"
                      "a=fmtp:96 profile-level-id=1;config=" +
                      config + "\r\n");
    Program bridge(Bridge({"--from", "rtp://127.0.0.1:" + std::to_string(rtp), "--sdp", sdp, "--to",
                           Loopback(to)}),
                   false);
    // num-buffers=50 ends the pipeline by itself after about 5 s, within the 10 s that recv runs.
    EXPECT_EQ(gst.Wait(), 0) << gst.err();
    std::this_thread::sleep_for(500ms);
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(), 0) << bridge.err();
    b = bridge.Summary();
    bridgeErr = bridge.err();
  });
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(b) << bridgeErr;
  ExpectDrawnWhole(r, *b);
}

TEST(HostBridgeIn, LossOnTheWayInNeverGivesADamagedPicture) {
  const uint16_t from = host::test::FreeLoopbackPort();
  const uint16_t in = host::test::FreeLoopbackPort();
  const uint16_t to = host::test::FreeLoopbackPort();
  VelmoraProcess files;
  const std::string sdp = files.dir() + "/out.sdp";
  // The relay passes on to `in` what reaches relay.Port(), losing about one datagram in twenty. It
  // sits in front of the second bridge, so the hop from there to recv stays free of loss.
  faults::test::RelayProcess relay(in, {"--loss", "0.05", "--seed", "11"});
  ASSERT_TRUE(relay.Started());
  std::optional<Json> inSummary, lost;
  std::string inErr;
  const Outcome r = ReceiveWhile(to, 12, [&] {
    // velmora send → bridge out (standard RTP, by GStreamer's payloader) → udp-impair →
    // bridge in → velmora recv: the pattern camera's barcode in every picture.
    Program out(Bridge({"--from", Loopback(from), "--to",
                        "rtp://127.0.0.1:" + std::to_string(relay.Port()), "--sdp", sdp}),
                false);
    Outcome sent;
    // The sender must already run here: the outgoing bridge writes the description only when a
    // stream comes in, and the second bridge cannot start without that file.
    std::thread sender([&] { sent = SendFor(7, from); });
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(sdp); }, 30s)) << out.err();
    Program bridgeIn(Bridge({"--from", "rtp://127.0.0.1:" + std::to_string(in), "--sdp", sdp,
                             "--to", Loopback(to)}),
                     false);
    sender.join();
    std::this_thread::sleep_for(500ms);
    bridgeIn.Signal(SIGTERM);
    out.Signal(SIGTERM);
    EXPECT_EQ(bridgeIn.Wait(), 0) << bridgeIn.err();
    EXPECT_EQ(out.Wait(), 0) << out.err();
    inSummary = bridgeIn.Summary();
    inErr = bridgeIn.err();
    // Asked for after both bridges have ended, so the relay's count covers the whole stream.
    lost = relay.Finish();
  });
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(inSummary && lost) << inErr;
  // A run in which nothing was lost would prove nothing about loss.
  EXPECT_GT((*lost)["lost"].get<int>(), 0) << lost->dump();
  ExpectDrawnWhole(r, *inSummary);
  // Behind each loss the frames waited for the next key frame, and no picture came damaged.
  const Json& dropped = (*inSummary)["dropped"];
  // Added up, because where a loss falls decides which of the two reasons a frame is counted
  // under.
  EXPECT_GT(dropped["after_lost_packets"].get<int>() + dropped["waiting_for_key_frame"].get<int>(),
            0)
      << inSummary->dump();
  // recv looks for the sender's barcode in what it draws, so a picture damaged across it would be
  // counted here, even if the decoder had accepted the frame.
  EXPECT_EQ((*r.Json())["frames_without_barcode"], 0) << r.out;
}

struct Refusal {
  // Becomes the last part of the test's name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  std::vector<std::string> args;  // "SDP" stands for the description file
  const char* sdp;                // its text, if any
  // 1 where a description was read and refused, 2 where the options do not fit together or the
  // file is missing.
  int status;
  const char* says;
};

const char* kH264 =
    "v=0\nc=IN IP4 127.0.0.1\nt=0 0\nm=video 5000 RTP/AVP 96\na=rtpmap:96 H264/90000\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAKeNQFAe2AtwEBAaQeJEV,aM48gA==\n";
const char* kNoConfig =
    "v=0\nc=IN IP4 127.0.0.1\nt=0 0\nm=video 5000 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\n"
    "a=fmtp:96 profile-level-id=1\n";

// googletest finds this by argument type and names the case in its messages; otherwise it would
// print the bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

class HostBridgeRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(HostBridgeRefuses, WithAClearMessage) {
  const Refusal& c = GetParam();
  VelmoraProcess p;
  std::vector<std::string> args = {"bridge"};
  for (const auto& a : c.args) {
    // The folder exists only once p does, so the table holds a placeholder and the path is put in
    // here. Only an argument that is exactly "SDP" is replaced.
    args.push_back(a == "SDP" ? p.dir() + "/stream.sdp" : a);
  }
  // With no text the file is not made although the arguments may still name it; NoSdpFile relies
  // on that.
  if (c.sdp != nullptr) WriteText(p.dir() + "/stream.sdp", c.sdp);
  const Outcome o = p.Run(args);
  EXPECT_EQ(o.status, c.status) << o.err;
  EXPECT_TRUE(Has(o.err, c.says)) << o.err;
  // A sanitizer writes its report to stderr, so it is noticed even when the status and the message
  // are as expected.
  EXPECT_FALSE(Has(o.err, "Sanitizer")) << o.err;
}

const Refusal kRefusals[] = {
    {"AnotherCodec",
     {"--from", "rtp://127.0.0.1:5000", "--sdp", "SDP", "--to", "127.0.0.1:5002"},
     kH264,
     1,
     "H264, not MPEG-4 visual (MP4V-ES)"},
    {"NoConfig",
     {"--from", "rtp://127.0.0.1:5000", "--sdp", "SDP", "--to", "127.0.0.1:5002"},
     kNoConfig,
     1,
     "no config="},
    {"NoSdpFile",
     {"--from", "rtp://127.0.0.1:5000", "--sdp", "SDP", "--to", "127.0.0.1:5002"},
     nullptr,
     2,
     "is not a file"},
    {"RtpInWithoutSdp",
     {"--from", "rtp://127.0.0.1:5000", "--to", "127.0.0.1:5002"},
     nullptr,
     2,
     "--sdp FILE describes"},
    {"RtpInToRtp",
     {"--from", "rtp://127.0.0.1:5000", "--sdp", "SDP", "--to", "rtp://127.0.0.1:5002"},
     nullptr,
     2,
     "--to IP:PORT is needed"},
    {"RtspInWithSdp",
     {"--from", "rtsp://127.0.0.1:5000/x", "--sdp", "SDP", "--to", "127.0.0.1:1"},
     nullptr,
     2,
     "describes its own stream"},
    {"OutWithoutDestination", {"--from", "127.0.0.1:5000"}, nullptr, 2, "--rtsp [IP]:PORT/NAME"},
    {"OutToOurDatagrams",
     {"--from", "127.0.0.1:5000", "--to", "127.0.0.1:5002"},
     nullptr,
     2,
     "rtp://IP:PORT"},
    {"OutWithoutSdp",
     {"--from", "127.0.0.1:5000", "--to", "rtp://127.0.0.1:5002"},
     nullptr,
     2,
     "--sdp FILE is written"},
    {"OutWithAName",
     {"--from", "127.0.0.1:5000", "--rtsp", ":0/x", "--name", "A"},
     nullptr,
     2,
     "--name names"},
    {"RtspPathOfOddCharacters",
     {"--from", "127.0.0.1:5000", "--rtsp", ":0/a b"},
     nullptr,
     2,
     "the path may hold"},
    {"RtspWithoutPath",
     {"--from", "127.0.0.1:5000", "--rtsp", "127.0.0.1:8554"},
     nullptr,
     2,
     "is not [IP]:PORT/NAME"},
};

INSTANTIATE_TEST_SUITE_P(HostBridge, HostBridgeRefuses, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostBridgeGarbage, OnThePortOfOurDatagramsIsCountedAndNothingGoesOut) {
  const uint16_t from = host::test::FreeLoopbackPort();
  const uint16_t rtp = host::test::FreeLoopbackPort();
  VelmoraProcess files;
  const std::string sdp = files.dir() + "/out.sdp";
  Program bridge(Bridge({"--from", Loopback(from), "--to", "rtp://" + Loopback(rtp), "--sdp", sdp,
                         "--rtsp", "127.0.0.1:0/live", "--progress"}),
                 false);
  // The count of 400 below is exact, so the port must be open before the first datagram is sent.
  ASSERT_TRUE(WaitUntil([&] { return Has(bridge.err(), "velmora bridge: 1s"); }, 60s))
      << bridge.err();
  const auto garbage = Garbage(400, 5, false);
  SendTo(from, garbage);
  std::this_thread::sleep_for(500ms);
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 1) << bridge.err();
  EXPECT_TRUE(Has(bridge.err(), "no frame came whole at " + Loopback(from))) << bridge.err();
  const auto b = bridge.Summary();
  ASSERT_TRUE(b) << bridge.out();
  EXPECT_EQ((*b)["datagrams_received"], garbage.size());
  EXPECT_EQ((*b)["frames_out"], 0);
  int dropped = 0;
  for (const auto& [reason, count] : (*b)["dropped"].items()) dropped += count.get<int>();
  // The sum over all reasons equals the number sent, so each datagram was dropped for one reason
  // and none was passed over or counted twice.
  EXPECT_EQ(dropped, static_cast<int>(garbage.size())) << b->dump();
  // The description is written once a stream has come in, so its absence shows that the garbage
  // was not taken for one.
  EXPECT_FALSE(std::filesystem::exists(sdp));
}

TEST(HostBridgeGarbage, OnTheRtpPortGivesNoFrame) {
  const uint16_t rtp = host::test::FreeLoopbackPort();
  VelmoraProcess files;
  const std::string sdp = WriteText(
      files.dir() + "/in.sdp",
      "v=0\nc=IN IP4 127.0.0.1\nt=0 0\nm=video " + std::to_string(rtp) +
          " RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\na=fmtp:96 config=000001b001000001b5\n");
  Program bridge(Bridge({"--from", "rtp://127.0.0.1:" + std::to_string(rtp), "--sdp", sdp, "--to",
                         Loopback(host::test::FreeLoopbackPort()), "--progress"}),
                 false);
  ASSERT_TRUE(WaitUntil([&] { return Has(bridge.err(), "velmora bridge: 1s"); }, 60s))
      << bridge.err();
  SendTo(rtp, Garbage(300, 6, false));
  // The second batch carries plausible RTP headers with the payload type of the description, so it
  // can get past checks that turn away the purely random first batch.
  SendTo(rtp, Garbage(300, 7, true));
  std::this_thread::sleep_for(500ms);
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 1) << bridge.err();
  EXPECT_TRUE(Has(bridge.err(), "no key frame came from rtp://127.0.0.1:")) << bridge.err();
  const auto b = bridge.Summary();
  ASSERT_TRUE(b) << bridge.out();
  EXPECT_EQ((*b)["frames_out"], 0);
  // Checked beside frames_out, so that not even part of a frame went on to the destination.
  EXPECT_EQ((*b)["datagrams_sent"], 0);
}

}  // namespace
