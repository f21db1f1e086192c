// The control's methods as a host calls them directly: the role table, the settings that
// instances share, the guards and their ErrorIds, and the error boxes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/testing/fake_library.h"
#include "control/velmora_ctrl.h"
#include "platform/win/window.h"
#include "state/process_state.h"
#include "tests/control/error_texts.h"
#include "tests/support/control_fixture.h"
#include "tests/support/recording_message_box.h"
#include "tests/support/test_clock.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/window_spy.h"

namespace velmora::test {

namespace {

using state::VideoState;

// --- The role table ---

struct RoleRow {
  // Passed as the second argument of SetBandwidth. Values other than 1 and 2 are stored as they
  // come, so the table also holds the neighbours 0, 3 and -1.
  int32_t role;
  BOOL localResult;
  // False means more than "not required": the test then expects the send fields to be still empty
  // and the port still 0. The other flags are read the same way.
  bool setsSendLocal;
  bool setsRecvLocal;
  bool storesSendDestination;
  bool storesRecvRolePort;
  // Turns the usual pattern round: role 1 is refused, while role 2 and the values that are no role
  // at all are accepted.
  BOOL multicastResult;
};

// Role 1 fills the send fields, role 2 the receive fields. The last three rows store no address
// through the local and remote methods, yet may still set a multicast group.
constexpr RoleRow kRoleTable[] = {
    {1, TRUE, true, false, true, false, FALSE},    {2, TRUE, false, true, false, true, TRUE},
    {0, FALSE, false, false, false, false, TRUE},  {3, FALSE, false, false, false, false, TRUE},
    {-1, FALSE, false, false, false, false, TRUE},
};

TEST(ControlRoleTableTest, RoleGatesTheAddressMethods) {
  for (const RoleRow& row : kRoleTable) {
    SCOPED_TRACE(row.role);
    // A new control for each row gives empty instance fields, so text left by the previous row
    // cannot satisfy or break a check.
    CtrlPtr ctrl = NewCtrl();
    state::ProcessVideoState& s = VideoState();
    s.szSendRemoteIP.Set("");
    s.usSendRemotePort = 0;
    s.usSendRoleRemotePort = 0;
    s.usRecvRoleRemotePort = 0;
    // The role has to be set before the address methods are called, because they choose their
    // target fields by it.
    ctrl->SetBandwidth(384000, row.role);
    EXPECT_EQ(ctrl->m_lCodeOrDecode, row.role);

    EXPECT_EQ(ctrl->SetLocalIPAddress("127.0.0.1", 6000), row.localResult);
    EXPECT_EQ(std::string(ctrl->m_szSendLocalIP), row.setsSendLocal ? "127.0.0.1" : "");
    EXPECT_EQ(ctrl->m_usSendLocalPort, row.setsSendLocal ? 6000 : 0);
    EXPECT_EQ(std::string(ctrl->m_szRecvLocalIP), row.setsRecvLocal ? "127.0.0.1" : "");
    EXPECT_EQ(ctrl->m_usRecvLocalPort, row.setsRecvLocal ? 6000 : 0);

    // The result is -1 for every role, even when the destination is stored, so only the state
    // below tells the cases apart.
    EXPECT_EQ(ctrl->SetRemoteIPAddress("127.0.0.2", 7000, 0), -1);
    EXPECT_EQ(s.szSendRemoteIP.Str(), row.storesSendDestination ? "127.0.0.2" : "");
    EXPECT_EQ(s.usSendRemotePort.load(), row.storesSendDestination ? 7000 : 0);
    // Role 1 writes the port twice, here and in usSendRemotePort. Role 2 writes only
    // usRecvRoleRemotePort and leaves the sending destination alone.
    EXPECT_EQ(s.usSendRoleRemotePort, row.storesSendDestination ? 7000 : 0);
    EXPECT_EQ(s.usRecvRoleRemotePort, row.storesRecvRolePort ? 7000 : 0);

    EXPECT_EQ(ctrl->SetMulticastIPAddress("239.1.2.3", 5000), row.multicastResult);
    // The flag follows the result: a refused group leaves the instance with multicast off.
    EXPECT_EQ(ctrl->m_bMulticast, row.multicastResult);
  }
}

TEST(ControlRoleTableTest, FreshInstanceHasNoRoleButTakesAGroup) {
  CtrlPtr ctrl = NewCtrl();
  EXPECT_EQ(ctrl->GetErrorID(), 0);
  // No SetBandwidth call has come first, so there is no role to pick the send or receive fields
  // and the address is refused.
  EXPECT_FALSE(ctrl->SetLocalIPAddress("127.0.0.1", 1));
  EXPECT_TRUE(ctrl->SetMulticastIPAddress("239.1.2.3", 5000));
  EXPECT_EQ(std::string(ctrl->m_szMulticastIP), "239.1.2.3");
  EXPECT_EQ(ctrl->m_usMulticastPort, 5000);
  EXPECT_FALSE(ctrl->SetMulticastIPAddress("192.168.0.1", 5000));
}

TEST(ControlRoleTableTest, LongAddressTextsAreCutInsideTheirFields) {
  CtrlPtr ctrl = NewCtrl();
  ctrl->SetBandwidth(0, 2);
  // 254 digits, one two-byte character and 40 more digits make 296 bytes. A plain cut after 255
  // bytes would keep 0xb4 without its second byte 0xed; the expected text ends at 254 because the
  // whole character is dropped.
  const std::string longText = std::string(254, '1') + "\xb4\xed" + std::string(40, '2');
  // Neither the length nor the content is a reason to refuse: a text that is no address still
  // gives TRUE and is stored shortened.
  EXPECT_TRUE(ctrl->SetLocalIPAddress(longText.c_str(), 1));
  EXPECT_EQ(std::string(ctrl->m_szRecvLocalIP), std::string(254, '1'));
  // The next field is untouched.
  EXPECT_EQ(ctrl->m_usRecvLocalPort, 1);
}

// --- Settings through the control ---

TEST(ControlSettingsTest, SetBandwidthStoresTierAndRoleThenFrameRateOverrides) {
  CtrlPtr ctrl = NewCtrl();
  ctrl->SetBandwidth(0, 1);
  const state::ProcessVideoState& s = VideoState();
  // The bandwidth selects a tier and is not stored as given: 0 becomes a target of 28000 with 5
  // frames per second and a key interval of 50.
  EXPECT_EQ(s.lTargetBitrate.load(), 28000);
  EXPECT_EQ(s.nFrameRate.load(), 5);
  EXPECT_EQ(s.nKeyInterval.load(), 50);
  EXPECT_EQ(ctrl->m_lCodeOrDecode, 1);

  // The rows build on each other, so their order matters. 0 and 31 sit just outside the accepted
  // range 1 to 30 and must leave the 5 set by the tier; 30 and 1 are its two ends.
  const struct {
    short rate;
    BOOL result;
    int32_t after;
  } rates[] = {{0, FALSE, 5}, {31, FALSE, 5}, {-1, FALSE, 5}, {30, TRUE, 30}, {1, TRUE, 1}};
  for (const auto& r : rates) {
    EXPECT_EQ(ctrl->SetSendFrameRate(r.rate), r.result) << r.rate;
    EXPECT_EQ(s.nFrameRate.load(), r.after) << r.rate;
  }
  // A later SetBandwidth overwrites the frame rate again.
  ctrl->SetBandwidth(1000001, 1);
  // The loop ended with a rate of 1, so 30 can only come from the new tier. The key interval moves
  // with it, from 50 to 10.
  EXPECT_EQ(s.nFrameRate.load(), 30);
  EXPECT_EQ(s.nKeyInterval.load(), 10);
}

TEST(ControlSettingsTest, PictureSizesAlwaysAnswerZero) {
  CtrlPtr ctrl = NewCtrl();
  const state::ProcessVideoState& s = VideoState();
  // Each row starts from the size the row before left. The lower-case "cif" is not recognised and
  // keeps 704x576, and the empty name keeps 1408x1152; since the result is 0 either way, only the
  // stored size shows a refusal.
  const struct {
    const char* name;
    int32_t width;
    int32_t height;
  } steps[] = {{"4CIF", 704, 576},    {"cif", 704, 576}, {"QCIF", 176, 144},
               {"16CIF", 1408, 1152}, {"", 1408, 1152},  {"CIF", 352, 288}};
  for (const auto& step : steps) {
    EXPECT_EQ(ctrl->SetVideoInFormat(step.name), 0) << step.name;
    EXPECT_EQ(s.nVideoInWidth.load(), step.width) << step.name;
    EXPECT_EQ(s.nVideoInHeight.load(), step.height) << step.name;
    EXPECT_EQ(ctrl->SetVideoOutFormat(step.name), 0) << step.name;
    EXPECT_EQ(s.nVideoOutWidth, step.width) << step.name;
    EXPECT_EQ(s.nVideoOutHeight, step.height) << step.name;
  }
  // A null name counts as one more unknown format: it is tolerated and the 352 of the last step
  // stays.
  EXPECT_EQ(ctrl->SetVideoInFormat(nullptr), 0);
  EXPECT_EQ(s.nVideoInWidth.load(), 352);
}

TEST(ControlSettingsTest, CompressTypeAndLanguageKeepTheirValueWhenRefused) {
  CtrlPtr ctrl = NewCtrl();
  const state::ProcessVideoState& s = VideoState();
  // Refused rows repeat the label of the row before. Matching is case-sensitive, so "mpeg4"
  // changes nothing, and in "MPEG4 261" the 261 wins over the MPEG4 in front of it.
  const struct {
    const char* text;
    BOOL result;
    const char* label;
  } labels[] = {{"H.263", TRUE, "Dalvex H.263"},
                {"mpeg4", FALSE, "Dalvex H.263"},
                {"MPEG4 261", TRUE, "Dalvex H.261"},
                {"none", FALSE, "Dalvex H.261"},
                {"MPEG4", TRUE, "Dalvex MPEG4"}};
  for (const auto& l : labels) {
    EXPECT_EQ(ctrl->SetCompressType(l.text), l.result) << l.text;
    EXPECT_EQ(s.strCodecLabel, l.label) << l.text;
  }
  // Only 1 and 2 are taken. The refused values are tried after both of them, so a fallback to a
  // fixed default would show: 3 and 0 must leave 2, while -1 must leave 1.
  const struct {
    short language;
    BOOL result;
    int32_t after;
  } languages[] = {{2, TRUE, 2}, {3, FALSE, 2}, {0, FALSE, 2}, {1, TRUE, 1}, {-1, FALSE, 1}};
  for (const auto& l : languages) {
    EXPECT_EQ(ctrl->SetLanguageVersion(l.language), l.result) << l.language;
    EXPECT_EQ(s.nLanguage.load(), l.after) << l.language;
  }
}

TEST(ControlSettingsTest, UserNames) {
  CtrlPtr ctrl = NewCtrl();
  const std::string hanzi = "\xb4\xed";  // one GB2312 character
  // At most 255 bytes are kept, leaving one for the terminator. 254 letters plus the two-byte
  // character need 256, so the character goes as a whole; with 253 letters the total is exactly
  // 255 and it stays.
  const struct {
    const char* name;
    std::string text;
    std::string stored;
  } cases[] = {
      {"plain", "alice", "alice"},
      {"empty", "", ""},
      {"255", std::string(255, 'n'), std::string(255, 'n')},
      {"300", std::string(300, 'm'), std::string(255, 'm')},
      {"gb2312AcrossBorder", std::string(254, 'k') + hanzi, std::string(254, 'k')},
      {"gb2312AtBorder", std::string(253, 'k') + hanzi, std::string(253, 'k') + hanzi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 28 bytes of this name are written first so that remains would show: after "alice", a
    // copy that did not clear the rest would leave old text from byte 6 on.
    ctrl->SetUserName("previous name that is longer");
    // A shortened name gives TRUE as well, so the caller gets no sign of the cut.
    EXPECT_EQ(ctrl->SetUserName(c.text.c_str()), TRUE);
    // The whole array is taken, not just the text, because the bytes after the terminator are
    // checked too.
    const auto bytes = VideoState().szUserName.Snapshot();
    EXPECT_EQ(std::string(bytes.data()), c.stored);
    // All 256 bytes behind the name are zero: nothing of the previous name is left.
    for (size_t i = c.stored.size(); i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
  }
}

TEST(ControlSettingsTest, TwoInstancesShareEverySettingButTheRole) {
  CtrlPtr sender = NewCtrl();
  CtrlPtr receiver = NewCtrl();
  sender->SetBandwidth(384000, 1);
  receiver->SetBandwidth(1000001, 2);
  // The role is kept in the instance: the receiver's later call with role 2 leaves the sender at
  // 1, although both calls wrote the same bitrate and frame rate.
  EXPECT_EQ(sender->m_lCodeOrDecode, 1);
  EXPECT_EQ(receiver->m_lCodeOrDecode, 2);
  const state::ProcessVideoState& s = VideoState();
  EXPECT_EQ(s.nFrameRate.load(), 30);  // the receiver's call changed the sender's rate
  receiver->SetVideoOutFormat("QCIF");
  sender->SetVideoInFormat("4CIF");
  EXPECT_EQ(s.nVideoOutWidth, 176);
  EXPECT_EQ(s.nVideoInWidth.load(), 704);
  receiver->SetUserName("bob");
  EXPECT_EQ(s.szUserName.Str(), "bob");
  sender->SetLanguageVersion(2);
  EXPECT_EQ(s.nLanguage.load(), 2);
  // A third construction puts the frame rate back.
  CtrlPtr third = NewCtrl();
  // Constructing a control writes to the shared state, so it also affects instances already in
  // use. The frame rate goes from 30 to 10, but the picture width stays at 704.
  EXPECT_EQ(s.nFrameRate.load(), 10);
  EXPECT_EQ(s.nVideoInWidth.load(), 704);
}

// --- Guards and ErrorIds ---

class ControlGuardTest : public ControlFixture {
 protected:
  TestClock clock_;  // StopSend's waits cost nothing
  UdpReceiver sink_;
};

// RECT is a plain Win32 structure without an equality operator, so the four edges are compared one
// by one.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(ControlGuardTest, SendVideoNeedsCaptureAndStartsOnce) {
  codec::testing::FakeCodecLibrary library;  // passes through, counting
  // Only the first and the fourth entry name a driver: the index given is the one used.
  SetDrivers("pattern;none;none;pattern");
  auto ctrl = Site({0, 0, 352, 288});
  ConfigureSender(**ctrl, sink_.Port());
  // The missing capture is noticed before anything is set up: the checks below find no encoder
  // creation and no frame buffer.
  EXPECT_FALSE((*ctrl)->SendVideo());
  EXPECT_EQ((*ctrl)->GetErrorID(), 4);
  EXPECT_EQ(library.encoder_creates(), 0);
  EXPECT_EQ(VideoState().pFrameBuf, nullptr);

  // Entries that read "none" still take up an index. Index 1 is therefore refused, and 3 reaches
  // the second "pattern" rather than running past a shortened list.
  EXPECT_FALSE((*ctrl)->InitCapture(1));
  EXPECT_EQ((*ctrl)->GetErrorID(), 1);
  ASSERT_TRUE((*ctrl)->InitCapture(3));
  EXPECT_TRUE((*ctrl)->SendVideo());
  // Kept only to compare addresses. A freed and reallocated buffer could land on the same address,
  // so the encoder count is checked beside it.
  const BYTE* buffer = VideoState().pFrameBuf.get();
  EXPECT_TRUE((*ctrl)->SendVideo());
  EXPECT_EQ(library.encoder_creates(), 1);
  EXPECT_EQ(VideoState().pFrameBuf.get(), buffer);
  EXPECT_EQ(VideoState().bSending.load(), 1);

  // A second connected instance while the first sends: TRUE, nothing started.
  auto other = Site({360, 0, 712, 288});
  ASSERT_TRUE((*other)->InitCapture(0));
  EXPECT_TRUE((*other)->SendVideo());
  EXPECT_EQ(library.encoder_creates(), 1);
  EXPECT_EQ(VideoState().pFrameBuf.get(), buffer);

  // StopSend from the other instance stops the process's sending.
  EXPECT_TRUE((*other)->StopSend());
  EXPECT_EQ(VideoState().bSending.load(), 0);
  EXPECT_EQ(VideoState().pFrameBuf, nullptr);
  EXPECT_EQ(VideoState().encCreate.handle, nullptr);
  // Whether sending is on is a matter of the process, so the instance that started it is now
  // refused. The ErrorId 8 is recorded on the instance that made this call.
  EXPECT_FALSE((*ctrl)->StopSend());
  EXPECT_EQ((*ctrl)->GetErrorID(), 8);
}

TEST_F(ControlGuardTest, FailedStartLeavesTheProcessStopped) {
  codec::testing::FakeCodecLibrary library;
  library.FailEncoderCreate(codec::kCodecOutOfMemory);
  auto ctrl = Site();
  ConfigureSender(**ctrl, sink_.Port());
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  EXPECT_FALSE((*ctrl)->SendVideo());
  // A count of 1 shows that the start got past the guards and failed in the encoder itself, not
  // earlier.
  EXPECT_EQ(library.encoder_creates(), 1);
  // A failure inside the start leaves no ErrorId, so a caller sees only the FALSE result.
  EXPECT_EQ((*ctrl)->GetErrorID(), 0);
  EXPECT_EQ(VideoState().bSending.load(), 0);
  EXPECT_EQ(VideoState().pFrameBuf, nullptr);
}

TEST_F(ControlGuardTest, CaptureConnectionStates) {
  auto ctrl = Site();
  ConfigureSender(**ctrl, sink_.Port());
  EXPECT_FALSE((*ctrl)->CloseCapture());
  EXPECT_EQ((*ctrl)->GetErrorID(), 4);

  // Counted before the failing attempts, since the capture window is a top-level window and one
  // left behind would raise the number.
  const size_t windows = platform::TopLevelWindows().size();
  EXPECT_FALSE((*ctrl)->InitCapture(9));  // no driver at that index
  EXPECT_EQ((*ctrl)->GetErrorID(), 1);
  EXPECT_EQ((*ctrl)->m_bCaptureConnected, 0);

  // A refused format records nothing: the earlier ErrorId stays.
  VideoState().nVideoInWidth.store(2000);
  // The same index 0 succeeds below once the width is back at 352, so the refusal here comes from
  // the width of 2000 and not from the driver.
  EXPECT_FALSE((*ctrl)->InitCapture(0));
  EXPECT_EQ((*ctrl)->GetErrorID(), 1);
  EXPECT_EQ((*ctrl)->m_bCaptureConnected, 0);
  VideoState().nVideoInWidth.store(352);
  EXPECT_EQ(platform::TopLevelWindows().size(), windows) << "a failed connection left a window";

  EXPECT_TRUE((*ctrl)->InitCapture(0));
  EXPECT_EQ((*ctrl)->GetErrorID(), 1);  // success leaves it
  // Copied because CloseCapture sets the member to null, while the end of the test still has to
  // ask whether this window exists.
  const HWND capture = (*ctrl)->m_hCaptureWnd;
  EXPECT_TRUE(IsWindow(capture));
  EXPECT_FALSE((*ctrl)->InitCapture(0));
  EXPECT_EQ((*ctrl)->GetErrorID(), 2);
  EXPECT_EQ((*ctrl)->m_bCaptureConnected, 1);
  // The refused call connected nothing more.
  EXPECT_EQ((*ctrl)->m_hCaptureWnd, capture);
  EXPECT_EQ(platform::TopLevelWindows().size(), windows + 1);

  EXPECT_TRUE((*ctrl)->HaveVideoCapture());
  SetDrivers(nullptr);
  // The answer follows the current driver list, not the connection: this instance is still
  // connected. ErrorId 2 is left from the refused InitCapture.
  EXPECT_FALSE((*ctrl)->HaveVideoCapture());
  EXPECT_EQ((*ctrl)->GetErrorID(), 2);
  SetDrivers("pattern");

  // Closing while sending stops sending first.
  ASSERT_TRUE((*ctrl)->SendVideo());
  // Installed after SendVideo, so the messages of connecting and starting are not in the record.
  WindowSpy spy;
  spy.Watch(capture, "capture");
  EXPECT_TRUE((*ctrl)->CloseCapture());
  // The order is part of the check: streaming ends before the callback message, the driver is
  // released after that, and the window is destroyed last, as the earlier messages need it alive.
  const std::vector<std::string> expected = {
      "capture:WM_CAP_ABORT", "capture:WM_CAP_STOP", "capture:WM_CAP_SET_CALLBACK_VIDEOSTREAM",
      "capture:WM_CAP_DRIVER_DISCONNECT", "capture:WM_DESTROY"};
  EXPECT_EQ(spy.Take({WM_CAP_ABORT, WM_CAP_STOP, WM_CAP_SET_CALLBACK_VIDEOSTREAM,
                      WM_CAP_DRIVER_DISCONNECT, WM_DESTROY}),
            expected);
  EXPECT_EQ(VideoState().bSending.load(), 0);
  EXPECT_EQ(VideoState().encCreate.handle, nullptr);
  EXPECT_EQ((*ctrl)->m_bCaptureConnected, 0);
  EXPECT_EQ((*ctrl)->m_hCaptureWnd, nullptr);
  EXPECT_FALSE(IsWindow(capture));
}

// Runs once the receiver is in the tree: it needs RecvVideo to start receiving.
TEST_F(ControlGuardTest, ReceivingStates) {
  codec::testing::FakeCodecLibrary library;
  auto ctrl = Site({0, 0, 320, 240});
  ConfigureReceiver(**ctrl);
  const RECT client = {0, 0, 320, 240};
  EXPECT_FALSE((*ctrl)->StopRecv());
  EXPECT_EQ((*ctrl)->GetErrorID(), 10);

  // The draw target is taken on every call, the refused ones too.
  const auto recvVideo = [&] {
    (*ctrl)->m_rcDraw = RECT{0, 0, 0, 0};
    const BOOL result = (*ctrl)->RecvVideo();
    // The rectangle was zeroed just before the call, so a match proves that this very call filled
    // it, whatever it returned.
    EXPECT_TRUE(SameRect((*ctrl)->m_rcDraw, client));
    return result;
  };
  // The failure is used up by one creation: the first attempt below fails and the next one
  // succeeds without any reset.
  library.FailDecoderCreate(codec::kCodecOutOfMemory, 1);
  EXPECT_FALSE(recvVideo());
  EXPECT_EQ((*ctrl)->GetErrorID(), 10);  // a failed decoder records nothing
  EXPECT_EQ((*ctrl)->m_bReceiving, 0);

  EXPECT_TRUE(recvVideo());
  EXPECT_EQ((*ctrl)->m_bReceiving, 1);
  EXPECT_FALSE(recvVideo());
  EXPECT_EQ((*ctrl)->GetErrorID(), 9);
  // The refused call made no decoder.
  EXPECT_EQ(library.decoder_creates(), 2);
  EXPECT_TRUE((*ctrl)->StopRecv());
  EXPECT_EQ((*ctrl)->m_bReceiving, 0);
  // One destroy against two creations, because the failed one produced no decoder to release.
  EXPECT_EQ(library.decoder_destroys(), 1);
  EXPECT_FALSE((*ctrl)->StopRecv());
  EXPECT_EQ((*ctrl)->GetErrorID(), 10);
}

// Runs once the receiver is in the tree: it needs RecvVideo to start receiving.
TEST_F(ControlGuardTest, ErrorIdsPersistAndArePerInstance) {
  auto sender = Site({0, 0, 352, 288});
  auto receiver = Site({360, 0, 712, 288});
  ConfigureSender(**sender, sink_.Port());
  ConfigureReceiver(**receiver);
  EXPECT_FALSE((*sender)->StopSend());
  EXPECT_EQ((*sender)->GetErrorID(), 8);
  ASSERT_TRUE((*sender)->InitCapture(0));
  ASSERT_TRUE((*sender)->SendVideo());
  // Two successful calls lie between, and neither resets the 8. An ErrorId therefore tells about
  // the last recorded refusal, not about the latest call.
  EXPECT_EQ((*sender)->GetErrorID(), 8);

  ASSERT_TRUE((*receiver)->RecvVideo());
  EXPECT_FALSE((*receiver)->RecvVideo());
  EXPECT_EQ((*receiver)->GetErrorID(), 9);
  EXPECT_EQ((*sender)->GetErrorID(), 8);
  // GetErrorMessage neither reads nor changes it.
  (*receiver)->GetErrorMessage(4);
  EXPECT_EQ((*receiver)->GetErrorID(), 9);
  // The single box comes from GetErrorMessage. The refused StopSend and RecvVideo calls recorded
  // their ErrorIds without showing one.
  EXPECT_EQ(boxes_->count(), 1u);
}

// --- Error boxes ---

TEST(ControlErrorBoxTest, ShowsTheTextOfTheLanguageInForce) {
  CtrlPtr ctrl = NewCtrl();
  RecordingMessageBox boxes;
  const UINT style = MB_OK | MB_ICONERROR;
  // Pins the number as well as the names: MB_OK is 0, so the style is the error icon's 0x10 alone.
  ASSERT_EQ(style, 0x10u);

  ctrl->SetLanguageVersion(2);
  ctrl->GetErrorMessage(1);
  ctrl->GetErrorMessage(3);
  ctrl->SetLanguageVersion(1);
  ctrl->GetErrorMessage(1);
  // None of these ids has a text, not even 5, which lies between ids that do. They must open no
  // box, so the list below ends after three entries.
  for (short id : {5, 0, 11, -1}) ctrl->GetErrorMessage(id);

  // Id 1 appears twice, first in English and then in Chinese, which shows that the language is
  // looked up at each call. The Chinese text is written as GB2312 bytes, so the comparison does
  // not depend on the encoding of this source.
  const std::vector<RecordedBox> expected = {
      {nullptr, "Connect video driver failed,please check your video device!", "ERROR", style},
      {nullptr, "Get audio format failed!", "ERROR", style},
      {nullptr,
       "\xc1\xac\xbd\xd3\xca\xd3\xc6\xb5\xc7\xfd\xb6\xaf\xca\xa7\xb0\xdc,\xc7\xeb\xc8\xb7\xd0\xc5"
       "\xca\xd3\xc6\xb5\xc9\xe8\xb1\xb8\xb9\xa4\xd7\xf7\xd5\xfd\xb3\xa3!",
       "\xb4\xed\xce\xf3", style},
  };
  EXPECT_EQ(boxes.boxes(), expected);
}

TEST(ControlErrorBoxTest, EveryTextAndCaptionInBothLanguagesAsBytes) {
  CtrlPtr ctrl = NewCtrl();
  RecordingMessageBox boxes;
  std::vector<RecordedBox> expected;
  const UINT style = MB_OK | MB_ICONERROR;
  for (short language : {1, 2}) {
    ASSERT_TRUE(ctrl->SetLanguageVersion(language));
    // Runs past both ends of the ids. Those without a text must add nothing, because a single
    // extra box would shift the list and fail the comparison at the end.
    for (short id = -2; id <= 12; ++id) ctrl->GetErrorMessage(id);
    // Expected boxes are appended in table order while the calls go upwards by id, so the table
    // has to be sorted by id for the lists to match.
    for (const auto& t : kErrorTexts) {
      expected.push_back(
          language == 1 ? RecordedBox{nullptr, Gb2312(t.chinese), Gb2312(kChineseCaption), style}
                        : RecordedBox{nullptr, t.english, kEnglishCaption, style});
    }
  }
  EXPECT_EQ(boxes.boxes(), expected);
}

}  // namespace
}  // namespace velmora::test
