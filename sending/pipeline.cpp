#include "sending/pipeline.h"

#include <cstring>
#include <mutex>
#include <span>

#include "capture/frame_geometry.h"
#include "capture/name_overlay.h"
#include "capture/preview.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/window.h"
#include "sending/frame_sender.h"
#include "state/process_state.h"
#include "state/stream_settings.h"

namespace sending {

using capture::BurnInName;
using capture::FlipRows;
using capture::PaintPreview;
using capture::PictureBytes;
using capture::RowBytes;

LRESULT CALLBACK VideoStreamCallback(HWND, LPVIDEOHDR hdr) {
  if (hdr == nullptr || (hdr->dwFlags & VHDR_DONE) == 0 || hdr->dwUser == 0) return TRUE;
  state::ProcessVideoState& state = *reinterpret_cast<state::ProcessVideoState*>(hdr->dwUser);
  if (!state.bSending.load()) return TRUE;

  state::SendSession& session = state.sendSession;
  std::lock_guard gate(session.gate);
  // Tested again under the gate: stopping clears the flag and then takes the gate.
  if (!state.bSending.load() || state.pFrameBuf == nullptr) return TRUE;

  const DWORD now = GetTickCount();
  const int32_t rate = state.nFrameRate.load();
  if (rate < state::kMaxSendFrameRate &&
      state::ShouldSkipFrame(rate, now, state.dwLastFrameTick.load())) {
    return TRUE;
  }
  // Only a whole picture of the size sending started with is taken: a larger frame would
  // be copied past the buffer, a smaller one would leave rows of an older frame behind.
  if (hdr->lpData == nullptr ||
      hdr->dwBytesUsed != PictureBytes(session.width, session.height, session.bUseRGB16)) {
    return TRUE;
  }
  state.dwLastFrameTick.store(now);

  const std::span<uint8_t> frame = state.pFrameBuf.span();
  if (frame.size() < hdr->dwBytesUsed) return TRUE;
  std::memcpy(frame.data(), hdr->lpData, hdr->dwBytesUsed);

  const int width = session.width;
  const int height = session.height;
  const bool rgb16 = session.bUseRGB16;

  if (HDC preview = state.hPreviewDC.load()) {
    if (session.hPreviewDib == nullptr) session.hPreviewDib = DrawDibOpen();
    PaintPreview(session.hPreviewDib, preview, state.rcPreview.Load(), frame, width, height, rgb16);
  }

  const auto name = state.szUserName.Snapshot();
  if (name[0] != '\0') BurnInName(frame, width, height, rgb16, state.nLanguage.load(), name.data());

  // The encoder reads 16-bit frames top-down and 24-bit frames bottom-up.
  if (rgb16) FlipRows(frame, RowBytes(width, true), height);

  SendFrame(state, frame);
  return TRUE;
}

}  // namespace sending
