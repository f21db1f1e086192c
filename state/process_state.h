// ProcessVideoState: the one record per process that every control instance shares, from
// the loading of the module to its unloading: the stream settings, the sending state and
// the shared receive state. Fields hold their values at load as initialisers.
//
// Threads. The window thread runs every method and message; the capture thread runs the
// frame pipeline and the sender while bSending is 1. Every field the capture thread reads
// while the window thread may write it is a std::atomic or a SharedTextField. The fields
// the capture thread alone uses while sending (the buffers and the encoder records) are
// handed over by bSending: the window thread fills them before it stores 1 (release) and
// releases them only after clearing bSending and stopping the capture thread, whose stop
// waits for a running callback. Fields marked "window thread" are touched by no other.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win/types.h"
#include "state/codec_records.h"
#include "state/repair_settings.h"
#include "state/send_session.h"
#include "state/sized_buffer.h"
#include "state/text_field.h"

namespace state {

// A socket descriptor as the control stores it; 0 and -1 both mean none.
using SocketHandle = int32_t;
inline constexpr SocketHandle kNoSocket = -1;
inline constexpr bool IsSocket(SocketHandle s) {
  return s != 0 && s != -1;
}

// A rectangle that the window thread writes (resize, capture connection) while the
// capture thread reads it for the preview.
class SharedRect {
 public:
  void Store(const RECT& rc) {
    std::lock_guard lock(mutex_);
    rect_ = rc;
  }
  RECT Load() const {
    std::lock_guard lock(mutex_);
    return rect_;
  }

 private:
  mutable std::mutex mutex_;
  RECT rect_ = {0, 0, 0, 0};
};

struct ProcessVideoState {
  // --- Settings ---
  std::atomic<int32_t> lTargetBitrate{250000};  // encoder target, bits per second
  std::atomic<int32_t> nFrameRate{10};          // send frame rate, 1 to 30
  std::atomic<int32_t> nKeyInterval{40};        // encoder key-frame interval
  std::atomic<int32_t> nQualityPreset{5};       // index into the preset tables; never changed
  std::atomic<int32_t> nVideoInHeight{288};     // capture picture
  std::atomic<int32_t> nVideoInWidth{352};
  int32_t nVideoOutHeight = 288;  // decode and display picture; window thread
  int32_t nVideoOutWidth = 352;
  std::atomic<int32_t> nLanguage{1};  // 1 Chinese (GB2312), 2 English
  std::string strCodecLabel;          // empty; "MPEG4" once a control is built; window thread
  SharedTextField szUserName;         // burnt into frames, carried in datagrams
  std::atomic<BOOL> bUseRGB16{0};     // set by the capture connection, never cleared
  // Loss repair of the sender, read from the INI file at every capture connection: parity
  // overhead in percent (0: none, the datagrams as without repair) and whether key-frame
  // requests are answered.
  std::atomic<int32_t> nRepairOverhead{kDefaultRepairOverhead};
  std::atomic<BOOL> bKeyFrameRequests{kDefaultKeyFrameRequests};

  // --- Sending state ---
  std::atomic<BOOL> bSending{0};
  std::atomic<SocketHandle> hSendSocket{0};  // 0 and -1: none
  SharedTextField szSendRemoteIP;            // destination, dotted text
  std::atomic<uint16_t> usSendRemotePort{0};
  std::atomic<uint16_t> usSequence{0};  // sequence number of the next frame
  std::atomic<uint32_t> dwTimestamp{0};
  std::atomic<uint32_t> dwTimestampStep{0};  // fixed when sending starts
  std::atomic<uint32_t> dwSourceId{0};
  SizedBuffer pPacketBuf;  // owned while sending
  SizedBuffer pFrameBuf;   // owned while sending
  SendSession sendSession;
  std::atomic<HDC> hPreviewDC{nullptr};
  SharedRect rcPreview;
  codec::EncoderCreateRecord encCreate = {};
  codec::EncodeFrameRecord encFrame = {};
  codec::EncodeStatsRecord encStats = {};
  std::atomic<uint32_t> nFramesSinceKey{0};
  std::atomic<uint32_t> dwLastFrameTick{0};
  // Key-frame requests read by a receiving control of the process and handed to the sender,
  // not yet seen by it.
  std::atomic<uint32_t> nKeyFrameRequests{0};
  // The receive socket while a control of the process polls it (-1: none), so the sender
  // never reads a socket that carries video for a receiver.
  std::atomic<SocketHandle> hPolledRecvSocket{-1};

  // --- Shared receive state (window thread) ---
  SocketHandle hRecvSocket = 0;  // 0 and -1: none
  uint16_t usRecvRoleRemotePort = 0;
  uint16_t usSendRoleRemotePort = 0;
  int32_t nLastSeq = 0;  // 0: waiting for a key frame
  int32_t nAssemblingSeq = 0;
  uint32_t nTimerTicks = 0;
  int32_t nReceivingControls = 0;
  // Key-frame requests of the process's receivers: how many were sent, and when the last.
  uint16_t usKeyFrameRequests = 0;
  DWORD dwLastKeyFrameRequestTick = 0;
  bool bKeyFrameRequestSent = false;
};

// The state of this process.
ProcessVideoState& VideoState();

}  // namespace state
