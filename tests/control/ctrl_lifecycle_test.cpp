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

#include "codec/decoder.h"
#include "codec/library.h"
#include "codec/testing/fake_library.h"
#include "codec/testing/test_sequence.h"
#include "state/process_state.h"
#include "control/velmora_ctrl.h"
#include "net/wire_format.h"
#include "tests/control/ctrl_fixture.h"
#include "tests/support/recording_message_box.h"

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
  // Writing the largest decoded picture and whole datagrams stays inside the buffers
  // (AddressSanitizer checks the ends).
  std::memset(ctrl->m_pDecodedImage.get(), 0x11, size_t{1408} * 1152 * 3);
  std::memset(ctrl->m_pDatagramBuf.get(), 0x22, 300000);

  const state::ProcessVideoState& s = VideoState();
  EXPECT_EQ(s.strCodecLabel, "MPEG4");
  EXPECT_EQ(s.hRecvSocket, -1);
  EXPECT_EQ(s.hSendSocket.load(), 0);  // left alone
}

TEST(ControlConstructionTest, InstanceBuffersDecodeEveryDisplaySizeInPlace) {
  // The receive path with the control's own buffers and the real codec: a key frame of
  // each named size, reassembled in m_pFrameBuf, decodes into m_pDecodedImage.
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
    ASSERT_TRUE(codec::CreateDecoder(ctrl->m_decCreate, w, h));
    EXPECT_TRUE(codec::DecodeFrame(
        ctrl->m_decCreate, ctrl->m_decFrame,
        {ctrl->m_pFrameBuf.get(), CVelmoraCtrl::kReassemblyBufBytes}, ctrl->m_nBytesAssembled,
        {ctrl->m_pDecodedImage.get(), CVelmoraCtrl::kDecodedImageBytes}, w, h));
    codec::DestroyDecoder(ctrl->m_decCreate);
    const std::span<const uint8_t> decoded(ctrl->m_pDecodedImage.get(), source.size());
    EXPECT_GT(codec::testing::LumaPsnr(decoded, source), 25.0);
  }
}

// The process-wide values that construction puts back.
void ChangeResettableValues() {
  state::ProcessVideoState& s = VideoState();
  s.nFrameRate = 25;
  s.strCodecLabel = "Dalvex H.263";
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
constexpr ResetExpectation kKept = {25, "Dalvex H.263", 704, 7, 3};

TEST(ControlConstructionTest, WithEveryInstanceIdleATheThirdConstructionStillResets) {
  CtrlPtr first = NewCtrl();
  CtrlPtr second = NewCtrl();
  second->SetSendFrameRate(20);
  EXPECT_EQ(first->SetSendFrameRate(20), TRUE);
  ChangeResettableValues();
  VideoState().hRecvSocket = 12345;  // a number, never used as a socket here
  CtrlPtr third = NewCtrl();
  ExpectResettable(kReset);
  EXPECT_EQ(VideoState().hRecvSocket, -1);
  EXPECT_EQ(VideoState().bSending.load(), 0);
}

TEST(ControlConstructionTest, KeepsTheValuesOfARunningSender) {
  FakeSubsystems fake;
  CtrlPtr sender = NewCtrl();
  sender->SetBandwidth(384000, 1);
  ASSERT_TRUE(sender->InitCapture(0));
  ASSERT_TRUE(sender->SendVideo());
  ChangeResettableValues();
  VideoState().hRecvSocket = 4321;

  CtrlPtr late = NewCtrl();
  ExpectResettable(kKept);
  EXPECT_EQ(VideoState().bSending.load(), 1);
  EXPECT_EQ(VideoState().hRecvSocket, 4321);
  // The late instance itself is built as usual.
  EXPECT_EQ(late->GetErrorID(), 0);
  EXPECT_TRUE(late->HasCodec());

  ASSERT_TRUE(sender->StopSend());
  VideoState().hRecvSocket = -1;
  CtrlPtr afterStop = NewCtrl();
  ExpectResettable(kReset);
}

TEST(ControlConstructionTest, KeepsTheValuesOfARunningReceiver) {
  FakeSubsystems fake;
  CtrlPtr receiver = NewCtrl();
  receiver->SetBandwidth(384000, 2);
  ASSERT_TRUE(receiver->RecvVideo());
  ChangeResettableValues();
  VideoState().hRecvSocket = 4321;

  CtrlPtr late = NewCtrl();
  ExpectResettable(kKept);
  EXPECT_EQ(VideoState().hRecvSocket, 4321);

  ASSERT_TRUE(receiver->StopRecv());
  CtrlPtr afterStop = NewCtrl();
  ExpectResettable(kReset);
  EXPECT_EQ(VideoState().hRecvSocket, -1);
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

TEST(ControlConstructionTest, InstanceWithoutCodecRefusesOnlySendAndReceive) {
  FakeSubsystems fake;
  codec::testing::FakeCodecLibrary library;
  library.SetReportedVersion(0x010400);  // a newer series
  RecordingMessageBox boxes;
  CtrlPtr ctrl = NewCtrl();
  ASSERT_FALSE(ctrl->HasCodec());
  boxes.clear();

  ctrl->SetBandwidth(1000000, 1);
  EXPECT_EQ(VideoState().nFrameRate.load(), 15);
  EXPECT_TRUE(ctrl->SetLocalIPAddress("127.0.0.1", 5000));
  EXPECT_TRUE(ctrl->InitCapture(0));
  EXPECT_FALSE(ctrl->SendVideo());
  EXPECT_FALSE(ctrl->RecvVideo());
  EXPECT_EQ(ctrl->GetErrorID(), 0);
  EXPECT_EQ(fake.Count("StartSending"), 0);
  EXPECT_EQ(fake.Count("StartReceiving"), 0);
  EXPECT_EQ(fake.Count("TakeDrawTarget"), 0);
  EXPECT_EQ(VideoState().bSending.load(), 0);
  EXPECT_FALSE(ctrl->StopSend());
  EXPECT_EQ(ctrl->GetErrorID(), 8);
  ctrl->GetErrorMessage(8);
  EXPECT_EQ(boxes.count(), 1u);
  EXPECT_TRUE(ctrl->CloseCapture());
}

TEST(ControlDestructionTest, AnInstanceThatOwnsNothingStopsAndClosesNothing) {
  FakeSubsystems fake;
  RecordingMessageBox boxes;
  // Sockets of the process that this instance does not own stay open.
  const int send = NewUdpSocket();
  const int recv = NewUdpSocket();
  VideoState().hSendSocket = send;
  {
    CtrlPtr ctrl = NewCtrl();
    VideoState().hRecvSocket = recv;
    ctrl->SetBandwidth(0, 2);
  }
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_EQ(VideoState().hSendSocket.load(), send);
  EXPECT_EQ(VideoState().hRecvSocket, recv);
  EXPECT_TRUE(IsOpenDescriptor(send));
  EXPECT_TRUE(IsOpenDescriptor(recv));
  close(send);
  close(recv);
}

TEST(ControlDestructionTest, StopsSendingThenCaptureThenReceivingThenClosesOwnedSockets) {
  FakeSubsystems fake;
  CtrlPtr ctrl = NewCtrl();
  ctrl->SetBandwidth(0, 1);
  ASSERT_TRUE(ctrl->InitCapture(0));
  ASSERT_TRUE(ctrl->SendVideo());
  ASSERT_TRUE(ctrl->RecvVideo());
  const int send = NewUdpSocket();
  const int recv = NewUdpSocket();
  const int group = NewUdpSocket();
  VideoState().hSendSocket = send;
  VideoState().hRecvSocket = recv;
  ctrl->m_bOwnsSendSocket = 1;
  ctrl->m_bOwnsRecvSocket = 1;
  ctrl->m_hMulticastSocket = group;
  fake.Clear();

  ctrl.reset();
  const std::vector<std::string> expected = {"FinishSending", "DisconnectCapture", "StopReceiving"};
  EXPECT_EQ(fake.calls, expected);
  EXPECT_EQ(VideoState().bSending.load(), 0);
  EXPECT_EQ(VideoState().hSendSocket.load(), -1);
  EXPECT_EQ(VideoState().hRecvSocket, -1);
  EXPECT_FALSE(IsOpenDescriptor(send));
  EXPECT_FALSE(IsOpenDescriptor(recv));
  EXPECT_FALSE(IsOpenDescriptor(group));
}

TEST(ControlDestructionTest, ConnectedInstanceOfANonSendingProcessOnlyDisconnects) {
  FakeSubsystems fake;
  CtrlPtr ctrl = NewCtrl();
  ASSERT_TRUE(ctrl->InitCapture(0));
  fake.Clear();
  ctrl.reset();
  EXPECT_EQ(fake.calls, std::vector<std::string>{"DisconnectCapture"});
}

}  // namespace
}  // namespace velmora::test
