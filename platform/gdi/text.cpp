// Brushes, rectangle fills, fonts and text output.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/gdi/device_context.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/gdi.h"
#include "platform/win/codepage.h"

using namespace platform::gdi;

namespace {

uint32_t ToXrgb(COLORREF c) {
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
         GetBValue(c);
}

// Fills [x0, x1) x [y0, y1), clipped to the surface.
void Fill(const platform::SurfaceView& view, long x0, long y0, long x1, long y1, uint32_t color) {
  x0 = std::max(x0, 0L);
  y0 = std::max(y0, 0L);
  x1 = std::min(x1, static_cast<long>(view.width));
  y1 = std::min(y1, static_cast<long>(view.height));
  for (long y = y0; y < y1; ++y)
    std::fill(view.pixels + y * view.stride + x0, view.pixels + y * view.stride + x1, color);
}

uint32_t Blend(uint32_t dst, uint32_t src, uint32_t alpha) {
  if (alpha == 255) return src;
  const uint32_t inv = 255 - alpha;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF;
    const uint32_t d = (dst >> shift) & 0xFF;
    out |= ((s * alpha + d * inv + 127) / 255) << shift;
  }
  return out;
}

void DrawGlyph(const platform::SurfaceView& view, const Glyph& glyph, long x, long y,
               uint32_t color) {
  for (int gy = 0; gy < glyph.rows; ++gy) {
    const long py = y + gy;
    if (py < 0 || py >= view.height) continue;
    uint32_t* row = view.pixels + py * view.stride;
    const uint8_t* cov = glyph.coverage.data() + static_cast<size_t>(gy) * glyph.width;
    for (int gx = 0; gx < glyph.width; ++gx) {
      const long px = x + gx;
      if (px < 0 || px >= view.width || cov[gx] == 0) continue;
      row[px] = Blend(row[px], color, cov[gx]);
    }
  }
}

LogicalFont FontOf(const DeviceContext& dc) {
  return dc.font ? dc.font->font : LogicalFont{};
}

}  // namespace

// CreateSolidBrush: a brush of one colour.
HBRUSH CreateSolidBrush(COLORREF color) {
  return AddObject(std::make_shared<BrushObject>(color & 0x00FFFFFF));
}

// FillRect: fills a rectangle, clipped to the DC's surface.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brushHandle) {
  if (rect == nullptr) return 0;
  auto brush = FindObjectAs<BrushObject>(brushHandle, ObjectKind::kBrush);
  if (!brush) return 0;
  DcTarget target(hdc);
  if (!target.validDc()) return 0;
  if (target.view().pixels != nullptr)
    Fill(target.view(), rect->left, rect->top, rect->right, rect->bottom, ToXrgb(brush->color));
  return 1;
}

// CreateFontA: a logical font; the face is found when text is drawn.
HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD, DWORD, DWORD, DWORD, LPCSTR face) {
  LogicalFont font;
  font.height = height;
  font.weight = std::clamp(weight, 0, 1000);
  font.italic = italic != 0;
  font.underline = underline != 0;
  font.strikeOut = strikeOut != 0;
  font.charSet = static_cast<int>(charSet & 0xFF);
  if (face != nullptr) {
    // A face name holds at most 31 bytes, as in a logical font record.
    const std::string_view name(face, strnlen(face, 32));
    font.face = platform::AnsiToUtf8(name.substr(0, platform::AnsiPrefixLength(name, 31)));
  }
  return AddObject(std::make_shared<FontObject>(std::move(font)));
}

// GetTextExtentPoint32A: width and cell height of a line of text.
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, SIZE* size) {
  if (size == nullptr || length < 0 || (text == nullptr && length > 0)) return FALSE;
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  LogicalFont font;
  {
    std::lock_guard lock(dc->mutex);
    font = FontOf(*dc);
  }
  const auto layout = LayoutText(
      font, platform::AnsiToUtf32(std::string_view(text ? text : "", static_cast<size_t>(length))));
  size->cx = layout.width;
  size->cy = layout.ascent + layout.descent;
  return TRUE;
}

// TextOutA: one line of ANSI text at the reference point.
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length) {
  if (length < 0 || (text == nullptr && length > 0)) return FALSE;
  DcTarget target(hdc);
  if (!target.validDc()) return FALSE;
  const DeviceContext& dc = *target.dc();
  const auto layout = LayoutText(FontOf(dc), platform::AnsiToUtf32(std::string_view(
                                                 text ? text : "", static_cast<size_t>(length))));
  const platform::SurfaceView& view = target.view();
  if (view.pixels == nullptr) return TRUE;

  long left = x;
  switch (dc.textAlign & TA_CENTER) {
    case TA_CENTER:
      left = x - layout.width / 2;
      break;
    case TA_RIGHT:
      left = x - layout.width;
      break;
    default:
      break;
  }
  long baseline = y + layout.ascent;
  switch (dc.textAlign & TA_BASELINE) {
    case TA_BASELINE:
      baseline = y;
      break;
    case TA_BOTTOM:
      baseline = y - layout.descent;
      break;
    default:
      break;
  }
  if (dc.bkMode == OPAQUE)
    Fill(view, left, baseline - layout.ascent, left + layout.width, baseline + layout.descent,
         ToXrgb(dc.bkColor));
  const uint32_t color = ToXrgb(dc.textColor);
  for (const auto& placed : layout.glyphs)
    DrawGlyph(view, *placed.glyph, left + placed.penX + placed.glyph->left,
              baseline - placed.glyph->top, color);
  if (dc.font && dc.font->font.underline) {
    const long top = baseline + layout.underlineOffset;
    Fill(view, left, top, left + layout.width, top + layout.underlineThickness, color);
  }
  if (dc.font && dc.font->font.strikeOut) {
    const long top = baseline - layout.strikeOffset;
    Fill(view, left, top, left + layout.width, top + layout.underlineThickness, color);
  }
  return TRUE;
}
