/*
 * Puts real controls on a page window and reads back the pixels they paint. SetUp prepares the
 * environment and the page first, Site and SiteReceiver then activate controls on that page, and
 * the tests pump its messages while the controls run. A SitedControl refers to the page without
 * owning it, so it has to go before TearDown destroys the page. SurfacePixel and ShowsNoSignal
 * lock a window's surface for reading only.
 */
#include "tests/net/receive_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/com/oleobject.h"
#include "state/process_state.h"
#include "tests/net/loopback_socket.h"

namespace net::test {

SitedControl::SitedControl(velmora::test::PageWindow& page, const RECT& rect)
    : page_(page), ctrl_(new CVelmoraCtrl()) {
  EXPECT_EQ(ctrl_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, page.hwnd(), &rect), S_OK);
  EXPECT_NE(ctrl_->GetSafeHwnd(), nullptr);
}

SitedControl::~SitedControl() {
  // Closing comes first, while this reference still keeps the control alive; after the Release
  // ctrl_ may dangle.
  ctrl_->Close(OLECLOSE_NOSAVE);
  ctrl_->Release();
}

void SitedControl::Reactivate(const RECT& rect) {
  EXPECT_EQ(ctrl_->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_EQ(ctrl_->GetSafeHwnd(), nullptr);
  EXPECT_EQ(ctrl_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, page_.hwnd(), &rect),
            S_OK);
  EXPECT_NE(ctrl_->GetSafeHwnd(), nullptr);
}

void ReceiveFixture::SetUp() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/velmora-receive-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  windowsDir_ = dir;
  setenv("WINDIR", dir, 1);
  setenv("CAPTURE_DRIVERS", "pattern", 1);
  boxes_ = std::make_unique<velmora::test::RecordingMessageBox>();
  page_ = std::make_unique<velmora::test::PageWindow>(1900, 1300);
}

void ReceiveFixture::TearDown() {
  page_.reset();
  boxes_.reset();
  std::error_code ec;
  std::filesystem::remove_all(windowsDir_, ec);
}

std::unique_ptr<SitedControl> ReceiveFixture::Site(const RECT& rect) {
  return std::make_unique<SitedControl>(*page_, rect);
}

std::unique_ptr<SitedControl> ReceiveFixture::SiteReceiver(const RECT& rect, const char* videoOut) {
  auto ctrl = Site(rect);
  (*ctrl)->SetBandwidth(1500000, 2);
  EXPECT_TRUE((*ctrl)->SetLocalIPAddress("127.0.0.1", 0));
  (*ctrl)->SetVideoOutFormat(videoOut);
  return ctrl;
}

void ReceiveFixture::WriteIni(const char* contents) {
  std::ofstream(windowsDir_ + "/Tessovar.ini") << contents;
}

void ReceiveFixture::PumpFor(DWORD ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The predicate ends the wait; the timeout is a second longer, so with ms = 200 pumping stops at
  // 200 and the limit lies at 1200.
  page_->PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
}

uint16_t ReceiveFixture::RecvPort() {
  return BoundPort(state::VideoState().hRecvSocket);
}

uint32_t SurfacePixel(HWND hwnd, int x, int y) {
  platform::SurfaceLock lock(hwnd, platform::SurfaceAccess::kRead);
  const platform::SurfaceView& v = lock.view();
  // Masked colours are at most 0x00FFFFFF, so this value cannot be mistaken for a pixel.
  if (v.pixels == nullptr || x < 0 || y < 0 || x >= v.width || y >= v.height) return 0xDEADBEEF;
  return v.pixels[static_cast<size_t>(y) * v.stride + x] & 0x00FFFFFF;
}

bool ShowsNoSignal(HWND hwnd) {
  platform::SurfaceLock lock(hwnd, platform::SurfaceAccess::kRead);
  const platform::SurfaceView& v = lock.view();
  if (v.pixels == nullptr || v.width < 100 || v.height < 40) return false;
  int white = 0;
  int blue = 0;
  // The box is 82 by 24 pixels, 1968 in all, and the size check above keeps it inside the surface.
  for (int y = 8; y < 32; ++y) {
    for (int x = 8; x < 90; ++x) {
      const uint32_t p = v.pixels[static_cast<size_t>(y) * v.stride + x] & 0x00FFFFFF;
      white += p == 0x00FFFFFF;
      blue += p == 0x000000FF;
    }
  }
  // Everything but the text is blue, corners included.
  const auto at = [&](int x, int y) {
    return v.pixels[static_cast<size_t>(y) * v.stride + x] & 0x00FFFFFF;
  };
  const bool corners = at(0, 0) == 0x0000FF && at(v.width - 1, v.height - 1) == 0x0000FF &&
                       at(v.width / 2, v.height / 2) == 0x0000FF;
  return corners && white > 20 && blue > 200;
}

}  // namespace net::test
