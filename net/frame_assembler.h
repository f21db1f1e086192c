// Reassembling frames from accepted datagrams. A plain single-threaded class over state
// that others own: the receiving control's buffer and byte count, and the process-wide
// sequence values that every receiving control of the process shares. It keeps nothing of
// its own, so any number of assemblers over the same state behave as one.
//
// Thread: the receiving control's window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/datagram_parser.h"

namespace net {

enum class Outcome : uint8_t {
  kDropped,         // nothing assembled; Dropped() says why
  kKept,            // appended; the frame is not complete yet
  kFrameDiscarded,  // the frame completed but follows a lost frame and is no key frame
  kFrameComplete,   // Frame() is one encoded frame
};

// Why a datagram was not assembled.
enum class AssemblyDrop : uint8_t {
  kNone,
  kCeilingReached,      // the frame reached the reassembly ceiling without completing
  kWaitingForKeyFrame,  // not synchronised: only a key frame can start a frame
  kDoesNotFit,          // the payload would not fit in the space left in the buffer
};

const char* OutcomeName(Outcome outcome);
const char* AssemblyDropName(AssemblyDrop drop);

class FrameAssembler {
 public:
  // frameBuf is the reassembly buffer (300000 bytes in the control, any size here);
  // nBytesAssembled its count, compared unsigned; nLastSeq and nAssemblingSeq the shared
  // sequence values, each holding a 16-bit number. All must outlive the assembler.
  // zeroBehind: how many bytes behind the assembled ones are kept zero, for a reader of the
  // frame that reads past its end (the decoder's read-ahead).
  FrameAssembler(std::span<uint8_t> frameBuf, int32_t& nBytesAssembled, int32_t& nLastSeq,
                 int32_t& nAssemblingSeq, size_t zeroBehind)
      : buf_(frameBuf),
        bytes_(nBytesAssembled),
        last_seq_(nLastSeq),
        assembling_seq_(nAssemblingSeq),
        zero_behind_(zeroBehind) {}

  // A payload that would not fit in the space left in the buffer is dropped before any
  // state changes, so nothing is ever written past the buffer. A new frame clears the bytes
  // the last one left (up to the count), and every append leaves zeroBehind bytes behind the
  // assembled ones zero. Payloads of any length from 0 to the limit are appended in arrival
  // order; a frame cut or reordered on the way completes damaged or not at all, and the
  // decoder's own end-of-picture check refuses what came damaged.
  [[nodiscard]] Outcome Insert(const DatagramView& datagram);

  // Frame `sequence` rebuilt whole in order from its pieces and parity (net/frame_repair.h):
  // its bytes take the place of what was assembled (it is the frame being assembled from now
  // on, also when none of its pieces came), and the completing steps run as for the datagram
  // that completes a frame, so a rebuilt frame after a lost one that is no key frame is
  // discarded as any such frame is. kDropped, with nothing changed, when the frame does not
  // fit, or the receiver is not synchronised and the frame is no key frame.
  [[nodiscard]] Outcome CompleteRebuilt(std::span<const uint8_t> frame, uint16_t sequence,
                                        bool marker);

  // Puts frame, as long as what is assembled, in place of the assembled bytes: a frame that
  // completed with its pieces out of order, put right. False, with nothing changed, when the
  // lengths differ.
  bool Rewrite(std::span<const uint8_t> frame);

  // Why the last Insert returned kDropped; kNone after any other outcome.
  AssemblyDrop Dropped() const { return drop_; }

  // The assembled bytes; after kFrameComplete, the encoded frame. A view into frameBuf.
  std::span<const uint8_t> Frame() const;

 private:
  std::span<uint8_t> buf_;
  int32_t& bytes_;
  int32_t& last_seq_;
  int32_t& assembling_seq_;
  size_t zero_behind_;
  AssemblyDrop drop_ = AssemblyDrop::kNone;
};

}  // namespace net
