// Window objects: creation and destruction sequences, handles, the tree, longs and text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/window.h"
#include "tests/platform/win/message_log.h"

namespace velmora::test {
namespace {

// Pins down how windows are created, arranged, changed and destroyed, largely through the exact
// order of messages their procedure receives. Windows from MakeLogged record messages in the
// shared MessageLog, and a hook can watch a message and return nullopt, or answer it by returning
// a value. Take hands over the log and empties it, so tests call it after their setup to compare
// only what follows. Hooks capture test locals by reference, which is why the fixture clears the
// hook after each test as well as before.
class WinWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One test creates its window from the class name's text alone, so the class has to exist
    // before the test bodies run.
    LoggingClass();
    MessageLog::Get().SetHook(nullptr);
    MessageLog::Get().Take();
  }
  void TearDown() override { MessageLog::Get().SetHook(nullptr); }
};

TEST_F(WinWindowTest, CreationSendsNcCreateCreateSizeMoveShow) {
  HWND hwnd = MakeLogged(nullptr, 10, 20, 300, 200);
  ASSERT_TRUE(IsWindow(hwnd));
  const std::vector<Logged> expected = {{hwnd, WM_NCCREATE},
                                        {hwnd, WM_CREATE},
                                        {hwnd, WM_SIZE},
                                        {hwnd, WM_MOVE},
                                        {hwnd, WM_SHOWWINDOW}};
  // The two destroy messages are in the filter so that a stray teardown would break the
  // comparison.
  const std::vector<Logged> got = MessageLog::Get().Take(
      {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_DESTROY, WM_NCDESTROY});
  EXPECT_EQ(got, expected);
  // The expected entries carry no parameters, so those are checked one by one below. The size has
  // to match first, because got is then indexed up to 4.
  ASSERT_EQ(got.size(), expected.size());
  // The width is in the low word and the height in the high word: 300 + 200 * 65536 = 13,107,500.
  EXPECT_EQ(got[2].lParam, MAKELPARAM(300, 200));
  EXPECT_EQ(got[2].wParam, static_cast<WPARAM>(SIZE_RESTORED));
  EXPECT_EQ(got[3].lParam, MAKELPARAM(10, 20));
  EXPECT_EQ(got[4].wParam, static_cast<WPARAM>(TRUE));
  DestroyWindow(hwnd);
}

TEST_F(WinWindowTest, HiddenWindowGetsNoShowMessage) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 50, 50, 0);
  EXPECT_EQ(MessageLog::Get().Count(WM_SHOWWINDOW), 0u);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // ShowWindow returns whether the window was visible before, not whether the call worked.
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));  // was hidden
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(ShowWindow(hwnd, SW_SHOW));  // already shown: no message
  EXPECT_EQ(MessageLog::Get().Count(WM_SHOWWINDOW), 1u);
  DestroyWindow(hwnd);
}

TEST_F(WinWindowTest, CreateStructCarriesTheArguments) {
  CREATESTRUCTA seen{};
  std::string name;
  std::string className;
  int marker = 7;
  MessageLog::Get().SetHook([&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_CREATE) {
      // The structure is only on loan while the message is handled, so the strings are copied as
      // well. The pointers kept in seen are not followed later.
      seen = *reinterpret_cast<CREATESTRUCTA*>(lParam);
      name = seen.lpszName;
      className = seen.lpszClass;
    }
    return std::nullopt;
  });
  HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "velmoraLOGGING", "title", WS_VISIBLE, 1, 2, 3, 4,
                              nullptr, nullptr, nullptr, &marker);
  ASSERT_TRUE(hwnd);  // class names compare case-insensitively
  EXPECT_EQ(seen.lpCreateParams, &marker);
  EXPECT_EQ(name, "title");
  EXPECT_EQ(seen.x, 1);
  EXPECT_EQ(seen.y, 2);
  EXPECT_EQ(seen.cx, 3);
  EXPECT_EQ(seen.cy, 4);
  EXPECT_EQ(seen.dwExStyle, static_cast<DWORD>(WS_EX_TOPMOST));
  // The name arrives as it was registered, not as the caller spelled it.
  EXPECT_EQ(className, "VelmoraLogging");
  DestroyWindow(hwnd);
}

TEST_F(WinWindowTest, RefusedCreationReturnsNullAndLeavesNoWindow) {
  struct Case {
    const char* name;
    UINT refuse;  // message answered with `answer`
    LRESULT answer;
    std::vector<UINT> sequence;
  };
  // A window that got as far as WM_CREATE is torn down with both destroy messages. One refused at
  // WM_NCCREATE gets only WM_NCDESTROY.
  const Case cases[] = {
      {"WM_CREATE -1", WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
      {"WM_NCCREATE FALSE", WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND created = nullptr;
    MessageLog::Get().SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      // Creation returns null in these cases, so the hook is the only place to learn the handle
      // that must be dead afterwards.
      created = hwnd;
      if (msg == c.refuse) return c.answer;
      return std::nullopt;
    });
    EXPECT_EQ(MakeLogged(nullptr, 0, 0, 10, 10), nullptr);
    EXPECT_FALSE(IsWindow(created));
    std::vector<UINT> got;
    // Taken without a filter, so an extra WM_SIZE or WM_SHOWWINDOW after the refusal would fail
    // the test.
    for (const Logged& l : MessageLog::Get().Take()) got.push_back(l.msg);
    EXPECT_EQ(got, c.sequence);
  }
}

TEST_F(WinWindowTest, CreationIsRefusedForBadArguments) {
  HWND dead = MakeLogged(nullptr, 0, 0, 10, 10);
  DestroyWindow(dead);
  // Taken after the dead window is gone, so the final comparison shows whether a refused creation
  // left a window behind.
  const std::vector<HWND> before = platform::TopLevelWindows();
  struct Case {
    const char* name;
    LPCSTR cls;
    DWORD style;
    HWND parent;
  };
  // A class pointer below 0x10000 is an atom rather than text, so the 0xBEEF row has to be looked
  // up as a number and not read as a string.
  const Case cases[] = {
      {"unknown class", "NoSuchClass", 0, nullptr},
      {"null class", nullptr, 0, nullptr},
      {"unknown atom", reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(0xBEEF)), 0, nullptr},
      {"child without parent", LoggingClass(), WS_CHILD, nullptr},
      {"destroyed parent", LoggingClass(), WS_CHILD, dead},
      {"random parent", LoggingClass(), WS_CHILD, reinterpret_cast<HWND>(0x12345678)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        CreateWindowExA(0, c.cls, "", c.style, 0, 0, 10, 10, c.parent, nullptr, nullptr, nullptr),
        nullptr);
  }
  EXPECT_EQ(platform::TopLevelWindows(), before);
}

TEST_F(WinWindowTest, DestructionReachesChildrenAndFreesThemFirst) {
  HWND parent = MakeLogged(nullptr, 0, 0, 200, 200);
  HWND first = MakeLogged(parent, 0, 0, 50, 50);
  HWND grandchild = MakeLogged(first, 0, 0, 10, 10);
  HWND second = MakeLogged(parent, 60, 0, 50, 50);
  MessageLog::Get().Take();

  ASSERT_TRUE(DestroyWindow(parent));
  // WM_DESTROY runs down the tree, parent before children, and reaches all four windows before the
  // first WM_NCDESTROY. That one runs back up, children before parent, so a parent can still use
  // its children while handling WM_DESTROY.
  const std::vector<Logged> expected = {
      {parent, WM_DESTROY},   {first, WM_DESTROY},        {grandchild, WM_DESTROY},
      {second, WM_DESTROY},   {grandchild, WM_NCDESTROY}, {first, WM_NCDESTROY},
      {second, WM_NCDESTROY}, {parent, WM_NCDESTROY},
  };
  EXPECT_EQ(MessageLog::Get().Take({WM_DESTROY, WM_NCDESTROY}), expected);
  for (HWND h : {parent, first, grandchild, second}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(WinWindowTest, WindowIsAliveDuringItsOwnDestroyMessages) {
  struct Seen {
    UINT msg;
    bool parentAlive;
    bool childAlive;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  HWND parent = nullptr;
  HWND child = nullptr;
  MessageLog::Get().SetHook([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_DESTROY || msg == WM_NCDESTROY) {
      // Both handles are asked about on each destroy message, whichever window it is for, so the
      // list shows the moment each one stops being valid.
      seen.push_back(Seen{msg, IsWindow(parent) != FALSE, IsWindow(child) != FALSE});
    }
    return std::nullopt;
  });
  parent = MakeLogged(nullptr, 0, 0, 100, 100);
  child = MakeLogged(parent, 0, 0, 10, 10);
  DestroyWindow(parent);
  // In order these are the parent's and the child's WM_DESTROY, then the child's and the parent's
  // WM_NCDESTROY. A handle stays valid through its own last message, so the child is gone only in
  // the fourth row.
  const std::vector<Seen> expected = {{WM_DESTROY, true, true},
                                      {WM_DESTROY, true, true},
                                      {WM_NCDESTROY, true, true},
                                      {WM_NCDESTROY, true, false}};
  EXPECT_TRUE(seen == expected);
}

TEST_F(WinWindowTest, StaleAndRandomHandlesAreNotWindows) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 10, 10);
  ASSERT_TRUE(DestroyWindow(hwnd));
  // The first handle was a real window once. The others never were, and must be rejected without
  // being followed as pointers.
  const HWND handles[] = {hwnd, reinterpret_cast<HWND>(1), reinterpret_cast<HWND>(0xDEADBEEF),
                          reinterpret_cast<HWND>(-1)};
  for (HWND h : handles) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
    RECT r{1, 2, 3, 4};
    char text[8] = "x";
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_FALSE(GetClientRect(h, &r));
    EXPECT_FALSE(MoveWindow(h, 0, 0, 1, 1, TRUE));
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0);
    EXPECT_EQ(GetWindowTextA(h, text, sizeof text), 0);
    // The failed call still ends the buffer, so a caller that ignores the result does not read the
    // old text.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(GetParent(h), nullptr);
    EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 0u);
    EXPECT_FALSE(KillTimer(h, 1));
    EXPECT_FALSE(InvalidateRect(h, nullptr, TRUE));
    // The lock can be built on a dead handle and then has null pixels, so code that draws must
    // test the pointer first.
    platform::SurfaceLock lock(h);
    EXPECT_EQ(lock.view().pixels, nullptr);
    EXPECT_EQ(platform::SurfaceGeneration(h), 0u);
  }
  MSG msg;
  // None of the refused calls above, the post and the timer among them, may have left a message in
  // the queue.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WinWindowTest, HandlesAreNeverReused) {
  HWND first = MakeLogged(nullptr, 0, 0, 10, 10);
  DestroyWindow(first);
  HWND second = MakeLogged(nullptr, 0, 0, 10, 10);
  // Code that holds on to an old handle must not reach a newer window by accident.
  EXPECT_NE(first, second);
  EXPECT_FALSE(IsWindow(first));
  DestroyWindow(second);
}

TEST_F(WinWindowTest, TreeListsChildrenInCreationOrderAndFindsIds) {
  HWND page = MakeLogged(nullptr, 0, 0, 200, 200);
  HWND a = MakeLogged(page, 0, 0, 10, 10, WS_VISIBLE, 101);
  HWND b = MakeLogged(page, 0, 0, 10, 10, WS_VISIBLE, 102);
  HWND c = MakeLogged(page, 0, 0, 10, 10, WS_VISIBLE, 103);
  HWND out[2] = {};
  EXPECT_EQ(GetChildWindows(page, out, 2), 2);  // never more than the capacity
  EXPECT_EQ(out[0], a);
  EXPECT_EQ(out[1], b);
  // Unlike GetChildWindows, this call takes no capacity and returns all three.
  EXPECT_EQ(platform::ChildWindows(page), (std::vector<HWND>{a, b, c}));
  EXPECT_EQ(GetDlgItem(page, 102), b);
  EXPECT_EQ(GetDlgItem(page, 999), nullptr);
  EXPECT_EQ(GetDlgCtrlID(c), 103);
  EXPECT_EQ(GetParent(a), page);
  EXPECT_EQ(GetParent(page), nullptr);
  const std::vector<HWND> tops = platform::TopLevelWindows();
  EXPECT_NE(std::find(tops.begin(), tops.end(), page), tops.end());
  // Only windows without a parent are listed as top-level.
  EXPECT_EQ(std::find(tops.begin(), tops.end(), a), tops.end());

  DestroyWindow(b);
  EXPECT_EQ(platform::ChildWindows(page), (std::vector<HWND>{a, c}));
  DestroyWindow(page);
}

TEST_F(WinWindowTest, SetParentMovesAndRefusesCycles) {
  HWND p1 = MakeLogged(nullptr, 0, 0, 100, 100);
  HWND p2 = MakeLogged(nullptr, 0, 0, 100, 100);
  HWND child = MakeLogged(p1, 0, 0, 10, 10);
  HWND grandchild = MakeLogged(child, 0, 0, 5, 5);

  // The result is the former parent, so the null results further down mean that the move was
  // refused.
  EXPECT_EQ(SetParent(child, p2), p1);
  EXPECT_EQ(GetParent(child), p2);
  EXPECT_TRUE(platform::ChildWindows(p1).empty());
  EXPECT_EQ(platform::ChildWindows(p2), (std::vector<HWND>{child}));

  EXPECT_EQ(SetParent(child, grandchild), nullptr);  // would make a cycle
  EXPECT_EQ(SetParent(child, child), nullptr);
  EXPECT_EQ(GetParent(child), p2);

  // The grandchild was never moved itself. It dies with p2 because the whole subtree followed its
  // parent, while p1 no longer owns any of it.
  DestroyWindow(p2);
  EXPECT_FALSE(IsWindow(grandchild));
  EXPECT_TRUE(IsWindow(p1));
  DestroyWindow(p1);
}

TEST_F(WinWindowTest, WindowLongsReadBackAndReturnThePreviousValue) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 10, 10, WS_VISIBLE | WS_BORDER);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&LoggingProc));
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWL_STYLE), static_cast<LONG_PTR>(WS_VISIBLE | WS_BORDER));
  struct Case {
    int index;
    LONG_PTR value;
  };
  // Named values have negative indexes, and indexes from 0 up are byte offsets into the window's
  // extra bytes. With an 8-byte LONG_PTR the two slots start at 0 and 8, and 16 is the first
  // offset outside.
  const Case cases[] = {
      {GWLP_USERDATA, 0x1234}, {GWLP_ID, 42}, {0, -5}, {static_cast<int>(sizeof(LONG_PTR)), 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Each of these values starts at zero, so the first write returns 0 and the second returns
    // what the first one stored.
    EXPECT_EQ(SetWindowLongPtrA(hwnd, c.index, c.value), 0);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, c.index), c.value);
    EXPECT_EQ(SetWindowLongPtrA(hwnd, c.index, c.value + 1), c.value);
  }
  // Past the extra bytes: refused, nothing written.
  const int outside = static_cast<int>(2 * sizeof(LONG_PTR));
  EXPECT_EQ(SetWindowLongPtrA(hwnd, outside, 9), 0);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, outside), 0);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, 1000), 0);
  DestroyWindow(hwnd);
}

// Answers WM_USER with twice wParam, so a test can tell that this procedure ran: 21 comes back as
// 42. Passing the rest to the default procedure lets windows using it be created and destroyed
// normally.
LRESULT CALLBACK Doubler(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) return static_cast<LRESULT>(wParam * 2);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(WinWindowTest, ReplacedProcedureGetsTheMessages) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 10, 10);
  const LONG_PTR old = SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Doubler));
  EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(&LoggingProc));
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 21, 0), 42);
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, 0), 0);  // a procedure stays
  // The old procedure is called directly and gives 0. Had the call gone through the window's
  // current procedure, the answer would be 2.
  EXPECT_EQ(CallWindowProcA(reinterpret_cast<WNDPROC>(old), hwnd, WM_USER, 1, 0), 0);
  EXPECT_EQ(CallWindowProcA(nullptr, hwnd, WM_USER, 1, 0), 0);
  DestroyWindow(hwnd);
}

TEST_F(WinWindowTest, TextIsStoredAndCutAtCharacterBoundaries) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 10, 10);
  char buffer[80];
  EXPECT_EQ(GetWindowTextA(hwnd, buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "logged");
  // "ab" then two GB2312 characters (4 bytes).
  const char text[] = "ab\xC4\xE3\xBA\xC3";
  EXPECT_TRUE(SetWindowTextA(hwnd, text));
  EXPECT_EQ(MessageLog::Get().Count(WM_SETTEXT, hwnd), 1u);
  struct Case {
    int capacity;
    const char* expected;
  };
  // The capacity includes the terminator, so the 6-byte text needs 7. With 6, five bytes would
  // fit, but the fifth is half a character, so four are kept. With 4, the third byte would split
  // the first character, which leaves "ab".
  const Case cases[] = {{64, text}, {7, text}, {6, "ab\xC4\xE3"}, {5, "ab\xC4\xE3"}, {4, "ab"},
                        {3, "ab"},  {1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    // The filler makes an overrun visible. The buffer holds 80 bytes, so looking at index 64 for
    // the largest capacity stays inside it.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(GetWindowTextA(hwnd, buffer, c.capacity), static_cast<int>(std::strlen(c.expected)));
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.capacity], 'z');  // nothing past the buffer
  }
  EXPECT_EQ(GetWindowTextA(hwnd, buffer, 0), 0);
  EXPECT_EQ(GetClassNameA(hwnd, buffer, sizeof buffer), 14);
  EXPECT_STREQ(buffer, "VelmoraLogging");
  DestroyWindow(hwnd);
}

TEST_F(WinWindowTest, ClassRegistrationTable) {
  WNDCLASSA ok{};
  ok.lpfnWndProc = Doubler;
  ok.lpszClassName = "VelmoraDoubler";
  EXPECT_NE(RegisterClassA(&ok), 0);
  // Each bad class is a copy of the good one with just the fields changed that its case needs.
  // This one differs only in letter case, which counts as the same name.
  WNDCLASSA duplicate = ok;
  duplicate.lpszClassName = "VELMORADOUBLER";
  WNDCLASSA noProc = ok;
  noProc.lpfnWndProc = nullptr;
  noProc.lpszClassName = "VelmoraNoProc";
  WNDCLASSA noName = ok;
  noName.lpszClassName = nullptr;
  WNDCLASSA emptyName = ok;
  emptyName.lpszClassName = "";
  WNDCLASSA badExtra = ok;
  badExtra.lpszClassName = "VelmoraBadExtra";
  badExtra.cbWndExtra = -4;
  for (const WNDCLASSA* wc : {&duplicate, &noProc, &noName, &emptyName, &badExtra}) {
    EXPECT_EQ(RegisterClassA(wc), 0);
  }
  EXPECT_EQ(RegisterClassA(nullptr), 0);

  HWND hwnd =
      CreateWindowExA(0, "VelmoraDoubler", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  EXPECT_FALSE(UnregisterClassA("VelmoraDoubler", nullptr));  // a window still uses it
  // The class is free to go only once its last window has been destroyed, so the order of these
  // calls matters.
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClassA("velmoradoubler", nullptr));
  EXPECT_FALSE(UnregisterClassA("VelmoraDoubler", nullptr));
  // Once unregistered, the name is as unknown as one that never existed.
  EXPECT_EQ(
      CreateWindowExA(0, "VelmoraDoubler", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
      nullptr);
}

TEST_F(WinWindowTest, CloseDestroysThroughTheDefaultProcedure) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, 10, 10);
  // A window procedure that answers WM_CLOSE itself could keep the window. Here the message falls
  // through, and the default handling destroys it.
  SendMessageA(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WinWindowTest, GeometryFollowsMoveAndSetWindowPos) {
  HWND page = MakeLogged(nullptr, 5, 6, 400, 300);
  HWND child = MakeLogged(page, 10, 20, 100, 50);
  MessageLog::Get().Take();
  RECT r{};
  ASSERT_TRUE(MoveWindow(child, 30, 40, 120, 60, TRUE));
  // The rectangle is relative to the parent: the page's own 5,6 is not added. Right and bottom are
  // position plus size, 30 + 120 = 150 and 40 + 60 = 100.
  EXPECT_TRUE(GetWindowRect(child, &r));
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
            (std::vector<LONG>{30, 40, 150, 100}));
  EXPECT_TRUE(GetClientRect(child, &r));
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
            (std::vector<LONG>{0, 0, 120, 60}));
  EXPECT_EQ(MessageLog::Get().Take({WM_MOVE, WM_SIZE}),
            (std::vector<Logged>{{child, WM_MOVE}, {child, WM_SIZE}}));

  struct Case {
    const char* name;
    UINT flags;
    std::vector<UINT> sequence;
    RECT after;
  };
  // The rows run in order on one window, and each starts from what the last one left. Resizing to
  // 7x8 at 30,40 gives 37,48, and moving to 1,2 then gives 8,10. The third row asks for what is
  // already there and so sends nothing. Reordering rows changes the expected results.
  const Case cases[] = {
      {"size only", SWP_NOMOVE | SWP_NOZORDER, {WM_SIZE}, {30, 40, 37, 48}},
      {"move only", SWP_NOSIZE | SWP_NOZORDER, {WM_MOVE}, {1, 2, 8, 10}},
      {"same again", SWP_NOZORDER, {}, {1, 2, 8, 10}},
      {"hide", SWP_NOSIZE | SWP_NOMOVE | SWP_HIDEWINDOW, {WM_SHOWWINDOW}, {1, 2, 8, 10}},
  };
  MoveWindow(child, 30, 40, 120, 60, FALSE);
  MessageLog::Get().Take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Position and size are the same in each row, and the flags decide which of them take effect.
    EXPECT_TRUE(SetWindowPos(child, HWND_TOP, 1, 2, 7, 8, c.flags));
    std::vector<UINT> got;
    for (const Logged& l : MessageLog::Get().Take({WM_MOVE, WM_SIZE, WM_SHOWWINDOW})) {
      got.push_back(l.msg);
    }
    EXPECT_EQ(got, c.sequence);
    GetWindowRect(child, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
              (std::vector<LONG>{c.after.left, c.after.top, c.after.right, c.after.bottom}));
  }
  EXPECT_FALSE(IsWindowVisible(child));
  DestroyWindow(page);
}

TEST_F(WinWindowTest, SizesAreClamped) {
  HWND hwnd = MakeLogged(nullptr, 0, 0, -5, 100000);
  RECT r{};
  GetClientRect(hwnd, &r);
  // A negative extent becomes 0 rather than a huge unsigned size, and 100000 is cut to the upper
  // limit. Moving applies the same bounds as creation.
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(r.bottom, platform::kMaxWindowExtent);
  MoveWindow(hwnd, 0, 0, 64, -1, TRUE);
  GetClientRect(hwnd, &r);
  EXPECT_EQ(r.right, 64);
  EXPECT_EQ(r.bottom, 0);
  DestroyWindow(hwnd);
}

TEST_F(WinWindowTest, ChildIsVisibleOnlyWithItsParent) {
  HWND page = MakeLogged(nullptr, 0, 0, 100, 100, 0);
  HWND child = MakeLogged(page, 0, 0, 10, 10, WS_VISIBLE);
  // The child has WS_VISIBLE from the start, but the answer also depends on its parent. Showing
  // the page is enough to change it, without touching the child.
  EXPECT_FALSE(IsWindowVisible(child));
  ShowWindow(page, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(child));
  DestroyWindow(page);
}

TEST_F(WinWindowTest, FocusAndEnableSendTheirMessages) {
  HWND a = MakeLogged(nullptr, 0, 0, 10, 10);
  HWND b = MakeLogged(nullptr, 0, 0, 10, 10);
  MessageLog::Get().Take();
  // SetFocus returns the window that had the focus before, which is none at this point.
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(GetFocus(), b);
  // The window losing the focus is told before the one gaining it.
  EXPECT_EQ(MessageLog::Get().Take({WM_SETFOCUS, WM_KILLFOCUS}),
            (std::vector<Logged>{{a, WM_SETFOCUS}, {a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}));
  DestroyWindow(b);
  // Destroying the focused window clears the focus, so GetFocus does not hand out a dead handle.
  EXPECT_EQ(GetFocus(), nullptr);

  EXPECT_FALSE(EnableWindow(a, FALSE));  // was enabled
  // The disabled state is kept in the style bits, so both ways of asking agree.
  EXPECT_TRUE(GetWindowLongPtrA(a, GWL_STYLE) & WS_DISABLED);
  EXPECT_TRUE(EnableWindow(a, TRUE));  // was disabled
  // One message for each of the two changes of state.
  EXPECT_EQ(MessageLog::Get().Count(WM_ENABLE, a), 2u);
  DestroyWindow(a);
}

}  // namespace
}  // namespace velmora::test
