/*
 * Gives each test a Windows directory of its own through WINDIR, then a message box recorder and a
 * page on which Site activates controls in place. A sited control uses the page's window, so it
 * must be destroyed before TearDown drops the page.
 */
#include "tests/capture/ctrl_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/com/oleobject.h"

namespace capture::test {

SitedControl::SitedControl(velmora::test::PageWindow& page, const RECT& rect)
    : ctrl_(new CVelmoraCtrl()) {
  // Expectations, because the fatal assertions return from the function and cannot be used in a
  // constructor.
  EXPECT_EQ(ctrl_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, page.hwnd(), &rect), S_OK);
  EXPECT_NE(ctrl_->GetSafeHwnd(), nullptr);
}

SitedControl::~SitedControl() {
  ctrl_->Close(OLECLOSE_NOSAVE);
  ctrl_->Release();
}

void ControlFixture::SetUp() {
  // A writable array, since mkdtemp replaces the X characters in place with the name it made.
  char dir[] = "/tmp/velmora-capture-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  windowsDir_ = dir;
  setenv("WINDIR", dir, 1);
  SetDrivers("pattern");
  boxes_ = std::make_unique<velmora::test::RecordingMessageBox>();
  page_ = std::make_unique<velmora::test::PageWindow>(800, 600);
}

void ControlFixture::TearDown() {
  page_.reset();
  boxes_.reset();
  std::error_code ec;
  std::filesystem::remove_all(windowsDir_, ec);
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
  std::ofstream(path) << contents;
}

std::unique_ptr<SitedControl> ControlFixture::Site(const RECT& rect) {
  return std::make_unique<SitedControl>(*page_, rect);
}

}  // namespace capture::test
