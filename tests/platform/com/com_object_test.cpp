// The shared IUnknown of the platform's COM objects: which IIDs answer with which interface,
// what a refused query leaves behind, and that the last Release deletes the object once.
#include "platform/com/com_object.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The three IDs differ in their last byte only, so a comparison that stops early would confuse
// them.
constexpr IID IID_IFirst = platform::GuidFromLiteral("{6B1E2F10-3C4D-4E5F-8A9B-0C1D2E3F4A51}");
constexpr IID IID_ISecond = platform::GuidFromLiteral("{6B1E2F10-3C4D-4E5F-8A9B-0C1D2E3F4A52}");
constexpr IID IID_INotThere = platform::GuidFromLiteral("{6B1E2F10-3C4D-4E5F-8A9B-0C1D2E3F4A53}");

// Both interfaces derive from IUnknown separately, so an object implementing the two contains two
// IUnknown parts at different addresses.
struct IFirst : IUnknown {
  virtual int First() = 0;
};
struct ISecond : IUnknown {
  virtual int Second() = 0;
};

// Starts with a count of one, owned by whoever created it. The private destructor rules out stack
// objects and a direct delete, leaving Release as the way to end it, and counts its runs through
// the caller's pointer.
class Both final : public platform::ComObject<platform::Implements<IFirst, IID_IFirst>,
                                              platform::Implements<ISecond, IID_ISecond>> {
 public:
  explicit Both(int* deletions) : deletions_(deletions) {}
  int First() override { return 1; }
  int Second() override { return 2; }
  ULONG refs() const { return RefCount(); }

 private:
  ~Both() override { ++*deletions_; }
  int* deletions_;
};

TEST(ComObjectTest, EachIidAnswersWithItsOwnInterface) {
  int deletions = 0;
  auto* object = new Both(&deletions);
  struct Case {
    const char* name;
    const IID* iid;
    void* expected;
  };
  const Case cases[] = {
      {"IUnknown is the first interface", &IID_IUnknown, static_cast<IFirst*>(object)},
      {"first", &IID_IFirst, static_cast<IFirst*>(object)},
      {"second", &IID_ISecond, static_cast<ISecond*>(object)},
  };
  // If the two addresses were equal, the table above could not tell a right answer from a wrong
  // one.
  ASSERT_NE(static_cast<void*>(static_cast<IFirst*>(object)),
            static_cast<void*>(static_cast<ISecond*>(object)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = nullptr;
    ASSERT_EQ(object->QueryInterface(*c.iid, &out), S_OK);
    EXPECT_EQ(out, c.expected);
    // One reference from creation and one from the query; the release below brings it back to 1
    // for the next row.
    EXPECT_EQ(object->refs(), 2u);  // the query's reference
    static_cast<IUnknown*>(static_cast<IFirst*>(out))->Release();
  }
  EXPECT_EQ(static_cast<ISecond*>(object)->Second(), 2);
  EXPECT_EQ(object->refs(), 1u);
  EXPECT_EQ(deletions, 0);
  object->Release();
  EXPECT_EQ(deletions, 1);
}

TEST(ComObjectTest, RefusedQueriesLeaveNullAndTheCountAlone) {
  int deletions = 0;
  auto* object = new Both(&deletions);
  // Starts non-null so that the null afterwards proves a refused query clears the output.
  void* out = object;
  EXPECT_EQ(object->QueryInterface(IID_INotThere, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IFirst, nullptr), E_POINTER);
  EXPECT_EQ(object->refs(), 1u);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(deletions, 1);
}

// A count that was not atomic would lose updates here and end with the wrong value or delete the
// object early.
TEST(ComObjectTest, CountsFromManyThreadsDeleteExactlyOnce) {
  int deletions = 0;
  auto* object = new Both(&deletions);
  constexpr int kThreads = 4;
  constexpr int kRounds = 100000;
  // Gives each thread its own reference before any starts, so the count is 5 and no thread can
  // bring it to zero. Each gives its reference back at the end, leaving the creator's 1.
  for (int i = 0; i < kThreads; ++i) object->AddRef();
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Through the interface, as callers hold it, so the calls cannot be folded away.
    IFirst* held = object;
    threads.emplace_back([held] {
      for (int r = 0; r < kRounds; ++r) {
        held->AddRef();
        held->Release();
      }
      held->Release();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(object->refs(), 1u);
  // AddRef and Release return the new count, as the jump to 2 and back to 1 shows.
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  object->Release();
  EXPECT_EQ(deletions, 1);
}

}  // namespace
