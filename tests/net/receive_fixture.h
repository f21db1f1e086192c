// Receiving controls sited on a test page, with the platform's pattern capture driver as the
// camera, a Windows directory of the test's own for Tessovar.ini and a recording message box.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "control/velmora_ctrl.h"
#include "tests/support/page_window.h"
#include "tests/support/recording_message_box.h"

namespace net::test {

// One control with its window on the page, taken down (window closed, reference released)
// with the object.
class SitedControl {
 public:
  SitedControl(velmora::test::PageWindow& page, const RECT& rect);
  ~SitedControl();
  SitedControl(const SitedControl&) = delete;
  SitedControl& operator=(const SitedControl&) = delete;

  CVelmoraCtrl& operator*() const { return *ctrl_; }
  CVelmoraCtrl* operator->() const { return ctrl_; }
  HWND hwnd() const { return ctrl_->GetSafeHwnd(); }
  // Closes the window and in-place activates the control again at rect of the same page.
  void Reactivate(const RECT& rect);

 private:
  velmora::test::PageWindow& page_;
  CVelmoraCtrl* ctrl_;
};

class ReceiveFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<SitedControl> Site(const RECT& rect);
  // A receiving control as a host sets one up: role 2, its local address 127.0.0.1 at a port
  // the system picks, and the video-out size.
  std::unique_ptr<SitedControl> SiteReceiver(const RECT& rect, const char* videoOut = "CIF");
  // Writes Tessovar.ini into the test's Windows directory.
  void WriteIni(const char* contents);

  bool PumpUntil(const std::function<bool()>& pred, DWORD timeoutMs = 60000) {
    return page_->PumpUntil(pred, timeoutMs);
  }
  // Runs the page's messages for about ms milliseconds.
  void PumpFor(DWORD ms);

  // The port of the process's receive socket (0 without one).
  static uint16_t RecvPort();

  std::string windowsDir_;
  std::unique_ptr<velmora::test::RecordingMessageBox> boxes_;
  std::unique_ptr<velmora::test::PageWindow> page_;
};

// Colours of a window's surface, as XRGB without the top byte.
uint32_t SurfacePixel(HWND hwnd, int x, int y);

// Whether the window shows the idle picture: blue, with white letters of "No Signal" at
// (10, 10) on it.
bool ShowsNoSignal(HWND hwnd);

}  // namespace net::test
