// Controls sited on a test page, the platform's pattern capture driver as the camera, a Windows
// directory of the test's own for the INI file, and a recording message box.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/velmora_ctrl.h"
#include "tests/support/page_window.h"
#include "tests/support/recording_message_box.h"

namespace capture::test {

// One control with its window on the page; destroyed (window closed, last reference
// released) with the object.
class SitedControl {
 public:
  SitedControl(velmora::test::PageWindow& page, const RECT& rect);
  ~SitedControl();
  SitedControl(const SitedControl&) = delete;
  SitedControl& operator=(const SitedControl&) = delete;

  CVelmoraCtrl& operator*() const { return *ctrl_; }
  CVelmoraCtrl* operator->() const { return ctrl_; }
  HWND hwnd() const { return ctrl_->GetSafeHwnd(); }

 private:
  CVelmoraCtrl* ctrl_;
};

class ControlFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // CAPTURE_DRIVERS for the process; empty unsets it.
  static void SetDrivers(const char* drivers);
  // Writes Tessovar.ini into the test's Windows directory; nullptr removes it.
  void WriteIni(const char* contents);

  std::unique_ptr<SitedControl> Site(const RECT& rect = {0, 0, 352, 288});

  std::string windowsDir_;
  std::unique_ptr<velmora::test::PageWindow> page_;
  std::unique_ptr<velmora::test::RecordingMessageBox> boxes_;
};

}  // namespace capture::test
