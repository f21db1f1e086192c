/*
 * Builds the surroundings a control test needs and takes them down again. SetUp makes a temporary
 * Windows directory, points the environment at it, then creates the message box recorder and the
 * page; Site puts new controls on that page. The environment variables belong to the whole
 * process, so TearDown unsets them for the next test.
 */
#include "tests/support/control_fixture.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace velmora::test {

// ctrl_ is declared before site_ and so exists when the site takes its pointer.
SitedControl::SitedControl(PageWindow& page, const RECT& rect)
    : ctrl_(NewCtrl()), site_(static_cast<IDispatch*>(ctrl_.get())) {
  EXPECT_EQ(site_.Site(page, rect), S_OK);
  EXPECT_TRUE(IsWindow(ctrl_->GetSafeHwnd()));
}

void SitedControl::Move(PageWindow& page, const RECT& rect) {
  EXPECT_EQ(site_.Move(rect), S_OK);
  page.PumpPending();
}

void ConfigureSender(CVelmoraCtrl& ctrl, uint16_t remotePort, LONG bandwidth) {
  ctrl.SetBandwidth(bandwidth, 1);
  EXPECT_TRUE(ctrl.SetLocalIPAddress("127.0.0.1", 0));
  // A port above 32767 turns negative in the cast but keeps its 16 bits: 40000 is passed as
  // -25536.
  ctrl.SetRemoteIPAddress("127.0.0.1", static_cast<short>(remotePort), 0);
}

void ConfigureReceiver(CVelmoraCtrl& ctrl, LONG bandwidth) {
  ctrl.SetBandwidth(bandwidth, 2);
  EXPECT_TRUE(ctrl.SetLocalIPAddress("127.0.0.1", 0));
}

void ControlFixture::SetUp() {
  char dir[] = "/tmp/velmora-control-XXXXXX";
  // mkdtemp replaces the X characters in dir itself, so the lines below use the real path.
  ASSERT_NE(mkdtemp(dir), nullptr);
  windowsDir_ = dir;
  setenv("WINDIR", dir, 1);
  SetDrivers("pattern");
  boxes_ = std::make_unique<RecordingMessageBox>();
  page_ = std::make_unique<PageWindow>(800, 600);
}

void ControlFixture::TearDown() {
  // The page goes before the recorder, the reverse of SetUp. Controls held by locals of the test
  // body are already gone by now.
  page_.reset();
  boxes_.reset();
  std::error_code ec;
  // With an error code, a failed removal does not throw and the rest of the cleanup still runs.
  std::filesystem::remove_all(windowsDir_, ec);
  unsetenv("WINDIR");
  SetDrivers(nullptr);
}

void ControlFixture::SetDrivers(const char* drivers) {
  if (drivers == nullptr || drivers[0] == '\0') {
    unsetenv("CAPTURE_DRIVERS");
  } else {
    setenv("CAPTURE_DRIVERS", drivers, 1);
  }
}

void ControlFixture::WriteIni(const char* contents) {
  const std::string path = windowsDir_ + "/Tessovar.ini";
  if (contents == nullptr) {
    std::remove(path.c_str());
    return;
  }
  // The temporary stream replaces old contents and closes at the end of the statement, so the file
  // is complete on return.
  std::ofstream(path) << contents;
}

std::unique_ptr<SitedControl> ControlFixture::Site(const RECT& rect) {
  return std::make_unique<SitedControl>(*page_, rect);
}

}  // namespace velmora::test
