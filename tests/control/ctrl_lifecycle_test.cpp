// Construction and destruction of the control: the state at load, the resets that
// construction makes (and keeps from a running sender or receiver), the codec library
// check with its boxes, and what destruction stops and closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_connection.h"
#include "codec/decoder.h"
#include "codec/library.h"
#include "codec/testing/bt601_reference.h"
#include "codec/testing/fake_library.h"
#include "codec/testing/test_sequence.h"
#include "control/velmora_ctrl.h"
#include "net/wire_format.h"
#include "platform/win/window.h"
#include "state/process_state.h"
#include "tests/support/control_fixture.h"
#include "tests/support/recording_message_box.h"
#include "tests/support/test_clock.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/window_spy.h"

namespace velmora::test {
namespace {

using state::VideoState;

bool IsOpenDescriptor(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

int NewUdpSocket() {
  return socket(AF_INET, SOCK_DGRAM, 0);
}

TEST(ControlProcessStateTest, ValuesAtLoad) {
  // Nothing has been constructed in this process yet.
  const state::ProcessVideoState& s = VideoState();
  const struct {
    const char* field;
    int64_t value;
    int64_t expected;
  } cases[] = {
      {"lTargetBitrate", s.lTargetBitrate.load(), 250000},
      {"nFrameRate", s.nFrameRate.load(), 10},
      {"nKeyInterval", s.nKeyInterval.load(), 40},
      {"nQualityPreset", s.nQualityPreset.load(), 5},
      {"nVideoInWidth", s.nVideoInWidth.load(), 352},
      {"nVideoInHeight", s.nVideoInHeight.load(), 288},
      {"nVideoOutWidth", s.nVideoOutWidth, 352},
      {"nVideoOutHeight", s.nVideoOutHeight, 288},
      {"nLanguage", s.nLanguage.load(), 1},
      {"bUseRGB16", s.bUseRGB16.load(), 0},
      {"bSending", s.bSending.load(), 0},
      {"hSendSocket", s.hSendSocket.load(), 0},
      {"usSendRemotePort", s.usSendRemotePort.load(), 0},
      {"usSequence", s.usSequence.load(), 0},
      {"dwTimestamp", s.dwTimestamp.load(), 0},
      {"dwSourceId", s.dwSourceId.load(), 0},
      {"nFramesSinceKey", s.nFramesSinceKey.load(), 0},
      {"dwLastFrameTick", s.dwLastFrameTick.load(), 0},
      {"hRecvSocket", s.hRecvSocket, 0},
      {"usRecvRoleRemotePort", s.usRecvRoleRemotePort, 0},
      {"usSendRoleRemotePort", s.usSendRoleRemotePort, 0},
      {"nLastSeq", s.nLastSeq, 0},
      {"nAssemblingSeq", s.nAssemblingSeq, 0},
      {"nTimerTicks", s.nTimerTicks, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.field;
  EXPECT_EQ(s.strCodecLabel, "");
  EXPECT_TRUE(s.szUserName.IsEmpty());
  EXPECT_TRUE(s.szSendRemoteIP.IsEmpty());
  EXPECT_EQ(s.pPacketBuf, nullptr);
  EXPECT_EQ(s.pFrameBuf, nullptr);
  EXPECT_EQ(s.encCreate.handle, nullptr);
}

TEST(ControlConstructionTest, NewInstanceStartsIdleWithItsBuffers) {
  RecordingMessageBox boxes;
  CtrlPtr ctrl = NewCtrl();
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_TRUE(ctrl->HasCodec());
  EXPECT_EQ(ctrl->GetErrorID(), 0);
  EXPECT_EQ(ctrl->m_lCodeOrDecode, 0);
  EXPECT_EQ(ctrl->m_bCaptureConnected, 0);
  EXPECT_EQ(ctrl->m_hCaptureWnd, nullptr);
  EXPECT_EQ(ctrl->m_bReceiving, 0);
  EXPECT_EQ(ctrl->m_bMulticast, 0);
  EXPECT_TRUE(std::all_of(std::begin(ctrl->m_szMulticastIP), std::end(ctrl->m_szMulticastIP),
                          [](char c) { return c == 0; }));
  EXPECT_EQ(ctrl->m_hMulticastSocket, -1);
  EXPECT_EQ(ctrl->m_bOwnsSendSocket, 0);
  EXPECT_EQ(ctrl->m_bOwnsRecvSocket, 0);
  EXPECT_EQ(ctrl->m_decCreate.handle, nullptr);
  EXPECT_EQ(ctrl->m_nBytesAssembled, 0);
  EXPECT_EQ(ctrl->m_pFullScreenDlg, nullptr);
  EXPECT_EQ(ctrl->m_bFullScreen, 0);
  ASSERT_NE(ctrl->m_pDatagramBuf, nullptr);
  ASSERT_NE(ctrl->m_pDecodedImage, nullptr);
  ASSERT_NE(ctrl->m_pFrameBuf, nullptr);
  // The reassembly buffer starts zeroed: the decoder reads past the end of a frame.
  EXPECT_TRUE(std::all_of(ctrl->m_pFrameBuf.get(),
                          ctrl->m_pFrameBuf.get() + CVelmoraCtrl::kReassemblyBufBytes,
                          [](BYTE b) { return b == 0; }));
  // Writing the decoder's two largest pictures and whole datagrams stays inside the buffers
  // (AddressSanitizer checks the ends).
  std::memset(ctrl->m_pDecodedImage.get(), 0x11, codec::DecodedPicturesBytes(1408, 1152));
  std::memset(ctrl->m_pDatagramBuf.get(), 0x22, 300000);

  const state::ProcessVideoState& s = VideoState();
  EXPECT_EQ(s.strCodecLabel, "MPEG4");
  EXPECT_EQ(s.hRecvSocket, -1);
  EXPECT_EQ(s.hSendSocket.load(), 0);  // left alone
}

TEST(ControlConstructionTest, InstanceBuffersDecodeEveryDisplaySizeInPlace) {
  // The receive path with the control's own buffers and the real codec: a key frame of
  // each named size, reassembled in m_pFrameBuf, decodes into its planes in m_pDecodedImage.
  CtrlPtr ctrl = NewCtrl();
  for (const char* name : {"QCIF", "CIF", "4CIF", "16CIF"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ctrl->SetVideoOutFormat(name), 0);
    const int32_t w = VideoState().nVideoOutWidth;
    const int32_t h = VideoState().nVideoOutHeight;
    const std::vector<uint8_t> source =
        codec::testing::TestFrame(w, h, 0, codec::testing::PixelFormat::kBgr24BottomUp);
    codec::testing::EncoderSession encoder;
    ASSERT_TRUE(encoder.Create({w, h, 900000, 40, net::kMaxReassemblableFrameBytes}));
    const auto encoded = encoder.Encode(source, 40);
    ASSERT_TRUE(encoded);
    ASSERT_TRUE(encoded->key);
    ASSERT_LE(encoded->bytes.size() + 16, CVelmoraCtrl::kReassemblyBufBytes);

    std::memset(ctrl->m_pFrameBuf.get(), 0, CVelmoraCtrl::kReassemblyBufBytes);
    std::memcpy(ctrl->m_pFrameBuf.get(), encoded->bytes.data(), encoded->bytes.size());
    ctrl->m_nBytesAssembled = static_cast<int32_t>(encoded->bytes.size());
    ASSERT_TRUE(codec::CreateDecoder(ctrl->m_decCreate, w, h, ctrl->m_pDecodedImage.span()));
    EXPECT_TRUE(codec::DecodeToPlanes(ctrl->m_decCreate, ctrl->m_pFrameBuf.span(),
                                      ctrl->m_nBytesAssembled, w, h));
    const auto planes = codec::DecodedPlanes(ctrl->m_decCreate);
    ASSERT_TRUE(planes.has_value());
    const std::span<const uint8_t> packed = codec::PackedPlanes(*planes);
    ASSERT_EQ(packed.size(), codec::PlanarPictureBytes(w, h));
    EXPECT_GE(packed.data(), ctrl->m_pDecodedImage.get());
    EXPECT_LE(packed.data() + packed.size(),
              ctrl->m_pDecodedImage.get() + CVelmoraCtrl::kDecodedImageBytes);
    const std::vector<uint8_t> decoded = codec::testing::Bt601BottomUpBgr(packed, w, h);
    codec::DestroyDecoder(ctrl->m_decCreate);
    EXPECT_GT(codec::testing::LumaPsnr(decoded, source), 25.0);
  }
}

// The process-wide values that construction puts back. The encoder's records are changed
// only while nothing sends: the capture thread uses them while a sender runs.
void ChangeResettableSettings() {
  state::ProcessVideoState& s = VideoState();
  s.nFrameRate = 25;
  s.strCodecLabel = "Dalvex H.263";
}
void ChangeEncoderRecords() {
  state::ProcessVideoState& s = VideoState();
  s.encCreate.width = 704;
  s.encFrame.quant = 7;
  s.encStats.kblks = 3;
}

struct ResetExpectation {
  int32_t frameRate;
  std::string label;
  int32_t encWidth;
  int32_t encQuant;
  int32_t statsKblks;
};

void ExpectResettable(const ResetExpectation& e) {
  const state::ProcessVideoState& s = VideoState();
  EXPECT_EQ(s.nFrameRate.load(), e.frameRate);
  EXPECT_EQ(s.strCodecLabel, e.label);
  EXPECT_EQ(s.encCreate.width, e.encWidth);
  EXPECT_EQ(s.encFrame.quant, e.encQuant);
  EXPECT_EQ(s.encStats.kblks, e.statsKblks);
}

constexpr ResetExpectation kReset = {10, "MPEG4", 0, 0, 0};

TEST(ControlConstructionTest, WithEveryInstanceIdleATheThirdConstructionStillResets) {
  CtrlPtr first = NewCtrl();
  CtrlPtr second = NewCtrl();
  second->SetSendFrameRate(20);
  EXPECT_EQ(first->SetSendFrameRate(20), TRUE);
  ChangeResettableSettings();
  ChangeEncoderRecords();
  VideoState().hRecvSocket = 12345;  // a number, never used as a socket here
  CtrlPtr third = NewCtrl();
  ExpectResettable(kReset);
  EXPECT_EQ(VideoState().hRecvSocket, -1);
  EXPECT_EQ(VideoState().bSending.load(), 0);
}

using ControlConstructionWhileActiveTest = ControlFixture;

TEST_F(ControlConstructionWhileActiveTest, KeepsTheValuesOfARunningSender) {
  UdpReceiver sink;
  auto sender = Site();
  ConfigureSender(**sender, sink.Port());
  ASSERT_TRUE((*sender)->InitCapture(0));
  ASSERT_TRUE((*sender)->SendVideo());
  const state::ProcessVideoState& s = VideoState();
  const void* encoder = s.encCreate.handle;
  ASSERT_NE(encoder, nullptr);
  ChangeResettableSettings();
  VideoState().hRecvSocket = 4321;

  CtrlPtr late = NewCtrl();
  EXPECT_EQ(s.nFrameRate.load(), 25);
  EXPECT_EQ(s.strCodecLabel, "Dalvex H.263");
  EXPECT_EQ(s.encCreate.handle, encoder) << "the running encoder's record was cleared";
  EXPECT_EQ(s.encCreate.width, 352);
  EXPECT_EQ(s.bSending.load(), 1);
  EXPECT_EQ(s.hRecvSocket, 4321);
  // The late instance itself is built as usual.
  EXPECT_EQ(late->GetErrorID(), 0);
  EXPECT_TRUE(late->HasCodec());

  ASSERT_TRUE((*sender)->StopSend());
  ChangeEncoderRecords();
  VideoState().hRecvSocket = -1;
  CtrlPtr afterStop = NewCtrl();
  ExpectResettable(kReset);
}

// Runs once the receiver is in the tree: it needs RecvVideo to start receiving.
TEST_F(ControlConstructionWhileActiveTest, KeepsTheValuesOfARunningReceiver) {
  auto receiver = Site();
  ConfigureReceiver(**receiver);
  ASSERT_TRUE((*receiver)->RecvVideo());
  const state::SocketHandle socket = VideoState().hRecvSocket;
  ASSERT_TRUE(state::IsSocket(socket));
  ChangeResettableSettings();
  ChangeEncoderRecords();

  CtrlPtr late = NewCtrl();
  ExpectResettable({25, "Dalvex H.263", 704, 7, 3});
  EXPECT_EQ(VideoState().hRecvSocket, socket);

  ASSERT_TRUE((*receiver)->StopRecv());
  CtrlPtr afterStop = NewCtrl();
  ExpectResettable(kReset);
  // The receive socket stays: its owner is idle but still holds it.
  EXPECT_EQ(VideoState().hRecvSocket, socket);
}

TEST(ControlConstructionTest, KeepsAReceiveSocketThatAnIdleInstanceOwns) {
  CtrlPtr owner = NewCtrl();
  const int socketFd = NewUdpSocket();
  VideoState().hRecvSocket = socketFd;
  owner->m_bOwnsRecvSocket = 1;  // it opened the socket at an earlier RecvVideo

  CtrlPtr late = NewCtrl();
  EXPECT_EQ(VideoState().hRecvSocket, socketFd);
  // The owner still closes its own socket, and only then is there none.
  owner.reset();
  EXPECT_FALSE(IsOpenDescriptor(socketFd));
  EXPECT_EQ(VideoState().hRecvSocket, -1);
  VideoState().hRecvSocket = 777;  // an unowned number is forgotten as before
  CtrlPtr third = NewCtrl();
  EXPECT_EQ(VideoState().hRecvSocket, -1);
}

TEST(ControlConstructionTest, CodecLibraryBoxes) {
  const int32_t expected = codec::ExpectedCodecVersion();
  const struct {
    const char* name;
    int initResult;
    int32_t version;
    const char* box;  // null: no box, buffers allocated
  } cases[] = {
      {"expected", 0, expected, nullptr},
      {"patchAbove", 0, expected + 1, nullptr},  // any release of the series passes
      {"older", 0, 0x0102FF, "xvid implements an older api version; reinstall"},
      {"newer", 0, 0x010400, "xvid implements a newer api version; reinstall"},
      // The classic interface number 2.1 is above the 1.3 series.
      {"classic", 0, 0x20001, "xvid implements a newer api version; reinstall"},
      {"initFailed", -1, expected, "xvid_init() failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    codec::testing::FakeCodecLibrary library;
    library.SetInitResult(c.initResult);
    library.SetReportedVersion(c.version);
    RecordingMessageBox boxes;
    CtrlPtr ctrl = NewCtrl();
    if (c.box == nullptr) {
      EXPECT_EQ(boxes.count(), 0u);
      EXPECT_TRUE(ctrl->HasCodec());
      EXPECT_NE(ctrl->m_pDatagramBuf, nullptr);
      continue;
    }
    const std::vector<RecordedBox> expectedBoxes = {{nullptr, c.box, "Error", MB_OK}};
    EXPECT_EQ(boxes.boxes(), expectedBoxes);
    EXPECT_FALSE(ctrl->HasCodec());
    EXPECT_EQ(ctrl->m_pDatagramBuf, nullptr);
    EXPECT_EQ(ctrl->m_pDecodedImage, nullptr);
    EXPECT_EQ(ctrl->m_pFrameBuf, nullptr);
    // Steps after the check still give their values.
    EXPECT_EQ(ctrl->m_hMulticastSocket, -1);
    EXPECT_EQ(VideoState().hRecvSocket, -1);
  }
}

TEST_F(ControlConstructionWhileActiveTest, InstanceWithoutCodecRefusesOnlySendAndReceive) {
  codec::testing::FakeCodecLibrary library;
  library.SetReportedVersion(0x010400);  // a newer series
  auto sited = Site();
  CVelmoraCtrl& ctrl = **sited;
  ASSERT_FALSE(ctrl.HasCodec());
  boxes_->clear();

  ctrl.SetBandwidth(1000000, 1);
  EXPECT_EQ(VideoState().nFrameRate.load(), 15);
  EXPECT_TRUE(ctrl.SetLocalIPAddress("127.0.0.1", 5000));
  EXPECT_TRUE(ctrl.InitCapture(0));
  EXPECT_FALSE(ctrl.SendVideo());
  EXPECT_FALSE(ctrl.RecvVideo());
  EXPECT_EQ(ctrl.GetErrorID(), 0);
  // Nothing of sending or receiving was started or taken.
  EXPECT_EQ(library.encoder_creates(), 0);
  EXPECT_EQ(library.decoder_creates(), 0);
  EXPECT_EQ(VideoState().pPacketBuf, nullptr);
  EXPECT_EQ(VideoState().pFrameBuf, nullptr);
  EXPECT_EQ(VideoState().hSendSocket.load(), 0);
  EXPECT_EQ(VideoState().hRecvSocket, -1);
  EXPECT_EQ(ctrl.m_bOwnsSendSocket, 0);
  EXPECT_EQ(ctrl.m_bOwnsRecvSocket, 0);
  EXPECT_EQ(ctrl.m_hDrawDib, nullptr);
  EXPECT_EQ(ctrl.m_hDrawDC, nullptr);
  EXPECT_EQ(ctrl.m_rcDraw.right, 0) << "the draw target was taken";
  EXPECT_EQ(ctrl.m_bReceiving, 0);
  EXPECT_EQ(VideoState().bSending.load(), 0);
  EXPECT_FALSE(ctrl.StopSend());
  EXPECT_EQ(ctrl.GetErrorID(), 8);
  ctrl.GetErrorMessage(8);
  EXPECT_EQ(boxes_->count(), 1u);
  EXPECT_TRUE(ctrl.CloseCapture());
}

using ControlDestructionTest = ControlFixture;

TEST_F(ControlDestructionTest, AnInstanceThatOwnsNothingStopsAndClosesNothing) {
  // Sockets of the process that this instance does not own stay open.
  const int send = NewUdpSocket();
  const int recv = NewUdpSocket();
  VideoState().hSendSocket = send;
  const size_t windows = platform::TopLevelWindows().size();
  {
    auto sited = Site();
    VideoState().hRecvSocket = recv;
    (*sited)->SetBandwidth(0, 2);
  }
  EXPECT_EQ(platform::TopLevelWindows().size(), windows);
  EXPECT_EQ(capture::HeldPreviewDcCount(), 0u);
  EXPECT_EQ(boxes_->count(), 0u);
  EXPECT_EQ(VideoState().hSendSocket.load(), send);
  EXPECT_EQ(VideoState().hRecvSocket, recv);
  EXPECT_TRUE(IsOpenDescriptor(send));
  EXPECT_TRUE(IsOpenDescriptor(recv));
  close(send);
  close(recv);
}

// What the capture window is sent while a control goes, with the state at each step: the
// sending flag is down first, the encoder and buffers go before the driver is disconnected,
// and the decoder (receiving) goes after the capture window.
struct DestructionStep {
  std::string message;
  BOOL sending;
  int encodersDestroyed;
  int decodersDestroyed;
};

// Runs once the receiver is in the tree: it needs RecvVideo to start receiving.
TEST_F(ControlDestructionTest, StopsSendingThenCaptureThenReceivingThenClosesOwnedSockets) {
  codec::testing::FakeCodecLibrary library;  // passes through, counting
  TestClock clock;
  UdpReceiver sink;
  auto sited = Site();
  CVelmoraCtrl* ctrl = sited->get();
  ConfigureSender(*ctrl, sink.Port());
  ASSERT_TRUE(ctrl->InitCapture(0));
  ASSERT_TRUE(ctrl->SendVideo());
  // The same control receives too.
  ConfigureReceiver(*ctrl);
  ASSERT_TRUE(ctrl->RecvVideo());
  ASSERT_EQ(ctrl->m_bReceiving, 1);
  const state::SocketHandle send = VideoState().hSendSocket.load();
  const state::SocketHandle recv = VideoState().hRecvSocket;
  ASSERT_TRUE(state::IsSocket(send));
  ASSERT_TRUE(state::IsSocket(recv));
  EXPECT_EQ(ctrl->m_bOwnsSendSocket, 1);
  EXPECT_EQ(ctrl->m_bOwnsRecvSocket, 1);
  // A group socket of its own, without joining a group on this machine.
  const int group = NewUdpSocket();
  ctrl->m_hMulticastSocket = group;

  WindowSpy spy;
  const HWND capture = ctrl->m_hCaptureWnd;
  spy.Watch(capture, "capture");
  std::vector<DestructionStep> steps;
  spy.SetHook([&](const std::string&, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_CAP_ABORT || msg == WM_CAP_DRIVER_DISCONNECT || msg == WM_DESTROY) {
      steps.push_back({SpyMessageName(msg), VideoState().bSending.load(),
                       library.encoder_destroys(), library.decoder_destroys()});
    }
  });

  sited.reset();
  const std::vector<std::string> expected = {
      "capture:WM_CAP_ABORT", "capture:WM_CAP_STOP", "capture:WM_CAP_SET_CALLBACK_VIDEOSTREAM",
      "capture:WM_CAP_DRIVER_DISCONNECT", "capture:WM_DESTROY"};
  EXPECT_EQ(spy.Take({WM_CAP_ABORT, WM_CAP_STOP, WM_CAP_SET_CALLBACK_VIDEOSTREAM,
                      WM_CAP_DRIVER_DISCONNECT, WM_DESTROY}),
            expected);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].sending, 0) << "sending still flagged when capture was stopped";
  EXPECT_EQ(steps[0].encodersDestroyed, 0);
  EXPECT_EQ(steps[1].encodersDestroyed, 1) << "the encoder outlived the driver";
  EXPECT_EQ(steps[2].decodersDestroyed, 0) << "receiving stopped before capture";
  EXPECT_EQ(library.decoder_destroys(), 1);
  EXPECT_FALSE(IsWindow(capture));
  EXPECT_EQ(VideoState().bSending.load(), 0);
  EXPECT_EQ(VideoState().pPacketBuf, nullptr);
  EXPECT_EQ(VideoState().pFrameBuf, nullptr);
  EXPECT_EQ(VideoState().hSendSocket.load(), -1);
  EXPECT_EQ(VideoState().hRecvSocket, -1);
  EXPECT_FALSE(IsOpenDescriptor(send));
  EXPECT_FALSE(IsOpenDescriptor(recv));
  EXPECT_FALSE(IsOpenDescriptor(group));
}

TEST_F(ControlDestructionTest, ConnectedInstanceOfANonSendingProcessOnlyDisconnects) {
  auto sited = Site();
  ASSERT_TRUE((*sited)->InitCapture(0));
  WindowSpy spy;
  const HWND capture = (*sited)->m_hCaptureWnd;
  spy.Watch(capture, "capture");
  sited.reset();
  const std::vector<std::string> expected = {"capture:WM_CAP_DRIVER_DISCONNECT",
                                             "capture:WM_DESTROY"};
  EXPECT_EQ(spy.Take({WM_CAP_ABORT, WM_CAP_STOP, WM_CAP_SET_CALLBACK_VIDEOSTREAM,
                      WM_CAP_DRIVER_DISCONNECT, WM_DESTROY}),
            expected);
  EXPECT_FALSE(IsWindow(capture));
  EXPECT_EQ(capture::HeldPreviewDcCount(), 0u);
}

}  // namespace
}  // namespace velmora::test
