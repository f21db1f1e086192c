// Drawing of dialogs, statics and buttons with GDI: faces, edges and text.
#include "platform/afx/controls_paint.h"

#include <string>

#include "platform/afx/controls.h"
#include "platform/afx/dialog.h"
#include "platform/afx/dialog_font.h"
#include "platform/gdi/gdi.h"
#include "platform/win/window.h"

namespace platform {

namespace {

// Paints dialog backgrounds, labels and push buttons in plain GDI calls. A control is drawn in
// layers: background, then edges, then text, each over the one before. The background brush comes
// from the parent through a WM_CTLCOLOR message, with the dialog face colour as the fallback. A
// CDialog parent normally answers that message through DefaultControlColor, which creates one
// brush on first use and hands it out again until ReleaseFaceBrush.
constexpr COLORREF kShadow = RGB(0xA0, 0xA0, 0xA0);
constexpr COLORREF kDarkShadow = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kHighlight = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kGrayText = RGB(0x6D, 0x6D, 0x6D);

// Empty or inverted rectangles draw nothing. The brush lives for this one call, so no GDI object
// is left behind.
void Fill(HDC dc, const RECT& r, COLORREF color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH brush = CreateSolidBrush(color);
  if (brush == nullptr) return;
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// A one-pixel edge: topLeft on the top and left sides, bottomRight on the others.
void Edge(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
  // The order settles the shared corners: the bottom and right sides are drawn last and so own the
  // bottom-left and top-right pixels. In a 10 by 4 rectangle, pixel (9, 0) ends up in bottomRight.
  Fill(dc, {r.left, r.top, r.right, r.top + 1}, topLeft);
  Fill(dc, {r.left, r.top, r.left + 1, r.bottom}, topLeft);
  Fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  Fill(dc, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

RECT Inset(const RECT& r, int d) {
  return {r.left + d, r.top + d, r.right - d, r.bottom - d};
}

std::string WindowText(HWND hwnd) {
  // Holds up to 511 characters and the terminator; longer text is cut off. A failed read gives an
  // empty string.
  char buf[512];
  const int n = GetWindowTextA(hwnd, buf, sizeof buf);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// The brush the parent chooses for a control (WM_CTLCOLOR*), which may also set hdc's
// colours; null when the parent chooses none.
HBRUSH ParentBrush(HWND hwnd, HDC dc, UINT message) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return nullptr;
  return reinterpret_cast<HBRUSH>(
      SendMessageA(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
}

// Text in rect: horizontally as align says (0 left, 1 centre, 2 right); vertically at
// the top, or centred when centreVertically.
void DrawLabel(HDC dc, HFONT font, const std::string& text, const RECT& r, int align,
               bool centreVertically) {
  if (text.empty()) return;
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  SIZE extent{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  const LONG width = r.right - r.left;
  LONG x = r.left;
  // A text 30 wide in a rectangle 80 wide starts 25 pixels in. Text wider than the rectangle is
  // not wrapped or shortened: centred text then runs over on both sides.
  if (align == 1) x = r.left + (width - extent.cx) / 2;
  if (align == 2) x = r.right - extent.cx;
  const LONG y = centreVertically ? r.top + (r.bottom - r.top - extent.cy) / 2 : r.top;
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  TextOutA(dc, x, y, text.c_str(), static_cast<int>(text.size()));
  // The font belongs to the dialog, so it must not stay selected in the device context after the
  // call.
  if (old != nullptr) SelectObject(dc, old);
}

}  // namespace

void PaintStatic(HWND hwnd, const ControlState* state) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) {
    EndPaint(hwnd, &ps);
    return;
  }
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  const DWORD type = style & SS_TYPEMASK;
  // These defaults are set before the parent is asked, so that colours it sets on dc replace them.
  SetTextColor(dc, kText);
  SetBkColor(dc, DialogFaceColor());
  HBRUSH brush = ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC);
  if (type == SS_BLACKRECT) {
    Fill(dc, rc, RGB(0, 0, 0));
  } else if (brush != nullptr) {
    FillRect(dc, &rc, brush);
  } else {
    Fill(dc, rc, DialogFaceColor());
  }
  if (type == SS_BLACKFRAME) Edge(dc, rc, RGB(0, 0, 0), RGB(0, 0, 0));
  if ((style & SS_SUNKEN) != 0) Edge(dc, rc, kShadow, kHighlight);
  // SS_LEFT, SS_CENTER and SS_RIGHT are 0, 1 and 2, so this one test keeps text out of the
  // rectangle and frame types. Grey for a disabled control overrides the parent's text colour.
  if (type <= SS_RIGHT) {
    if ((style & WS_DISABLED) != 0) SetTextColor(dc, kGrayText);
    const int align = type == SS_CENTER ? 1 : type == SS_RIGHT ? 2 : 0;
    DrawLabel(dc, state != nullptr ? state->font : nullptr, WindowText(hwnd), rc, align, false);
  }
  EndPaint(hwnd, &ps);
}

void PaintButton(HWND hwnd, const ControlState* state) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) {
    EndPaint(hwnd, &ps);
    return;
  }
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  SetTextColor(dc, kText);
  SetBkColor(dc, DialogFaceColor());
  HBRUSH brush = ParentBrush(hwnd, dc, WM_CTLCOLORBTN);
  if (brush != nullptr) {
    FillRect(dc, &rc, brush);
  } else {
    Fill(dc, rc, DialogFaceColor());
  }
  RECT face = rc;
  if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
    Edge(dc, face, RGB(0, 0, 0), RGB(0, 0, 0));  // the default button's heavier border
    // The black border takes the outermost pixel, so the normal edges move in by one. An 80 by 24
    // default button has its face from (1, 1) to (79, 23).
    face = Inset(face, 1);
  }
  const bool pressed = state != nullptr && state->pressed;
  if (pressed) {
    Edge(dc, face, kDarkShadow, kDarkShadow);
  } else {
    Edge(dc, face, kHighlight, kDarkShadow);
    Edge(dc, Inset(face, 1), DialogFaceColor(), kShadow);
  }
  // The face is never coloured by the parent: buttons keep black (or grey) text.
  SetTextColor(dc, (style & WS_DISABLED) != 0 ? kGrayText : kText);
  // Moving the whole label rectangle by one pixel right and down shifts the centred text with it,
  // which makes the button look pushed in.
  RECT label = pressed ? RECT{face.left + 1, face.top + 1, face.right + 1, face.bottom + 1} : face;
  DrawLabel(dc, state != nullptr ? state->font : nullptr, WindowText(hwnd), label, 1, true);
  EndPaint(hwnd, &ps);
}

// The caller keeps ownership through faceBrush, so whoever receives the returned brush must not
// delete it. With a null hdc just the brush is supplied.
HBRUSH DefaultControlColor(HDC hdc, HWND, UINT, HBRUSH& faceBrush) {
  if (faceBrush == nullptr) faceBrush = CreateSolidBrush(DialogFaceColor());
  if (hdc != nullptr) {
    SetTextColor(hdc, kText);
    SetBkColor(hdc, DialogFaceColor());
  }
  return faceBrush;
}

void PaintDialogFace(HWND dialog, HBRUSH& faceBrush) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(dialog, &ps);
  if (dc != nullptr) {
    RECT rc{};
    GetClientRect(dialog, &rc);
    // The dialog asks itself by message, so a derived class that overrides OnCtlColor or
    // WindowProc also decides the dialog's own background.
    HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageA(
        dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog)));
    if (brush == nullptr) brush = DefaultControlColor(dc, dialog, CTLCOLOR_DLG, faceBrush);
    FillRect(dc, &rc, brush);
  }
  EndPaint(dialog, &ps);
}

void ReleaseFaceBrush(HBRUSH& faceBrush) {
  if (faceBrush != nullptr) DeleteObject(faceBrush);
  // The null lets a second release do nothing and makes the next DefaultControlColor call create a
  // new brush.
  faceBrush = nullptr;
}

}  // namespace platform
