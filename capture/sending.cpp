#include "capture/sending.h"

#include <mutex>
#include <new>

#include "capture/capture_messages.h"
#include "capture/frame_geometry.h"
#include "capture/pipeline.h"
#include "capture/send_session.h"
#include "codec/encoder.h"
#include "codec/limits.h"
#include "control/process_state.h"
#include "control/stream_settings.h"
#include "control/velmora_ctrl.h"
#include "net/open_video_socket.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/msgbox.h"
#include "platform/win/window.h"
#include "platform/winsock/winsock.h"

namespace capture {
namespace {

LRESULT CapMessage(HWND capture, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(capture)) return 0;
  return SendMessageA(capture, msg, wParam, lParam);
}

// Releases what a session holds; the caller holds the gate.
void ReleaseSession(control::ProcessVideoState& state, SendSession& session) {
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

}  // namespace

BOOL StartSending(CVelmoraCtrl& ctrl) {
  control::ProcessVideoState& state = control::VideoState();
  SendSession& session = Session();
  const int width = state.nVideoInWidth.load();
  const int height = state.nVideoInHeight.load();
  // No encoder takes such a picture; nothing is obtained for it.
  if (!codec::IsAcceptedPictureSize(width, height)) return FALSE;
  bool buffers = false;
  {
    std::lock_guard gate(session.gate);
    session.width = width;
    session.height = height;
    session.bUseRGB16 = state.bUseRGB16.load() != 0;
    session.frameBufBytes = FrameBufferBytes(width, height);
    session.packetBufBytes = codec::PacketBufferBytes(width, height);
    state.pPacketBuf.reset(new (std::nothrow) BYTE[session.packetBufBytes]);
    state.pFrameBuf.reset(new (std::nothrow) BYTE[session.frameBufBytes]);
    buffers = state.pPacketBuf != nullptr && state.pFrameBuf != nullptr;
    if (!buffers) ReleaseSession(state, session);
  }
  if (!buffers) {
    MessageBoxA(nullptr, kMemoryRunOutText, "Error", MB_OK);
    return FALSE;
  }

  state.dwTimestampStep.store(control::TimestampStep(state.nFrameRate.load()));

  if (!control::IsSocket(state.hSendSocket.load())) {
    const uint32_t local = ntohl(inet_addr(ctrl.m_szSendLocalIP));
    // Stored as it comes, -1 included: every send then fails unnoticed.
    state.hSendSocket.store(net::OpenVideoSocket(local, ctrl.m_usSendLocalPort));
    ctrl.m_bOwnsSendSocket = 1;
  }

  const codec::EncoderSettings settings{width, height, state.lTargetBitrate.load(),
                                        state.nKeyInterval.load()};
  bool encoder = false;
  {
    std::lock_guard gate(session.gate);
    encoder = codec::CreateEncoder(state.encCreate, settings);
    if (!encoder) ReleaseSession(state, session);
  }
  if (!encoder) return FALSE;

  CapMessage(ctrl.m_hCaptureWnd, WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0,
             reinterpret_cast<LPARAM>(&VideoStreamCallback));
  CapMessage(ctrl.m_hCaptureWnd, WM_CAP_SEQUENCE_NOFILE, 0, 0);
  return TRUE;
}

void FinishSending(CVelmoraCtrl& ctrl) {
  control::ProcessVideoState& state = control::VideoState();
  CapMessage(ctrl.m_hCaptureWnd, WM_CAP_ABORT, 0, 0);
  CapMessage(ctrl.m_hCaptureWnd, WM_CAP_STOP, 0, 0);
  Sleep(kStopWaitMs);
  CapMessage(ctrl.m_hCaptureWnd, WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, 0);
  Sleep(kStopWaitMs);

  SendSession& session = Session();
  std::lock_guard gate(session.gate);
  codec::DestroyEncoder(state.encCreate);
  ReleaseSession(state, session);
}

}  // namespace capture
