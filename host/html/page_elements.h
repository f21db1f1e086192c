// The script objects of the page's own widgets and elements. Every element has id, name
// and tagName. A button has value (its label), disabled, onclick and click(); a text field
// value (what it shows, what a person typed) and disabled; a styled text with an id
// innerText, textContent (plain text) and innerHTML (the inline elements the host draws,
// page_text.h). Values are read from and written to the widget's window, so a script and
// a person see the same text. Once the widget's window is gone they read as empty.
#pragma once

#include <string>

#include "host/html/page_text.h"
#include "platform/win/types.h"

struct js_State;

namespace host::html {

enum class ElementKind { kButton, kTextField, kText, kOther };

struct ElementInfo {
  std::string id;
  std::string name;
  std::string tag;               // lower case; tagName reads it in upper case
  TextStyle style;               // kText: the style what a script writes is drawn in
  size_t htmlBudget = 1u << 20;  // kText: the parser's memory for innerHTML
};

// Pushes the object of the widget hwnd (null for an element without one).
void PushElement(js_State* J, HWND hwnd, ElementKind kind, ElementInfo info);

}  // namespace host::html
