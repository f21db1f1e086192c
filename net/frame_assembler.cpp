#include "net/frame_assembler.h"

#include <algorithm>
#include <cstring>

#include "net/wire_format.h"

namespace net {

Outcome FrameAssembler::Insert(const DatagramView& datagram) {
  const int32_t s = datagram.sequence;
  const uint32_t count = static_cast<uint32_t>(bytes_);
  drop_ = AssemblyDrop::kNone;

  // A frame that never completes while bytes keep coming is given up here.
  if (count >= kReassemblyCeiling) {
    bytes_ = 0;
    drop_ = AssemblyDrop::kCeilingReached;
    return Outcome::kDropped;
  }
  // Not synchronised: only a key frame can start one.
  if (last_seq_ == 0 && !datagram.marker) {
    drop_ = AssemblyDrop::kWaitingForKeyFrame;
    return Outcome::kDropped;
  }

  // 64-bit sum: a gap after 65535 is a gap, the number does not wrap.
  const bool gap = static_cast<int64_t>(s) != static_cast<int64_t>(last_seq_) + 1;
  const bool newFrame = s != assembling_seq_;

  const size_t offset = newFrame ? 0 : count;
  if (offset > buf_.size() || datagram.payload.size() > buf_.size() - offset) {
    drop_ = AssemblyDrop::kDoesNotFit;
    return Outcome::kDropped;
  }

  if (newFrame) {
    // Only what the last frame left needs clearing, not the whole buffer.
    std::fill_n(buf_.begin(), std::min<size_t>(count, buf_.size()), uint8_t{0});
    bytes_ = 0;
    assembling_seq_ = s;
  }
  const size_t at = static_cast<uint32_t>(bytes_);
  if (!datagram.payload.empty()) {
    std::memcpy(buf_.data() + at, datagram.payload.data(), datagram.payload.size());
  }
  const size_t end = at + datagram.payload.size();
  // The decoder reads a little past the frame and takes the frame only if that is zero;
  // bytes a given-up frame left there would otherwise make a good frame undecodable.
  std::fill_n(buf_.begin() + static_cast<std::ptrdiff_t>(end),
              std::min(zero_behind_, buf_.size() - end), uint8_t{0});
  const uint32_t assembled = static_cast<uint32_t>(end);
  bytes_ = static_cast<int32_t>(assembled);

  if (assembled != datagram.lengthWord) return Outcome::kKept;

  last_seq_ = s;
  if (gap && !datagram.marker) {
    last_seq_ = 0;
    return Outcome::kFrameDiscarded;
  }
  return Outcome::kFrameComplete;
}

Outcome FrameAssembler::CompleteRebuilt(std::span<const uint8_t> frame, uint16_t sequence,
                                        bool marker) {
  drop_ = AssemblyDrop::kNone;
  const int32_t s = sequence;
  if (frame.size() > buf_.size() || frame.size() > kReassemblyCeiling) {
    drop_ = AssemblyDrop::kDoesNotFit;
    return Outcome::kDropped;
  }
  if (last_seq_ == 0 && !marker) {
    drop_ = AssemblyDrop::kWaitingForKeyFrame;
    return Outcome::kDropped;
  }
  const bool gap = static_cast<int64_t>(s) != static_cast<int64_t>(last_seq_) + 1;
  const size_t before = std::min<size_t>(static_cast<uint32_t>(bytes_), buf_.size());
  // A frame none of whose pieces came begins here, as its first datagram would begin it.
  assembling_seq_ = s;
  std::memcpy(buf_.data(), frame.data(), frame.size());
  // What the arrival-order bytes left past the frame, and the read-ahead behind it, are zero.
  const size_t end = frame.size();
  const size_t clear = std::max(before, std::min(end + zero_behind_, buf_.size()));
  if (clear > end)
    std::fill(buf_.begin() + static_cast<std::ptrdiff_t>(end),
              buf_.begin() + static_cast<std::ptrdiff_t>(clear), uint8_t{0});
  bytes_ = static_cast<int32_t>(end);

  last_seq_ = s;
  if (gap && !marker) {
    last_seq_ = 0;
    return Outcome::kFrameDiscarded;
  }
  return Outcome::kFrameComplete;
}

bool FrameAssembler::Rewrite(std::span<const uint8_t> frame) {
  if (frame.size() != static_cast<uint32_t>(bytes_) || frame.size() > buf_.size()) return false;
  std::memcpy(buf_.data(), frame.data(), frame.size());
  return true;
}

std::span<const uint8_t> FrameAssembler::Frame() const {
  return std::span<const uint8_t>(buf_).first(
      std::min<size_t>(static_cast<uint32_t>(bytes_), buf_.size()));
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDropped:
      return "dropped";
    case Outcome::kKept:
      return "kept";
    case Outcome::kFrameDiscarded:
      return "frame discarded";
    case Outcome::kFrameComplete:
      return "frame complete";
  }
  return "?";
}

const char* AssemblyDropName(AssemblyDrop drop) {
  switch (drop) {
    case AssemblyDrop::kNone:
      return "none";
    case AssemblyDrop::kCeilingReached:
      return "over the reassembly ceiling";
    case AssemblyDrop::kWaitingForKeyFrame:
      return "waiting for a key frame";
    case AssemblyDrop::kDoesNotFit:
      return "does not fit the reassembly buffer";
  }
  return "?";
}

}  // namespace net
