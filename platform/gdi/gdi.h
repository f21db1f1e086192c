// Device contexts, bitmaps, brushes, fonts and text (the gdi32 part the control uses).
//
// A DC draws into a window's surface (GetDC, BeginPaint), into a memory bitmap
// (CreateCompatibleDC + SelectObject) or, for the display DC, nowhere: on this platform
// windows own their pixels, so the display DC serves as the reference of the display's
// format (32-bit XRGB). GDI objects live in one handle table; an unknown or deleted
// handle is refused, and an object still selected into a DC is not deleted.
//
// Device-independent bitmaps are 24-bit BGR, 16-bit RGB555 or 32-bit BGRX with rows
// without gaps (every picture size the system uses has a width that is a multiple of 4,
// where this agrees with DWORD-aligned rows); a positive height means bottom-up rows.
#pragma once

#include "platform/win/types.h"

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Text alignment: horizontal (TA_LEFT, TA_RIGHT, TA_CENTER) with vertical (TA_TOP,
// TA_BOTTOM, TA_BASELINE).
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

// Font weights and character sets.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define GB2312_CHARSET 134
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0

// Bitmaps.
#define CBM_INIT 0x04L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// Stock objects.
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define SYSTEM_FONT 13

// Device capabilities.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14

#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR 0xFFFFFFFFL
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))

// Device contexts.
// GetDC: a DC drawing into the window's client surface; GetDC(nullptr) is the display.
HDC GetDC(HWND hwnd);
// ReleaseDC: releases a DC from GetDC; 1 when released.
int ReleaseDC(HWND hwnd, HDC hdc);
// CreateDCA: "DISPLAY" (any case) gives the display DC; other drivers are refused.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
// CreateCompatibleDC: a memory DC holding a 1 x 1 stock bitmap until one is selected.
HDC CreateCompatibleDC(HDC hdc);
// DeleteDC: frees a DC from CreateDCA or CreateCompatibleDC; its objects stay alive.
BOOL DeleteDC(HDC hdc);
int GetDeviceCaps(HDC hdc, int index);

// Objects.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);

// Bitmaps: device-dependent bitmaps are 32-bit XRGB like the display.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// CreateDIBitmap: with CBM_INIT the bitmap is filled from bits in the format of info.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// GetDIBits: copies scan lines [start, start + lines) (counted from the bottom) into bits
// in the format of info; with null bits fills info's header with the bitmap's size and
// returns 1. The number of lines copied, 0 on failure.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage);

// Drawing state; each returns the previous value (0 or CLR_INVALID for a bad DC).
int SetBkMode(HDC hdc, int mode);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF SetTextColor(HDC hdc, COLORREF color);
UINT SetTextAlign(HDC hdc, UINT align);
int GetBkMode(HDC hdc);
COLORREF GetTextColor(HDC hdc);
COLORREF GetBkColor(HDC hdc);
UINT GetTextAlign(HDC hdc);

// Brushes and fills.
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

// Fonts and text. Heights follow the usual rule: positive is the cell height (ascent plus
// descent), negative the character height, 0 a default.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);
// TextOutA: length bytes of ANSI (GB2312) text at (x, y) as the DC's alignment says.
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, SIZE* size);
#define TextOut TextOutA
#define CreateFont CreateFontA
