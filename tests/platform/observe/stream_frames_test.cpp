// The observer of completed stream frames: installed, replaced and removed, what a
// notification carries, and nothing called without an observer.
#include "platform/observe/stream_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Holds its own copy of a notification's bytes, so the checks at the end do not depend on what the
// observer was shown staying alive. The defaulted comparison lets whole sequences be compared.
struct Seen {
  std::vector<uint8_t> bytes;
  bool key;
  bool operator==(const Seen&) const = default;
};

TEST(PlatformObserveStreamFrames, TheObserverInForceGetsEachFrameAndTheOneBeforeComesBack) {
  const std::vector<uint8_t> frame = {0, 0, 1, 0xB6, 0x42};
  platform::NotifyStreamFrameCompleted(frame, true);  // no observer: nothing to call

  std::vector<Seen> first, second;
  const auto firstObserver = [&](const platform::CompletedStreamFrame& f) {
    first.push_back({{f.bytes.begin(), f.bytes.end()}, f.keyFrame});
  };
  // Setting an observer returns the one it replaces; the empty result shows there was none.
  EXPECT_FALSE(platform::SetStreamFrameObserver(firstObserver));
  platform::NotifyStreamFrameCompleted(frame, true);
  auto previous = platform::SetStreamFrameObserver([&](const platform::CompletedStreamFrame& f) {
    second.push_back({{f.bytes.begin(), f.bytes.end()}, f.keyFrame});
  });
  ASSERT_TRUE(previous);
  // A shorter frame with the other flag is sent here, so a delivery to the wrong observer would
  // show in the recorded lists.
  platform::NotifyStreamFrameCompleted(std::span(frame).first(2), false);
  EXPECT_TRUE(platform::SetStreamFrameObserver(std::move(previous)));
  platform::NotifyStreamFrameCompleted(frame, false);
  // An empty function removes the observer, and the last notification must therefore reach neither
  // list.
  EXPECT_TRUE(platform::SetStreamFrameObserver({}));
  platform::NotifyStreamFrameCompleted(frame, true);

  EXPECT_EQ(first, (std::vector<Seen>{{frame, true}, {frame, false}}));
  EXPECT_EQ(second, (std::vector<Seen>{{{0, 0}, false}}));
  EXPECT_FALSE(platform::SetStreamFrameObserver({})) << "none was left installed";
}

}  // namespace
