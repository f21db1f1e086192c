// Reassembling frames from accepted datagrams. A plain single-threaded class over state
// that others own: the receiving control's buffer and byte count, and the process-wide
// sequence values that every receiving control of the process shares. It keeps nothing of
// its own, so any number of assemblers over the same state behave as one.
//
// Thread: the receiving control's window thread only.
#pragma once

#include <cstdint>
#include <span>

#include "net/datagram_parser.h"

namespace net {

enum class Outcome : uint8_t {
  kDropped,         // nothing assembled (ceiling reached, not synchronised, does not fit,
                    // or a short datagram out of place, which gives its frame up)
  kKept,            // appended; the frame is not complete yet
  kFrameDiscarded,  // the frame completed but follows a lost frame and is no key frame
  kFrameComplete,   // Frame() is one encoded frame
};

const char* OutcomeName(Outcome outcome);

class FrameAssembler {
 public:
  // frameBuf is the reassembly buffer (300000 bytes in the control, any size here);
  // nBytesAssembled its count, compared unsigned; nLastSeq and nAssemblingSeq the shared
  // sequence values, each holding a 16-bit number. All must outlive the assembler.
  FrameAssembler(std::span<uint8_t> frameBuf, int32_t& nBytesAssembled, int32_t& nLastSeq,
                 int32_t& nAssemblingSeq)
      : buf_(frameBuf),
        bytes_(nBytesAssembled),
        last_seq_(nLastSeq),
        assembling_seq_(nAssemblingSeq) {}

  // A payload that would not fit in the space left in the buffer is dropped before any
  // state changes, so nothing is ever written past the buffer. A new frame clears the bytes
  // the last one left (up to the count), and every append leaves the decoder's read-ahead
  // (codec/limits.h) behind the assembled bytes zero.
  [[nodiscard]] Outcome Insert(const DatagramView& datagram);

  // The assembled bytes; after kFrameComplete, the encoded frame. A view into frameBuf.
  std::span<const uint8_t> Frame() const;

 private:
  std::span<uint8_t> buf_;
  int32_t& bytes_;
  int32_t& last_seq_;
  int32_t& assembling_seq_;
};

}  // namespace net
