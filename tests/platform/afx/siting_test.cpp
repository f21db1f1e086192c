// A control sited on the test container's page: its window, the messages that reach its
// handlers, moving, closing and going away.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/platform/afx/test_control.h"
#include "tests/support/controls/control_site.h"
#include "tests/support/page_window.h"

namespace velmora::test {
namespace {

constexpr RECT kRect = {10, 20, 330, 260};  // 320 x 240
// Generous: a pump returns as soon as its condition holds; this only bounds a failure.
constexpr DWORD kPatienceMs = 30000;

// Members are destroyed in reverse order, so site_ drops its references while destroyed_ and page_
// still exist. The control's destructor writes through &destroyed_, so destroyed_ must stay
// declared before site_, and ctrl_ must too because site_ is built from it.
class AfxSitingTest : public ::testing::Test {
 protected:
  // The control is born with one reference, which belongs to this constructor. Once site_ has
  // taken its own, that one is given back, and ctrl_ is from then on a borrowed pointer that is
  // valid only while site_ holds the control.
  AfxSitingTest() : ctrl_(new CTestCtrl(&destroyed_)), site_(ctrl_->GetControllingUnknown()) {
    ctrl_->Release();  // the site's references keep it
  }

  // Matches a whole recorded string, so the arguments count too: "timer 7" is not found by asking
  // for "timer".
  bool Saw(const std::string& event) const {
    return std::find(ctrl_->events.begin(), ctrl_->events.end(), event) != ctrl_->events.end();
  }

  PageWindow page_;
  bool destroyed_ = false;
  CTestCtrl* ctrl_;
  ControlSite site_;
};

TEST_F(AfxSitingTest, DoVerbCreatesAChildWindowAtTheRect) {
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);
  HWND hwnd = site_.hwnd();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(hwnd, ctrl_->GetSafeHwnd());
  EXPECT_EQ(GetParent(hwnd), page_.hwnd());
  EXPECT_TRUE(IsWindowVisible(hwnd));
  RECT where{};
  GetWindowRect(hwnd, &where);
  EXPECT_EQ(where.left, 10);
  EXPECT_EQ(where.top, 20);
  EXPECT_EQ(where.right, 330);
  EXPECT_EQ(where.bottom, 260);
  RECT client{};
  ctrl_->GetClientRect(&client);
  // The client area starts at 0,0, so its right and bottom are the size: 330 - 10 = 320 and 260 -
  // 20 = 240.
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 240);
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  EXPECT_STREQ(cls, COleControl::kWindowClassName);
  EXPECT_EQ(site_.clientSite().showObjectCalls(), 1);
}

// Compares the complete event list, so a repeated or extra size message fails the test as surely
// as a missing one. The 0 in each size event is the WM_SIZE type for a plain resize.
TEST_F(AfxSitingTest, CreationAndSizeReachTheHandlersInOrder) {
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);
  ASSERT_EQ(site_.Move({0, 0, 200, 100}), S_OK);
  const std::vector<std::string> expected = {"create 320x240", "size 0 320x240", "size 0 200x100"};
  EXPECT_EQ(ctrl_->events, expected);
  RECT where{};
  GetWindowRect(site_.hwnd(), &where);
  EXPECT_EQ(where.left, 0);
  EXPECT_EQ(where.right, 200);
}

TEST_F(AfxSitingTest, PaintCallsOnDrawWithTheClientArea) {
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);
  // Painting arrives as a message, so nothing is drawn until the page's queue is pumped.
  ASSERT_TRUE(page_.PumpUntil([&] { return ctrl_->draws > 0; }, kPatienceMs));
  EXPECT_EQ(ctrl_->lastBounds.left, 0);
  EXPECT_EQ(ctrl_->lastBounds.right, 320);
  EXPECT_EQ(ctrl_->lastBounds.bottom, 240);
  {
    // The inner block ends the lock's lifetime before the second paint is pumped below.
    platform::SurfaceLock lock(site_.hwnd());
    const platform::SurfaceView& view = lock.view();
    ASSERT_NE(view.pixels, nullptr);
    // Row 120, column 160 is the middle of the 320 x 240 surface. The mask drops the top byte,
    // which carries no colour. The surface keeps red in bits 16 to 23, so RGB(255, 0, 0), which is
    // 0x0000FF as a COLORREF, reads back as 0xFF0000.
    const uint32_t centre = view.pixels[120 * view.stride + 160] & 0xFFFFFF;
    EXPECT_EQ(centre, 0xFF0000u) << "OnDraw's brush reached the window's surface";
  }
  // Remembers the count instead of resetting it, so only a paint that comes after the invalidation
  // satisfies the next wait.
  const int before = ctrl_->draws;
  const RECT part = {5, 6, 50, 60};
  ctrl_->InvalidateControl(&part);
  ASSERT_TRUE(page_.PumpUntil([&] { return ctrl_->draws > before; }, kPatienceMs));
  EXPECT_EQ(ctrl_->lastBounds.right, 320) << "bounds stay the whole control";
  // The invalid rectangle may be larger than the part asked for, but it has to cover it, hence
  // inequalities and not exact edges.
  EXPECT_LE(ctrl_->lastInvalid.left, 5);
  EXPECT_GE(ctrl_->lastInvalid.right, 50);
}

TEST_F(AfxSitingTest, TimersReachOnTimer) {
  EXPECT_EQ(ctrl_->SetTimer(7, 10), 0u) << "no window, no timer";
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);
  EXPECT_NE(ctrl_->SetTimer(7, 10), 0u);
  // The timer is delivered by the message loop, so the wait must pump; sleeping would never run
  // OnTimer.
  ASSERT_TRUE(page_.PumpUntil([&] { return Saw("timer 7"); }, kPatienceMs));
  EXPECT_TRUE(ctrl_->KillTimer(7));
  EXPECT_FALSE(ctrl_->KillTimer(7)) << "already gone";
}

TEST_F(AfxSitingTest, KeysAndOtherMessagesAreRouted) {
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);
  // The low word of lParam is the repeat count, here 1, and VK_ESCAPE is 27, which gives "keydown
  // 27 1". SendMessageA returns after the handler has run, so no pumping is needed.
  SendMessageA(site_.hwnd(), WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_TRUE(Saw("keydown 27 1"));
  // The override answers 42 plus wParam, so 3 gives 45, a result the default handling would not
  // produce.
  EXPECT_EQ(SendMessageA(site_.hwnd(), WM_TEST_ANSWER, 3, 0), 45) << "WindowProc override";
}

TEST_F(AfxSitingTest, CloseDestroysTheWindowAndTheControlStays) {
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);
  HWND hwnd = site_.hwnd();
  ASSERT_EQ(site_.Close(), S_OK);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(ctrl_->GetSafeHwnd(), nullptr);
  EXPECT_TRUE(Saw("destroy"));
  // Closing ends the window only; the site's references still keep the object alive.
  EXPECT_FALSE(destroyed_);
  // Starts as a non-null value so that the null found afterwards proves GetWindow cleared it even
  // though it failed.
  HWND none = reinterpret_cast<HWND>(1);
  EXPECT_EQ(site_.inPlace()->GetWindow(&none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(site_.Close(), S_OK) << "closing twice is harmless";
  // Sited again, it gets a new window.
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);
  EXPECT_TRUE(IsWindow(site_.hwnd()));
}

TEST_F(AfxSitingTest, TimersDieWithTheWindow) {
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);
  ctrl_->SetTimer(9, 1);
  ASSERT_EQ(site_.Close(), S_OK);
  // KillTimer returning false shows that the timer was already removed along with the window, with
  // no explicit call to stop it.
  EXPECT_FALSE(ctrl_->KillTimer(9));
}

// Uses the external journal because the control's own events vector dies with the object. The
// order in the journal shows that the window is destroyed before the derived destructor runs,
// while the OnDestroy override can still be reached.
TEST(AfxSitingLifetime, FinalReleaseOfASitedControlClosesItsWindowFirst) {
  PageWindow page;
  bool destroyed = false;
  std::vector<std::string> journal;
  auto* ctrl = new CTestCtrl(&destroyed, &journal);
  IOleObject* ole = nullptr;
  ASSERT_EQ(ctrl->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
  // The query added a second reference, so after this release ole holds the only one. The raw ctrl
  // pointer stays usable until ole is released.
  ctrl->Release();
  ASSERT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, page.hwnd(), &kRect), S_OK);
  HWND hwnd = ctrl->GetSafeHwnd();
  ASSERT_TRUE(IsWindow(hwnd));
  // The host lets go without closing.
  EXPECT_EQ(ole->Release(), 0u);
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(IsWindow(hwnd));
  // The last two entries are enough: siting has already recorded the creation and size events
  // ahead of them.
  const std::vector<std::string> tail(journal.end() - 2, journal.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"destroy", "deleted"}))
      << "OnDestroy runs while the object is whole";
}

// A window can be destroyed only by the thread that created it. When the last reference goes on
// another thread, the object dies at once, while its window has to be detached from it and closed
// later by the owner's message loop.
TEST(AfxSitingLifetime, ReleaseFromAnotherThreadLeavesTheWindowToItsOwner) {
  PageWindow page;
  bool destroyed = false;
  auto* ctrl = new CTestCtrl(&destroyed);
  ASSERT_EQ(ctrl->DoVerb(OLEIVERB_SHOW, nullptr, nullptr, 0, page.hwnd(), &kRect), S_OK);
  HWND hwnd = ctrl->GetSafeHwnd();
  // Drops the only reference, so ctrl dangles from here on. The join makes the write to destroyed
  // visible to this thread before it is read.
  std::thread([ctrl] { ctrl->Release(); }).join();
  EXPECT_TRUE(destroyed);
  // The window outlived the object on its own thread; its messages reach no object.
  SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(5, 5));
  SendMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, 1);
  // The window goes away only while the owning thread handles messages, so the wait has to pump.
  ASSERT_TRUE(page.PumpUntil([&] { return !IsWindow(hwnd); }, kPatienceMs))
      << "the owner closes it";
}

// Covers destruction without Release, here by leaving a scope. The derived destructor writes
// "deleted" first, then the base part removes the window. By then virtual calls no longer reach
// the derived class, so "destroy" must be absent and "deleted" must be last.
TEST(AfxSitingLifetime, DeletingAControlDirectlyLeavesNoWindowBehind) {
  PageWindow page;
  std::vector<std::string> journal;
  HWND hwnd = nullptr;
  {
    CTestCtrl ctrl(nullptr, &journal);
    ASSERT_EQ(ctrl.DoVerb(OLEIVERB_SHOW, nullptr, nullptr, 0, page.hwnd(), &kRect), S_OK);
    hwnd = ctrl.GetSafeHwnd();
  }
  EXPECT_FALSE(IsWindow(hwnd));
  // The derived part was gone when the window went: its handlers must not have run.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "destroy"), 0);
  EXPECT_EQ(journal.back(), "deleted");
}

TEST_F(AfxSitingTest, ClientSiteIsHeldUntilReplaced) {
  ClientSite& site = site_.clientSite();
  // The count is followed through the calls: 2 at the start, 3 once GetClientSite has handed out a
  // reference, 2 after that is released, and 1 when the control lets go of its own.
  EXPECT_EQ(site.refs(), 2u) << "the test's and the control's";
  IOleClientSite* got = nullptr;
  ASSERT_EQ(site_.oleObject()->GetClientSite(&got), S_OK);
  EXPECT_EQ(got, &site);
  EXPECT_EQ(site.refs(), 3u);
  got->Release();
  ASSERT_EQ(site_.oleObject()->SetClientSite(nullptr), S_OK);
  EXPECT_EQ(site.refs(), 1u);
  // Having no client site is a successful answer with a null pointer, not an error. Since got
  // still holds the earlier address, the null proves that it was written.
  ASSERT_EQ(site_.oleObject()->GetClientSite(&got), S_OK);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(site_.oleObject()->GetClientSite(nullptr), E_POINTER);
}

TEST_F(AfxSitingTest, VerbsAndRectanglesThatCannotBeUsed) {
  IOleObject* ole = site_.oleObject();
  const RECT inverted = {100, 100, 50, 50};
  // Gives a handle that once named a real window, which a check for null alone would let through.
  HWND dead = CreateWindowExA(0, PageWindow::ClassName(), "gone", WS_OVERLAPPED, 0, 0, 10, 10,
                              nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(dead);
  struct Case {
    const char* what;
    LONG verb;
    HWND parent;
    const RECT* rect;
    HRESULT hr;
  };
  // Each row has a single thing wrong and everything else usable, so the expected result can only
  // come from the fault that the row names.
  const Case cases[] = {
      {"no parent", OLEIVERB_INPLACEACTIVATE, nullptr, &kRect, E_INVALIDARG},
      {"destroyed parent", OLEIVERB_INPLACEACTIVATE, dead, &kRect, E_INVALIDARG},
      {"no rect", OLEIVERB_INPLACEACTIVATE, page_.hwnd(), nullptr, E_INVALIDARG},
      {"inverted rect", OLEIVERB_SHOW, page_.hwnd(), &inverted, E_INVALIDARG},
      {"properties verb", OLEIVERB_PROPERTIES, page_.hwnd(), &kRect, E_NOTIMPL},
      {"unknown negative verb", -99, page_.hwnd(), &kRect, E_NOTIMPL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ole->DoVerb(c.verb, nullptr, nullptr, 0, c.parent, c.rect), c.hr);
    // A refused verb must not leave a window behind, or the following rows would start from a
    // sited control.
    EXPECT_EQ(ctrl_->GetSafeHwnd(), nullptr);
  }
  // The control has no window at this point, so these calls show that bad arguments are refused
  // even then.
  EXPECT_EQ(site_.inPlace()->SetObjectRects(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(site_.inPlace()->SetObjectRects(&inverted, nullptr), E_INVALIDARG);
  EXPECT_EQ(site_.inPlace()->GetWindow(nullptr), E_POINTER);
}

// An unknown positive verb still activates the control, but returns a success code other than
// S_OK. A caller that compares with S_OK would take this for a failure although the window exists.
TEST_F(AfxSitingTest, UnknownPositiveVerbActsAsPrimary) {
  EXPECT_EQ(site_.oleObject()->DoVerb(5, nullptr, nullptr, 0, page_.hwnd(), &kRect),
            OLEOBJ_S_INVALIDVERB);
  EXPECT_TRUE(IsWindow(ctrl_->GetSafeHwnd()));
}

TEST_F(AfxSitingTest, HideAndShowKeepTheWindow) {
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);
  HWND hwnd = site_.hwnd();
  // Hiding needs neither parent nor rectangle. The later show also passes a null parent, which
  // works because the window already exists; it only supplies a new rectangle of 100 x 50.
  ASSERT_EQ(site_.oleObject()->DoVerb(OLEIVERB_HIDE, nullptr, nullptr, 0, nullptr, nullptr), S_OK);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  const RECT moved = {40, 40, 140, 90};
  ASSERT_EQ(site_.oleObject()->DoVerb(OLEIVERB_SHOW, nullptr, nullptr, 0, nullptr, &moved), S_OK);
  EXPECT_EQ(site_.hwnd(), hwnd) << "the same window, shown and moved";
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(Saw("size 0 100x50"));
}

// OnCreate returns -1 here, which makes window creation fail. The site must then get the error
// without a ShowObject call, and the page must have no child left over.
TEST_F(AfxSitingTest, RefusedCreationLeavesNoWindow) {
  ctrl_->refuseCreate = true;
  EXPECT_EQ(site_.Site(page_, kRect), E_FAIL);
  EXPECT_EQ(ctrl_->GetSafeHwnd(), nullptr);
  EXPECT_EQ(site_.clientSite().showObjectCalls(), 0);
  HWND children[4];
  EXPECT_EQ(GetChildWindows(page_.hwnd(), children, 4), 0);
}

TEST_F(AfxSitingTest, InPlaceDeactivateDestroysTheWindow) {
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);
  HWND hwnd = site_.hwnd();
  ASSERT_EQ(site_.inPlace()->InPlaceDeactivate(), S_OK);
  EXPECT_FALSE(IsWindow(hwnd));
}

// Destroying a parent window destroys its children, so here the control loses its window without
// any call through its own interfaces and has to clear its handle from the destroy message.
TEST_F(AfxSitingTest, DestroyingThePageTakesTheControlWindowWithIt) {
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);
  HWND hwnd = site_.hwnd();
  DestroyWindow(page_.hwnd());
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(ctrl_->GetSafeHwnd(), nullptr) << "the control learns its window is gone";
  EXPECT_TRUE(Saw("destroy"));
}

TEST_F(AfxSitingTest, ForeignWindowOfTheControlClassReachesNoObject) {
  ASSERT_EQ(site_.Site(page_, kRect), S_OK);  // the class exists from here on
  // Someone else makes a window of the class with a parameter that is no control.
  int notAControl = 0;
  // The last argument reaches the window procedure as the creation parameter. It points to a plain
  // int, so treating it as a control would run calls on unrelated memory.
  HWND foreign = CreateWindowExA(0, COleControl::kWindowClassName, "", WS_CHILD | WS_VISIBLE, 0, 0,
                                 50, 50, page_.hwnd(), nullptr, nullptr, &notAControl);
  ASSERT_NE(foreign, nullptr);
  SendMessageA(foreign, WM_SIZE, 0, MAKELPARAM(10, 10));
  // A control would answer 42 for wParam 0, so 0 shows that no WindowProc override was reached.
  EXPECT_EQ(SendMessageA(foreign, WM_TEST_ANSWER, 0, 0), 0);
  EXPECT_TRUE(DestroyWindow(foreign));
  EXPECT_EQ(notAControl, 0);
  // The foreign window is 50 x 50 and is then sent a 10 x 10 size; either would show up here as an
  // additional event.
  EXPECT_EQ(ctrl_->events, (std::vector<std::string>{"create 320x240", "size 0 320x240"}))
      << "nothing reached the sited control";
}

}  // namespace
}  // namespace velmora::test
