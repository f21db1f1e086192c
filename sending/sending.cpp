#include "sending/sending.h"

#include <mutex>

#include "capture/capture_messages.h"
#include "capture/frame_geometry.h"
#include "codec/encoder.h"
#include "codec/limits.h"
#include "net/addressing.h"
#include "net/open_video_socket.h"
#include "net/wire_format.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/msgbox.h"
#include "platform/win/window.h"
#include "platform/winsock/winsock.h"
#include "sending/pipeline.h"
#include "sending/send_counts.h"
#include "sending/send_geometry.h"
#include "state/stream_settings.h"

namespace sending {
namespace {

LRESULT CapMessage(HWND capture, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(capture)) return 0;
  return SendMessageA(capture, msg, wParam, lParam);
}

// Releases what a session holds; the caller holds the gate.
void ReleaseSession(state::ProcessVideoState& state, state::SendSession& session) {
  state.pPacketBuf.reset();
  state.pFrameBuf.reset();
  session.repairDatagram.reset();
  session.pieceChecks = {};
  if (session.hPreviewDib != nullptr) {
    DrawDibEnd(session.hPreviewDib);
    DrawDibClose(session.hPreviewDib);
    session.hPreviewDib = nullptr;
  }
}

// The send socket to use, opening one when the process has none that still is a datagram
// socket. Reports whether it opened one.
bool EnsureSendSocket(state::ProcessVideoState& state, const char* localIp, USHORT localPort,
                      bool& opened) {
  opened = false;
  const state::SocketHandle held = state.hSendSocket.load();
  if (state::IsSocket(held) && net::IsIPv4DatagramSocket(held)) return true;
  const state::SocketHandle s = net::OpenVideoSocket(net::AddressFromText(localIp), localPort);
  if (!state::IsSocket(s)) return false;
  state.hSendSocket.store(s);
  opened = true;
  return true;
}

}  // namespace

SendStart StartSending(state::ProcessVideoState& state, HWND captureWnd,
                       const state::CapturePicture& picture, const char* localIp,
                       USHORT localPort) {
  state::SendSession& session = state.sendSession;
  SendStart result;
  // No encoder takes such a picture; nothing is obtained for it.
  if (!codec::IsAcceptedPictureSize(picture.width, picture.height)) return result;
  const int width = picture.width;
  const int height = picture.height;
  bool buffers = false;
  {
    std::lock_guard gate(session.gate);
    session.width = width;
    session.height = height;
    session.bUseRGB16 = picture.bUseRGB16;
    session.lastEncodeTick.reset();
    session.repairOverhead = state.nRepairOverhead.load();
    session.answerRequests = state.bKeyFrameRequests.load() != 0;
    session.keyFrameRequested = false;
    session.lastForcedKeyTick.reset();
    // Counted from the first start of the process on.
    if (session.counts == nullptr) session.counts = MakeSendCounters();
    // Value-initialised: no byte of earlier heap contents can reach the encoder.
    buffers = state.pPacketBuf.Allocate(PacketBufferBytes(width, height)) &&
              state.pFrameBuf.Allocate(capture::FrameBufferBytes(width, height));
    if (buffers && (session.repairOverhead > 0 || session.answerRequests)) {
      buffers = session.repairDatagram.Allocate(net::kMaxParityDatagram);
      session.pieceChecks.assign(net::kMaxFramePieces, 0);
    }
    if (!buffers) ReleaseSession(state, session);
  }
  if (!buffers) {
    MessageBoxA(nullptr, capture::kMemoryRunOutText, "Error", MB_OK);
    return result;
  }

  state.dwTimestampStep.store(state::TimestampStep(state.nFrameRate.load()));

  // Frames with nowhere to go are not captured and encoded for nothing.
  if (!EnsureSendSocket(state, localIp, localPort, result.openedSendSocket)) {
    std::lock_guard gate(session.gate);
    ReleaseSession(state, session);
    return result;
  }

  const int32_t periodUs = ExpectedSendPeriodUs(state.nFrameRate.load(), picture.bUseRGB16);
  const codec::EncoderSettings settings{
      width,
      height,
      EncoderBitrate(state.lTargetBitrate.load(), periodUs, session.repairOverhead),
      state.nKeyInterval.load(),
      net::kMaxReassemblableFrameBytes,
      periodUs};
  bool encoder = false;
  {
    std::lock_guard gate(session.gate);
    encoder = codec::CreateEncoder(state.encCreate, settings);
    if (!encoder) ReleaseSession(state, session);
  }
  if (!encoder) return result;

  CapMessage(captureWnd, WM_CAP_SET_USER_DATA, 0, reinterpret_cast<LPARAM>(&state));
  CapMessage(captureWnd, WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0,
             reinterpret_cast<LPARAM>(&VideoStreamCallback));
  CapMessage(captureWnd, WM_CAP_SEQUENCE_NOFILE, 0, 0);
  result.started = true;
  return result;
}

void FinishSending(state::ProcessVideoState& state, HWND captureWnd) {
  CapMessage(captureWnd, WM_CAP_ABORT, 0, 0);
  CapMessage(captureWnd, WM_CAP_STOP, 0, 0);
  Sleep(kStopWaitMs);
  CapMessage(captureWnd, WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, 0);
  Sleep(kStopWaitMs);

  state::SendSession& session = state.sendSession;
  std::lock_guard gate(session.gate);
  codec::DestroyEncoder(state.encCreate);
  ReleaseSession(state, session);
}

}  // namespace sending
