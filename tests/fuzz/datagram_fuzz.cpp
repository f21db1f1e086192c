/*
 * Drives one input through the real parser and assembler and compares each arrival with the model.
 * RunDatagramFuzzInput reads the starting state, lays each record out once in the datagram buffer
 * and hands the same bytes to Run::Arrive for each arrival; Arrive validates them and passes
 * accepted datagrams on to Run::Assemble. Run holds the state that the assembler changes, so the
 * model's prediction has to be taken before Insert runs. Both buffers are shared by successive
 * inputs, which is why Run zeroes what it dirtied when it ends.
 */
#include "tests/fuzz/datagram_fuzz.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "codec/limits.h"
#include "net/wire_format.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/guarded_buffer.h"
#include "tests/fuzz/state_features.h"

namespace net::fuzz {

namespace {

// Bytes compared around each place where a dropped datagram could have written.
constexpr size_t kWindow = 64;
// Bytes fenced off while they must not be touched; enough to catch any copy or clearing,
// small enough that fencing stays cheap for datagrams of 300000 bytes.
constexpr size_t kFence = 4096;
constexpr size_t kWorkBudget = size_t{4} << 20;
// Charged for each arrival whatever its size, so that bursts of tiny datagrams also meet the
// budget: 4 MiB / 1024 allows at most 4096 arrivals.
constexpr size_t kWorkPerDatagram = 1024;

// Fenced bytes behind each buffer; memory that is never touched outside the sanitizer.
constexpr size_t kGuard = 64 * 1024;
alignas(8) uint8_t g_datagram[kLargestInputDatagram + kGuard];
alignas(8) uint8_t g_frame[kBufferSize + kGuard];

// The wrapper is built on the first call and then kept, so its Fence and Unfence calls all reach
// one object.
GuardedBuffer& DatagramBuffer() {
  static GuardedBuffer buffer(g_datagram, kLargestInputDatagram);
  return buffer;
}

GuardedBuffer& FrameBuffer() {
  static GuardedBuffer buffer(g_frame, kBufferSize);
  return buffer;
}

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "datagram fuzz: invariant broken: %s\n", what);
  std::abort();
}

void Check(bool holds, const char* what) {
  if (!holds) Broken(what);
}

void CheckState(const AssemblyState& got, const AssemblyState& want, const char* what) {
  if (got == want) return;
  std::fprintf(stderr,
               "datagram fuzz: state after %s: count %u, nLastSeq %d, nAssemblingSeq %d; "
               "expected %u, %d, %d\n",
               what, got.count(), got.lastSeq, got.assemblingSeq, want.count(), want.lastSeq,
               want.assemblingSeq);
  Broken("state after assembly");
}

void CheckView(std::span<const uint8_t> datagram, const DatagramView& v, const HeaderFields& f) {
  Check(v.csrcCount == f.csrcCount && v.marker == f.marker && v.payloadType == f.payloadType,
        "first header word");
  Check(v.sequence == f.sequence && v.timestamp == f.timestamp && v.lengthWord == f.lengthWord,
        "sequence, timestamp, length word");
  // Compares addresses, not contents: the view must point into the datagram itself, so a copy of
  // the payload would fail.
  Check(v.payload.data() == datagram.data() + f.payloadStart && v.payload.size() == f.payloadSize,
        "payload is the datagram's tail behind the CSRC list");
}

// A few bytes of the reassembly buffer, kept to show that a drop did not change them.
class Snapshot {
 public:
  // Clamped twice, because the count may lie near or past the end. In a 1000-byte frame, offset
  // 980 keeps 20 bytes and offset 5000 keeps none.
  Snapshot(std::span<const uint8_t> frame, size_t offset)
      : at_(std::min(offset, frame.size())), size_(std::min(kWindow, frame.size() - at_)) {
    std::memcpy(bytes_, frame.data() + at_, size_);
  }
  bool Unchanged(std::span<const uint8_t> frame) const {
    return std::memcmp(bytes_, frame.data() + at_, size_) == 0;
  }

 private:
  size_t at_;
  size_t size_;
  uint8_t bytes_[kWindow];
};

// One input's run: the receiving state, the assembler working on it, and the budget and counts
// gathered on the way.
class Run {
 public:
  explicit Run(const InitialState& init)
      : frame_(FrameBuffer().Use(init.bufferSize)),
        state_{init.bytesAssembled, init.lastSeq, init.assemblingSeq},
        assembler_(frame_, state_.bytes, state_.lastSeq, state_.assemblingSeq,
                   codec::kDecoderReadAheadBytes),
        features_(init.bufferIndex) {}

  // The frame buffer goes back to zeros, as every input finds it.
  ~Run() { std::fill_n(frame_.begin(), dirty_, uint8_t{0}); }

  // False once the work budget is spent.
  bool Spend(size_t bytes) {
    // The charge is added before the test and never taken back, so once this returns false every
    // later call does too.
    work_ += bytes;
    if (work_ <= kWorkBudget) return true;
    stats_.cutShort = true;
    return false;
  }

  void Arrive(std::span<const uint8_t> datagram);
  const FuzzStats& Stats() const { return stats_; }

 private:
  void Assemble(std::span<const uint8_t> datagram, const DatagramView& view,
                const HeaderFields& fields);

  std::span<uint8_t> frame_;
  // Must stay declared behind frame_ and before assembler_, which is constructed on both. Insert
  // changes these fields in place, and CheckState reads them here afterwards.
  AssemblyState state_;
  FrameAssembler assembler_;
  StateFeatures features_;
  size_t dirty_ = 0;  // the frame buffer is zero from here on
  size_t work_ = 0;
  FuzzStats stats_;
};

// The model runs before the fence goes up and settles what to expect. The fence covers only the
// call to the parser and comes down before an accepted payload is copied and compared.
void Run::Arrive(std::span<const uint8_t> datagram) {
  ++stats_.datagrams;
  const ModelValidation expected = ModelValidate(datagram);
  // Validation decides on the header and the length alone.
  const size_t behind = datagram.size() > kHeaderSize ? datagram.size() - kHeaderSize : 0;
  DatagramBuffer().Fence(kHeaderSize, std::min(behind, kFence));
  const Validation v = ValidateDatagram(datagram);
  DatagramBuffer().Unfence(kHeaderSize, std::min(behind, kFence));

  Check(v.reason == expected.reason, "drop reason");
  ++stats_.drops[static_cast<size_t>(v.reason)];
  if (!v.accepted()) {
    // A rejected datagram never reaches the assembler, so state_ is still the state it arrived in.
    features_.Note({v.reason}, state_.count());
    return;
  }
  Check(datagram.size() >= kSmallestDatagram && datagram.size() <= kBufferSize, "accepted size");
  CheckView(datagram, v.view, expected.fields);
  stats_.longestAccepted = std::max(stats_.longestAccepted, datagram.size());
  Assemble(datagram, v.view, expected.fields);
}

void Run::Assemble(std::span<const uint8_t> datagram, const DatagramView& view,
                   const HeaderFields& fields) {
  // Both the prediction and the copy in before are taken ahead of Insert, which overwrites state_.
  const ModelInsert m = ModelAssemble(state_, fields, frame_.size());
  const AssemblyState before = state_;

  if (m.outcome == Outcome::kDropped) {
    // Where a copy or a clearing would have landed: fenced, and compared afterwards.
    const Snapshot atStart(frame_, 0);
    // A new frame would be copied to offset 0 and an append to the count, so both places are
    // watched.
    const Snapshot atCount(frame_, before.count());
    const size_t payloadFence = std::min(fields.payloadSize, kFence);
    DatagramBuffer().Fence(fields.payloadStart, payloadFence);
    FrameBuffer().Fence(0, kFence);
    FrameBuffer().Fence(before.count(), kFence);
    const Outcome outcome = assembler_.Insert(view);
    // Both fences must be down before Unchanged reads the same bytes. They overlap when the count
    // is below kFence, for instance at 100.
    FrameBuffer().Unfence(before.count(), kFence);
    FrameBuffer().Unfence(0, kFence);
    DatagramBuffer().Unfence(fields.payloadStart, payloadFence);

    Check(outcome == Outcome::kDropped, "outcome of a drop");
    // Compared by number, so the enumerators of AssemblyDrop must keep the numbering of the
    // assembler's own reasons.
    Check(static_cast<int>(assembler_.Dropped()) == static_cast<int>(m.drop), "reason of a drop");
    CheckState(state_, m.after, "a drop");
    Check(atStart.Unchanged(frame_) && atCount.Unchanged(frame_), "a drop wrote the buffer");
    ++stats_.assemblyDrops[static_cast<size_t>(m.drop)];
  } else {
    const Outcome outcome = assembler_.Insert(view);
    if (outcome != m.outcome) {
      std::fprintf(stderr, "datagram fuzz: outcome %s, expected %s\n", OutcomeName(outcome),
                   OutcomeName(m.outcome));
      Broken("outcome");
    }
    CheckState(state_, m.after, OutcomeName(outcome));
    // With 2800 bytes assembled, a 1400-byte payload of the same frame ends at 4200, which must
    // also be the new count.
    const size_t end = m.copiedAt + fields.payloadSize;
    Check(end <= frame_.size() && state_.count() == end, "count is the end of the copy");
    Check(std::memcmp(frame_.data() + m.copiedAt, datagram.data() + fields.payloadStart,
                      fields.payloadSize) == 0,
          "payload copied at the count");
    // Behind the copy: the decoder's read-ahead is zero, and after a new frame so is what
    // the last frame left there.
    size_t cleared = std::min(end + codec::kDecoderReadAheadBytes, frame_.size());
    if (m.newFrame) {
      cleared = std::max(cleared, std::min<size_t>(before.count(), frame_.size()));
    }
    // Caps the scan to keep it cheap. If a new frame ends at 1400 where the last one had reached
    // 200000, only bytes 1400 to 1463 are looked at.
    cleared = std::min(cleared, end + kWindow);
    Check(std::all_of(frame_.begin() + end, frame_.begin() + cleared,
                      [](uint8_t b) { return b == 0; }),
          "zeros behind the assembled bytes");
    // Keeps the farthest end of all copies, since a later frame may be shorter than an earlier one
    // and the destructor zeroes only up to here.
    dirty_ = std::max(dirty_, end);
    // A new frame is charged the whole buffer for its clearing. The result can be ignored here,
    // because the loops in RunDatagramFuzzInput stop at their next Spend.
    Spend(fields.payloadSize + (m.newFrame ? frame_.size() : 0));
  }
  ++stats_.outcomes[static_cast<size_t>(m.outcome)];
  features_.Note({DropReason::kNone, m.outcome, m.drop}, before.count());

  const auto assembled = assembler_.Frame();
  // The initial state may hold a count larger than the buffer, so the view's expected size is cut
  // to the frame.
  Check(assembled.data() == frame_.data() &&
            assembled.size() == std::min<size_t>(state_.count(), frame_.size()),
        "frame view is the assembled bytes");
}

}  // namespace

// The order matters: TakeState consumes the head of the input before Next reads records, and a
// record is charged before LayOut fills its bytes. An input that ends early still gives a full
// state, and with no records the stats stay zero.
FuzzStats RunDatagramFuzzInput(const uint8_t* data, size_t size) {
  InputReader reader({data, size});
  const InitialState init = reader.TakeState();
  Run run(init);
  // A first record that asks for the next sequence follows the frame being assembled:
  // assemblingSeq 7 gives 8.
  uint16_t previousSequence = static_cast<uint16_t>(init.assemblingSeq);
  Record record;
  while (reader.Next(record) && run.Spend(record.length)) {
    const auto datagram = LayOut(record, previousSequence, DatagramBuffer().Use(record.length));
    for (size_t i = 0; i < record.arrivals && run.Spend(kWorkPerDatagram); ++i) {
      run.Arrive(datagram);
    }
  }
  return run.Stats();
}

}  // namespace net::fuzz
