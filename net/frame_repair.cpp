/*
 * Restores frames whose datagrams were lost or came out of order. Parity datagrams are stored raw
 * in a slot per frame sequence, while a separate record notes where each arrived piece of the
 * current frame lies in the assembled bytes. Once the counts suggest that enough is there, the
 * rebuild matches noted pieces to their places by length and CRC-32, fills the gaps by XOR and
 * accepts the result only if the whole frame's check agrees. All of this state lives in a
 * RepairState that has to be allocated first.
 */
#include "net/frame_repair.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace net {
namespace {

constexpr size_t kSlotBytes = kMaxParityGroups * kMaxParityDatagram;
// Pieces noted per frame: every piece twice over (duplicates) before the record is full.
constexpr size_t kMaxNotedPieces = 2 * kMaxFramePieces;

}  // namespace

// Does nothing when already allocated, so it may be called repeatedly. If either buffer fails,
// both are released, so a later call starts afresh.
bool AllocateRepair(state::RepairState& repair) {
  if (repair.Allocated()) return true;
  if (!repair.m_pParityBuf.Allocate(kParitySlots * kSlotBytes) ||
      !repair.m_pOrderedBuf.Allocate(kBufferSize)) {
    repair.m_pParityBuf.reset();
    repair.m_pOrderedBuf.reset();
    return false;
  }
  repair.slots.assign(kParitySlots, state::ParitySlot{});
  repair.parityLengths.assign(kParitySlots * kMaxParityGroups, 0);
  repair.pieces.clear();
  // NotePiece stops at capacity(), so this reservation bounds the record and keeps it from
  // reallocating while pieces arrive.
  repair.pieces.reserve(kMaxNotedPieces);
  return true;
}

// At most one used slot has a given sequence, because TakeParity overwrites a slot in place when
// the same number returns for a different frame.
const state::ParitySlot* FrameRepair::Slot(uint16_t sequence) const {
  for (const state::ParitySlot& slot : repair_.slots) {
    if (slot.used && slot.sequence == sequence) return &slot;
  }
  return nullptr;
}

// Slots and groups form one flat row of fixed-size cells: slot 1, group 3 is cell kMaxParityGroups
// + 3. The stored length cuts the cell down to the bytes that really came.
std::span<const uint8_t> FrameRepair::ParityBytes(size_t slot, size_t group) const {
  const size_t at = (slot * kMaxParityGroups + group);
  return repair_.m_pParityBuf.span().subspan(at * kMaxParityDatagram, repair_.parityLengths[at]);
}

// Keeps the datagram whole, header included, since Rebuild parses it again. parity.group must be
// below kMaxParityGroups and 64: it picks both the cell and a bit of present.
ParityTaken FrameRepair::TakeParity(const ParityView& parity, std::span<const uint8_t> raw) {
  if (!repair_.Allocated() || raw.size() > kMaxParityDatagram) return ParityTaken::kUnusable;
  auto& slots = repair_.slots;
  auto it = std::find_if(slots.begin(), slots.end(), [&](const state::ParitySlot& s) {
    return s.used && s.sequence == parity.sequence;
  });
  // A matching sequence is not enough, because 16-bit numbers come round again; parity left from
  // another frame must not be mixed with this one.
  const bool sameFrame = it != slots.end() && it->lengthWord == parity.lengthWord &&
                         it->pieces == parity.pieces && it->groups == parity.groups &&
                         it->frameCheck == parity.frameCheck;
  if (!sameFrame) {
    if (it == slots.end()) {
      // An unused slot is taken first, otherwise the one with the lowest age, which is the one
      // filled longest ago.
      it = std::min_element(slots.begin(), slots.end(),
                            [](const state::ParitySlot& a, const state::ParitySlot& b) {
                              return a.used != b.used ? !a.used : a.age < b.age;
                            });
    }
    *it = state::ParitySlot{};
    it->used = true;
    it->sequence = parity.sequence;
    it->lengthWord = parity.lengthWord;
    it->frameCheck = parity.frameCheck;
    it->marker = parity.marker;
    it->pieces = parity.pieces;
    it->groups = parity.groups;
    it->age = repair_.nextAge++;
  }
  const uint64_t bit = uint64_t{1} << parity.group;
  // A repeat returns before the tried flags are cleared, so it does not cause another attempt with
  // the same data.
  if ((it->present & bit) != 0) return ParityTaken::kDuplicate;
  it->present |= bit;
  const size_t slot = static_cast<size_t>(it - slots.begin());
  const size_t at = slot * kMaxParityGroups + parity.group;
  std::memcpy(repair_.m_pParityBuf.get() + at * kMaxParityDatagram, raw.data(), raw.size());
  repair_.parityLengths[at] = static_cast<uint16_t>(raw.size());
  // New parity may make a failed rebuild possible, so both kinds of attempt are opened again.
  it->tried = false;
  if (parity.sequence == repair_.piecesSequence) repair_.piecesTried = false;
  return ParityTaken::kStored;
}

// offset is where the payload lies in the assembled bytes. Offset 0 means assembly began afresh,
// so earlier notes, even under the same sequence, no longer describe the buffer and are cleared.
void FrameRepair::NotePiece(uint16_t sequence, uint32_t offset, std::span<const uint8_t> payload) {
  if (offset == 0 || sequence != repair_.piecesSequence) {
    repair_.pieces.clear();
    repair_.piecesSequence = sequence;
  }
  repair_.piecesTried = false;
  if (payload.empty() || repair_.pieces.size() >= repair_.pieces.capacity()) return;
  repair_.pieces.push_back({offset, static_cast<uint16_t>(payload.size()), Crc32(payload)});
}

bool FrameRepair::HasParity(uint16_t sequence) const {
  return Slot(sequence) != nullptr;
}

uint32_t FrameRepair::LengthWord(uint16_t sequence) const {
  const state::ParitySlot* slot = Slot(sequence);
  return slot ? slot->lengthWord : 0;
}

bool FrameRepair::Marker(uint16_t sequence) const {
  const state::ParitySlot* slot = Slot(sequence);
  return slot != nullptr && slot->marker;
}

// The slot stays in use, so its length, marker and check can still be asked for; only further
// attempts stop.
void FrameRepair::MarkDone(uint16_t sequence) {
  for (state::ParitySlot& slot : repair_.slots) {
    if (slot.used && slot.sequence == sequence) slot.done = true;
  }
}

std::optional<uint16_t> FrameRepair::FrameOfParityAlone(int32_t assemblingSeq) const {
  for (const state::ParitySlot& slot : repair_.slots) {
    // With as many groups as pieces, each group holds a single piece and its parity is that piece,
    // so the full set of parity gives the frame without any piece.
    if (!slot.used || slot.done || slot.tried || slot.groups != slot.pieces) continue;
    if (std::popcount(slot.present) != slot.groups) continue;
    // Only a frame after the one being assembled: an older one is given up for good.
    const uint16_t ahead = static_cast<uint16_t>(slot.sequence - assemblingSeq);
    // The 16-bit difference survives the wrap: slot 2 with 65535 being assembled gives 3, while
    // the frame just before the current one gives 65535.
    if (ahead >= 1 && ahead <= kParitySlots) return slot.sequence;
  }
  return std::nullopt;
}

// A cheap count, not a promise: duplicates are counted too, and two losses may fall in one group.
// With 10 pieces, 8 noted and 2 parity datagrams present, 8 + 2 reaches 10 and a try is
// worthwhile; with everyPiece set, parity does not count and 8 is too few.
bool FrameRepair::WorthTrying(uint16_t sequence, bool everyPiece) const {
  const state::ParitySlot* slot = Slot(sequence);
  if (slot == nullptr || slot->done || repair_.piecesSequence != sequence || repair_.piecesTried) {
    return false;
  }
  const size_t rebuildable = everyPiece ? 0 : static_cast<size_t>(std::popcount(slot->present));
  return repair_.pieces.size() + rebuildable >= slot->pieces;
}

bool FrameRepair::Matches(uint16_t sequence, std::span<const uint8_t> assembled) const {
  const state::ParitySlot* slot = Slot(sequence);
  // Without parity there is nothing to compare with, so the frame is let through.
  if (slot == nullptr) return true;
  return assembled.size() == slot->lengthWord && Crc32(assembled) == slot->frameCheck;
}

// Works in the separate ordered buffer, so assembled stays as it was even when the rebuild fails.
// When the noted pieces belong to another sequence, the frame has to come from parity alone.
std::optional<FrameRepair::Rebuilt> FrameRepair::Rebuild(uint16_t sequence,
                                                         std::span<const uint8_t> assembled) {
  const state::ParitySlot* found = Slot(sequence);
  if (found == nullptr || !repair_.Allocated()) return std::nullopt;
  const size_t slotIndex = static_cast<size_t>(found - repair_.slots.data());
  state::ParitySlot* slot = &repair_.slots[slotIndex];
  const bool own = repair_.piecesSequence == sequence;
  if (own) {
    repair_.piecesTried = true;
  } else {
    slot->tried = true;
  }
  const size_t n = slot->pieces;
  const size_t groups = slot->groups;
  static const std::vector<state::ArrivedPiece> kNone;
  const auto& pieces = own ? repair_.pieces : kNone;

  // What the parity says of each piece; from: the noted piece that is it, -1 for none.
  std::array<uint16_t, kMaxFramePieces> length{};
  std::array<uint32_t, kMaxFramePieces> check{};
  std::array<bool, kMaxFramePieces> described{};
  std::array<int16_t, kMaxFramePieces> from;
  from.fill(-1);
  std::array<uint32_t, kMaxFramePieces> offset{};
  for (size_t g = 0; g < groups; ++g) {
    if ((slot->present & (uint64_t{1} << g)) == 0) continue;
    const RepairDatagram d = ParseRepairDatagram(ParityBytes(slotIndex, g));
    if (d.kind != RepairKind::kParity) return std::nullopt;
    for (size_t k = 0; k < d.parity.EntryCount(); ++k) {
      const size_t i = d.parity.PieceIndex(k);
      const PieceEntry e = d.parity.Entry(k);
      length[i] = e.length;
      check[i] = e.check;
      described[i] = true;
    }
  }

  // Each noted piece where the parity puts it; the rest, less duplicates, are the pieces of
  // groups whose parity was lost, in the order they came.
  std::array<int16_t, kMaxNotedPieces> unplaced;
  size_t unplacedCount = 0;
  for (size_t r = 0; r < pieces.size(); ++r) {
    const state::ArrivedPiece& p = pieces[r];
    // Skips notes that reach outside the assembled bytes; comparing with the remaining space
    // avoids an overflowing sum.
    if (p.offset > assembled.size() || p.length > assembled.size() - p.offset) continue;
    bool placed = false;
    bool duplicate = false;
    for (size_t i = 0; i < n && !placed; ++i) {
      if (!described[i] || length[i] != p.length || check[i] != p.check) continue;
      // Two places may hold identical bytes, so the search goes on past a taken one. Only a piece
      // that finds all its matching places taken is a duplicate.
      if (from[i] >= 0) {
        duplicate = true;
        continue;
      }
      from[i] = static_cast<int16_t>(r);
      placed = true;
    }
    if (placed || duplicate) continue;
    for (size_t u = 0; u < unplacedCount && !duplicate; ++u) {
      const state::ArrivedPiece& q = pieces[static_cast<size_t>(unplaced[u])];
      duplicate = q.length == p.length && q.check == p.check;
    }
    if (!duplicate) unplaced[unplacedCount++] = static_cast<int16_t>(r);
  }
  size_t undescribed = 0;
  for (size_t i = 0; i < n; ++i) undescribed += described[i] ? 0 : 1;
  if (undescribed > 0) {
    // With 10 pieces in 3 groups, losing group 1's parity leaves pieces 1, 4 and 7 undescribed.
    // Exactly three unplaced pieces must remain, or it is unknown which are missing. Arrival order
    // is then only a guess, which the frame check at the end confirms or refuses.
    if (unplacedCount != undescribed) return std::nullopt;
    size_t u = 0;
    for (size_t i = 0; i < n; ++i) {
      if (described[i]) continue;
      from[i] = unplaced[u++];
      length[i] = pieces[static_cast<size_t>(from[i])].length;
    }
  }

  size_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    offset[i] = static_cast<uint32_t>(total);
    total += length[i];
  }
  const std::span<uint8_t> ordered = repair_.m_pOrderedBuf.span();
  // Checked before anything is copied, so every offset and length used below lies within the
  // ordered buffer.
  if (total != slot->lengthWord || total > ordered.size()) return std::nullopt;
  for (size_t i = 0; i < n; ++i) {
    if (from[i] < 0) continue;
    const state::ArrivedPiece& p = pieces[static_cast<size_t>(from[i])];
    std::memcpy(ordered.data() + offset[i], assembled.data() + p.offset, p.length);
  }

  // A lost piece is its group's parity with every other piece of the group taken out.
  size_t rebuilt = 0;
  for (size_t g = 0; g < groups; ++g) {
    size_t missing = n;
    size_t lost = 0;
    for (size_t i = g; i < n; i += groups) {
      if (from[i] < 0) {
        missing = i;
        ++lost;
      }
    }
    if (lost == 0) continue;
    // One parity can restore one piece: two losses in a group, or a loss without its parity, end
    // the attempt.
    if (lost > 1 || (slot->present & (uint64_t{1} << g)) == 0) return std::nullopt;
    const RepairDatagram d = ParseRepairDatagram(ParityBytes(slotIndex, g));
    const std::span<uint8_t> piece = ordered.subspan(offset[missing], length[missing]);
    std::memcpy(piece.data(), d.parity.payload.data(), piece.size());
    for (size_t i = g; i < n; i += groups) {
      if (i == missing) continue;
      // Shorter pieces count as padded with zeros, so bytes past their end change nothing. For
      // single bytes 12, 34 and 56 (hex) the parity is 70; with 34 lost, 70 ^ 12 ^ 56 gives 34
      // back.
      const size_t common = std::min<size_t>(length[i], piece.size());
      const uint8_t* other = ordered.data() + offset[i];
      for (size_t b = 0; b < common; ++b) piece[b] ^= other[b];
    }
    if (Crc32(piece) != check[missing]) return std::nullopt;
    ++rebuilt;
  }

  const std::span<const uint8_t> frame = ordered.first(total);
  if (Crc32(frame) != slot->frameCheck) return std::nullopt;
  slot->done = true;
  // The frame is a view into the ordered buffer, so it must be used before the next Rebuild writes
  // there.
  return Rebuilt{frame, rebuilt};
}

}  // namespace net
