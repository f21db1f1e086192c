// MessageBoxA, its handlers and the recording handler of the test container.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/msgbox.h"
#include "tests/support/recording_message_box.h"

namespace velmora::test {
namespace {

// Checks how MessageBoxA passes a box to the installed handler and returns its answer.
// RecordingMessageBox installs itself for its lifetime, keeps what each box was given and puts the
// previous handler back at the end. The tests cover its records, nesting, the default handler that
// writes to standard error, and handler swaps while other threads show boxes. The handler is
// shared by the process, so each test leaves it as it was found.
TEST(WinMessageBoxTest, RecorderKeepsOwnerTextCaptionAndStyleAsBytes) {
  RecordingMessageBox boxes;
  const HWND owner = reinterpret_cast<HWND>(0x1230);
  EXPECT_EQ(MessageBoxA(owner, "\xC1\xAC\xBD\xD3", "\xB4\xED\xCE\xF3", MB_OK | MB_ICONERROR), IDOK);
  // The answer comes from the recorder, not from the style: a yes/no box also gets IDOK unless the
  // recorder was built with another answer.
  EXPECT_EQ(MessageBoxA(nullptr, "text", nullptr, MB_YESNO), IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, nullptr, "c", MB_OK), IDOK);
  const std::vector<RecordedBox> expected = {
      {owner, "\xC1\xAC\xBD\xD3", "\xB4\xED\xCE\xF3", MB_OK | MB_ICONERROR},
      {nullptr, "text", "Error", MB_YESNO},  // no caption reads "Error"
      {nullptr, "", "c", MB_OK},
  };
  EXPECT_EQ(boxes.boxes(), expected);
  boxes.clear();
  EXPECT_EQ(boxes.count(), 0u);
}

TEST(WinMessageBoxTest, RecordersNestAndRestoreTheirPredecessor) {
  RecordingMessageBox outer;
  {
    // The inner recorder takes over until its scope ends. The outer one must then hold just its
    // own box, which shows that the inner box was not recorded twice.
    RecordingMessageBox inner(IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "inner", "c", MB_OKCANCEL), IDCANCEL);
  }
  EXPECT_EQ(MessageBoxA(nullptr, "outer", "c", MB_OK), IDOK);
  ASSERT_EQ(outer.count(), 1u);
  EXPECT_EQ(outer.boxes()[0].text, "outer");
}

TEST(WinMessageBoxTest, DefaultWritesUtf8ToStandardErrorAndAnswersOk) {
  // Null selects the default handler. The previous one is kept and put back before the checks, so
  // a failing check cannot leave it replaced.
  platform::MessageBoxHandler previous = platform::SetMessageBoxHandler(nullptr);
  testing::internal::CaptureStderr();
  const int answer = MessageBoxA(nullptr, "\xC1\xAC\xBD\xD3", "\xB4\xED\xCE\xF3", MB_OK);
  const std::string out = testing::internal::GetCapturedStderr();
  platform::SetMessageBoxHandler(std::move(previous));
  EXPECT_EQ(answer, IDOK);
  EXPECT_NE(out.find("\xE9\x94\x99\xE8\xAF\xAF"), std::string::npos) << out;  // 错误
  EXPECT_NE(out.find("\xE8\xBF\x9E\xE6\x8E\xA5"), std::string::npos) << out;  // 连接
}

TEST(WinMessageBoxTest, HandlerSwapsAndBoxesFromManyThreadsAreAllAnswered) {
  RecordingMessageBox boxes;
  std::atomic<int> ok{0};
  std::atomic<int> no{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // The answer tells which handler took the box: IDOK is the recorder's, IDNO the lambda's.
        const int answer = MessageBoxA(nullptr, "t", "c", MB_OK);
        if (answer == IDOK) ++ok;
        if (answer == IDNO) ++no;
      }
    });
  }
  // Swapping handlers while boxes are shown: each box goes to exactly one of them.
  for (int i = 0; i < 20; ++i) {
    auto recorder =
        platform::SetMessageBoxHandler([](HWND, const char*, const char*, UINT) { return IDNO; });
    // Puts back the handler that the swap returned, so the recorder is in place again after every
    // round.
    platform::SetMessageBoxHandler(std::move(recorder));
  }
  for (auto& th : threads) th.join();
  // 4 threads with 50 boxes each make 200 answers. Comparing the IDOK answers with the recorder's
  // count then shows that no box was lost or recorded twice.
  EXPECT_EQ(ok + no, 200);
  EXPECT_EQ(boxes.count(), static_cast<size_t>(ok.load()));
  EXPECT_EQ(MessageBoxA(nullptr, "after", "c", MB_OK), IDOK);  // the recorder is back
  EXPECT_EQ(boxes.boxes().back().text, "after");
}

}  // namespace
}  // namespace velmora::test
