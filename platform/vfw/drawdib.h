// Video drawing (the msvfw32 DrawDib part the control uses): a whole device-independent
// frame (24-bit BGR, 16-bit RGB555 or 32-bit, rows without gaps, bottom-up for a
// positive height) stretched into a rectangle of a DC, clipped to the DC's surface.
//
// It also takes the planar 4:2:0 frame a decoder writes, as Windows' drawing takes the
// formats of its installed decompressors: biCompression BI_I420, biBitCount 12, biPlanes 1,
// biSizeImage 0 or at least the planes' bytes. The buffer holds the luma plane, width x
// height bytes, then U, then V, each (width + 1) / 2 x (height + 1) / 2 bytes, every plane's
// rows without gaps and top-down whatever the sign of the height (so a source rectangle's y
// counts from the top). It is converted by BT.601 studio range straight into the surface.
//
// A drawing handle keeps the conversion buffer and the scaling transform of the last
// format, sizes and rectangle, and rebuilds them only when one of those changes;
// DrawDibBegin prepares them ahead, DrawDibEnd drops them. A planar frame drawn into a window
// whose surface no view shows is held back and converted only where it is read. A null or closed
// handle, a null or unknown DC, a bad header, null bits or a zero-sized rectangle draw nothing and
// return FALSE.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win/types.h"

#ifndef MAKEFOURCC
#define MAKEFOURCC(a, b, c, d)                                                                  \
  (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) | \
   (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) |                                           \
   (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))
#endif
#define BI_I420 MAKEFOURCC('I', '4', '2', '0')

#define DDF_SAME_HDC 0x0004
#define DDF_SAME_DRAW 0x0008
// Ours: the caller keeps the planar frame's bits alive and unchanged until its next call on
// this handle (DrawDibDraw, DrawDibEnd or DrawDibClose), so a window that holds the picture
// back until it is read (platform/win/deferred_drawing.h) reads them in place rather than a
// copy. Without it, DrawDibDraw reads nothing of the bits after it returns.
#define DDF_BITS_KEPT 0x00010000

// Stands in for DrawDibOpen: a new drawing handle.
HDRAWDIB DrawDibOpen();
// Stands in for DrawDibClose: releases the handle; FALSE for an unknown one.
BOOL DrawDibClose(HDRAWDIB hdd);
// Stands in for DrawDibBegin: prepares the handle for these sizes and this format.
BOOL DrawDibBegin(HDRAWDIB hdd, HDC hdc, int dxDst, int dyDst, LPBITMAPINFOHEADER header, int dxSrc,
                  int dySrc, UINT flags);
// Stands in for DrawDibEnd: drops what DrawDibBegin prepared.
BOOL DrawDibEnd(HDRAWDIB hdd);
// Stands in for DrawDibDraw: stretches the source rectangle (in the frame's memory rows,
// so y counts from the bottom of a bottom-up frame) into the destination rectangle. A
// destination width or height of -1 takes the source's.
BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                 LPBITMAPINFOHEADER header, LPVOID bits, int xSrc, int ySrc, int dxSrc, int dySrc,
                 UINT flags);

namespace platform {

// Frames DrawDibDraw has drawn into the window's DCs since the process started.
uint64_t FramesDrawn(HWND hwnd);

// Called after every DrawDibDraw into a window, on the drawing thread, with the window, the
// destination rectangle and the source size, once the surface is no longer locked: a host
// can read what was drawn at the moment it was drawn (a capture-time barcode, say). It must
// not draw or block. Returns the previous observer; an empty function removes it.
using DrawObserver = std::function<void(HWND hwnd, const RECT& dest, int srcWidth, int srcHeight)>;
DrawObserver SetDrawObserver(DrawObserver observer);

}  // namespace platform
