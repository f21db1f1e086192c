// Window surfaces: size, contents across resizes, the change counter, lifetime, threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/window.h"
#include "tests/platform/win/message_log.h"

namespace velmora::test {
namespace {

// Checks the pixel surface behind a window, with each test making a window of its own. Pixels go
// in through Fill or a SurfaceLock, the surface is replaced by MoveWindow or PlaceWindowSurface,
// and the results come back through CopyWindowSurface, SurfaceGeneration and TakeSurfaceDamage.
// The rule behind the lock tests is that a lock keeps the memory it was given, even when the
// window has since moved on to another surface or is gone. Fill takes its bounds, stride and
// pixels from one lock's view, so its loops fit that memory whatever size the window has by then.
void Fill(HWND hwnd, uint32_t value) {
  platform::SurfaceLock lock(hwnd);
  const platform::SurfaceView& v = lock.view();
  for (int y = 0; y < v.height; ++y) {
    for (int x = 0; x < v.width; ++x) v.pixels[y * v.stride + x] = value;
  }
}

TEST(WinSurfaceTest, SizeFollowsTheClientAreaAndKeepsTheOverlap) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 40, 30, 0);
  {
    platform::SurfaceLock lock(hwnd);
    EXPECT_EQ(lock.view().width, 40);
    EXPECT_EQ(lock.view().height, 30);
    EXPECT_EQ(lock.view().stride, 40);
  }
  Fill(hwnd, 0x00ABCDEF);
  struct Case {
    int width;
    int height;
  };
  // The sizes apply in turn to one window, so losses add up. From 40x30, 60x20 keeps 40x20 of the
  // fill, 10x50 keeps 10x20, and 0x0 keeps nothing, so 5x5 comes back all zero although it lies
  // inside the first size.
  const Case cases[] = {{60, 20}, {10, 50}, {0, 0}, {5, 5}};
  int keptW = 40;
  int keptH = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_TRUE(MoveWindow(hwnd, 0, 0, c.width, c.height, FALSE));
    const platform::SurfaceCopy copy = platform::CopyWindowSurface(hwnd);
    ASSERT_EQ(copy.width, c.width);
    ASSERT_EQ(copy.height, c.height);
    // Must be fatal: the loops below index the copy by c.width and c.height.
    ASSERT_EQ(copy.pixels.size(), static_cast<size_t>(c.width * c.height));
    keptW = std::min(keptW, c.width);
    keptH = std::min(keptH, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const uint32_t want = x < keptW && y < keptH ? 0x00ABCDEFu : 0u;
        ASSERT_EQ(copy.pixels[y * c.width + x], want) << x << "," << y;
      }
    }
  }
  DestroyWindow(hwnd);
}

TEST(WinSurfaceTest, GenerationCountsWritesAndResizesButNotReads) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 8, 8, 0);
  const uint64_t start = platform::SurfaceGeneration(hwnd);
  struct Step {
    const char* name;
    std::function<void()> action;
    uint64_t delta;
  };
  // Order matters, as the steps share one window: "move only" adds nothing because the resize
  // before it already left 9x9. The deltas sum to 5 over the whole table.
  const Step steps[] = {
      {"write lock", [&] { platform::SurfaceLock lock(hwnd); }, 1},
      {"read lock", [&] { platform::SurfaceLock lock(hwnd, platform::SurfaceAccess::kRead); }, 0},
      {"read lock marked dirty",
       [&] {
         platform::SurfaceLock lock(hwnd, platform::SurfaceAccess::kRead);
         lock.MarkDirty();
       },
       1},
      {"nested write locks",
       [&] {
         platform::SurfaceLock outer(hwnd);
         // Taken while the same thread still holds outer, so locking has to be re-entrant; each of
         // the two write locks counts for itself.
         platform::SurfaceLock inner(hwnd);
       },
       2},
      {"copy", [&] { platform::CopyWindowSurface(hwnd); }, 0},
      {"resize", [&] { MoveWindow(hwnd, 0, 0, 9, 9, FALSE); }, 1},
      {"move only", [&] { MoveWindow(hwnd, 3, 3, 9, 9, FALSE); }, 0},
  };
  uint64_t expected = start;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.action();
    expected += s.delta;
    EXPECT_EQ(platform::SurfaceGeneration(hwnd), expected);
  }
  DestroyWindow(hwnd);
  EXPECT_EQ(platform::SurfaceGeneration(hwnd), 0u);
}

TEST(WinSurfaceTest, ALockOutlivesTheWindow) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 16, 16, 0);
  // Held to the end of the test, so it is also released after its window is gone.
  platform::SurfaceLock lock(hwnd);
  DestroyWindow(hwnd);
  ASSERT_NE(lock.view().pixels, nullptr);
  lock.view().pixels[16 * 16 - 1] = 1;  // still the locked surface's memory
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(platform::CopyWindowSurface(hwnd).pixels.empty());
}

TEST(WinSurfaceTest, AResizeUnderTheHoldersOwnLockLeavesItsViewValid) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 64, 64, 0);
  {
    platform::SurfaceLock lock(hwnd);
    MoveWindow(hwnd, 0, 0, 2, 2, FALSE);  // e.g. a paint handler that resizes itself
    const platform::SurfaceView& v = lock.view();
    ASSERT_EQ(v.width, 64);
    // Writes 4096 pixels while the window's current surface has only 4; through the new memory
    // this would run far past the end.
    for (int i = 0; i < v.width * v.height; ++i) v.pixels[i] = 7;  // the old memory, still ours
    platform::SurfaceLock fresh(hwnd);
    EXPECT_EQ(fresh.view().width, 2);
  }
  const platform::SurfaceCopy copy = platform::CopyWindowSurface(hwnd);
  // The window was never filled, so its kept corner is zero, and none of the 7s may show up here.
  EXPECT_EQ(copy.pixels, std::vector<uint32_t>(4, 0u));
  DestroyWindow(hwnd);
}

TEST(WinSurfaceTest, DrawingFromAnotherThreadWhileResizingStaysInside) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 32, 32, 0);
  std::atomic<bool> stop{false};
  std::thread painter([&] {
    while (!stop) Fill(hwnd, 0x00FFFFFF);
  });
  // Width runs from 16 to 63 while height runs from 64 down to 17, so nearly every step grows one
  // side and shrinks the other. The last step, i = 199, leaves 23x57.
  for (int i = 0; i < 200; ++i) MoveWindow(hwnd, 0, 0, 16 + i % 48, 64 - i % 48, FALSE);
  stop = true;
  // The painter uses hwnd and stop by reference, so it has to end before the copy is compared and
  // the window destroyed.
  painter.join();
  const platform::SurfaceCopy copy = platform::CopyWindowSurface(hwnd);
  RECT r{};
  GetClientRect(hwnd, &r);
  EXPECT_EQ(copy.width, r.right);
  EXPECT_EQ(copy.height, r.bottom);
  // Zero is allowed because the last resize may have added pixels that the painter did not get to
  // fill.
  for (uint32_t p : copy.pixels) ASSERT_TRUE(p == 0u || p == 0x00FFFFFFu);
  DestroyWindow(hwnd);
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

TEST(WinSurfaceTest, DamageIsWhatWriteLocksSaidTheyWroteOrAllOfIt) {
  struct Case {
    const char* what;
    std::vector<RECT> written;  // one write lock per entry; {-1} for a lock that says nothing
    bool read;                  // a read lock instead
    RECT damage;
  } cases[] = {
      {"nothing", {}, false, {0, 0, 0, 0}},
      {"a read lock", {}, true, {0, 0, 0, 0}},
      {"a write lock that says nothing", {{-1, 0, 0, 0}}, false, {0, 0, 40, 30}},
      {"one rectangle", {{3, 4, 10, 12}}, false, {3, 4, 10, 12}},
      {"two rectangles: their bounds", {{3, 4, 10, 12}, {20, 1, 25, 6}}, false, {3, 1, 25, 12}},
      {"clipped to the surface", {{-5, -5, 100, 10}}, false, {0, 0, 40, 10}},
      {"outside it: none", {{50, 50, 60, 60}}, false, {0, 0, 0, 0}},
      {"empty: none", {{5, 5, 5, 9}}, false, {0, 0, 0, 0}},
  };
  HWND hwnd = MakeLogged(nullptr, 0, 0, 40, 30, 0);
  // All cases share one window, so damage left from its creation or an earlier case is taken and
  // dropped first.
  for (const Case& c : cases) {
    (void)platform::TakeSurfaceDamage(hwnd);
    if (c.read) platform::SurfaceLock lock(hwnd, platform::SurfaceAccess::kRead);
    for (const RECT& r : c.written) {
      // Released at the end of each pass, so two rectangles come from two separate locks. Their
      // damage joins into one bounding box: {3,4,10,12} and {20,1,25,6} give {3,1,25,12}.
      platform::SurfaceLock lock(hwnd);
      if (r.left != -1) lock.MarkWritten(r);
    }
    const RECT got = platform::TakeSurfaceDamage(hwnd);
    EXPECT_TRUE(SameRect(got, c.damage)) << c.what << ": " << Text(got);
    // Taking the damage also clears it, so a second take finds an empty rectangle.
    EXPECT_TRUE(SameRect(platform::TakeSurfaceDamage(hwnd), RECT{})) << c.what << ", taken";
  }
  MoveWindow(hwnd, 0, 0, 20, 10, FALSE);
  EXPECT_TRUE(SameRect(platform::TakeSurfaceDamage(hwnd), RECT{0, 0, 20, 10})) << "resized";
  DestroyWindow(hwnd);
  EXPECT_TRUE(SameRect(platform::TakeSurfaceDamage(hwnd), RECT{})) << "no window";
}

TEST(WinSurfaceTest, APlacedSurfaceLivesInTheGivenMemoryUntilAResize) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 8, 4, 0);
  Fill(hwnd, 0x00123456);
  auto memory = std::make_shared<std::vector<uint32_t>>(8 * 4, 0u);
  EXPECT_FALSE(platform::PlaceWindowSurface(hwnd, 8, 5, {memory->data(), memory}))
      << "another size";
  EXPECT_FALSE(platform::PlaceWindowSurface(hwnd, 8, 4, {nullptr, memory})) << "no memory";
  // A refused placement leaves the surface in its own memory, which reports no owner.
  EXPECT_EQ(platform::SurfaceMemoryOwner(hwnd), nullptr);
  (void)platform::TakeSurfaceDamage(hwnd);
  ASSERT_TRUE(platform::PlaceWindowSurface(hwnd, 8, 4, {memory->data(), memory}));
  // The owner is the shared pointer's object, the vector itself, not the pixel address from
  // data().
  EXPECT_EQ(platform::SurfaceMemoryOwner(hwnd), memory.get());
  EXPECT_EQ(*memory, std::vector<uint32_t>(8 * 4, 0x00123456u)) << "the pixels moved along";
  EXPECT_TRUE(SameRect(platform::TakeSurfaceDamage(hwnd), RECT{0, 0, 8, 4}));
  Fill(hwnd, 0x00ABCDEF);
  EXPECT_EQ(*memory, std::vector<uint32_t>(8 * 4, 0x00ABCDEFu)) << "drawing lands in it";
  EXPECT_EQ(platform::CopyWindowSurface(hwnd).pixels, *memory);
  ASSERT_TRUE(MoveWindow(hwnd, 0, 0, 4, 2, FALSE));
  EXPECT_EQ(platform::SurfaceMemoryOwner(hwnd), nullptr) << "a resize takes it back";
  EXPECT_EQ(platform::CopyWindowSurface(hwnd).pixels, std::vector<uint32_t>(4 * 2, 0x00ABCDEFu));
  Fill(hwnd, 1);
  EXPECT_EQ(memory->front(), 0x00ABCDEFu) << "no longer drawn into";
  // Counts the refused placements too: neither they nor the replaced surface may still hold a
  // reference.
  EXPECT_EQ(memory.use_count(), 1) << "the surface let it go";
  DestroyWindow(hwnd);
}

TEST(WinSurfaceTest, APlacementUnderTheHoldersOwnLockLeavesItsViewValid) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 16, 16, 0);
  auto memory = std::make_shared<std::vector<uint32_t>>(16 * 16, 0u);
  {
    platform::SurfaceLock lock(hwnd);
    ASSERT_TRUE(platform::PlaceWindowSurface(hwnd, 16, 16, {memory->data(), memory}));
    for (int i = 0; i < 16 * 16; ++i) lock.view().pixels[i] = 7;  // the old memory, still valid
    platform::SurfaceLock fresh(hwnd);
    EXPECT_EQ(fresh.view().pixels, memory->data());
  }
  // Placement copied the pixels while they were still zero; the 7s came later and went only to the
  // old memory.
  EXPECT_EQ(memory->front(), 0u);
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace velmora::test
