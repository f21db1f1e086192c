// Construction when memory runs out while the buffers are allocated: it fails as a whole,
// hands out nothing and leaves nothing behind. The array allocations of this test program
// go through a replacement that can refuse one chosen size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "control/velmora_ctrl.h"
#include "state/process_state.h"
#include "tests/support/control_fixture.h"
#include "tests/support/recording_message_box.h"

namespace {
std::atomic<size_t> g_refusedArraySize{0};
}  // namespace

void* operator new[](size_t size) {
  if (size != 0 && size == g_refusedArraySize.load()) throw std::bad_alloc();
  return ::operator new(size);
}
// The buffers ask without throwing; the refusal is the same.
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  if (size != 0 && size == g_refusedArraySize.load()) return nullptr;
  return ::operator new(size, std::nothrow);
}
void operator delete[](void* p) noexcept {
  ::operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
  ::operator delete(p);
}

namespace velmora::test {
namespace {

using ControlAllocationTest = ControlFixture;

// Runs once the receiver is in the tree: it needs RecvVideo to start receiving.
TEST_F(ControlAllocationTest, ConstructionFailsWholeWhenABufferCannotBeHad) {
  for (const size_t refused : {CVelmoraCtrl::kDatagramBufBytes, CVelmoraCtrl::kDecodedImageBytes}) {
    SCOPED_TRACE(refused);
    RecordingMessageBox boxes;
    g_refusedArraySize = refused;
    EXPECT_THROW(
        {
          CVelmoraCtrl* never = new CVelmoraCtrl();
          never->Release();
        },
        std::bad_alloc);
    g_refusedArraySize = 0;
    EXPECT_EQ(boxes.count(), 0u);
  }
  // The failed instances left no trace among the live ones: building and using another
  // walks the instance list (AddressSanitizer would see a dangling entry).
  auto ctrl = Site();
  ConfigureReceiver(**ctrl);
  ASSERT_TRUE((*ctrl)->RecvVideo());
  CtrlPtr second = NewCtrl();
  EXPECT_EQ(state::VideoState().nFrameRate.load(), 10);
  EXPECT_TRUE((*ctrl)->StopRecv());
}

}  // namespace
}  // namespace velmora::test
