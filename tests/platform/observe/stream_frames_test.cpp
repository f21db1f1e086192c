// The observers of completed stream frames: several at once, each of one window or of every
// receiver, added and removed, what a notification carries, and nothing called without one.
#include "platform/observe/stream_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Checks that a frame notification reaches the observers added for its window and those added for
// a null window, and that it stops reaching them once their ids are removed. The observers copy
// what they are handed into Seen records, and whole vectors are compared at the end, so a missing,
// extra or misordered call fails. Completed and assembled frames have their own add and notify
// calls but share one remove call. The observers capture locals by reference, so each test ends
// its registrations before it returns.
struct Seen {
  std::vector<uint8_t> bytes;
  bool key;
  HWND window;
  bool operator==(const Seen&) const = default;
};

// No window stands behind the handle; the number only has to tell one handle from another.
HWND Window(uintptr_t n) {
  return reinterpret_cast<HWND>(n);
}

TEST(PlatformObserveStreamFrames, EachObserverHearsItsWindowOrEveryReceiverUntilRemoved) {
  const std::vector<uint8_t> frame = {0, 0, 1, 0xB6, 0x42};
  const HWND a = Window(0x10), b = Window(0x20);
  platform::NotifyStreamFrameCompleted(a, frame, true);  // no observer: nothing to call

  std::vector<Seen> ofA, ofEvery;
  const auto idA =
      platform::AddStreamFrameObserver(a, [&](const platform::CompletedStreamFrame& f) {
        ofA.push_back({{f.bytes.begin(), f.bytes.end()}, f.keyFrame, f.window});
      });
  const auto idEvery =
      platform::AddStreamFrameObserver(nullptr, [&](const platform::CompletedStreamFrame& f) {
        ofEvery.push_back({{f.bytes.begin(), f.bytes.end()}, f.keyFrame, f.window});
      });
  // 0 is the answer for a refused registration, as the empty function below shows, so a real id
  // must differ from it.
  ASSERT_NE(idA, 0u);
  ASSERT_NE(idEvery, idA);
  EXPECT_EQ(platform::AddStreamFrameObserver(a, {}), 0u) << "an empty function is no observer";

  platform::NotifyStreamFrameCompleted(a, frame, true);
  // Two of the five bytes, for the other window: only idEvery hears this. Of the four
  // notifications from here on, ofA gets the first alone and ofEvery the first three.
  platform::NotifyStreamFrameCompleted(b, std::span(frame).first(2), false);
  platform::RemoveStreamFrameObserver(idA);
  platform::RemoveStreamFrameObserver(idA);  // twice: ignored
  platform::NotifyStreamFrameCompleted(a, frame, false);
  platform::RemoveStreamFrameObserver(idEvery);
  platform::NotifyStreamFrameCompleted(a, frame, true);

  EXPECT_EQ(ofA, (std::vector<Seen>{{frame, true, a}}));
  EXPECT_EQ(ofEvery, (std::vector<Seen>{{frame, true, a}, {{0, 0}, false, b}, {frame, false, a}}));
}

TEST(PlatformObserveStreamFrames, AnObserverMayRemoveItselfWhileItIsCalled) {
  int calls = 0;
  platform::StreamFrameObserverId self = 0;
  // The lambda reads self through its reference when it is called, since the id is known only
  // after the add call returns.
  self = platform::AddStreamFrameObserver(nullptr, [&](const platform::CompletedStreamFrame&) {
    ++calls;
    platform::RemoveStreamFrameObserver(self);
  });
  const std::vector<uint8_t> frame = {1, 2, 3};
  platform::NotifyStreamFrameCompleted(nullptr, frame, false);
  platform::NotifyStreamFrameCompleted(nullptr, frame, false);
  EXPECT_EQ(calls, 1);
}

// Frames assembled and frames decoded are told apart: an observer of one hears nothing of
// the other, and the one RemoveStreamFrameObserver ends either.
TEST(PlatformObserveStreamFrames, AssembledFramesHaveObserversOfTheirOwn) {
  const std::vector<uint8_t> frame = {0, 0, 1, 0x20, 0x08};
  const HWND a = Window(0x30);
  std::vector<Seen> assembled, completed;
  const auto idAssembled =
      platform::AddAssembledFrameObserver(a, [&](const platform::CompletedStreamFrame& f) {
        assembled.push_back({{f.bytes.begin(), f.bytes.end()}, f.keyFrame, f.window});
      });
  const auto idCompleted =
      platform::AddStreamFrameObserver(a, [&](const platform::CompletedStreamFrame& f) {
        completed.push_back({{f.bytes.begin(), f.bytes.end()}, f.keyFrame, f.window});
      });
  ASSERT_NE(idAssembled, 0u);
  ASSERT_NE(idAssembled, idCompleted);
  EXPECT_EQ(platform::AddAssembledFrameObserver(a, {}), 0u);

  platform::NotifyStreamFrameAssembled(a, frame, true);   // assembled, not decoded
  platform::NotifyStreamFrameAssembled(a, frame, false);  // assembled, then decoded
  platform::NotifyStreamFrameCompleted(a, frame, false);
  platform::NotifyStreamFrameAssembled(Window(0x40), frame, true);  // another control's
  // The frame sent after this must not be recorded, which shows that the shared remove call also
  // ends an observer of assembled frames.
  platform::RemoveStreamFrameObserver(idAssembled);
  platform::NotifyStreamFrameAssembled(a, frame, true);
  platform::RemoveStreamFrameObserver(idCompleted);

  EXPECT_EQ(assembled, (std::vector<Seen>{{frame, true, a}, {frame, false, a}}));
  EXPECT_EQ(completed, (std::vector<Seen>{{frame, false, a}}));
}

}  // namespace
