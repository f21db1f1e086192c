// RecvVideo and StopRecv through the control: the state table with ErrorIds 9 and 10, what
// each call takes and gives back (device contexts counted, descriptors counted), restart
// with a fresh decoder of the then video-out size, a failing decoder through the codec seam,
// a control without a window, reception across a re-created window, and destruction.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "codec/testing/fake_library.h"
#include "net/addressing.h"
#include "platform/com/oleobject.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi.h"
#include "platform/vfw/drawdib.h"
#include "platform/winsock/socket_counters.h"
#include "state/process_state.h"
#include "tests/display/timer_script.h"
#include "tests/net/loopback_socket.h"
#include "tests/net/receive_fixture.h"
#include "tests/net/test_stream.h"

namespace net::test {
namespace {

// Exactly the CIF picture size, so the control's window and the default decoder width of 352
// agree.
constexpr RECT kRect = {0, 0, 352, 288};

size_t LiveDcs() {
  return platform::gdi::LiveDcCount();
}

// Whether the control's receive timer is set; it is killed by asking.
bool TakeTimer(CVelmoraCtrl& ctrl) {
  // KillTimer succeeds only if the timer existed. After a true result the control gets no more
  // ticks, so ask this last.
  return ::KillTimer(ctrl.GetSafeHwnd(), CVelmoraCtrl::kRecvTimerId) != FALSE;
}

// One tick of the control's receive timer, as the message loop would deliver it.
void Tick(CVelmoraCtrl& ctrl) {
  // SendMessageA returns after the handler has run, so a test can check the tick's effects on the
  // next line.
  SendMessageA(ctrl.GetSafeHwnd(), WM_TIMER, CVelmoraCtrl::kRecvTimerId, 0);
}

class NetRecvCtrl : public ReceiveFixture {};

TEST_F(NetRecvCtrl, RecvVideoStartsAndASecondOneRefusesWithNineYetRetakesContextAndRectangle) {
  auto rx = SiteReceiver(kRect);
  CVelmoraCtrl& c = **rx;
  // Taken after the control is sited, so the difference later is what RecvVideo itself took.
  const size_t dcs = LiveDcs();
  ASSERT_TRUE(c.RecvVideo());
  EXPECT_EQ(c.m_bReceiving, 1);
  EXPECT_EQ(c.GetErrorID(), 0);
  EXPECT_NE(c.m_hDrawDC, nullptr);
  EXPECT_EQ(LiveDcs(), dcs + 1);
  EXPECT_EQ(c.m_rcDraw.right, 352);
  EXPECT_EQ(c.m_rcDraw.bottom, 288);
  EXPECT_NE(c.m_hDrawDib, nullptr);
  EXPECT_NE(c.m_decCreate.handle, nullptr);
  EXPECT_EQ(c.m_decCreate.width, 352);
  EXPECT_TRUE(IsIPv4DatagramSocket(state::VideoState().hRecvSocket));
  EXPECT_EQ(c.m_bOwnsRecvSocket, 1);

  // Role 0 moves no rectangle on a resize: only RecvVideo's own retake can.
  c.SetBandwidth(1500000, 0);
  const RECT smaller{0, 0, 200, 100};
  ASSERT_EQ(c.SetObjectRects(&smaller, &smaller), S_OK);
  // The resize must have left the old rectangle in place; otherwise the 200 by 100 found after the
  // refused call would prove nothing about RecvVideo.
  ASSERT_EQ(c.m_rcDraw.right, 352);
  const HDC first = c.m_hDrawDC;
  const void* decoder = c.m_decCreate.handle;
  const HDRAWDIB dib = c.m_hDrawDib;
  const state::SocketHandle recv = state::VideoState().hRecvSocket;

  EXPECT_FALSE(c.RecvVideo());
  EXPECT_EQ(c.GetErrorID(), 9);
  EXPECT_EQ(c.m_rcDraw.right, 200);
  EXPECT_EQ(c.m_rcDraw.bottom, 100);
  EXPECT_NE(c.m_hDrawDC, first);
  // A new handle alone could mean that the old context leaked. Together with the unchanged live
  // count it shows a replacement: one released, one taken.
  EXPECT_NE(c.m_hDrawDC, nullptr);
  EXPECT_EQ(LiveDcs(), dcs + 1) << "the replaced context was kept";
  // Nothing else changed.
  EXPECT_EQ(c.m_bReceiving, 1);
  EXPECT_EQ(c.m_decCreate.handle, decoder);
  EXPECT_EQ(c.m_hDrawDib, dib);
  EXPECT_EQ(state::VideoState().hRecvSocket, recv);
  EXPECT_TRUE(TakeTimer(c));
}

TEST_F(NetRecvCtrl, StopRecvGivesBackWhatRecvVideoTookAndLeavesTheRest) {
  auto rx = SiteReceiver(kRect);
  CVelmoraCtrl& c = **rx;
  const size_t dcs = LiveDcs();
  ASSERT_TRUE(c.RecvVideo());
  state::ProcessVideoState& s = state::VideoState();
  const state::SocketHandle recv = s.hRecvSocket;
  // Distinct nonzero marks, so that a reset of any of these by StopRecv would show.
  s.nLastSeq = 31;
  s.nAssemblingSeq = 32;
  s.nTimerTicks = 33;
  c.m_nBytesAssembled = 34;
  c.m_pFrameBuf[0] = 0x5A;

  EXPECT_TRUE(c.StopRecv());
  EXPECT_EQ(c.m_bReceiving, 0);
  EXPECT_EQ(c.GetErrorID(), 0);
  EXPECT_FALSE(TakeTimer(c)) << "the receive timer still runs";
  EXPECT_EQ(c.m_hDrawDib, nullptr);
  EXPECT_EQ(c.m_decCreate.handle, nullptr);
  EXPECT_EQ(c.m_hMulticastSocket, -1);
  EXPECT_EQ(c.m_hDrawDC, nullptr);
  EXPECT_EQ(LiveDcs(), dcs);
  // Left alone: the receive socket, the reassembly state, the process's counters.
  EXPECT_EQ(s.hRecvSocket, recv);
  EXPECT_TRUE(IsIPv4DatagramSocket(recv));
  EXPECT_EQ(s.nLastSeq, 31);
  EXPECT_EQ(s.nAssemblingSeq, 32);
  EXPECT_EQ(s.nTimerTicks, 33u);
  EXPECT_EQ(c.m_nBytesAssembled, 34);
  EXPECT_EQ(c.m_pFrameBuf[0], 0x5A);

  // The first stop cleared the receiving flag, so a second one is refused and sets the ErrorId
  // that the successful stop had left at 0.
  EXPECT_FALSE(c.StopRecv());
  EXPECT_EQ(c.GetErrorID(), 10);
}

TEST_F(NetRecvCtrl, StopRecvWithoutRecvVideoRefusesWithTen) {
  auto rx = SiteReceiver(kRect);
  EXPECT_FALSE((*rx)->StopRecv());
  EXPECT_EQ((*rx)->GetErrorID(), 10);
}

TEST_F(NetRecvCtrl, AfterStopRecvTheWindowShowsNoSignalOnBlue) {
  auto rx = SiteReceiver(kRect);
  CVelmoraCtrl& c = **rx;
  ASSERT_TRUE(c.RecvVideo());
  // The first paint of the new window done, then something else than the idle picture on it.
  ASSERT_TRUE(PumpUntil([&] { return ShowsNoSignal(c.GetSafeHwnd()); }, 10000));
  HDC dc = GetDC(c.GetSafeHwnd());
  // A COLORREF is laid out as 0x00BBGGRR, so this is pure green.
  HBRUSH green = CreateSolidBrush(0x0000FF00);
  FillRect(dc, &kRect, green);
  DeleteObject(green);
  ReleaseDC(c.GetSafeHwnd(), dc);
  // Confirms that the idle picture is really gone; without this the final wait could succeed on
  // the old pixels.
  ASSERT_FALSE(ShowsNoSignal(c.GetSafeHwnd()));
  ASSERT_TRUE(c.StopRecv());
  EXPECT_TRUE(PumpUntil([&] { return ShowsNoSignal(c.GetSafeHwnd()); }, 10000));
}

TEST_F(NetRecvCtrl, EachRestartHasADecoderOfTheVideoOutSizeThenAndTheSameReceiveSocket) {
  auto rx = SiteReceiver(kRect);
  CVelmoraCtrl& c = **rx;
  ASSERT_TRUE(c.RecvVideo());
  const state::SocketHandle recv = state::VideoState().hRecvSocket;
  // Both baselines are taken while receiving, and each round ends receiving too, so equal counts
  // at the end mean that each stop gave back what the start before it took.
  const size_t dcs = LiveDcs();
  const int descriptors = OpenDescriptors();
  // The order makes every round change the size: round 0 goes from 352 to 176, round 1 to 1408,
  // and round 99 (99 % 4 = 3) ends on 352 again. A decoder kept from the previous round would show
  // the wrong width.
  const char* sizes[] = {"QCIF", "16CIF", "4CIF", "CIF"};
  const int widths[] = {176, 1408, 704, 352};
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(c.StopRecv());
    c.SetVideoOutFormat(sizes[round % 4]);
    ASSERT_TRUE(c.RecvVideo()) << "round " << round;
    EXPECT_EQ(c.m_decCreate.width, widths[round % 4]);
    EXPECT_EQ(state::VideoState().hRecvSocket, recv);
  }
  EXPECT_EQ(LiveDcs(), dcs);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(c.m_bOwnsRecvSocket, 1);
}

TEST_F(NetRecvCtrl, AFailingDecoderReturnsFalseWithoutErrorIdAndLeaksNothing) {
  // Declared before the control, so it is destroyed after it: locals go in reverse order, and the
  // control may still release a decoder through the fake.
  codec::testing::FakeCodecLibrary fake;
  auto rx = SiteReceiver(kRect);
  CVelmoraCtrl& c = **rx;
  fake.FailDecoderCreate(codec::kCodecOutOfMemory);
  // Contexts are counted before the first failure because none may remain. Descriptors are counted
  // after it, since that call opens the receive socket and keeps it; the 20 further failures must
  // add nothing to either.
  const size_t dcs = LiveDcs();
  EXPECT_FALSE(c.RecvVideo());
  const int descriptors = OpenDescriptors();  // the receive socket is open now
  const state::SocketHandle recv = state::VideoState().hRecvSocket;
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(c.RecvVideo());
    EXPECT_EQ(c.GetErrorID(), 0);
    EXPECT_EQ(c.m_bReceiving, 0);
    EXPECT_EQ(c.m_hDrawDib, nullptr);
    EXPECT_EQ(c.m_hDrawDC, nullptr);
  }
  EXPECT_EQ(LiveDcs(), dcs);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_TRUE(IsIPv4DatagramSocket(recv)) << "the receive socket is kept";
  EXPECT_EQ(c.m_bOwnsRecvSocket, 1);
  EXPECT_FALSE(TakeTimer(c));
  // With the failure lifted, the same control must start without further setup and on the socket
  // the failed calls left open.
  fake.ClearFailures();
  EXPECT_TRUE(c.RecvVideo());
  EXPECT_EQ(state::VideoState().hRecvSocket, recv);
}

TEST_F(NetRecvCtrl, WithoutAWindowRecvVideoReturnsFalseWithoutErrorIdAndOpensNothing) {
  // Made directly rather than through a site, so it has no window. Bandwidth and local address are
  // set all the same, leaving the window as the missing piece. Its reference is given back with
  // Release, not delete.
  auto* c = new CVelmoraCtrl();
  c->SetBandwidth(1500000, 2);
  c->SetLocalIPAddress("127.0.0.1", 0);
  const size_t dcs = LiveDcs();
  const int descriptors = OpenDescriptors();
  EXPECT_FALSE(c->RecvVideo());
  EXPECT_EQ(c->GetErrorID(), 0);
  EXPECT_EQ(c->m_bReceiving, 0);
  EXPECT_EQ(state::VideoState().hRecvSocket, -1);
  EXPECT_EQ(c->m_bOwnsRecvSocket, 0);
  EXPECT_EQ(c->m_hDrawDib, nullptr);
  EXPECT_EQ(c->m_decCreate.handle, nullptr);
  EXPECT_EQ(LiveDcs(), dcs);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  c->Release();
}

TEST_F(NetRecvCtrl, ReceptionOutlivesTheWindowAndARecreatedWindowIsDrawnInto) {
  auto rx = SiteReceiver(kRect);
  CVelmoraCtrl& c = **rx;
  const size_t dcs = LiveDcs();
  ASSERT_TRUE(c.RecvVideo());
  const HWND first = c.GetSafeHwnd();

  // Close takes the window and its device context away but leaves the receiving flag set. That is
  // why the RecvVideo below is refused with 9, as for a control that has a window.
  ASSERT_EQ(c.Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_EQ(c.GetSafeHwnd(), nullptr);
  EXPECT_EQ(c.m_bReceiving, 1);
  EXPECT_EQ(c.m_hDrawDC, nullptr) << "the context of the gone window is kept";
  EXPECT_EQ(LiveDcs(), dcs);
  EXPECT_FALSE(c.RecvVideo());
  EXPECT_EQ(c.GetErrorID(), 9);

  // Given in the page's coordinates, while m_rcDraw is in the control's own: right = 576 - 400 =
  // 176 and bottom = 444 - 300 = 144.
  const RECT other{400, 300, 400 + 176, 300 + 144};
  ASSERT_EQ(c.DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, page_->hwnd(), &other), S_OK);
  const HWND second = c.GetSafeHwnd();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(c.m_hDrawDC, nullptr);
  EXPECT_EQ(c.m_rcDraw.right, 176);
  EXPECT_EQ(c.m_rcDraw.bottom, 144);
  EXPECT_EQ(LiveDcs(), dcs + 1);

  // The timer runs on the new window: a stream sent now is drawn there.
  const std::vector<StreamFrame> stream = EncodeStream({.frames = 8});
  ASSERT_FALSE(stream.empty());
  LoopbackSocket peer;
  for (const StreamFrame& f : stream) {
    for (const Datagram& d : f.datagrams) ASSERT_TRUE(peer.SendTo(RecvPort(), d));
  }
  // The whole stream already waits in the socket. Pumping messages lets the timer fire, and all 8
  // frames must reach the new window.
  EXPECT_TRUE(PumpUntil([&] { return platform::FramesDrawn(second) >= stream.size(); }));
  EXPECT_EQ(platform::FramesDrawn(first), 0u);
  EXPECT_TRUE(c.StopRecv());
  EXPECT_EQ(LiveDcs(), dcs);
}

TEST_F(NetRecvCtrl, DestroyingAReceivingControlStopsReceptionAndClosesWhatItOwns) {
  codec::testing::FakeCodecLibrary fake;
  // Both baselines are taken before the control exists, so its destruction has to bring the counts
  // back fully, including the receive socket it opened itself.
  const size_t dcs = LiveDcs();
  const int descriptors = OpenDescriptors();
  auto rx = SiteReceiver(kRect);
  ASSERT_TRUE((*rx)->RecvVideo());
  const state::SocketHandle recv = state::VideoState().hRecvSocket;
  ASSERT_TRUE(IsIPv4DatagramSocket(recv));
  // Dropped while still receiving, without StopRecv, so the cleanup has to come from the
  // destruction itself.
  rx.reset();
  EXPECT_EQ(fake.decoder_destroys(), 1);
  EXPECT_EQ(LiveDcs(), dcs);
  EXPECT_EQ(state::VideoState().hRecvSocket, -1);
  // Checked through the saved handle, because the shared state holds -1 by now and could not tell
  // whether the descriptor was closed.
  EXPECT_FALSE(IsIPv4DatagramSocket(recv));
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(NetRecvCtrl, AControlReleasedByItsHostWhileItsViewRunsLivesUntilTheViewEnds) {
  codec::testing::FakeCodecLibrary fake;
  auto rx = SiteReceiver(kRect);
  ASSERT_TRUE((*rx)->RecvVideo());
  // A plain pointer, because the script empties rx while ShowFullScreen is still running on the
  // control. It must not be used after that call returns, since the control is gone by then.
  CVelmoraCtrl* ctrl = &**rx;
  // Starts at -1, so a script that never ran cannot pass for the expected 0.
  int destroysDuring = -1;
  display::test::TimerScript script([&] {
    const HWND view = display::test::FindDialogWindow();
    if (view == nullptr) return false;
    rx.reset();  // the host closes the control and drops its reference
    destroysDuring = fake.decoder_destroys();
    // Escape ends the view. Only then may the last reference go, which moves the destroy count
    // from 0 to 1.
    display::test::PostKey(view, VK_ESCAPE);
    return true;
  });
  ctrl->ShowFullScreen();
  EXPECT_TRUE(script.done());
  EXPECT_EQ(destroysDuring, 0) << "the control was destroyed under its own view";
  EXPECT_EQ(fake.decoder_destroys(), 1) << "the control was not destroyed after the view";
}

TEST_F(NetRecvCtrl, TheDrainOfAHandedOverBlockingSocketReadsWhatWaitsAndNeverWaits) {
  // An ordinary socket is blocking, so one read too many on it would wait. The port stays 0 in the
  // address, which lets the system choose a free one; BoundPort finds it later.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto rx = SiteReceiver(kRect);
  CVelmoraCtrl& c = **rx;
  // Hands the socket to the control, which from here on uses it without owning it.
  ASSERT_EQ(c.SetRemoteIPAddress("127.0.0.1", 6000, s), s);

  LoopbackSocket peer;
  const std::vector<uint8_t> payload(800);  // a frame's first datagram, full
  for (uint16_t seq : {7, 8, 9})
    ASSERT_TRUE(peer.SendTo(BoundPort(s), MakeDatagram(seq, true, 1000, payload)));
  pollfd p{s, POLLIN, 0};
  // poll reports only that at least one datagram has arrived; the short sleep gives the other two
  // time to follow, so that all three wait before the start.
  ASSERT_GT(poll(&p, 1, 5000), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  // A drain that blocked would hang the test here. The result is kept in a local so that the
  // watchdog is stopped before anything is checked.
  ReadWatchdog watchdog(peer, BoundPort(s));
  const BOOL started = c.RecvVideo();
  const bool woke = watchdog.Stop();
  EXPECT_TRUE(started);
  EXPECT_FALSE(woke) << "RecvVideo waited on the blocking socket";
  // All three were read from the socket, yet the assembling sequence is still 0: the drain
  // discards what it reads instead of passing 7, 8 or 9 on to reassembly.
  EXPECT_EQ(platform::GetSocketCounters(s).datagramsReceived, 3u);
  EXPECT_EQ(state::VideoState().nAssemblingSeq, 0) << "a datagram from before was processed";
  EXPECT_EQ(c.m_bOwnsRecvSocket, 0);

  // The counterpart to the drain: a datagram that arrives after the start is processed by the next
  // tick, so the assembling sequence becomes 12.
  ASSERT_TRUE(peer.SendTo(BoundPort(s), MakeDatagram(12, true, 1000, payload)));
  ASSERT_GT(poll(&p, 1, 5000), 0);
  Tick(c);
  EXPECT_EQ(state::VideoState().nAssemblingSeq, 12);
  EXPECT_TRUE(c.StopRecv());
  rx.reset();
  EXPECT_TRUE(IsIPv4DatagramSocket(s)) << "a handed-over socket was closed";
  // The control has left the socket open, so the test that created it closes it.
  close(s);
}

}  // namespace
}  // namespace net::test
