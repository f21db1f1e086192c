// The capture connection through the control's methods, with the platform's pattern
// driver: the state table, the boxes byte for byte, the INI setting, the probe, and the
// device contexts that connecting takes and gives back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "capture/capture_connection.h"
#include "capture/capture_messages.h"
#include "platform/gdi/device_context.h"
#include "platform/vfw/capture.h"
#include "platform/win/codepage.h"
#include "platform/win/msgbox.h"
#include "state/process_state.h"
#include "tests/support/control_fixture.h"

namespace capture::test {
namespace {

using CaptureConnectionTest = velmora::test::ControlFixture;

// The expected box texts are written here as UTF-8 literals; converting them to the ANSI code page
// lets them be compared byte for byte with what the recorded box holds.
std::string Gb(const char* utf8) {
  return platform::Utf8ToAnsi(utf8);
}

// Walks the state table through one control. A second InitCapture is refused with error 2 and must
// leave the window and the preview context as they were; a second CloseCapture is refused with
// error 4.
TEST_F(CaptureConnectionTest, ConnectsOnceAndClosesOnce) {
  auto ctrl = Site();
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  const HWND capture = (*ctrl)->m_hCaptureWnd;
  EXPECT_TRUE(IsWindow(capture));
  EXPECT_FALSE(IsWindowVisible(capture));
  // Connecting publishes the preview context in the process-wide state, not only in the control,
  // so the value is kept to show that the refused second call does not replace it.
  const HDC preview = state::VideoState().hPreviewDC.load();
  EXPECT_NE(preview, nullptr);

  EXPECT_FALSE((*ctrl)->InitCapture(0));
  EXPECT_EQ((*ctrl)->GetErrorID(), 2);
  EXPECT_EQ((*ctrl)->m_hCaptureWnd, capture);
  EXPECT_EQ(state::VideoState().hPreviewDC.load(), preview);

  EXPECT_TRUE((*ctrl)->CloseCapture());
  EXPECT_EQ((*ctrl)->m_hCaptureWnd, nullptr);
  EXPECT_FALSE(IsWindow(capture));
  EXPECT_FALSE((*ctrl)->CloseCapture());
  EXPECT_EQ((*ctrl)->GetErrorID(), 4);
  // Errors 2 and 4 are recorded without a box, unlike the failures to connect tested below.
  EXPECT_EQ(boxes_->count(), 0u);
}

// One failed attempt and the box it should raise. With box false, text and caption are not looked
// at.
struct ConnectFailureCase {
  int language;
  short index;
  bool box;
  const char* text;
  const char* caption;
};

// Index 1 stands just past the one pattern driver, 7 well past it and -1 before it; all must end
// in error 1 with nothing left behind. Language 3 has no text, so the same failure is recorded
// there without a box.
TEST_F(CaptureConnectionTest, AnIndexWithoutADriverRecordsOneAndShowsTheConnectBox) {
  const ConnectFailureCase cases[] = {
      {1, 1, true, "连接视频设备失败,请检查视频设备及驱动是否正确安装!", "错误"},
      {2, 7, true, "Connect video deiver failed，please check you video device and driver!",
       "ERROR"},
      {2, -1, true, "Connect video deiver failed，please check you video device and driver!",
       "ERROR"},
      {3, 1, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "language " << c.language << " index " << c.index);
    boxes_->clear();
    state::VideoState().nLanguage.store(c.language);
    auto ctrl = Site();
    // Counted after the control is sited, so a difference afterwards can come only from
    // InitCapture, which has to destroy a capture window it made before it found no driver.
    const size_t windowsBefore = platform::TopLevelWindows().size();
    EXPECT_FALSE((*ctrl)->InitCapture(c.index));
    EXPECT_EQ((*ctrl)->GetErrorID(), 1);
    EXPECT_EQ((*ctrl)->m_hCaptureWnd, nullptr);
    EXPECT_EQ(platform::TopLevelWindows().size(), windowsBefore) << "a capture window is left";
    EXPECT_EQ(capture::HeldPreviewDcCount(), 0u);
    const auto boxes = boxes_->boxes();
    // An assertion rather than an expectation, because boxes[0] is read next.
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(boxes[0].text, Gb(c.text));
      EXPECT_EQ(boxes[0].caption, Gb(c.caption));
      // This box belongs to the control's window, whereas the one for a refused format has no
      // owner.
      EXPECT_EQ(boxes[0].owner, ctrl->hwnd());
      EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
    }
  }
}

// Writes the two code page bytes of the comma out by hand, so the check does not lean on the
// conversion in Gb. The p after \xac is no hexadecimal digit and so ends the escape.
TEST_F(CaptureConnectionTest, TheEnglishConnectTextCarriesTheFullWidthComma) {
  const auto box = ConnectFailureBox(2);
  ASSERT_TRUE(box.has_value());
  EXPECT_NE(box->text.find("failed\xa3\xacplease"), std::string::npos);
}

struct FormatFailureCase {
  int language;
  const char* text;
  const char* caption;
};

// Here the driver exists but refuses the picture size. The box names that size, and the recorded
// error stays whatever it was before the attempt.
TEST_F(CaptureConnectionTest, ARefusedFormatShowsItsSizeAndKeepsTheErrorId) {
  const FormatFailureCase cases[] = {
      {2, "Format(2000*1500) camera does NOT support, please refer to camera's specification",
       "ERROR"},
      {1, "格式(2000*1500)摄像头不支持,请查看摄像头说明书!", "错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    boxes_->clear();
    state::VideoState().nLanguage.store(c.language);
    // The pattern driver takes no picture above 1920 x 1280.
    state::VideoState().nVideoInWidth.store(2000);
    // Width and height are set in the process state before connecting; 2000 and 1500 are the
    // numbers expected back in the text as 2000*1500.
    state::VideoState().nVideoInHeight.store(1500);
    auto ctrl = Site();
    EXPECT_FALSE((*ctrl)->CloseCapture());  // records 4
    EXPECT_FALSE((*ctrl)->InitCapture(0));
    // Still the 4 from the CloseCapture above. A missing driver would have put 1 here, so the
    // marker tells the two failures apart.
    EXPECT_EQ((*ctrl)->GetErrorID(), 4);
    EXPECT_EQ((*ctrl)->m_hCaptureWnd, nullptr);
    EXPECT_FALSE((*ctrl)->m_bCaptureConnected);
    EXPECT_EQ(capture::HeldPreviewDcCount(), 0u);
    const auto boxes = boxes_->boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Gb(c.text));
    EXPECT_EQ(boxes[0].caption, Gb(c.caption));
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
  }
}

// An INI file and the value of bUseRGB16 expected after connecting with it.
struct IniCase {
  const char* contents;  // nullptr: no file
  BOOL rgb16;
};

// Values 0 and 2, and a 1 under another section, leave 24 bits. The last case shows that section
// and key match in any letter case and that blanks and a trailing comment around the value do not
// matter.
TEST_F(CaptureConnectionTest, OnlyTheIniValueOneSelects16Bits) {
  const IniCase cases[] = {
      {nullptr, 0},
      {"[Tessovar]\nUseRGB16=0\n", 0},
      {"[Tessovar]\nUseRGB16=2\n", 0},
      {"[Other]\nUseRGB16=1\n", 0},
      {"[tessovar]\n  usergb16 = 1 ; sixteen bits\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents ? c.contents : "no file");
    // Connecting never turns the flag back to 0, as the next test shows, so it is cleared by hand
    // to keep one case from deciding another.
    state::VideoState().bUseRGB16.store(0);
    WriteIni(c.contents);
    auto ctrl = Site();
    ASSERT_TRUE((*ctrl)->InitCapture(0));
    EXPECT_EQ(state::VideoState().bUseRGB16.load(), c.rgb16);
    EXPECT_TRUE((*ctrl)->CloseCapture());
  }
}

// Once a connection has chosen 16 bits, neither an INI value of 0 nor a removed file brings 24
// bits back on later connections.
TEST_F(CaptureConnectionTest, SixteenBitsHoldForTheRestOfTheProcess) {
  auto ctrl = Site();
  WriteIni("[Tessovar]\nUseRGB16=1\n");
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  EXPECT_TRUE((*ctrl)->CloseCapture());
  // The cast gives both list elements the type const char*; a bare nullptr beside a string literal
  // would leave the loop's element type undeducible.
  for (const char* later : {"[Tessovar]\nUseRGB16=0\n", static_cast<const char*>(nullptr)}) {
    WriteIni(later);
    ASSERT_TRUE((*ctrl)->InitCapture(0));
    EXPECT_EQ(state::VideoState().bUseRGB16.load(), 1);
    EXPECT_TRUE((*ctrl)->CloseCapture());
  }
}

// The frame values that the C runtime's own generator gives for seed: the sequence number
// from the first draw, the timestamp from the second and third, the source id from the
// fourth and fifth, each the low 16 bits of its draw.
struct FrameValues {
  uint16_t sequence;
  uint32_t timestamp;
  uint32_t sourceId;
  // Compares all three values at once, which the search over seconds further down relies on.
  bool operator==(const FrameValues&) const = default;
};
// Computes the expected values independently of the code under test. The earlier draw of a pair is
// the upper half: draws of 0x0001 and 0x0002 give 0x00010002. Calling this reseeds the runtime's
// generator.
FrameValues RuntimeDraws(unsigned seed) {
  std::srand(seed);
  uint32_t draws[5];
  // A loop fixes the order of the draws; several rand calls inside one expression could run in any
  // order and swap the halves.
  for (uint32_t& d : draws) d = static_cast<uint32_t>(std::rand()) & 0xFFFFu;
  return {static_cast<uint16_t>(draws[0]), (draws[1] << 16) | draws[2],
          (draws[3] << 16) | draws[4]};
}
FrameValues ProcessFrameValues() {
  const state::ProcessVideoState& state = state::VideoState();
  return {state.usSequence.load(), state.dwTimestamp.load(), state.dwSourceId.load()};
}

// The expected values come first because RuntimeDraws leaves the generator seeded. Reseeding with
// 99 afterwards makes the test fail if SeedFrameValues draws without seeding for itself.
TEST_F(CaptureConnectionTest, SeedingTakesTheRuntimeGeneratorsDrawsInTurn) {
  for (const unsigned seed : {1u, 12345u, 1700000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    const FrameValues expected = RuntimeDraws(seed);
    std::srand(99);  // whatever the generator held before
    capture::SeedFrameValues(state::VideoState(), seed);
    const FrameValues got = ProcessFrameValues();
    EXPECT_EQ(got.sequence, expected.sequence);
    EXPECT_EQ(got.timestamp, expected.timestamp);
    EXPECT_EQ(got.sourceId, expected.sourceId);
  }
}

// The seed is the clock's second, which the test cannot know exactly, so it brackets the call with
// two readings and accepts a match for any second between them.
TEST_F(CaptureConnectionTest, ConnectingSeedsTheFrameValuesWithTheTimeInSeconds) {
  state::ProcessVideoState& state = state::VideoState();
  // Known markers, so that values InitCapture failed to replace would not pass for seeded ones.
  state.usSequence.store(1);
  state.dwTimestamp.store(2);
  state.dwSourceId.store(3);
  auto ctrl = Site();
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  const std::time_t after = std::time(nullptr);
  const FrameValues got = ProcessFrameValues();
  bool matched = false;
  // Both ends are included: if the clock ticks from 100 to 101 during the call, seeds 100 and 101
  // are both tried.
  for (std::time_t t = before; t <= after && !matched; ++t) {
    matched = got == RuntimeDraws(static_cast<unsigned>(t));
  }
  EXPECT_TRUE(matched) << "sequence " << got.sequence << ", timestamp " << got.timestamp
                       << ", source " << got.sourceId;
}

// An INI file and the frame period it leads to: 100000 microseconds is 10 frames a second for 24
// bits, 40000 is 25 a second for 16 bits.
struct SetupCase {
  const char* ini;
  DWORD period;  // microseconds per frame
};

// Reads the settings back from the capture window by message, so it checks what the window holds
// rather than what the control meant to send.
TEST_F(CaptureConnectionTest, ConnectingWritesTheCaptureSettings) {
  // 24 bits first: once 16 bits are chosen they hold for the process.
  const SetupCase cases[] = {{nullptr, 100000}, {"[Tessovar]\nUseRGB16=1\n", 40000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    WriteIni(c.ini);
    auto ctrl = Site();
    ASSERT_TRUE((*ctrl)->InitCapture(0));
    CAPTUREPARMS p;
    // Filled with a pattern so that a field the message does not write shows up as wrong; many
    // expected values are 0 and would pass unnoticed in a cleared structure.
    std::memset(&p, 0xA5, sizeof p);
    ASSERT_NE(SendMessageA((*ctrl)->m_hCaptureWnd, WM_CAP_GET_SEQUENCE_SETUP, sizeof p,
                           reinterpret_cast<LPARAM>(&p)),
              0);
    // clang-format off
    const struct { const char* field; uint64_t value; uint64_t expected; } fields[] = {
      {"dwRequestMicroSecPerFrame", p.dwRequestMicroSecPerFrame, c.period},
      {"fMakeUserHitOKToCapture",   static_cast<uint64_t>(p.fMakeUserHitOKToCapture), 0},
      {"wPercentDropForError",      p.wPercentDropForError, 10},
      {"fYield",                    static_cast<uint64_t>(p.fYield), 1},
      {"dwIndexSize",               p.dwIndexSize, 0},
      {"wChunkGranularity",         p.wChunkGranularity, 0},
      {"wNumVideoRequested",        p.wNumVideoRequested, 10},
      {"fCaptureAudio",             static_cast<uint64_t>(p.fCaptureAudio), 0},
      {"wNumAudioRequested",        p.wNumAudioRequested, 0},
      {"vKeyAbort",                 p.vKeyAbort, 0},
      {"fAbortLeftMouse",           static_cast<uint64_t>(p.fAbortLeftMouse), 0},
      {"fAbortRightMouse",          static_cast<uint64_t>(p.fAbortRightMouse), 0},
      {"fLimitEnabled",             static_cast<uint64_t>(p.fLimitEnabled), 0},
      {"fMCIControl",               static_cast<uint64_t>(p.fMCIControl), 0},
      {"fStepCaptureAt2x",          static_cast<uint64_t>(p.fStepCaptureAt2x), 0},
      {"wStepCaptureAverageFrames", p.wStepCaptureAverageFrames, 5},
      {"dwAudioBufferSize",         p.dwAudioBufferSize, 0},
      {"AVStreamMaster",            p.AVStreamMaster, AVSTREAMMASTER_NONE},
    };
    // clang-format on
    for (const auto& f : fields) EXPECT_EQ(f.value, f.expected) << f.field;
    EXPECT_TRUE((*ctrl)->CloseCapture());
  }
}

// The probe answers whether the first driver exists and must leave no trace: the error stays at
// the 4 recorded beforehand, no window remains and no box appears.
TEST_F(CaptureConnectionTest, ProbeFindsDriverZeroAndChangesNothing) {
  auto ctrl = Site();
  EXPECT_FALSE((*ctrl)->CloseCapture());  // ErrorId 4
  const size_t children = platform::ChildWindows(ctrl->hwnd()).size();
  for (const char* drivers : {"pattern", "", "nonsense;pattern"}) {
    SCOPED_TRACE(drivers);
    SetDrivers(drivers);
    // For "nonsense;pattern" the answer is FALSE although a working driver stands second, since
    // the probe looks at index zero alone.
    EXPECT_EQ((*ctrl)->HaveVideoCapture(), std::string(drivers) == "pattern" ? TRUE : FALSE);
    EXPECT_EQ((*ctrl)->GetErrorID(), 4);
    EXPECT_EQ((*ctrl)->m_hCaptureWnd, nullptr);
    EXPECT_FALSE((*ctrl)->m_bCaptureConnected);
    EXPECT_EQ(platform::ChildWindows(ctrl->hwnd()).size(), children);
  }
  EXPECT_EQ(boxes_->count(), 0u);
}

// Compares the count of live device contexts with a baseline: five connect and close rounds must
// return to it, and an open connection may hold exactly one more.
TEST_F(CaptureConnectionTest, NoDeviceContextOutlivesItsConnection) {
  const size_t before = platform::gdi::LiveDcCount();
  {
    auto ctrl = Site();
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE((*ctrl)->InitCapture(0));
      ASSERT_TRUE((*ctrl)->CloseCapture());
    }
    EXPECT_EQ(platform::gdi::LiveDcCount(), before);
    ASSERT_TRUE((*ctrl)->InitCapture(0));
    EXPECT_EQ(platform::gdi::LiveDcCount(), before + 1);
  }  // destroyed while connected
  // The control went out of scope without CloseCapture, so its destruction has to release the
  // context.
  EXPECT_EQ(platform::gdi::LiveDcCount(), before);
  EXPECT_EQ(capture::HeldPreviewDcCount(), 0u);
}

// The process state has room for one preview context while two controls each hold their own, so
// closing one must release its own context and not simply the published one.
TEST_F(CaptureConnectionTest, EachControlGivesBackItsOwnDeviceContext) {
  const size_t before = platform::gdi::LiveDcCount();
  auto first = Site({0, 0, 352, 288});
  auto second = Site({360, 0, 712, 288});
  ASSERT_TRUE((*first)->InitCapture(0));
  const HDC firstDc = state::VideoState().hPreviewDC.load();
  ASSERT_TRUE((*second)->InitCapture(0));
  const HDC secondDc = state::VideoState().hPreviewDC.load();
  EXPECT_NE(firstDc, secondDc);  // the picture moves to the control that connected last

  EXPECT_TRUE((*second)->CloseCapture());
  // Closing the control that was showing clears the preview; it does not fall back to the first
  // control's context, even though that one is still alive.
  EXPECT_EQ(state::VideoState().hPreviewDC.load(), nullptr);
  EXPECT_NE(platform::gdi::FindDc(firstDc), nullptr) << "the first control's DC was taken";
  EXPECT_TRUE((*first)->CloseCapture());
  EXPECT_EQ(platform::gdi::LiveDcCount(), before);
}

// Tries both ways to fail, no driver at index 3 and then a refused size, while another control is
// showing. Neither may move the published context, because the first control's picture would stop.
TEST_F(CaptureConnectionTest, AFailedConnectionLeavesThePreviewWhereItWas) {
  const size_t before = platform::gdi::LiveDcCount();
  auto first = Site({0, 0, 352, 288});
  auto second = Site({360, 0, 712, 288});
  ASSERT_TRUE((*first)->InitCapture(0));
  const HDC firstDc = state::VideoState().hPreviewDC.load();
  EXPECT_FALSE((*second)->InitCapture(3));
  EXPECT_EQ(state::VideoState().hPreviewDC.load(), firstDc);
  // Set only now, since the first control had to connect at a size the driver accepts.
  state::VideoState().nVideoInWidth.store(2000);  // refused by the driver
  EXPECT_FALSE((*second)->InitCapture(0));
  EXPECT_EQ(state::VideoState().hPreviewDC.load(), firstDc);
  EXPECT_TRUE((*first)->CloseCapture());
  EXPECT_EQ(state::VideoState().hPreviewDC.load(), nullptr);
  EXPECT_EQ(platform::gdi::LiveDcCount(), before);
}

}  // namespace
}  // namespace capture::test
