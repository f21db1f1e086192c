// Brushes, rectangle fills, fonts and text output.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/gdi/device_context.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text_stamp.h"
#include "platform/win/codepage.h"

using namespace platform::gdi;

namespace {

// A COLORREF has red in its low byte, while XRGB has it in bits 16 to 23: RGB(255, 128, 0) is
// 0x000080FF and becomes 0x00FF8000.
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
  // The stride is added to a 32-bit pixel pointer, so it counts pixels, not bytes.
  for (long y = y0; y < y1; ++y)
    std::fill(view.pixels + y * view.stride + x0, view.pixels + y * view.stride + x1, color);
}

// Mixes each 8-bit channel by coverage, adding 127 before the division to round to nearest. With
// source 200, target 100 and alpha 64 the sum is 12800 + 19100 + 127 = 32027, which gives 125. The
// unused top byte comes out as 0.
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

// Calls fn(x, y, coverage) for each pixel of the glyph at (x, y) that lies inside a
// surface of width x height and is covered at all, row by row.
template <class Fn>
void ForEachGlyphPixel(const Glyph& glyph, long x, long y, int width, int height, Fn&& fn) {
  for (int gy = 0; gy < glyph.rows; ++gy) {
    const long py = y + gy;
    if (py < 0 || py >= height) continue;
    // Coverage rows are packed without padding, so row gy begins at gy * width.
    const uint8_t* cov = glyph.coverage.data() + static_cast<size_t>(gy) * glyph.width;
    for (int gx = 0; gx < glyph.width; ++gx) {
      const long px = x + gx;
      if (px < 0 || px >= width || cov[gx] == 0) continue;
      fn(px, py, cov[gx]);
    }
  }
}

void DrawGlyph(const platform::SurfaceView& view, const Glyph& glyph, long x, long y,
               uint32_t color) {
  ForEachGlyphPixel(glyph, x, y, view.width, view.height, [&](long px, long py, uint8_t c) {
    // The pixel was already clipped to the view's width and height, so it can be indexed without
    // another check.
    uint32_t& pixel = view.pixels[py * view.stride + px];
    pixel = Blend(pixel, color, c);
  });
}

// Where a line of text starts and its baseline lies, for the DC's alignment.
struct TextPlacement {
  long left = 0;
  long baseline = 0;
};

TextPlacement PlaceText(const DeviceContext& dc, const TextLayout& layout, int x, int y) {
  // Starts from left and top alignment: y is the top of the cell, so the baseline lies one ascent
  // below it.
  TextPlacement p{x, y + layout.ascent};
  // TA_CENTER (6) contains the bit of TA_RIGHT (2), so the masked value is compared whole rather
  // than bit by bit. With x = 100 and a width of 41, centring gives left 80 and right alignment
  // gives 59.
  switch (dc.textAlign & TA_CENTER) {
    case TA_CENTER:
      p.left = x - layout.width / 2;
      break;
    case TA_RIGHT:
      p.left = x - layout.width;
      break;
    default:
      break;
  }
  // TA_BASELINE (24) likewise contains TA_BOTTOM (8). TA_RIGHT with TA_BASELINE is 26, which masks
  // to 2 above and to 24 here.
  switch (dc.textAlign & TA_BASELINE) {
    case TA_BASELINE:
      p.baseline = y;
      break;
    case TA_BOTTOM:
      // Puts the cell's exclusive lower edge at y: with y = 50 and a descent of 4 the baseline is
      // 46.
      p.baseline = y - layout.descent;
      break;
    default:
      break;
  }
  return p;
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
  // A valid DC without pixels, such as the display's, draws nothing and still reports success.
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
    // The name can be 32 bytes here, one over the limit, so its prefix is measured against 31
    // before conversion to UTF-8.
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
    // The font is copied under the lock so that the layout below runs without holding the DC.
    std::lock_guard lock(dc->mutex);
    font = FontOf(*dc);
  }
  const auto layout = LayoutText(
      font, platform::AnsiToUtf32(std::string_view(text ? text : "", static_cast<size_t>(length))));
  // The width is the sum of advances, so ink that overhangs the last advance is not counted.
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

  const auto [left, baseline] = PlaceText(dc, layout, x, y);
  // The background must go down before the glyphs, or it would cover them. It spans the whole
  // cell, from ascent to descent.
  if (dc.bkMode == OPAQUE)
    Fill(view, left, baseline - layout.ascent, left + layout.width, baseline + layout.descent,
         ToXrgb(dc.bkColor));
  const uint32_t color = ToXrgb(dc.textColor);
  // A glyph's bitmap starts at its pen position plus its left bearing, and its top rises above the
  // baseline. With left 10, penX 8 and bearing 1 it starts at column 19; with baseline 30 and top
  // 12, at row 18.
  for (const auto& placed : layout.glyphs)
    DrawGlyph(view, *placed.glyph, left + placed.penX + placed.glyph->left,
              baseline - placed.glyph->top, color);
  // Underline and strike-out are painted over the glyphs in the text colour, across the full
  // advance width. Both use the underline's thickness.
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

namespace platform::gdi {

// Uses the same layout and placement as TextOutA, but records the covered pixels, clipped to width
// x height, for ApplyTextStamp to blend later. Bad arguments or an unknown DC give no stamp.
std::optional<TextStamp> RecordTextOut(HDC hdc, int x, int y, LPCSTR text, int length, int width,
                                       int height) {
  if (length < 0 || (text == nullptr && length > 0) || width < 0 || height < 0) return std::nullopt;
  auto dcHandle = FindDc(hdc);
  if (!dcHandle) return std::nullopt;
  // Held to the end, since dc is a reference and its alignment, colour and font are read at
  // several points below.
  std::unique_lock lock(dcHandle->mutex);
  const DeviceContext& dc = *dcHandle;
  // A stamp carries a single colour, so an opaque background could not be recorded beside the
  // text.
  if (dc.bkMode == OPAQUE) return std::nullopt;
  const auto layout = LayoutText(FontOf(dc), platform::AnsiToUtf32(std::string_view(
                                                 text ? text : "", static_cast<size_t>(length))));
  // Plain names, not a structured binding: clang 14 cannot capture those in the lambda below.
  const auto placement = PlaceText(dc, layout, x, y);
  const long left = placement.left;
  const long baseline = placement.baseline;
  TextStamp stamp;
  stamp.color = ToXrgb(dc.textColor);
  for (const auto& placed : layout.glyphs) {
    ForEachGlyphPixel(
        *placed.glyph, left + placed.penX + placed.glyph->left, baseline - placed.glyph->top, width,
        height, [&](long px, long py, uint8_t c) {
          // Order matters: a pixel may be recorded more than once, where glyphs overlap or a line
          // crosses them, and replaying in sequence blends as direct drawing would.
          stamp.ops.push_back({static_cast<int32_t>(px), static_cast<int32_t>(py), c});
        });
  }
  // Clips to the recorded size as Fill clips to a surface. With baseline 30, offset 2 and
  // thickness 1 it records row 32 only.
  auto line = [&](long top, long thickness) {
    for (long py = std::max(top, 0L); py < std::min(top + thickness, static_cast<long>(height));
         ++py) {
      for (long px = std::max(left, 0L);
           px < std::min(left + layout.width, static_cast<long>(width)); ++px) {
        // Coverage 255 makes Blend replace the pixel, so lines come out solid.
        stamp.ops.push_back({static_cast<int32_t>(px), static_cast<int32_t>(py), 255});
      }
    }
  };
  if (dc.font && dc.font->font.underline)
    line(baseline + layout.underlineOffset, layout.underlineThickness);
  if (dc.font && dc.font->font.strikeOut)
    line(baseline - layout.strikeOffset, layout.underlineThickness);
  return stamp;
}

void ApplyTextStamp(const TextStamp& stamp, const SurfaceView& view) {
  if (view.pixels == nullptr) return;
  for (const TextStampOp& op : stamp.ops) {
    // Checked again because the view may be smaller than the size the stamp was recorded for.
    if (op.x < 0 || op.y < 0 || op.x >= view.width || op.y >= view.height) continue;
    uint32_t& pixel = view.pixels[static_cast<size_t>(op.y) * static_cast<size_t>(view.stride) +
                                  static_cast<size_t>(op.x)];
    // Blends with what the view holds now, so applying a stamp twice to the same pixels thickens
    // soft edges: white at coverage 128 over black gives 128, then 192.
    pixel = Blend(pixel, stamp.color, op.coverage);
  }
}

}  // namespace platform::gdi
