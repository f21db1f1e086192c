// ReceiveState: what one receiving control owns. The receiving flow (receiving/) and the
// display (display/) are handed it; the control only holds it.
//
// Window thread only. The three buffers are allocated with the control and live as long as
// it does; everything else is acquired by RecvVideo and released by StopRecv.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/observe/window_counters.h"
#include "platform/win/types.h"
#include "state/codec_records.h"
#include "state/repair_records.h"
#include "state/sized_buffer.h"

class CFullScreenDialog;

namespace state {

// Where a datagram came from: an IPv4 address and a port, both in host order. A datagram read
// without asking carries the empty source.
struct StreamSource {
  uint32_t address = 0;
  uint16_t port = 0;
  bool operator==(const StreamSource&) const = default;
};

struct ReceiveState {
  BOOL m_bReceiving = 0;
  codec::DecoderCreateRecord m_decCreate = {};
  codec::DecodeFrameRecord m_decFrame = {};
  RECT m_rcDraw = {0, 0, 0, 0};  // where received pictures are drawn
  HDC m_hDrawDC = nullptr;       // taken from the control's window by RecvVideo
  HWND drawWindow = nullptr;     // the window m_hDrawDC belongs to, given back to it
  SizedBuffer m_pDatagramBuf;    // one received datagram
  // The decoder's pictures: the 4:2:0 planes of two pictures of the largest size named, which
  // the library writes into and drawing reads as they are; the one shown stays whole while
  // the next frame is decoded into the other (codec/decoder.h).
  SizedBuffer m_pDecodedImage;
  SizedBuffer m_pFrameBuf;  // the frame being reassembled
  int32_t m_nBytesAssembled = 0;
  // This control's part of a frame that is not whole yet, so that giving it up is counted.
  bool frameOpen = false;
  bool frameEnded = false;  // the frame of openSequence completed or was discarded
  uint16_t openSequence = 0;
  std::shared_ptr<platform::CounterSet> counts;  // drops by reason; none: nothing counted
  // The source of the pictures being drawn: datagrams of others do not enter assembly until
  // it has been silent for a while (receiving/receive_path.h).
  bool sourceLatched = false;
  StreamSource source;
  DWORD sourceHeardTick = 0;      // when a datagram of the source last arrived
  StreamSource completingSource;  // the source of the datagram that completed the frame
  bool completingKey = false;     // the marker that datagram carried
  CFullScreenDialog* m_pFullScreenDlg = nullptr;  // the view while ShowFullScreen runs
  BOOL m_bFullScreen = 0;                         // pictures go to the view, not the window
  HDRAWDIB m_hDrawDib = nullptr;
  RepairState repair;  // parity kept and pieces noted to rebuild frames; key-frame requests

  bool HasBuffers() const { return m_pDatagramBuf && m_pDecodedImage && m_pFrameBuf; }
};

}  // namespace state
