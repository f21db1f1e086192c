// The capture connection through the control's methods, with the platform's pattern
// driver: the state table, the boxes byte for byte, the INI setting, the probe, and the
// device contexts that connecting takes and gives back.
#include <gtest/gtest.h>

#include <string>

#include "capture/capture_connection.h"
#include "capture/capture_messages.h"
#include "platform/gdi/device_context.h"
#include "platform/vfw/capture.h"
#include "platform/win/codepage.h"
#include "platform/win/msgbox.h"
#include "state/process_state.h"
#include "tests/capture/ctrl_fixture.h"

namespace capture::test {
namespace {

using CaptureConnectionTest = ControlFixture;

std::string Gb(const char* utf8) {
  return platform::Utf8ToAnsi(utf8);
}

TEST_F(CaptureConnectionTest, ConnectsOnceAndClosesOnce) {
  auto ctrl = Site();
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  const HWND capture = (*ctrl)->m_hCaptureWnd;
  EXPECT_TRUE(IsWindow(capture));
  EXPECT_FALSE(IsWindowVisible(capture));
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
  EXPECT_EQ(boxes_->count(), 0u);
}

struct ConnectFailureCase {
  int language;
  short index;
  bool box;
  const char* text;
  const char* caption;
};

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
    const size_t windowsBefore = platform::TopLevelWindows().size();
    EXPECT_FALSE((*ctrl)->InitCapture(c.index));
    EXPECT_EQ((*ctrl)->GetErrorID(), 1);
    EXPECT_EQ((*ctrl)->m_hCaptureWnd, nullptr);
    EXPECT_EQ(platform::TopLevelWindows().size(), windowsBefore) << "a capture window is left";
    EXPECT_EQ(capture::HeldPreviewDcCount(), 0u);
    const auto boxes = boxes_->boxes();
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(boxes[0].text, Gb(c.text));
      EXPECT_EQ(boxes[0].caption, Gb(c.caption));
      EXPECT_EQ(boxes[0].owner, ctrl->hwnd());
      EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
    }
  }
}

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
    state::VideoState().nVideoInHeight.store(1500);
    auto ctrl = Site();
    EXPECT_FALSE((*ctrl)->CloseCapture());  // records 4
    EXPECT_FALSE((*ctrl)->InitCapture(0));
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

struct IniCase {
  const char* contents;  // nullptr: no file
  BOOL rgb16;
};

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
    state::VideoState().bUseRGB16.store(0);
    WriteIni(c.contents);
    auto ctrl = Site();
    ASSERT_TRUE((*ctrl)->InitCapture(0));
    EXPECT_EQ(state::VideoState().bUseRGB16.load(), c.rgb16);
    EXPECT_TRUE((*ctrl)->CloseCapture());
  }
}

TEST_F(CaptureConnectionTest, SixteenBitsHoldForTheRestOfTheProcess) {
  auto ctrl = Site();
  WriteIni("[Tessovar]\nUseRGB16=1\n");
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  EXPECT_TRUE((*ctrl)->CloseCapture());
  for (const char* later : {"[Tessovar]\nUseRGB16=0\n", static_cast<const char*>(nullptr)}) {
    WriteIni(later);
    ASSERT_TRUE((*ctrl)->InitCapture(0));
    EXPECT_EQ(state::VideoState().bUseRGB16.load(), 1);
    EXPECT_TRUE((*ctrl)->CloseCapture());
  }
}

TEST_F(CaptureConnectionTest, ConnectingSeedsTheFrameValues) {
  // Drawn from the runtime generator seeded with the time: the same second gives the
  // same draw, whatever was there before.
  state::ProcessVideoState& state = state::VideoState();
  state.usSequence.store(1);
  state.dwTimestamp.store(2);
  state.dwSourceId.store(3);
  auto ctrl = Site();
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  const uint16_t seq = state.usSequence.load();
  const uint32_t ts = state.dwTimestamp.load();
  const uint32_t id = state.dwSourceId.load();
  capture::SeedFrameValues();
  const bool sameSecond = state.usSequence.load() == seq;
  if (sameSecond) {
    EXPECT_EQ(state.dwTimestamp.load(), ts);
    EXPECT_EQ(state.dwSourceId.load(), id);
  }
  EXPECT_FALSE(seq == 1 && ts == 2 && id == 3);
}

TEST_F(CaptureConnectionTest, ProbeFindsDriverZeroAndChangesNothing) {
  auto ctrl = Site();
  EXPECT_FALSE((*ctrl)->CloseCapture());  // ErrorId 4
  const size_t children = platform::ChildWindows(ctrl->hwnd()).size();
  for (const char* drivers : {"pattern", "", "nonsense;pattern"}) {
    SCOPED_TRACE(drivers);
    SetDrivers(drivers);
    EXPECT_EQ((*ctrl)->HaveVideoCapture(), std::string(drivers) == "pattern" ? TRUE : FALSE);
    EXPECT_EQ((*ctrl)->GetErrorID(), 4);
    EXPECT_EQ((*ctrl)->m_hCaptureWnd, nullptr);
    EXPECT_FALSE((*ctrl)->m_bCaptureConnected);
    EXPECT_EQ(platform::ChildWindows(ctrl->hwnd()).size(), children);
  }
  EXPECT_EQ(boxes_->count(), 0u);
}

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
  EXPECT_EQ(platform::gdi::LiveDcCount(), before);
  EXPECT_EQ(capture::HeldPreviewDcCount(), 0u);
}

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
  EXPECT_EQ(state::VideoState().hPreviewDC.load(), nullptr);
  EXPECT_NE(platform::gdi::FindDc(firstDc), nullptr) << "the first control's DC was taken";
  EXPECT_TRUE((*first)->CloseCapture());
  EXPECT_EQ(platform::gdi::LiveDcCount(), before);
}

TEST_F(CaptureConnectionTest, AFailedConnectionLeavesThePreviewWhereItWas) {
  const size_t before = platform::gdi::LiveDcCount();
  auto first = Site({0, 0, 352, 288});
  auto second = Site({360, 0, 712, 288});
  ASSERT_TRUE((*first)->InitCapture(0));
  const HDC firstDc = state::VideoState().hPreviewDC.load();
  EXPECT_FALSE((*second)->InitCapture(3));
  EXPECT_EQ(state::VideoState().hPreviewDC.load(), firstDc);
  state::VideoState().nVideoInWidth.store(2000);  // refused by the driver
  EXPECT_FALSE((*second)->InitCapture(0));
  EXPECT_EQ(state::VideoState().hPreviewDC.load(), firstDc);
  EXPECT_TRUE((*first)->CloseCapture());
  EXPECT_EQ(state::VideoState().hPreviewDC.load(), nullptr);
  EXPECT_EQ(platform::gdi::LiveDcCount(), before);
}

}  // namespace
}  // namespace capture::test
