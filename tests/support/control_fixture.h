// The control as the tests meet it: instances made as the class factory makes them, sited on
// the test container's page through the container's OLE interfaces, with the platform's
// pattern capture driver as the camera, a Windows directory of the test's own for the INI
// file, and a recording message box. Use on the page's thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/velmora_ctrl.h"
#include "tests/support/controls/control_site.h"
#include "tests/support/page_window.h"
#include "tests/support/recording_message_box.h"

namespace velmora::test {

// A control instance released (and so destroyed, once nobody else holds it) with the pointer.
struct ReleaseCtrl {
  void operator()(CVelmoraCtrl* c) const { c->Release(); }
};
using CtrlPtr = std::unique_ptr<CVelmoraCtrl, ReleaseCtrl>;
inline CtrlPtr NewCtrl() {
  return CtrlPtr(new CVelmoraCtrl());
}

// A new control sited on page at rect; closed and released with the object.
class SitedControl {
 public:
  SitedControl(PageWindow& page, const RECT& rect);
  ~SitedControl() = default;
  SitedControl(const SitedControl&) = delete;
  SitedControl& operator=(const SitedControl&) = delete;

  CVelmoraCtrl& operator*() const { return *ctrl_; }
  CVelmoraCtrl* operator->() const { return ctrl_.get(); }
  CVelmoraCtrl* get() const { return ctrl_.get(); }
  HWND hwnd() const { return ctrl_->GetSafeHwnd(); }
  ControlSite& site() { return site_; }
  // Moves and resizes the control on the page, as a container's layout does, and lets the
  // messages that follow run.
  void Move(PageWindow& page, const RECT& rect);

 private:
  CtrlPtr ctrl_;      // released last
  ControlSite site_;  // closes the window and drops the container's references first
};

// Host calls that give a control its role with loopback addresses: a sender bound to
// 127.0.0.1 (a port the system picks) that sends to 127.0.0.1:remotePort, and a receiver
// bound to 127.0.0.1 at a port the system picks.
void ConfigureSender(CVelmoraCtrl& ctrl, uint16_t remotePort, LONG bandwidth = 384000);
void ConfigureReceiver(CVelmoraCtrl& ctrl, LONG bandwidth = 384000);

class ControlFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // CAPTURE_DRIVERS for the process ("pattern" after SetUp); null or empty unsets it.
  static void SetDrivers(const char* drivers);
  // Writes Tessovar.ini into the test's Windows directory; nullptr removes it.
  void WriteIni(const char* contents);

  std::unique_ptr<SitedControl> Site(const RECT& rect = {0, 0, 352, 288});

  std::string windowsDir_;
  std::unique_ptr<RecordingMessageBox> boxes_;
  std::unique_ptr<PageWindow> page_;
};

}  // namespace velmora::test
