// The page's own widgets, child windows of the page: styled text (a window class of the
// host's that draws runs of text in their fonts and colours), buttons
// (BUTTON, which tell the page of a press by WM_COMMAND with their id) and text fields, a
// small window class of the host's that a person types into once it has the focus (a
// click gives it). All text is ANSI (GB2312), as windows hold it; every widget draws with
// the page's font.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "host/html/page_text.h"
#include "platform/win/types.h"

namespace host::html {

// The colour the page and its text are drawn on.
inline constexpr COLORREF kPageFace = 0x00F0F0F0;

// The page's font, and text measured in it.
class PageFont {
 public:
  PageFont();
  ~PageFont();
  PageFont(const PageFont&) = delete;
  PageFont& operator=(const PageFont&) = delete;

  HFONT handle() const { return font_; }
  int lineHeight() const { return lineHeight_; }
  // The width of ANSI text in the font.
  int TextWidth(const std::string& ansi) const;

 private:
  HFONT font_ = nullptr;
  HDC dc_ = nullptr;
  int lineHeight_ = 16;
};

// The fonts of styled text, made once per style and kept for the page's life.
class PageFonts {
 public:
  PageFonts() = default;
  ~PageFonts();
  PageFonts(const PageFonts&) = delete;
  PageFonts& operator=(const PageFonts&) = delete;

  HFONT Get(const TextStyle& style);
  // Width and height of ANSI text in the style's font.
  SIZE Measure(const TextStyle& style, const std::string& ansi);

 private:
  using Key = std::tuple<bool, bool, bool, int>;
  std::map<Key, HFONT> fonts_;
  HDC dc_ = nullptr;
};

// The size styled text takes: its widest line, and its lines' heights.
SIZE MeasureRuns(PageFonts& fonts, const TextRuns& runs);

// Sizes of widgets for their text.
int ButtonWidth(const PageFont& font, const std::string& ansiLabel);
int ButtonHeight(const PageFont& font);
int TextFieldWidth();
int TextFieldHeight(const PageFont& font);

// Styled text; fonts must outlive the window.
HWND CreateStyledText(HWND page, const RECT& rect, TextRuns runs, PageFonts& fonts);
const TextRuns* StyledTextOf(HWND widget);
void SetStyledText(HWND widget, TextRuns runs);
HWND CreateButton(HWND page, int id, const RECT& rect, const std::string& ansiLabel,
                  const PageFont& font);
HWND CreateTextField(HWND page, const RECT& rect, const std::string& ansiValue,
                     const PageFont& font);

// A widget's text, and setting it (repainted).
std::string WidgetText(HWND widget);
void SetWidgetText(HWND widget, const std::string& ansi);

}  // namespace host::html
