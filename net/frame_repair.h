// Rebuilding a frame from parity datagrams (net/repair_format.h) beside the reassembly of
// the datagram format. The assembler appends payloads in arrival order; the parity tells how
// the frame was cut (each piece's length and CRC-32) and what the whole frame's CRC-32 is, so
// this puts every piece that came where it belongs, rebuilds a lost one from its group's
// parity, and hands out a frame only when its CRC-32 is the sender's: a wrong piece is never
// spliced in. One loss per group is rebuilt; duplicated and reordered pieces are put right.
//
// Works on a control's state::RepairState; window thread only. Nothing is allocated after
// Allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "net/repair_format.h"
#include "state/repair_records.h"

namespace net {

// Parity slots kept: the frame being reassembled and the next one, whose parity comes first.
inline constexpr size_t kParitySlots = 2;

// Sizes the state's buffers; false when they cannot be had.
bool AllocateRepair(state::RepairState& repair);

enum class ParityTaken : uint8_t {
  kStored,     // kept for its frame
  kDuplicate,  // that group's parity was held already
  kUnusable,   // larger than any parity datagram this system writes
};

class FrameRepair {
 public:
  explicit FrameRepair(state::RepairState& repair) : repair_(repair) {}

  // Keeps the parity datagram (raw: its bytes, parity: its view) in its frame's slot,
  // giving up the oldest slot for a new frame.
  ParityTaken TakeParity(const ParityView& parity, std::span<const uint8_t> raw);

  // The assembler appended payload at offset for frame sequence; offset 0 begins a frame.
  void NotePiece(uint16_t sequence, uint32_t offset, std::span<const uint8_t> payload);

  // Whether parity of the frame is held.
  bool HasParity(uint16_t sequence) const;

  // Whether a rebuild of frame sequence may succeed with what has come: parity is held, and
  // the pieces noted and the groups held together reach the frame's count (with
  // everyPiece, the pieces alone: nothing is to be rebuilt, only put in order), unless a
  // rebuild with the same pieces and parity failed already.
  bool WorthTrying(uint16_t sequence, bool everyPiece = false) const;

  // Whether assembled (the assembler's bytes of frame sequence, in arrival order) is the
  // frame the parity describes. True without parity: nothing says otherwise.
  bool Matches(uint16_t sequence, std::span<const uint8_t> assembled) const;

  struct Rebuilt {
    std::span<const uint8_t> frame;  // in m_pOrderedBuf, valid until the next call
    size_t piecesRebuilt = 0;        // pieces made from parity
  };
  // Frame sequence in order from the pieces in assembled (none, when the pieces noted are of
  // another frame) and the parity held, or nothing
  // when that cannot be done with certainty: a group lost more pieces than its parity can
  // rebuild, a piece cannot be placed, or the result's CRC-32 is not the frame's.
  std::optional<Rebuilt> Rebuild(uint16_t sequence, std::span<const uint8_t> assembled);

  // Frame sequence completed (whole as it came, or rebuilt): its parity is of no more use.
  void MarkDone(uint16_t sequence);

  // A frame ahead of the one being assembled (assemblingSeq) none of whose pieces came, and
  // which its parity alone may make (every group of one piece): its number, or nothing.
  std::optional<uint16_t> FrameOfParityAlone(int32_t assemblingSeq) const;

  // The frame's length word and marker, as its parity gives them; 0 and false without.
  uint32_t LengthWord(uint16_t sequence) const;
  bool Marker(uint16_t sequence) const;

 private:
  const state::ParitySlot* Slot(uint16_t sequence) const;
  std::span<const uint8_t> ParityBytes(size_t slot, size_t group) const;

  state::RepairState& repair_;
};

}  // namespace net
