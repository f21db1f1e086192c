/*
 * Draws, measures and creates the page's child windows with GDI. A text field keeps its text in
 * the window itself and borrows its font through the window's user data, while styled text lives
 * in one map keyed by window handle: CreateStyledText adds the entry, PaintStyledText reads it and
 * WM_NCDESTROY removes it. MeasureRuns and PaintStyledText split lines with the same helper and
 * measure through PageFonts, so a rectangle sized by the first fits what the second draws. The map
 * has no lock, so these calls belong on one thread.
 */
#include "host/html/page_widgets.h"

#include <algorithm>
#include <vector>

#include "platform/afx/controls.h"
#include "platform/afx/dialog.h"
#include "platform/afx/dialog_template.h"
#include "platform/gdi/gdi.h"
#include "platform/win/codepage.h"
#include "platform/win/window.h"

namespace host::html {
namespace {

constexpr char kFieldClass[] = "VelmoraPageField";
constexpr char kTextClass[] = "VelmoraPageText";
constexpr int kFieldWidth = 160;
constexpr int kPadding = 4;
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kBlack = 0x00000000;
constexpr COLORREF kGrey = 0x00808080;

// Fields keep their font in the window's user data.
void PaintField(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r{};
  GetClientRect(hwnd, &r);
  HBRUSH edge = CreateSolidBrush(GetFocus() == hwnd ? kBlack : kGrey);
  HBRUSH face = CreateSolidBrush(kWhite);
  // The whole area takes the edge colour, then all but one pixel on each side turns white, which
  // leaves a one-pixel frame.
  FillRect(dc, &r, edge);
  RECT inner = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  FillRect(dc, &inner, face);
  HGDIOBJ old = nullptr;
  // The font is borrowed, not owned. Until WM_SETFONT arrives the user data is zero and the DC's
  // own font draws.
  if (HFONT font = reinterpret_cast<HFONT>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
    old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kBlack);
  const std::string text = WidgetText(hwnd);
  TextOutA(dc, kPadding, kPadding / 2, text.c_str(), static_cast<int>(text.size()));
  if (old != nullptr) SelectObject(dc, old);
  DeleteObject(edge);
  DeleteObject(face);
  EndPaint(hwnd, &ps);
}

// The length of text without its last character (one or two bytes in GB2312).
size_t WithoutLastCharacter(const std::string& text) {
  if (text.empty()) return 0;
  size_t i = 0, last = 0;
  // Walks from the start because a second byte may also be 0x81 or more, so the end alone does not
  // show where a character begins. For the bytes 41 B0 A1, last goes 0, then 1, and the cut at 1
  // removes the whole pair. A lone lead byte at the end counts as one character.
  while (i < text.size()) {
    last = i;
    i += (static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size()) ? 2 : 1;
  }
  return last;
}

// Typing and backspace work at the end of the text only, as no caret position is kept.
LRESULT CALLBACK FieldProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      PaintField(hwnd);
      return 0;
    case WM_SETFONT:
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wParam));
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The edge colour depends on the focus, so gaining and losing it both repaint.
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETTEXT: {
      // The default procedure stores the text, which the repaint then reads. SetWidgetText arrives
      // here too, so WM_CHAR needs no repaint of its own.
      const LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_CHAR: {
      std::string text = WidgetText(hwnd);
      if (wParam == '\b') {
        text.resize(WithoutLastCharacter(text));
      } else if (wParam >= 0x20 && wParam != 0x7F && wParam < 0x100) {
        // One byte is added per message, so a two-byte character is whole only after its second;
        // bytes above 0x7F must pass for that.
        text += static_cast<char>(wParam);
      } else {
        return 0;
      }
      SetWidgetText(hwnd, text);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

void RegisterFieldClass() {
  // The static's initialiser runs once per process; registering the same class name again would
  // fail.
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &FieldProc;
    wc.lpszClassName = kFieldClass;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
}

HWND Child(const char* className, HWND page, int id, const RECT& rect, DWORD style,
           const std::string& text, const PageFont& font) {
  // For a child window the menu argument carries its id, the one a button reports in WM_COMMAND.
  HWND hwnd = CreateWindowA(className, text.c_str(), WS_CHILD | WS_VISIBLE | style, rect.left,
                            rect.top, rect.right - rect.left, rect.bottom - rect.top, page,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  if (hwnd != nullptr) SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font.handle()), 1);
  return hwnd;
}

// The runs are owned, the fonts borrowed: every paint follows the pointer.
struct StyledText {
  TextRuns runs;
  PageFonts* fonts;
};

std::map<HWND, StyledText>& StyledTexts() {
  static std::map<HWND, StyledText> texts;
  return texts;
}

// Each line of runs, from the first run of the line to the one after its last.
template <typename Line>
void ForEachLine(const TextRuns& runs, Line line) {
  size_t start = 0;
  // The extra pass at runs.size() closes the last line, which has no break after it. Text, break,
  // text gives (0,1) and (2,3); no runs at all still give one empty line, (0,0).
  for (size_t i = 0; i <= runs.size(); ++i) {
    if (i == runs.size() || runs[i].lineBreak) {
      line(start, i);
      start = i + 1;
    }
  }
}

void PaintStyledText(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client{};
  GetClientRect(hwnd, &client);
  HBRUSH face = CreateSolidBrush(kPageFace);
  FillRect(dc, &client, face);
  DeleteObject(face);
  const auto it = StyledTexts().find(hwnd);
  if (it != StyledTexts().end()) {
    const TextRuns& runs = it->second.runs;
    PageFonts& fonts = *it->second.fonts;
    SetBkMode(dc, TRANSPARENT);
    int y = 0;
    ForEachLine(runs, [&](size_t from, size_t to) {
      // Starting from the plain font's height gives an empty line its space, just as MeasureRuns
      // counts it.
      int height = fonts.Measure(TextStyle{}, "Hg").cy;
      std::vector<std::pair<std::string, SIZE>> pieces;
      for (size_t i = from; i < to; ++i) {
        const std::string ansi = platform::Utf8ToAnsi(runs[i].text);
        const SIZE size = fonts.Measure(runs[i].style, ansi);
        pieces.emplace_back(ansi, size);
        height = std::max(height, static_cast<int>(size.cy));
      }
      int x = 0;
      for (size_t i = from; i < to; ++i) {
        const auto& [ansi, size] = pieces[i - from];
        HGDIOBJ old = SelectObject(dc, fonts.Get(runs[i].style));
        SetTextColor(dc, runs[i].style.colour);
        // Runs of one line share its foot, as their baselines would.
        TextOutA(dc, x, y + height - size.cy, ansi.c_str(), static_cast<int>(ansi.size()));
        SelectObject(dc, old);
        x += size.cx;
      }
      y += height;
    });
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK TextProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      PaintStyledText(hwnd);
      return 0;
    case WM_NCDESTROY:
      // This is the last message a window gets. An entry left behind could be found again by a
      // later window given the same handle.
      StyledTexts().erase(hwnd);
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

void RegisterTextClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &TextProc;
    wc.lpszClassName = kTextClass;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

// The negative height asks for characters of 13 pixels, not a cell of 13, so the line height is
// measured; it stays at its default if that fails. The font stays selected in dc_, which TextWidth
// relies on.
PageFont::PageFont() {
  // Arial is Liberation Sans by fontconfig's aliases.
  font_ = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
  dc_ = CreateCompatibleDC(nullptr);
  if (dc_ != nullptr && font_ != nullptr) {
    SelectObject(dc_, font_);
    SIZE size{};
    if (GetTextExtentPoint32A(dc_, "Hg", 2, &size) && size.cy > 0) lineHeight_ = size.cy;
  }
}

PageFont::~PageFont() {
  // The DC goes first, because a font still selected into a DC must not be deleted.
  if (dc_ != nullptr) DeleteDC(dc_);
  if (font_ != nullptr) DeleteObject(font_);
}

// When measuring fails, the guess is 7 pixels a byte, so "abc" gives 21; empty text gives 0.
int PageFont::TextWidth(const std::string& ansi) const {
  SIZE size{};
  if (dc_ == nullptr || ansi.empty() ||
      !GetTextExtentPoint32A(dc_, ansi.c_str(), static_cast<int>(ansi.size()), &size))
    return static_cast<int>(ansi.size()) * 7;
  return size.cx;
}

// A label 40 wide gives 40 + 16 = 56; one of 32 or less gets the minimum, 48.
int ButtonWidth(const PageFont& font, const std::string& ansiLabel) {
  return std::max(48, font.TextWidth(ansiLabel) + 4 * kPadding);
}
int ButtonHeight(const PageFont& font) {
  return font.lineHeight() + 2 * kPadding;
}
int TextFieldWidth() {
  return kFieldWidth;
}
int TextFieldHeight(const PageFont& font) {
  // PaintField starts the text kPadding / 2 down, so the padding here leaves 2 pixels above and 2
  // below.
  return font.lineHeight() + kPadding;
}

PageFonts::~PageFonts() {
  for (auto& [key, font] : fonts_) DeleteObject(font);
  if (dc_ != nullptr) DeleteDC(dc_);
}

HFONT PageFonts::Get(const TextStyle& style) {
  // Colour is left out of the key because it is set on the DC when drawing, so runs that differ
  // only in colour share a font.
  const Key key{style.bold, style.italic, style.underline, style.pixels};
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  // Arial is Liberation Sans by fontconfig's aliases.
  HFONT font =
      CreateFontA(-style.pixels, 0, 0, 0, style.bold ? FW_BOLD : FW_NORMAL, style.italic ? 1 : 0,
                  style.underline ? 1 : 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
  // The cache owns the handle and callers must not delete it. A null from a failed creation is
  // kept too, and not tried again.
  fonts_.emplace(key, font);
  return font;
}

SIZE PageFonts::Measure(const TextStyle& style, const std::string& ansi) {
  if (dc_ == nullptr) dc_ = CreateCompatibleDC(nullptr);
  // Used if measuring fails: 13 pixels give a height of 16 and no width.
  SIZE size{0, style.pixels + 3};
  if (dc_ == nullptr) return size;
  // One DC serves all styles, so the font is selected anew on each call.
  SelectObject(dc_, Get(style));
  SIZE line{};
  // The height comes from fixed letters, so it is the same for any text in a style, even empty.
  if (GetTextExtentPoint32A(dc_, "Hg", 2, &line) && line.cy > 0) size.cy = line.cy;
  if (!ansi.empty() &&
      GetTextExtentPoint32A(dc_, ansi.c_str(), static_cast<int>(ansi.size()), &line))
    size.cx = line.cx;
  return size;
}

SIZE MeasureRuns(PageFonts& fonts, const TextRuns& runs) {
  SIZE total{0, 0};
  const int plain = fonts.Measure(TextStyle{}, "").cy;
  ForEachLine(runs, [&](size_t from, size_t to) {
    int width = 0;
    int height = plain;
    for (size_t i = from; i < to; ++i) {
      const SIZE size = fonts.Measure(runs[i].style, platform::Utf8ToAnsi(runs[i].text));
      width += size.cx;
      height = std::max(height, static_cast<int>(size.cy));
    }
    total.cx = std::max(total.cx, static_cast<LONG>(width));
    total.cy += height;
  });
  return total;
}

HWND CreateStyledText(HWND page, const RECT& rect, TextRuns runs, PageFonts& fonts) {
  RegisterTextClass();
  HWND hwnd = CreateWindowA(kTextClass, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                            rect.right - rect.left, rect.bottom - rect.top, page, nullptr, nullptr,
                            nullptr);
  if (hwnd != nullptr) {
    // The entry can be added only once the handle exists. A paint before that finds none and fills
    // just the background, hence the repaint.
    StyledTexts()[hwnd] = {std::move(runs), &fonts};
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  return hwnd;
}

// Null for a window that is not styled text. The pointer lasts until the widget is destroyed, and
// SetStyledText changes what it points to.
const TextRuns* StyledTextOf(HWND widget) {
  const auto it = StyledTexts().find(widget);
  return it == StyledTexts().end() ? nullptr : &it->second.runs;
}

// The window keeps its size, so longer text needs the caller to measure and resize.
void SetStyledText(HWND widget, TextRuns runs) {
  const auto it = StyledTexts().find(widget);
  if (it == StyledTexts().end()) return;
  it->second.runs = std::move(runs);
  InvalidateRect(widget, nullptr, TRUE);
}

HWND CreateButton(HWND page, int id, const RECT& rect, const std::string& ansiLabel,
                  const PageFont& font) {
  platform::RegisterDialogControlClasses();
  return Child("BUTTON", page, id, rect, BS_PUSHBUTTON | WS_TABSTOP, ansiLabel, font);
}

HWND CreateTextField(HWND page, const RECT& rect, const std::string& ansiValue,
                     const PageFont& font) {
  RegisterFieldClass();
  // Fields share the id -1, as FieldProc sends the page no commands to tell apart.
  return Child(kFieldClass, page, -1, rect, WS_TABSTOP, ansiValue, font);
}

std::string WidgetText(HWND widget) {
  const int length = static_cast<int>(SendMessageA(widget, WM_GETTEXTLENGTH, 0, 0));
  if (length <= 0) return {};
  // The length leaves out the closing zero, which GetWindowTextA also writes, hence the extra
  // byte.
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  const int got = GetWindowTextA(widget, buffer.data(), length + 1);
  return std::string(buffer.data(), static_cast<size_t>(std::max(got, 0)));
}

void SetWidgetText(HWND widget, const std::string& ansi) {
  SetWindowTextA(widget, ansi.c_str());
}

}  // namespace host::html
