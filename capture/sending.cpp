/*
 * Obtains the buffers, a send socket and an encoder in that order, then registers the pipeline
 * callback with the capture window and starts streaming. A step that fails releases the buffers
 * obtained before it, while a newly opened socket stays in the process state. Stopping halts the
 * capture and removes the callback first, and only then destroys the encoder and frees the
 * buffers. Both directions change the shared session under its gate, which the callback holds
 * while it handles a frame.
 */
#include "capture/sending.h"

#include <mutex>
#include <new>

#include "capture/capture_messages.h"
#include "capture/frame_geometry.h"
#include "capture/pipeline.h"
#include "capture/send_session.h"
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
#include "state/process_state.h"
#include "state/stream_settings.h"

namespace capture {
namespace {

LRESULT CapMessage(HWND capture, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A window that is already gone yields 0 here, so stopping still goes on to release the buffers.
  if (!IsWindow(capture)) return 0;
  return SendMessageA(capture, msg, wParam, lParam);
}

// Releases what a session holds; the caller holds the gate.
void ReleaseSession(state::ProcessVideoState& state, SendSession& session) {
  state.pPacketBuf.reset();
  state.pFrameBuf.reset();
  session.frameBufBytes = 0;
  session.packetBufBytes = 0;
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
  // A socket already held leaves opened false, so the caller does not come to own it.
  if (state::IsSocket(held) && net::IsIPv4DatagramSocket(held)) return true;
  const state::SocketHandle s = net::OpenVideoSocket(net::AddressFromText(localIp), localPort);
  if (!state::IsSocket(s)) return false;
  state.hSendSocket.store(s);
  opened = true;
  return true;
}

}  // namespace

SendStart StartSending(HWND captureWnd, const state::CapturePicture& picture, const char* localIp,
                       USHORT localPort) {
  state::ProcessVideoState& state = state::VideoState();
  SendSession& session = Session();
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
    session.frameBufBytes = FrameBufferBytes(width, height);
    session.packetBufBytes = PacketBufferBytes(width, height);
    session.lastEncodeTick.reset();
    // Value-initialised: no byte of earlier heap contents can reach the encoder.
    state.pPacketBuf.reset(new (std::nothrow) BYTE[session.packetBufBytes]());
    state.pFrameBuf.reset(new (std::nothrow) BYTE[session.frameBufBytes]());
    buffers = state.pPacketBuf != nullptr && state.pFrameBuf != nullptr;
    // One of the two allocations may have succeeded, so both are reset, along with their sizes.
    if (!buffers) ReleaseSession(state, session);
  }
  // The box blocks until it is dismissed, so it is shown after the gate is released.
  if (!buffers) {
    MessageBoxA(nullptr, kMemoryRunOutText, "Error", MB_OK);
    return result;
  }

  state.dwTimestampStep.store(state::TimestampStep(state.nFrameRate.load()));

  // Frames with nowhere to go are not captured and encoded for nothing.
  if (!EnsureSendSocket(state, localIp, localPort, result.openedSendSocket)) {
    std::lock_guard gate(session.gate);
    ReleaseSession(state, session);
    return result;
  }

  const codec::EncoderSettings settings{
      width,
      height,
      state.lTargetBitrate.load(),
      state.nKeyInterval.load(),
      net::kMaxReassemblableFrameBytes,
      ExpectedSendPeriodUs(state.nFrameRate.load(), picture.bUseRGB16)};
  bool encoder = false;
  {
    std::lock_guard gate(session.gate);
    // An existing encoder counts as success and keeps the picture size it was created with, so the
    // previous session's encoder must have been destroyed by now.
    encoder = codec::CreateEncoder(state.encCreate, settings);
    if (!encoder) ReleaseSession(state, session);
  }
  if (!encoder) return result;

  // The callback is in place before streaming starts, and it ignores frames until the caller has
  // set bSending.
  CapMessage(captureWnd, WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0,
             reinterpret_cast<LPARAM>(&VideoStreamCallback));
  CapMessage(captureWnd, WM_CAP_SEQUENCE_NOFILE, 0, 0);
  result.started = true;
  return result;
}

void FinishSending(HWND captureWnd) {
  state::ProcessVideoState& state = state::VideoState();
  CapMessage(captureWnd, WM_CAP_ABORT, 0, 0);
  CapMessage(captureWnd, WM_CAP_STOP, 0, 0);
  Sleep(kStopWaitMs);
  CapMessage(captureWnd, WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, 0);
  Sleep(kStopWaitMs);

  SendSession& session = Session();
  // Taken only after the capture messages: a stop that waits for a running callback would hang if
  // that callback were waiting for the gate.
  std::lock_guard gate(session.gate);
  codec::DestroyEncoder(state.encCreate);
  ReleaseSession(state, session);
}

}  // namespace capture
