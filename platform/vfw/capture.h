// Video capture windows (the avicap32 part that the control uses).
//
// A capture window is a window of its own class; everything else is a message sent to
// it. Its driver is chosen by index from the platform's driver list (CAPTURE_DRIVERS,
// entries separated by ';': "pattern", "file:PATH", "gst:DESCRIPTION", "camera",
// "camera:N", "camera:/dev/videoN"). Streaming runs on a thread of the
// capture window and hands every frame to the registered CAPVIDEOCALLBACK.
//
// Callback contract: the callback runs on the streaming thread. WM_CAP_STOP,
// WM_CAP_ABORT, WM_CAP_DRIVER_DISCONNECT, replacing or removing the callback and
// destroying the window return only once no callback is running, so the caller may free
// what the callback uses right after. While they wait, the window's thread still answers
// messages sent to it from other threads, so a callback may send its window other
// messages; it must not stop, abort, disconnect or unregister its own window (that would
// wait for itself) and must not wait for anything the window's thread does.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

#define WM_CAP_START 0x0400
#define WM_CAP_SET_CALLBACK_VIDEOSTREAM (WM_CAP_START + 6)
#define WM_CAP_GET_USER_DATA (WM_CAP_START + 8)
#define WM_CAP_SET_USER_DATA (WM_CAP_START + 9)
#define WM_CAP_DRIVER_CONNECT (WM_CAP_START + 10)
#define WM_CAP_DRIVER_DISCONNECT (WM_CAP_START + 11)
#define WM_CAP_DRIVER_GET_NAME (WM_CAP_START + 12)
#define WM_CAP_DRIVER_GET_VERSION (WM_CAP_START + 13)
#define WM_CAP_GET_VIDEOFORMAT (WM_CAP_START + 44)
#define WM_CAP_SET_VIDEOFORMAT (WM_CAP_START + 45)
#define WM_CAP_SEQUENCE_NOFILE (WM_CAP_START + 63)
#define WM_CAP_SET_SEQUENCE_SETUP (WM_CAP_START + 64)
#define WM_CAP_GET_SEQUENCE_SETUP (WM_CAP_START + 65)
#define WM_CAP_STOP (WM_CAP_START + 68)
#define WM_CAP_ABORT (WM_CAP_START + 69)

#define AVSTREAMMASTER_AUDIO 0
#define AVSTREAMMASTER_NONE 1

// Streaming settings; only dwRequestMicroSecPerFrame changes what this platform does,
// the other fields are kept and read back as set.
struct CAPTUREPARMS {
  DWORD dwRequestMicroSecPerFrame;
  BOOL fMakeUserHitOKToCapture;
  UINT wPercentDropForError;
  BOOL fYield;
  DWORD dwIndexSize;
  UINT wChunkGranularity;
  BOOL fUsingDOSMemory;
  UINT wNumVideoRequested;
  BOOL fCaptureAudio;
  UINT wNumAudioRequested;
  UINT vKeyAbort;
  BOOL fAbortLeftMouse;
  BOOL fAbortRightMouse;
  BOOL fLimitEnabled;
  UINT wTimeLimit;
  BOOL fMCIControl;
  BOOL fStepMCIDevice;
  DWORD dwMCIStartTime;
  DWORD dwMCIStopTime;
  BOOL fStepCaptureAt2x;
  UINT wStepCaptureAverageFrames;
  DWORD dwAudioBufferSize;
  BOOL fDisableWriteCache;
  UINT AVStreamMaster;
};
static_assert(sizeof(CAPTUREPARMS) == 96);
using LPCAPTUREPARMS = CAPTUREPARMS*;

#define VHDR_DONE 0x00000001
#define VHDR_PREPARED 0x00000002
#define VHDR_INQUEUE 0x00000004
#define VHDR_KEYFRAME 0x00000008

// One delivered frame: lpData holds dwBytesUsed bytes of rows without gaps, bottom-up,
// valid only during the callback. dwTimeCaptured is milliseconds since streaming began.
// dwUser is the capture window's user data (WM_CAP_SET_USER_DATA) as it stood when the frame
// was handed over, so a callback finds its context without a message to the window's thread.
struct VIDEOHDR {
  BYTE* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesUsed;
  DWORD dwTimeCaptured;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD_PTR dwReserved[4];
};
using LPVIDEOHDR = VIDEOHDR*;

using CAPVIDEOCALLBACK = LRESULT(CALLBACK*)(HWND hwnd, LPVIDEOHDR hdr);

// Stands in for capCreateCaptureWindowA: a capture window, hidden without a parent or a
// child of parent with the given style and rectangle. Null on failure.
HWND capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                             HWND parent, int id);

// Stands in for capGetDriverDescriptionA: the name and version of the driver at index of
// the driver list, each cut to fit its buffer and zero-terminated. FALSE when the index is
// past the list or nothing is behind the entry (a camera that is not there).
BOOL capGetDriverDescriptionA(UINT index, LPSTR name, int nameBytes, LPSTR version,
                              int versionBytes);

namespace platform {

// Frames handed to capture callbacks by every capture window of the process.
uint64_t CaptureFramesDelivered();

}  // namespace platform
