// The page's own widgets, child windows of the page: static text (STATIC), buttons
// (BUTTON, which tell the page of a press by WM_COMMAND with their id) and text fields, a
// small window class of the host's that a person types into once it has the focus (a
// click gives it). All text is ANSI (GB2312), as windows hold it; every widget draws with
// the page's font.
#pragma once

#include <string>

#include "platform/win/types.h"

namespace host::html {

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

// Sizes of widgets for their text.
int ButtonWidth(const PageFont& font, const std::string& ansiLabel);
int ButtonHeight(const PageFont& font);
int TextFieldWidth();
int TextFieldHeight(const PageFont& font);

HWND CreateStaticText(HWND page, const RECT& rect, const std::string& ansi, const PageFont& font);
HWND CreateButton(HWND page, int id, const RECT& rect, const std::string& ansiLabel,
                  const PageFont& font);
HWND CreateTextField(HWND page, const RECT& rect, const std::string& ansiValue,
                     const PageFont& font);

// A widget's text, and setting it (repainted).
std::string WidgetText(HWND widget);
void SetWidgetText(HWND widget, const std::string& ansi);

}  // namespace host::html
