// The script objects of the page's own widgets. A button has id, value (its label),
// disabled, onclick and click(); a text field id, value (what it shows, what a person
// typed) and disabled; a static text with an id innerText, textContent and innerHTML
// (shown as text). Values are read from and written to the widget's window, so a script
// and a person see the same text. Once the widget's window is gone they read as empty.
#pragma once

#include <string>

#include "platform/win/types.h"

struct js_State;

namespace host::html {

enum class ElementKind { kButton, kTextField, kText, kOther };

// Pushes the object of the widget hwnd.
void PushElement(js_State* J, HWND hwnd, ElementKind kind, const std::string& id);

}  // namespace host::html
