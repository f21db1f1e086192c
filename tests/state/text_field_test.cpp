/*
 * Checks how text is cut to fit a fixed field, for the plain copy and for the shared field that
 * two threads use. One table of texts and expected cuts drives both, so the two paths must agree
 * byte for byte. The rules are at most 255 bytes, no half of a double-byte character at the end,
 * and zeros in the rest of the field. A last test runs a writer against a reader to show that no
 * mixed text is ever seen.
 */
#include "state/text_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

namespace state {
namespace {

// "错" in GB2312: a lead byte and a trail byte.
const std::string kHanzi = "\xb4\xed";

struct CutCase {
  const char* name;
  std::string text;
  std::string kept;
};

// The border rows differ by one byte: after 253 letters the pair fills bytes 254 and 255 and
// stays, after 254 letters it would need byte 256 and goes.
std::vector<CutCase> CutCases() {
  return {
      {"empty", "", ""},
      {"short", "10.0.0.1", "10.0.0.1"},
      {"ascii255", std::string(255, 'a'), std::string(255, 'a')},
      {"ascii256", std::string(256, 'b'), std::string(255, 'b')},
      {"ascii300", std::string(300, 'c'), std::string(255, 'c')},
      // A double-byte character ending exactly at byte 255 is kept whole.
      {"hanziEndsAt255", std::string(253, 'd') + kHanzi, std::string(253, 'd') + kHanzi},
      // One that would straddle the border is left out entirely.
      {"hanziAcrossBorder", std::string(254, 'e') + kHanzi + "zz", std::string(254, 'e')},
      {"allHanzi",
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += kHanzi;
         return s;
       }(),
       [] {
         std::string s;
         // 127 pairs make 254 bytes. A 128th would end at 256, so byte 255 stays unused.
         for (int i = 0; i < 127; ++i) s += kHanzi;
         return s;
       }()},
  };
}

TEST(ControlTextFieldTest, CopyKeepsAtMost255BytesOnACharacterBoundaryAndZeroFills) {
  for (const CutCase& c : CutCases()) {
    SCOPED_TRACE(c.name);
    // One field inside a larger block, so a write past its end would show.
    char block[kTextFieldBytes + 16];
    // The filler is not zero, so both a missing zero fill inside the field and a write beyond it
    // become visible.
    std::memset(block, 0x5A, sizeof block);
    TextField& field = *reinterpret_cast<TextField*>(block);
    CopyToTextField(field, c.text.c_str());

    EXPECT_EQ(std::string(field), c.kept);
    // Starts right behind the kept text, so this covers the terminator as well as the padding.
    EXPECT_TRUE(std::all_of(field + c.kept.size(), field + kTextFieldBytes,
                            [](char ch) { return ch == 0; }));
    EXPECT_TRUE(std::all_of(block + kTextFieldBytes, block + sizeof block,
                            [](char ch) { return ch == 0x5A; }));
    EXPECT_EQ(BoundedText(c.text.c_str()), c.kept);
  }
}

TEST(ControlTextFieldTest, NullTextClearsTheField) {
  TextField field;
  // Fills the field with no terminator, so it passes only if every byte is cleared.
  std::memset(field, 'x', sizeof field);
  CopyToTextField(field, nullptr);
  EXPECT_TRUE(std::all_of(field, field + kTextFieldBytes, [](char ch) { return ch == 0; }));
}

TEST(ControlSharedTextFieldTest, SetCutsLikeTheFieldCopyAndReplacesTheWholeText) {
  SharedTextField shared;
  EXPECT_TRUE(shared.IsEmpty());
  for (const CutCase& c : CutCases()) {
    SCOPED_TRACE(c.name);
    // Leaves the field full of another text first, so remains of it would show up behind a shorter
    // one.
    shared.Set(std::string(300, 'q').c_str());
    shared.Set(c.text.c_str());
    EXPECT_EQ(shared.Str(), c.kept);
    EXPECT_EQ(shared.IsEmpty(), c.kept.empty());
    const auto snap = shared.Snapshot();
    EXPECT_EQ(std::string(snap.data()), c.kept);
    EXPECT_TRUE(std::all_of(snap.begin() + static_cast<long>(c.kept.size()), snap.end(),
                            [](char ch) { return ch == 0; }));
  }
}

// The two texts differ in letter and length, so a torn read would match neither. The first Set
// happens before the writer starts, so the reader cannot meet an empty field.
TEST(ControlSharedTextFieldTest, ReaderSeesOnlyWholeTexts) {
  // The capture thread reads the name while the window thread changes it.
  SharedTextField shared;
  const std::string a(200, 'a');
  const std::string b(100, 'b');
  shared.Set(a.c_str());
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000 && !stop; ++i) shared.Set((i % 2 ? a : b).c_str());
  });
  for (int i = 0; i < 20000; ++i) {
    const std::string seen = shared.Snapshot().data();
    ASSERT_TRUE(seen == a || seen == b) << seen.size();
  }
  // Ends the writer early once the reader is done. The join must come before shared and the
  // strings go out of scope, as the thread uses them by reference.
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace state
