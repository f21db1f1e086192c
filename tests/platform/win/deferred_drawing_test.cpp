// Drawing a window's surface holds back: drawn only where and when it is read, each row once,
// by every way of reading, and never over what was written after it.
#include "platform/win/deferred_drawing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win/window.h"
#include "tests/platform/win/message_log.h"

namespace velmora::test {
namespace {

// Paints its colour wherever it is asked, and says where it was asked.
class Paint final : public platform::DeferredDrawing {
 public:
  explicit Paint(uint32_t colour) : colour_(colour) {}
  void Draw(const platform::SurfaceView& view, const RECT& area) override {
    areas.push_back(area);
    for (long y = area.top; y < area.bottom; ++y) {
      for (long x = area.left; x < area.right; ++x) view.pixels[y * view.stride + x] = colour_;
    }
  }
  long RowsDrawn() const {
    long rows = 0;
    for (const RECT& a : areas) rows += a.bottom - a.top;
    return rows;
  }
  std::vector<RECT> areas;

 private:
  uint32_t colour_;
};

bool Hold(HWND hwnd, const RECT& rect, const std::shared_ptr<Paint>& paint) {
  return platform::DeferWindowDrawing(hwnd, rect, [&] { return paint; });
}

uint32_t PixelAt(HWND hwnd, int x, int y) {
  const platform::SurfaceCopy copy = platform::CopyWindowSurface(hwnd);
  return copy.pixels.at(static_cast<size_t>(y) * copy.width + x);
}

class WinDeferredDrawing : public ::testing::Test {
 protected:
  void SetUp() override { hwnd_ = MakeLogged(nullptr, 0, 0, 40, 30, 0); }
  void TearDown() override { DestroyWindow(hwnd_); }
  HWND hwnd_ = nullptr;
};

TEST_F(WinDeferredDrawing, IsDrawnOnlyWhenReadAndCountsAsAWriteAtOnce) {
  platform::TakeSurfaceDamage(hwnd_);
  const uint64_t before = platform::SurfaceGeneration(hwnd_);
  auto paint = std::make_shared<Paint>(0x00112233);
  ASSERT_TRUE(Hold(hwnd_, {5, 4, 60, 20}, paint));
  EXPECT_TRUE(paint->areas.empty());
  EXPECT_TRUE(platform::HoldsDeferredDrawing(hwnd_));
  EXPECT_EQ(platform::SurfaceGeneration(hwnd_), before + 1);
  const RECT damage = platform::TakeSurfaceDamage(hwnd_);
  EXPECT_EQ(damage.left, 5);
  EXPECT_EQ(damage.top, 4);
  EXPECT_EQ(damage.right, 40) << "clipped to the surface";
  EXPECT_EQ(damage.bottom, 20);
  {
    platform::SurfaceLock lock(hwnd_, platform::SurfaceAccess::kRead);
    EXPECT_EQ(lock.view().pixels[10 * 40 + 20], 0x00112233u);
    EXPECT_EQ(lock.view().pixels[2 * 40 + 20], 0u) << "outside the rectangle";
  }
  ASSERT_EQ(paint->areas.size(), 1u);
  EXPECT_EQ(paint->areas[0].left, 5);
  EXPECT_EQ(paint->areas[0].right, 40);
  EXPECT_FALSE(platform::HoldsDeferredDrawing(hwnd_));
  // Drawn once: the next reader finds it drawn.
  PixelAt(hwnd_, 0, 0);
  EXPECT_EQ(paint->areas.size(), 1u);
  EXPECT_EQ(platform::SurfaceGeneration(hwnd_), before + 1) << "reading is no write";
}

// A reader of some rows has only those drawn; a reader of some columns has them drawn and the
// rows drawn whole later; every row is drawn whole exactly once.
TEST_F(WinDeferredDrawing, AReaderOfARegionHasOnlyThatDrawn) {
  auto paint = std::make_shared<Paint>(0x00445566);
  ASSERT_TRUE(Hold(hwnd_, {0, 0, 40, 30}, paint));
  { platform::SurfaceLock lock(hwnd_, RECT{0, 10, 40, 14}); }
  ASSERT_EQ(paint->areas.size(), 1u);
  EXPECT_EQ(paint->areas[0].top, 10);
  EXPECT_EQ(paint->areas[0].bottom, 14);
  { platform::SurfaceLock lock(hwnd_, RECT{2, 0, 6, 3}); }
  ASSERT_EQ(paint->areas.size(), 2u);
  EXPECT_EQ(paint->areas[1].left, 2);
  EXPECT_EQ(paint->areas[1].right, 6);
  EXPECT_EQ(paint->areas[1].bottom, 3);
  EXPECT_TRUE(platform::HoldsDeferredDrawing(hwnd_));
  // The rest: rows 0-9 and 14-29, each whole, once.
  EXPECT_EQ(PixelAt(hwnd_, 39, 29), 0x00445566u);
  ASSERT_EQ(paint->areas.size(), 4u);
  long whole = 0;
  for (size_t i = 2; i < paint->areas.size(); ++i) {
    EXPECT_EQ(paint->areas[i].left, 0);
    EXPECT_EQ(paint->areas[i].right, 40);
    whole += paint->areas[i].bottom - paint->areas[i].top;
  }
  EXPECT_EQ(whole, 30 - 4);
  EXPECT_FALSE(platform::HoldsDeferredDrawing(hwnd_));
}

// A drawing that covers the one held replaces it unseen; one that does not has it drawn first,
// so what shows is what was drawn, in order.
TEST_F(WinDeferredDrawing, ALaterDrawingReplacesOrFollowsTheOneHeld) {
  auto first = std::make_shared<Paint>(0x00000001);
  auto second = std::make_shared<Paint>(0x00000002);
  auto third = std::make_shared<Paint>(0x00000003);
  ASSERT_TRUE(Hold(hwnd_, {0, 0, 20, 20}, first));
  ASSERT_TRUE(Hold(hwnd_, {0, 0, 40, 30}, second));
  EXPECT_TRUE(first->areas.empty()) << "covered, never drawn";
  EXPECT_EQ(first.use_count(), 1) << "and let go";
  ASSERT_TRUE(Hold(hwnd_, {10, 10, 20, 20}, third));
  EXPECT_EQ(second->RowsDrawn(), 30) << "not covered: drawn before the next is held";
  EXPECT_TRUE(third->areas.empty());
  const platform::SurfaceCopy copy = platform::CopyWindowSurface(hwnd_);
  EXPECT_EQ(copy.pixels[5 * 40 + 5], 0x00000002u);
  EXPECT_EQ(copy.pixels[15 * 40 + 15], 0x00000003u);
}

TEST_F(WinDeferredDrawing, IsRefusedWhereItMustBeDrawnNow) {
  bool made = false;
  const auto make = [&] {
    made = true;
    return std::make_shared<Paint>(1);
  };
  EXPECT_FALSE(platform::DeferWindowDrawing(hwnd_, {40, 0, 50, 10}, make)) << "outside";
  EXPECT_FALSE(platform::DeferWindowDrawing(hwnd_, {5, 5, 5, 10}, make)) << "empty";
  {
    platform::SurfaceLock held(hwnd_, platform::SurfaceAccess::kRead);
    EXPECT_FALSE(platform::DeferWindowDrawing(hwnd_, {0, 0, 10, 10}, make))
        << "this thread holds a lock and may write after it";
  }
  EXPECT_FALSE(platform::DeferWindowDrawing(nullptr, {0, 0, 10, 10}, make));
  EXPECT_FALSE(made);
  EXPECT_FALSE(platform::DeferWindowDrawing(hwnd_, {0, 0, 10, 10}, [] { return nullptr; }))
      << "nothing to hold";
  EXPECT_FALSE(platform::HoldsDeferredDrawing(hwnd_));

  // A surface a view has placed is read for every picture: drawn now.
  auto memory = std::make_shared<std::vector<uint32_t>>(40 * 30);
  ASSERT_TRUE(platform::PlaceWindowSurface(hwnd_, 40, 30, {memory->data(), memory}));
  EXPECT_FALSE(platform::DeferWindowDrawing(hwnd_, {0, 0, 10, 10}, make));
  EXPECT_FALSE(made);
}

// Every way a surface is read or changed draws what it holds first.
TEST_F(WinDeferredDrawing, EveryReaderAndWriterFindsItDrawn) {
  struct Case {
    const char* what;
    void (*read)(HWND hwnd);
    uint32_t (*pixel)(HWND hwnd);  // at (1, 1) afterwards
    uint32_t want;
  };
  static std::shared_ptr<std::vector<uint32_t>> placed;
  const Case cases[] = {
      {"a copy", [](HWND) {}, [](HWND h) { return PixelAt(h, 1, 1); }, 0x00ABCDEF},
      {"a write over it",
       [](HWND h) {
         platform::SurfaceLock lock(h);
         lock.view().pixels[1 * 40 + 1] = 0x00FEDCBA;
       },
       [](HWND h) { return PixelAt(h, 1, 1); }, 0x00FEDCBA},
      {"a resize", [](HWND h) { MoveWindow(h, 0, 0, 20, 20, FALSE); },
       [](HWND h) { return PixelAt(h, 1, 1); }, 0x00ABCDEF},
      {"a placement",
       [](HWND h) {
         placed = std::make_shared<std::vector<uint32_t>>(40 * 30);
         platform::PlaceWindowSurface(h, 40, 30, {placed->data(), placed});
       },
       [](HWND) { return (*placed)[1 * 40 + 1]; }, 0x00ABCDEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HWND hwnd = MakeLogged(nullptr, 0, 0, 40, 30, 0);
    auto paint = std::make_shared<Paint>(0x00ABCDEF);
    ASSERT_TRUE(Hold(hwnd, {0, 0, 40, 30}, paint));
    c.read(hwnd);
    EXPECT_EQ(c.pixel(hwnd), c.want);
    EXPECT_FALSE(platform::HoldsDeferredDrawing(hwnd));
    EXPECT_EQ(paint->RowsDrawn(), 30);
    DestroyWindow(hwnd);
  }
  placed.reset();
}

}  // namespace
}  // namespace velmora::test
