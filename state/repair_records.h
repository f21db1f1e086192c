// What a receiving control keeps to rebuild a frame from parity: the parity datagrams of the
// last frames they announced, and a record of each piece of the frame being reassembled.
// Plain data; net/frame_repair.h lays it out and works on it, the receiving flow holds it in
// the control's ReceiveState.
//
// Window thread only. Allocated once, when a control first receives with repair on.
#pragma once

#include <cstdint>
#include <vector>

#include "state/sized_buffer.h"

namespace state {

// The parity datagrams of one frame.
struct ParitySlot {
  bool used = false;
  uint16_t sequence = 0;
  uint32_t lengthWord = 0;
  uint32_t frameCheck = 0;
  bool marker = false;  // the frame's, as its parity carries it
  uint16_t pieces = 0;
  uint8_t groups = 0;
  uint64_t present = 0;  // bit g: parity datagram g is held
  uint64_t age = 0;      // the slot filled longest ago is given up first
  bool done = false;     // its frame completed: nothing more to rebuild
  bool tried = false;    // rebuilt from parity alone, without success: wait for more parity
};

// A piece of the frame being reassembled, where the assembler put it.
struct ArrivedPiece {
  uint32_t offset = 0;
  uint16_t length = 0;
  uint32_t check = 0;  // CRC-32 of its bytes
};

struct RepairState {
  // Chosen when reception starts, from the INI file: received parity is used, and a
  // receiver that lost the stream asks for a key frame. Both off: the datagram format's
  // rules alone, and the new datagrams are dropped as any datagram with the extension bit.
  bool useParity = false;
  bool askForKeyFrames = false;
  // A video datagram was accepted since the last tick looked: there is a stream to ask.
  bool videoSeen = false;
  // A frame was given up incomplete since the last tick looked: the frames after it will be
  // discarded until a key frame, so one is asked for now, not a frame later.
  bool frameLost = false;
  // The process's tick count when the last piece or parity came, so a frame is rebuilt at a
  // tick's end only once a whole tick brought nothing more: what is still on its way is not
  // taken for lost.
  uint32_t lastArrivalTick = 0;

  std::vector<ParitySlot> slots;
  SizedBuffer m_pParityBuf;             // slot x group x the largest parity datagram
  std::vector<uint16_t> parityLengths;  // bytes held per slot and group
  std::vector<ArrivedPiece> pieces;     // of the frame in m_pFrameBuf, in arrival order
  uint16_t piecesSequence = 0;
  bool piecesTried = false;   // a rebuild with what is here failed: wait for more
  SizedBuffer m_pOrderedBuf;  // a rebuilt frame, in order
  uint64_t nextAge = 0;

  bool Allocated() const { return m_pParityBuf && m_pOrderedBuf; }
};

}  // namespace state
