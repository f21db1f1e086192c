#include "host/html/page_elements.h"

#include <mujs.h>

#include <cstring>

#include "host/html/page_widgets.h"
#include "platform/win/codepage.h"
#include "platform/win/window.h"

namespace host::html {
namespace {

constexpr char kElementTag[] = "PageElement";

struct ElementRef {
  HWND hwnd;
  ElementKind kind;
  ElementInfo info;
};

std::string Upper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return text;
}

bool Is(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

bool IsTextName(const char* name) {
  return Is(name, "innerText") || Is(name, "textContent") || Is(name, "innerHTML");
}

// The property that holds the widget's text for this kind of element.
bool HoldsText(const ElementRef& e, const char* name) {
  switch (e.kind) {
    case ElementKind::kButton:
      return Is(name, "value") || IsTextName(name);
    case ElementKind::kTextField:
      return Is(name, "value");
    case ElementKind::kText:
      return IsTextName(name);
    case ElementKind::kOther:
      return false;
  }
  return false;
}

bool Alive(const ElementRef& e) {
  return e.hwnd != nullptr && IsWindow(e.hwnd);
}

int Has(js_State* J, void* p, const char* name) {
  const auto& e = *static_cast<const ElementRef*>(p);
  if (Is(name, "id")) {
    js_pushstring(J, e.info.id.c_str());
    return 1;
  }
  if (Is(name, "name")) {
    js_pushstring(J, e.info.name.c_str());
    return 1;
  }
  if (Is(name, "tagName")) {
    js_pushstring(J, Upper(e.info.tag).c_str());
    return 1;
  }
  if (Is(name, "disabled") && e.kind != ElementKind::kOther) {
    const bool disabled =
        Alive(e) && (GetWindowLongPtrA(e.hwnd, GWL_STYLE) & static_cast<LONG_PTR>(WS_DISABLED));
    js_pushboolean(J, disabled);
    return 1;
  }
  if (!HoldsText(e, name)) return 0;
  {
    std::string text;
    if (e.kind == ElementKind::kText) {
      const TextRuns* runs = Alive(e) ? StyledTextOf(e.hwnd) : nullptr;
      if (runs != nullptr)
        text = Is(name, "innerHTML") ? RunsAsHtml(*runs, e.info.style) : RunsAsText(*runs);
    } else if (Alive(e)) {
      text = platform::AnsiToUtf8(WidgetText(e.hwnd));
    }
    js_pushstring(J, text.c_str());
  }
  return 1;
}

int Put(js_State* J, void* p, const char* name) {
  const auto& e = *static_cast<const ElementRef*>(p);
  if (Is(name, "disabled") && e.kind != ElementKind::kOther) {
    const bool disabled = js_toboolean(J, -1) != 0;
    if (Alive(e)) {
      EnableWindow(e.hwnd, disabled ? FALSE : TRUE);
      InvalidateRect(e.hwnd, nullptr, TRUE);
    }
    return 1;
  }
  if (Is(name, "id") || Is(name, "name") || Is(name, "tagName")) return 1;  // read only
  if (!HoldsText(e, name)) return 0;
  const char* text = js_tostring(J, -1);
  if (!Alive(e)) return 1;
  if (e.kind == ElementKind::kText) {
    SetStyledText(e.hwnd, Is(name, "innerHTML")
                              ? RunsFromHtml(text, e.info.style, e.info.htmlBudget)
                              : RunsFromText(text, e.info.style));
  } else {
    SetWidgetText(e.hwnd, platform::Utf8ToAnsi(text));
  }
  return 1;
}

void Click(js_State* J) {
  // Index 0 is the element clicked on. It is pushed again below as the handler's this, and the
  // handler's result is popped, so click() returns undefined.
  js_getproperty(J, 0, "onclick");
  if (js_iscallable(J, -1)) {
    js_copy(J, 0);
    js_call(J, 0);
    js_pop(J, 1);
  } else {
    js_pop(J, 1);
  }
  js_pushundefined(J);
}

}  // namespace

void PushElement(js_State* J, HWND hwnd, ElementKind kind, ElementInfo info) {
  auto* ref = new ElementRef{hwnd, kind, std::move(info)};
  js_newobject(J);
  js_newuserdatax(J, kElementTag, ref, &Has, &Put, nullptr,
                  [](js_State*, void* p) { delete static_cast<ElementRef*>(p); });
  if (kind == ElementKind::kButton) {
    js_newcfunction(J, &Click, "click", 0);
    js_setproperty(J, -2, "click");
  }
}

}  // namespace host::html
