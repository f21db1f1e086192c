// Starting and stopping the sending of live video, on the window thread: the sending flow
// (captured frame -> preview -> name -> encode -> datagrams) composed over the capture, codec
// and net areas. The control keeps the guards and the flag: it calls StartSending while
// bSending is 0 and sets the flag when sending started; it clears the flag before
// FinishSending. The process-wide state is handed in, and the capture window carries it to
// the frame pipeline as its user data.
#pragma once

#include "platform/win/types.h"
#include "state/capture_connection.h"
#include "state/process_state.h"

namespace sending {

// The two waits of stopping, in milliseconds.
inline constexpr DWORD kStopWaitMs = 200;

struct SendStart {
  bool started = false;
  bool openedSendSocket = false;  // this start opened hSendSocket: the caller owns it now
};

// Obtains the frame and packet buffers, sized for the picture that captureWnd was connected
// with, whatever the video-in setting says now (the "Memory is run out !!!" box if they
// cannot be had), fixes the timestamp step, makes sure of a send socket, creates the
// encoder, registers the pipeline with captureWnd and starts streaming.
//
// The send socket: one that the process holds is used if it still is an IPv4 datagram
// socket (a handed-over number the host has closed since may name anything by now);
// otherwise a new one is opened at localIp:localPort. Not started, with nothing left
// obtained, for a picture no encoder takes, or when a buffer, the socket or the encoder
// cannot be had; a socket opened on the way stays open and owned.
[[nodiscard]] SendStart StartSending(state::ProcessVideoState& state, HWND captureWnd,
                                     const state::CapturePicture& picture, const char* localIp,
                                     USHORT localPort);

// After bSending has been cleared: aborts and stops the capture of captureWnd, waits,
// removes the pipeline, waits again, waits for any frame still in the pipeline on any
// capture window, then destroys the encoder and releases the buffers.
void FinishSending(state::ProcessVideoState& state, HWND captureWnd);

}  // namespace sending
