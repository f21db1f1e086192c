// A sending control and a receiving control on one test page, on loopback, with the
// platform's pattern driver as the camera: what the receiver's window shows. The barcode
// that the driver stamps with the capture time is read back from the window's surface and
// must increase; the name strip shows; every picture size and 16-bit capture work; a
// mismatched size shows nothing; a lost datagram freezes the picture until the next key
// frame; the full-screen view takes the pictures while it runs.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <vector>

#include "capture/frame_geometry.h"
#include "net/datagram_parser.h"
#include "net/wire_format.h"
#include "platform/observe/window_counters.h"
#include "platform/vfw/barcode.h"
#include "platform/vfw/drawdib.h"
#include "platform/winsock/socket_counters.h"
#include "state/process_state.h"
#include "tests/display/timer_script.h"
#include "tests/net/loopback_socket.h"
#include "tests/net/receive_fixture.h"

namespace net::test {
namespace {

struct Size {
  const char* name;    // of the test
  const char* format;  // as SetVideoInFormat and SetVideoOutFormat take it
  int width;
  int height;
};
void PrintTo(const Size& s, std::ostream* os) {
  *os << s.name;
}

constexpr Size kQcif{"QCIF", "QCIF", 176, 144};
constexpr Size kCif{"CIF", "CIF", 352, 288};

// Later than, across the wrap of the millisecond clock.
bool Later(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(a - b) > 0;
}

class ReceiveEndToEnd : public ReceiveFixture {
 protected:
  void TearDown() override {
    if (sender_ && state::VideoState().bSending.load()) (*sender_)->StopSend();
    if (sender_) (*sender_)->CloseCapture();
    sender_.reset();
    receiver_.reset();
    ReceiveFixture::TearDown();
  }

  // The receiver at the right of the page, its window the size of the picture.
  void StartReceiver(const Size& out) {
    out_ = out;
    receiver_ = SiteReceiver({kLeft, 0, kLeft + out.width, out.height}, out.format);
    ASSERT_TRUE((*receiver_)->RecvVideo());
    ASSERT_NE(RecvPort(), 0);
  }
  // The sender at the left, sending to port (the receiver's unless a test puts a relay
  // between them).
  void StartSender(const Size& in, const char* name, uint16_t port) {
    sender_ = Site({0, 0, 352, 288});
    CVelmoraCtrl& s = **sender_;
    s.SetBandwidth(1500000, 1);
    ASSERT_TRUE(s.SetLocalIPAddress("127.0.0.1", 0));
    s.SetRemoteIPAddress("127.0.0.1", static_cast<short>(port), 0);
    s.SetVideoInFormat(in.format);
    ASSERT_TRUE(s.SetUserName(name));
    ASSERT_TRUE(s.SetLanguageVersion(2));
    ASSERT_TRUE(s.InitCapture(0));
    ASSERT_TRUE(s.SendVideo());
  }

  HWND Rx() const { return receiver_->hwnd(); }
  std::optional<uint32_t> RxBarcode() const {
    return platform::ReadWindowBarcode(Rx(), (*receiver_)->m_rcDraw, out_.width, out_.height);
  }
  uint64_t RxRead() const {
    return platform::GetSocketCounters(state::VideoState().hRecvSocket).datagramsReceived;
  }

  // Pumps until count different barcodes have been read from the receiver's window, one
  // look per picture drawn; they must increase. Calls look() at each new barcode.
  void ExpectIncreasingBarcodes(size_t count, const std::function<void()>& look = {}) {
    std::vector<uint32_t> seen;
    uint64_t drawn = platform::FramesDrawn(Rx());
    const bool enough = PumpUntil(
        [&] {
          const uint64_t now = platform::FramesDrawn(Rx());
          if (now == drawn) return false;
          drawn = now;
          const std::optional<uint32_t> code = RxBarcode();
          if (!code || (!seen.empty() && *code == seen.back())) return false;
          EXPECT_TRUE(seen.empty() || Later(*code, seen.back()))
              << "barcode " << *code << " after " << seen.back();
          seen.push_back(*code);
          if (look) look();
          return seen.size() >= count;
        },
        120000);
    EXPECT_TRUE(enough) << "only " << seen.size() << " pictures with a barcode, "
                        << platform::FramesDrawn(Rx()) << " drawn";
  }

  static constexpr int kLeft = 360;
  Size out_ = kCif;
  std::unique_ptr<SitedControl> sender_;
  std::unique_ptr<SitedControl> receiver_;
};

class ReceiveEndToEndSizes : public ReceiveEndToEnd, public ::testing::WithParamInterface<Size> {};

TEST_P(ReceiveEndToEndSizes, TheReceiversWindowShowsTheSendersPicturesInOrder) {
  StartReceiver(GetParam());
  StartSender(GetParam(), "", RecvPort());
  ExpectIncreasingBarcodes(5);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ReceiveEndToEndSizes,
                         ::testing::Values(kQcif, kCif, Size{"FourCIF", "4CIF", 704, 576},
                                           Size{"SixteenCIF", "16CIF", 1408, 1152}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ReceiveEndToEnd, SixteenBitCaptureArrivesTheRightWayUp) {
  WriteIni("[Tessovar]\nUseRGB16=1\n");
  StartReceiver(kCif);
  StartSender(kCif, "", RecvPort());
  ExpectIncreasingBarcodes(5);
  EXPECT_EQ(state::VideoState().bUseRGB16.load(), 1);
}

// Yellow pixels of the name in the bottom strip's middle half.
int NamePixels(HWND hwnd, int width, int height) {
  const int strip = capture::NameStripRows(width, height);
  int n = 0;
  for (int y = height - strip; y < height; ++y) {
    for (int x = width / 4; x < 3 * width / 4; ++x) {
      const uint32_t p = SurfacePixel(hwnd, x, y);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      n += r > 170 && g > 170 && b < 110;
    }
  }
  return n;
}

TEST_F(ReceiveEndToEnd, TheNameStripIsInTheReceivedPicture) {
  StartReceiver(kCif);
  StartSender(kCif, "Alice", RecvPort());
  // Looked at in five pictures apart: the driver's moving box is yellow too, but it is in the
  // strip only now and then.
  std::vector<int> counts;
  ExpectIncreasingBarcodes(15,
                           [&] { counts.push_back(NamePixels(Rx(), kCif.width, kCif.height)); });
  ASSERT_GE(counts.size(), 15u);
  for (size_t i = 0; i < counts.size(); i += 3) {
    EXPECT_GT(counts[i], 40) << "no name in picture " << i;
  }
}

TEST_F(ReceiveEndToEnd, ACifSenderShowsNothingOnAQcifReceiverThatKeepsNoSignal) {
  StartReceiver(kQcif);
  ASSERT_TRUE(PumpUntil([&] { return ShowsNoSignal(Rx()); }, 10000));
  StartSender(kCif, "", RecvPort());
  // Plenty of the CIF stream has been read, key frames included.
  EXPECT_TRUE(PumpUntil([&] { return RxRead() >= 200; }, 120000)) << RxRead() << " read";
  EXPECT_EQ(platform::FramesDrawn(Rx()), 0u);
  EXPECT_TRUE(ShowsNoSignal(Rx()));
}

TEST_F(ReceiveEndToEnd, AfterStopRecvTheWindowShowsNoSignalOnBlue) {
  StartReceiver(kCif);
  StartSender(kCif, "", RecvPort());
  ExpectIncreasingBarcodes(3);
  ASSERT_FALSE(ShowsNoSignal(Rx()));
  ASSERT_TRUE((*receiver_)->StopRecv());
  EXPECT_TRUE(PumpUntil([&] { return ShowsNoSignal(Rx()); }, 10000));
  // It stays so: nothing is drawn any more while the sender goes on.
  const uint64_t drawn = platform::FramesDrawn(Rx());
  const uint64_t sent = platform::GetSocketCounters(state::VideoState().hSendSocket).datagramsSent;
  PumpUntil(
      [&] {
        return platform::GetSocketCounters(state::VideoState().hSendSocket).datagramsSent >=
               sent + 50;
      },
      60000);
  EXPECT_EQ(platform::FramesDrawn(Rx()), drawn);
  EXPECT_TRUE(ShowsNoSignal(Rx()));
}

// --- A lost datagram ---

// Stands between sender and receiver on the test's thread: forwards what arrives, drops one
// datagram, and holds datagrams back while the test looks at the receiver.
class Relay {
 public:
  explicit Relay(uint16_t to) : to_(to) {}
  uint16_t Port() const { return socket_.Port(); }
  // Takes what waits into the queue.
  void Collect() {
    while (socket_.HasMore()) queue_.push_back(*socket_.Receive(0));
  }
  bool Empty() const { return queue_.empty(); }
  const Datagram& Front() const { return queue_.front(); }
  void Forward() {
    socket_.SendTo(to_, queue_.front());
    queue_.pop_front();
    ++forwarded_;
  }
  void Drop() { queue_.pop_front(); }
  uint64_t forwarded() const { return forwarded_; }

 private:
  LoopbackSocket socket_;
  uint16_t to_;
  std::deque<Datagram> queue_;
  uint64_t forwarded_ = 0;
};

TEST_F(ReceiveEndToEnd, ALostDatagramFreezesThePictureUntilTheNextKeyFrame) {
  // The datagram format's rules alone: no parity, no key-frame requests.
  WriteIni("[Tessovar]\nRepairOverhead=0\nKeyFrameRequests=0\n");
  StartReceiver(kCif);
  Relay relay(RecvPort());
  StartSender(kCif, "", relay.Port());

  enum class Phase { kWarmUp, kAfterKey, kCatchUp, kFrozen, kHoldKey, kRecovering, kDone };
  Phase phase = Phase::kWarmUp;
  int lastSeq = -1;
  uint16_t lost = 0;
  uint64_t drawnAtLoss = 0;
  std::optional<uint32_t> codeAtLoss;
  int framesWhileFrozen = 0;
  const auto caughtUp = [&] { return RxRead() >= relay.forwarded(); };

  const bool done = PumpUntil(
      [&] {
        relay.Collect();
        while (!relay.Empty()) {
          const std::optional<DatagramView> d = ParseDatagram(relay.Front());
          const bool newFrame = d && d->sequence != lastSeq;
          const bool key = d && d->marker && d->payload.size() > 0;
          if (phase == Phase::kWarmUp && newFrame && key && platform::FramesDrawn(Rx()) >= 3) {
            phase = Phase::kAfterKey;
          } else if (phase == Phase::kAfterKey && newFrame && d->payload.size() > 0 && !key) {
            // The first datagram of the first frame after a key frame goes missing.
            lost = d->sequence;
            lastSeq = lost;
            relay.Drop();
            phase = Phase::kCatchUp;
            continue;
          } else if (phase == Phase::kCatchUp || phase == Phase::kHoldKey) {
            break;  // held back while the receiver catches up
          } else if (phase == Phase::kFrozen && newFrame && key) {
            phase = Phase::kHoldKey;
            break;
          }
          if (phase == Phase::kFrozen && newFrame) ++framesWhileFrozen;
          if (d) lastSeq = d->sequence;
          relay.Forward();
        }
        if (phase == Phase::kCatchUp && caughtUp()) {
          drawnAtLoss = platform::FramesDrawn(Rx());
          codeAtLoss = RxBarcode();
          phase = Phase::kFrozen;
        } else if (phase == Phase::kHoldKey && caughtUp()) {
          // Every frame behind the lost one has been read and none was drawn.
          EXPECT_EQ(platform::FramesDrawn(Rx()), drawnAtLoss) << "a frame after the loss was shown";
          EXPECT_EQ(RxBarcode(), codeAtLoss) << "the picture moved before the key frame";
          EXPECT_EQ(state::VideoState().nLastSeq, 0) << "still synchronised after the loss";
          phase = Phase::kRecovering;
        } else if (phase == Phase::kRecovering) {
          const std::optional<uint32_t> code = RxBarcode();
          if (platform::FramesDrawn(Rx()) > drawnAtLoss + 2 && code && codeAtLoss &&
              Later(*code, *codeAtLoss)) {
            phase = Phase::kDone;
          }
        }
        return phase == Phase::kDone;
      },
      120000);
  EXPECT_TRUE(done) << "ended in phase " << static_cast<int>(phase);
  EXPECT_NE(lost, 0);
  EXPECT_GE(framesWhileFrozen, 1) << "no frame came between the loss and the key frame";
}

TEST_F(ReceiveEndToEnd, WithRepairALostDatagramIsRebuiltAndNoPictureIsMissed) {
  WriteIni("[Tessovar]\nRepairOverhead=20\nKeyFrameRequests=0\n");
  StartReceiver(kCif);
  Relay relay(RecvPort());
  StartSender(kCif, "", relay.Port());

  // After three pictures, the first datagram of each of the next five frames that have more
  // than one goes missing; every frame is still drawn.
  int lastSeq = -1;
  int lost = 0;
  uint64_t drawnAtFirstLoss = 0;
  uint16_t firstLost = 0;
  uint16_t lastFrame = 0;
  const auto counts = [&](const char* name) {
    for (const auto& [n, v] : platform::ReadCounters(Rx(), platform::kReceiveCounterGroup)) {
      if (n == name) return v;
    }
    return uint64_t{0};
  };
  const bool done = PumpUntil(
      [&] {
        relay.Collect();
        while (!relay.Empty()) {
          const std::optional<DatagramView> d = ParseDatagram(relay.Front());
          const bool newFrame = d && d->sequence != lastSeq;
          if (d) lastSeq = d->sequence;
          if (newFrame && lost < 5 && platform::FramesDrawn(Rx()) >= 3 &&
              d->lengthWord > kPayloadLimit) {
            if (lost == 0) {
              drawnAtFirstLoss = platform::FramesDrawn(Rx());
              firstLost = d->sequence;
            }
            ++lost;
            relay.Drop();
            continue;
          }
          if (d && lost == 5 && newFrame && lastFrame == 0) lastFrame = d->sequence;
          relay.Forward();
        }
        // Ten frames after the last loss, all read.
        return lastFrame != 0 && lastSeq != -1 &&
               static_cast<uint16_t>(lastSeq - lastFrame) >= 10 && RxRead() >= relay.forwarded();
      },
      120000);
  ASSERT_TRUE(done);
  PumpFor(200);
  EXPECT_EQ(counts("datagrams_rebuilt"), 5u);
  EXPECT_EQ(counts("frame_after_lost_frame"), 0u);
  EXPECT_EQ(counts("frame_abandoned_incomplete"), 0u);
  EXPECT_NE(state::VideoState().nLastSeq, 0);
  // Every frame from the first loss on was drawn.
  EXPECT_GE(platform::FramesDrawn(Rx()) - drawnAtFirstLoss,
            static_cast<uint64_t>(static_cast<uint16_t>(lastSeq - firstLost)));
}

// --- Full screen ---

TEST_F(ReceiveEndToEnd, WhileTheViewIsShownPicturesGoThereAndAfterEscapeToTheWindowAgain) {
  StartReceiver(kCif);
  StartSender(kCif, "", RecvPort());
  ExpectIncreasingBarcodes(2);

  uint64_t windowAtStart = 0;
  uint64_t windowDuring = 0;
  uint64_t viewAfterEnter = 0;
  uint64_t viewAtEnd = 0;
  std::optional<uint32_t> viewCode;
  bool enterEndedIt = false;
  HWND view = nullptr;
  int step = 0;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  display::test::TimerScript script([&] {
    if (std::chrono::steady_clock::now() > deadline) {
      timedOut = true;
      if (view != nullptr) display::test::PostKey(view, VK_ESCAPE);
      return true;
    }
    if (view == nullptr) {
      view = display::test::FindDialogWindow();
      if (view == nullptr) return false;
      windowAtStart = platform::FramesDrawn(Rx());
    }
    if (!IsWindow(view)) {
      enterEndedIt = true;
      return true;
    }
    const uint64_t viewDrawn = platform::FramesDrawn(view);
    if (step == 0 && viewDrawn >= 3) {
      RECT screen{};
      GetClientRect(view, &screen);
      viewCode = platform::ReadWindowBarcode(view, screen, kCif.width, kCif.height);
      display::test::PostKey(view, VK_RETURN);
      viewAfterEnter = viewDrawn;
      step = 1;
    } else if (step == 1 && viewDrawn >= viewAfterEnter + 3) {
      windowDuring = platform::FramesDrawn(Rx());
      viewAtEnd = viewDrawn;
      display::test::PostKey(view, VK_ESCAPE);
      return true;
    }
    return false;
  });
  (*receiver_)->ShowFullScreen();

  ASSERT_TRUE(script.done()) << "the view ended before the script";
  ASSERT_FALSE(timedOut) << "the view got " << (view ? platform::FramesDrawn(view) : 0)
                         << " pictures";
  EXPECT_FALSE(enterEndedIt) << "Enter ended the view";
  EXPECT_GE(viewAtEnd, 6u);
  EXPECT_EQ(windowDuring, windowAtStart) << "pictures went to the window during the view";
  ASSERT_TRUE(viewCode.has_value()) << "no readable picture in the view";
  EXPECT_EQ((*receiver_)->m_bFullScreen, 0);
  EXPECT_EQ((*receiver_)->m_pFullScreenDlg, nullptr);
  // The view is down: the next pictures go to the window again, later than the view's.
  EXPECT_TRUE(PumpUntil([&] { return platform::FramesDrawn(Rx()) > windowDuring; }));
  std::vector<uint32_t> after;
  ExpectIncreasingBarcodes(1, [&] { after.push_back(*RxBarcode()); });
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(Later(after.back(), *viewCode));
}

}  // namespace
}  // namespace net::test
