// Where a receiving control's pictures go: the window's context and rectangle that RecvVideo
// takes (given back every time, never kept past the window), and the choice between the
// window and the full-screen view for each decoded picture.
#include "display/received_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "codec/decoder.h"
#include "codec/testing/bt601_reference.h"
#include "codec/testing/test_sequence.h"
#include "display/draw_target.h"
#include "display/full_screen_view.h"
#include "net/wire_format.h"
#include "platform/gdi/device_context.h"
#include "platform/vfw/barcode.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/deferred_drawing.h"
#include "platform/win/window.h"
#include "receiving/receive_path.h"
#include "state/receive_state.h"
#include "tests/display/timer_script.h"
#include "tests/support/page_window.h"

namespace display::test {
namespace {

constexpr int kWidth = 352;
constexpr int kHeight = 288;

// A receive state with a drawing handle, and a stamped CIF picture in the planes a decoder
// writes.
struct Receiving {
  explicit Receiving(uint32_t stamp) {
    std::vector<uint8_t> picture =
        codec::testing::TestFrame(kWidth, kHeight, 3, codec::testing::PixelFormat::kBgr24BottomUp);
    EXPECT_TRUE(platform::StampBarcode(picture, kWidth, kHeight, 24, stamp));
    planes = codec::testing::Bt601Planes(picture, kWidth, kHeight);
    receive.m_hDrawDib = DrawDibOpen();
  }
  ~Receiving() {
    ReleaseDrawTarget(receive);
    DrawDibClose(receive.m_hDrawDib);
  }
  PictureTarget Draw() { return DrawReceivedPicture(receive, planes, kWidth, kHeight); }
  state::ReceiveState receive;
  std::vector<uint8_t> planes;
};

LRESULT CALLBACK ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class DisplayDrawTarget : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ChildProc;
    wc.lpszClassName = kChildClass;
    RegisterClassA(&wc);
  }
  HWND SiteChild(const RECT& rect) { return page_.SiteWindow(kChildClass, rect); }

  static constexpr char kChildClass[] = "VelmoraDisplayTestChild";
  // A fixture member, so each test sites its children on a fresh page.
  velmora::test::PageWindow page_{800, 600};
};

TEST_F(DisplayDrawTarget, EveryTakeGivesBackTheContextItReplaces) {
  const HWND child = SiteChild({10, 20, 10 + 200, 20 + 150});
  ASSERT_NE(child, nullptr);
  state::ReceiveState receive;
  // Counted after the child exists, so the checks below measure only what the takes add.
  const size_t before = platform::gdi::LiveDcCount();
  // No release between the takes: if one kept the context it replaces, the count would reach
  // before + 2 at i = 1.
  for (int i = 0; i < 50; ++i) {
    TakeDrawTarget(receive, child);
    ASSERT_NE(receive.m_hDrawDC, nullptr);
    EXPECT_EQ(platform::gdi::LiveDcCount(), before + 1) << "take " << i;
  }
  // The rectangle is in client coordinates: the child's place at (10, 20) on the page does not
  // show in it, only its size.
  EXPECT_EQ(receive.m_rcDraw.left, 0);
  EXPECT_EQ(receive.m_rcDraw.top, 0);
  EXPECT_EQ(receive.m_rcDraw.right, 200);
  EXPECT_EQ(receive.m_rcDraw.bottom, 150);
  ReleaseDrawTarget(receive);
  EXPECT_EQ(receive.m_hDrawDC, nullptr);
  EXPECT_EQ(platform::gdi::LiveDcCount(), before);
  ReleaseDrawTarget(receive);  // nothing held: nothing happens
  EXPECT_EQ(platform::gdi::LiveDcCount(), before);
}

TEST_F(DisplayDrawTarget, NoWindowTakesNothingAndKeepsTheRectangle) {
  const HWND child = SiteChild({0, 0, 120, 90});
  state::ReceiveState receive;
  TakeDrawTarget(receive, child);
  // This count includes the child's context, which the state still holds when the window is
  // destroyed.
  const size_t held = platform::gdi::LiveDcCount();
  ASSERT_TRUE(DestroyWindow(child));
  // The first pass has to let go of the child's old context; the second offers a handle that is
  // not null but no longer names a window. Both leave the 120 by 90 rectangle of the earlier take.
  for (HWND none : {static_cast<HWND>(nullptr), child}) {
    TakeDrawTarget(receive, none);
    EXPECT_EQ(receive.m_hDrawDC, nullptr) << "GetDC(null) is the display's context";
    EXPECT_EQ(receive.m_rcDraw.right, 120);
    EXPECT_EQ(receive.m_rcDraw.bottom, 90);
  }
  // The context of the destroyed window went back to it.
  EXPECT_EQ(platform::gdi::LiveDcCount(), held - 1);
}

TEST_F(DisplayDrawTarget, PicturesGoToTheWindowThroughItsContextStretchedOverTheRectangle) {
  const HWND child = SiteChild({0, 0, 2 * kWidth, 2 * kHeight});
  Receiving r(0xCAFE0001);
  EXPECT_EQ(r.Draw(), PictureTarget::kNone) << "drawn without a context";
  EXPECT_EQ(platform::FramesDrawn(child), 0u);

  TakeDrawTarget(r.receive, child);
  EXPECT_EQ(r.Draw(), PictureTarget::kWindow);
  EXPECT_EQ(platform::FramesDrawn(child), 1u);
  EXPECT_EQ(platform::ReadWindowBarcode(child, r.receive.m_rcDraw, kWidth, kHeight),
            std::optional<uint32_t>(0xCAFE0001));

  // Once the window is gone its context has been given back; nothing is drawn.
  ReleaseDrawTarget(r.receive);
  EXPECT_EQ(r.Draw(), PictureTarget::kNone);
  EXPECT_EQ(platform::FramesDrawn(child), 1u);
}

// Drawing reads as many bytes as the picture's size says: planes short of them are not drawn,
// into the window or the view, nor read past their end.
TEST_F(DisplayDrawTarget, PlanesShortOfThePictureAreDrawnNowhere) {
  const HWND child = SiteChild({0, 0, kWidth, kHeight});
  Receiving r(0xCAFE0003);
  TakeDrawTarget(r.receive, child);
  const std::span<const uint8_t> all(r.planes);
  struct Case {
    const char* what;
    std::span<const uint8_t> planes;
    int32_t width, height;
  } cases[] = {
      {"one byte short", all.first(all.size() - 1), kWidth, kHeight},
      {"the luma plane alone", all.first(size_t{kWidth} * kHeight), kWidth, kHeight},
      {"none", {}, kWidth, kHeight},
      {"a larger size than the planes", all, kWidth + 2, kHeight},
      {"no size", all, 0, kHeight},
      {"a negative size", all, kWidth, -kHeight},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DrawReceivedPicture(r.receive, c.planes, c.width, c.height), PictureTarget::kNone)
        << c.what;
  }
  EXPECT_EQ(platform::FramesDrawn(child), 0u);
  PictureTarget inView = PictureTarget::kWindow;
  uint64_t viewDrawn = 1;
  TimerScript script([&] {
    const HWND view = FindDialogWindow();
    if (view == nullptr) return false;
    inView = DrawReceivedPicture(r.receive, all.first(all.size() - 1), kWidth, kHeight);
    viewDrawn = platform::FramesDrawn(view);
    PostKey(view, VK_ESCAPE);
    return true;
  });
  RunFullScreenView(r.receive);
  EXPECT_EQ(inView, PictureTarget::kNone);
  EXPECT_EQ(viewDrawn, 0u);
  // The whole picture is drawn.
  EXPECT_EQ(r.Draw(), PictureTarget::kWindow);
  EXPECT_EQ(platform::FramesDrawn(child), 1u);
}

// A receiver that decodes the moving test sequence into its planes and shows it.
struct DecodingReceiver {
  DecodingReceiver() {
    EXPECT_TRUE(receive.m_pDatagramBuf.Allocate(net::kBufferSize));
    EXPECT_TRUE(receive.m_pDecodedImage.Allocate(receiving::kDecodedImageBytes));
    EXPECT_TRUE(receive.m_pFrameBuf.Allocate(net::kBufferSize));
    EXPECT_TRUE(
        codec::CreateDecoder(receive.m_decCreate, kWidth, kHeight, receive.m_pDecodedImage.span()));
    receive.m_hDrawDib = DrawDibOpen();
    video.nVideoOutWidth = kWidth;
    video.nVideoOutHeight = kHeight;
    EXPECT_TRUE(encoder.Create({kWidth, kHeight, 1000000, 3, net::kMaxReassemblableFrameBytes}));
  }
  ~DecodingReceiver() {
    ReleaseDrawTarget(receive);
    DrawDibClose(receive.m_hDrawDib);
    codec::DestroyDecoder(receive.m_decCreate);
  }
  receiving::Processed Show(int t) {
    const auto encoded = encoder.Encode(
        codec::testing::TestFrame(kWidth, kHeight, t, codec::testing::PixelFormat::kBgr24BottomUp),
        3);
    if (!encoded) return receiving::Processed::kUndecodable;
    std::memset(receive.m_pFrameBuf.get(), 0, receive.m_pFrameBuf.size());
    std::memcpy(receive.m_pFrameBuf.get(), encoded->bytes.data(), encoded->bytes.size());
    receive.m_nBytesAssembled = static_cast<int32_t>(encoded->bytes.size());
    return receiving::ShowFrame(receive, video);
  }
  // The BT.601 picture of the last picture decoded, bottom-up BGR.
  std::vector<uint8_t> Book() const {
    const auto planes = codec::DecodedPlanes(receive.m_decCreate);
    return planes ? codec::testing::Bt601BottomUpBgr(codec::PackedPlanes(*planes), kWidth, kHeight)
                  : std::vector<uint8_t>{};
  }
  state::ReceiveState receive;
  state::ProcessVideoState& video = state::VideoState();
  codec::testing::EncoderSession encoder;
};

// The largest difference of any channel of any pixel of the window from a bottom-up picture.
int LargestDifference(HWND hwnd, const std::vector<uint8_t>& book) {
  const platform::SurfaceCopy copy = platform::CopyWindowSurface(hwnd);
  int most = 0;
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* want = book.data() + static_cast<size_t>(kHeight - 1 - y) * kWidth * 3;
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t got = copy.pixels[static_cast<size_t>(y) * copy.width + x];
      for (int c = 0; c < 3; ++c) {
        most = std::max(most, std::abs(static_cast<int>((got >> (8 * c)) & 0xFF) -
                                       static_cast<int>(want[x * 3 + c])));
      }
    }
  }
  return most;
}

// The receive path end to end from a complete frame: decoded into its planes in
// m_pDecodedImage and drawn from them at the picture's size, the window shows the BT.601
// picture of the planes, every channel of every pixel within 2, frame after frame.
TEST_F(DisplayDrawTarget, ADecodedFrameShowsTheBt601PictureOfItsPlanes) {
  const HWND child = SiteChild({0, 0, kWidth, kHeight});
  DecodingReceiver r;
  TakeDrawTarget(r.receive, child);
  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(r.Show(t), receiving::Processed::kShownInWindow) << "frame " << t;
    const std::vector<uint8_t> book = r.Book();
    ASSERT_FALSE(book.empty());
    EXPECT_LE(LargestDifference(child, book), 2) << "frame " << t;
  }
  EXPECT_EQ(platform::FramesDrawn(child), 4u);
}

// The window is drawn from the decoder's planes in place, until it is read. A picture that
// does not go to the window (no context; the full-screen view) has it let go of them first, so
// the decoder writing on into them never changes what the window shows.
TEST_F(DisplayDrawTarget, TheWindowKeepsItsPictureWhileTheDecoderWritesOthers) {
  for (const bool fullScreen : {false, true}) {
    SCOPED_TRACE(fullScreen ? "pictures to the full-screen view" : "pictures to no context");
    const HWND child = SiteChild({0, 0, kWidth, kHeight});
    DecodingReceiver r;
    TakeDrawTarget(r.receive, child);
    for (int t = 0; t < 3; ++t) ASSERT_EQ(r.Show(t), receiving::Processed::kShownInWindow);
    const std::vector<uint8_t> shown = r.Book();
    ASSERT_TRUE(platform::HoldsDeferredDrawing(child)) << "nobody has read it yet";
    bool elsewhere = true;
    if (fullScreen) {
      TimerScript script([&] {
        if (FindDialogWindow() == nullptr) return false;
        for (int t = 3; t < 7; ++t)
          elsewhere = elsewhere && r.Show(t) == receiving::Processed::kShownFullScreen;
        PostKey(FindDialogWindow(), VK_ESCAPE);
        return true;
      });
      RunFullScreenView(r.receive);
    } else {
      ReleaseDrawTarget(r.receive);
      for (int t = 3; t < 7; ++t)
        elsewhere = elsewhere && r.Show(t) == receiving::Processed::kNotShown;
    }
    EXPECT_TRUE(elsewhere);
    const std::vector<uint8_t> later = r.Book();
    ASSERT_GT(LargestDifference(child, later), 2) << "the pictures must differ for this to tell";
    EXPECT_LE(LargestDifference(child, shown), 2);
    DestroyWindow(child);
  }
}

TEST_F(DisplayDrawTarget, WhileTheViewIsShownPicturesGoThereAndNotToTheWindow) {
  const HWND child = SiteChild({0, 0, kWidth, kHeight});
  Receiving r(0xCAFE0002);
  TakeDrawTarget(r.receive, child);
  PictureTarget during = PictureTarget::kNone;
  uint64_t viewDrawn = 0;
  std::optional<uint32_t> read;
  TimerScript script([&] {
    const HWND view = FindDialogWindow();
    if (view == nullptr) return false;
    during = r.Draw();
    viewDrawn = platform::FramesDrawn(view);
    RECT screen{};
    GetClientRect(view, &screen);
    read = platform::ReadWindowBarcode(view, screen, kWidth, kHeight);
    PostKey(view, VK_ESCAPE);
    return true;
  });
  RunFullScreenView(r.receive);
  EXPECT_EQ(during, PictureTarget::kFullScreen);
  EXPECT_EQ(viewDrawn, 1u);
  EXPECT_EQ(read, std::optional<uint32_t>(0xCAFE0002));
  EXPECT_EQ(platform::FramesDrawn(child), 0u);
  // The view is down: the next picture goes to the window again.
  EXPECT_EQ(r.Draw(), PictureTarget::kWindow);
  EXPECT_EQ(platform::FramesDrawn(child), 1u);
}

}  // namespace
}  // namespace display::test
