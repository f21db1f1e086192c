#include "host/html/page_dom.h"

#include <mujs.h>
#include <strings.h>

#include <charconv>
#include <cstring>

#include "host/html/page_elements.h"
#include "host/html/script_host.h"

namespace host::html {
namespace {

constexpr char kAllTag[] = "PageAll";
constexpr char kFormTag[] = "PageForm";
constexpr char kDocumentTag[] = "PageDocument";
constexpr char kAll[] = "velmora.all";

std::string KeyOf(int element) {
  return "velmora.element." + std::to_string(element);
}

PageDom& DomOf(js_State* J) {
  return static_cast<ScriptHost*>(js_getcontext(J))->dom();
}

bool Is(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether an element of this tag is reached by its name on document, as browsers let it.
bool NamedOnDocument(const std::string& tag) {
  return tag == "form" || tag == "object" || tag == "embed" || tag == "img";
}

void PushArray(js_State* J, const std::vector<int>& elements) {
  PageDom& dom = DomOf(J);
  js_newarray(J);
  for (size_t i = 0; i < elements.size(); ++i) {
    dom.Push(elements[i]);
    js_setindex(J, -2, static_cast<int>(i));
  }
}

std::vector<int> Existing(const PageDom& dom) {
  std::vector<int> out;
  for (size_t i = 0; i < dom.count(); ++i) {
    if (dom.Exists(static_cast<int>(i))) out.push_back(static_cast<int>(i));
  }
  return out;
}

// all[i], all.length, all[name].
int AllHas(js_State* J, void*, const char* name) {
  PageDom& dom = DomOf(J);
  if (Is(name, "item") || Is(name, "tags")) return 0;
  if (Is(name, "length")) {
    js_pushnumber(J, static_cast<double>(Existing(dom).size()));
    return 1;
  }
  unsigned index = 0;
  const size_t length = std::strlen(name);
  const auto [end, ec] = std::from_chars(name, name + length, index);
  if (ec == std::errc() && end == name + length && length > 0) {
    const std::vector<int> all = Existing(dom);
    if (index >= all.size()) return 0;
    dom.Push(all[index]);
    return 1;
  }
  const int found = dom.Find(name);
  if (found < 0) return 0;
  dom.Push(found);
  return 1;
}

void AllItem(js_State* J) {
  PageDom& dom = DomOf(J);
  const int found = js_isundefined(J, 1) ? -1 : dom.Find(js_tostring(J, 1));
  if (found < 0) {
    js_pushnull(J);
  } else {
    dom.Push(found);
  }
}

void Tags(js_State* J) {
  const std::vector<int> found = DomOf(J).ByTag(js_isundefined(J, 1) ? "" : js_tostring(J, 1));
  PushArray(J, found);
}

// A form: its fields by name or id, elements, length, name, id, tagName.
int FormHas(js_State* J, void* p, const char* name) {
  PageDom& dom = DomOf(J);
  const int form = *static_cast<int*>(p);
  const PageElement& e = dom.element(form);
  if (Is(name, "id") || Is(name, "name")) {
    js_pushstring(J, (Is(name, "id") ? e.id : e.name).c_str());
    return 1;
  }
  if (Is(name, "tagName")) {
    js_pushstring(J, "FORM");
    return 1;
  }
  const std::vector<int> fields = dom.FieldsOf(form);
  if (Is(name, "elements")) {
    PushArray(J, fields);
    return 1;
  }
  if (Is(name, "length")) {
    js_pushnumber(J, static_cast<double>(fields.size()));
    return 1;
  }
  for (int field : fields) {
    const PageElement& f = dom.element(field);
    if (f.name == name || f.id == name) {
      dom.Push(field);
      return 1;
    }
  }
  return 0;
}

void PushForm(js_State* J, int element) {
  js_newobject(J);
  js_newuserdatax(J, kFormTag, new int(element), &FormHas, nullptr, nullptr,
                  [](js_State*, void* p) { delete static_cast<int*>(p); });
}

// document.all, document.forms, and forms and objects by name.
int DocumentHas(js_State* J, void*, const char* name) {
  PageDom& dom = DomOf(J);
  if (Is(name, "all")) {
    js_getregistry(J, kAll);
    return 1;
  }
  if (Is(name, "forms")) {
    const std::vector<int> forms = dom.ByTag("form");
    PushArray(J, forms);
    for (int form : forms) {
      const PageElement& e = dom.element(form);
      if (e.name.empty()) continue;
      dom.Push(form);
      js_setproperty(J, -2, e.name.c_str());
    }
    return 1;
  }
  for (size_t i = 0; i < dom.count(); ++i) {
    const PageElement& e = dom.element(static_cast<int>(i));
    if (!e.name.empty() && e.name == name && NamedOnDocument(e.tag) &&
        dom.Exists(static_cast<int>(i))) {
      dom.Push(static_cast<int>(i));
      return 1;
    }
  }
  return 0;
}

void GetElementById(js_State* J) {
  PageDom& dom = DomOf(J);
  const int found = js_isundefined(J, 1) ? -1 : dom.Find(js_tostring(J, 1));
  if (found < 0) {
    js_pushnull(J);
  } else {
    dom.Push(found);
  }
}

void Write(js_State* J, bool line) {
  const int n = js_gettop(J) - 1;
  for (int i = 1; i <= n; ++i) {
    if (!js_isstring(J, i)) {
      js_pushstring(J, js_tostring(J, i));
      js_replace(J, i);
    }
  }
  {
    std::string text;
    for (int i = 1; i <= n; ++i) text += js_tostring(J, i);
    if (line) text += '\n';
    static_cast<ScriptHost*>(js_getcontext(J))->Write(text);
  }
  js_pushundefined(J);
}

void Function(js_State* J, const char* name, js_CFunction fn, int length) {
  js_newcfunction(J, fn, name, length);
  js_setproperty(J, -2, name);
}

}  // namespace

PageDom::PageDom(ScriptEngine& engine, const PageDocument& doc) : engine_(engine), doc_(doc) {}

bool PageDom::Exists(int element) const {
  if (element < 0 || static_cast<size_t>(element) >= doc_.elements.size()) return false;
  return reached_ == SIZE_MAX ||
         doc_.elements[static_cast<size_t>(element)].itemsBefore <= reached_;
}

int PageDom::Find(std::string_view idOrName) const {
  if (idOrName.empty()) return -1;
  for (size_t i = 0; i < doc_.elements.size(); ++i) {
    if (doc_.elements[i].id == idOrName && Exists(static_cast<int>(i))) return static_cast<int>(i);
  }
  for (size_t i = 0; i < doc_.elements.size(); ++i) {
    if (doc_.elements[i].name == idOrName && Exists(static_cast<int>(i)))
      return static_cast<int>(i);
  }
  return -1;
}

std::vector<int> PageDom::ByTag(std::string_view tag) const {
  std::vector<int> out;
  for (size_t i = 0; i < doc_.elements.size(); ++i) {
    if ((tag == "*" || SameNoCase(doc_.elements[i].tag, tag)) && Exists(static_cast<int>(i)))
      out.push_back(static_cast<int>(i));
  }
  return out;
}

std::vector<int> PageDom::FieldsOf(int form) const {
  std::vector<int> out;
  for (size_t i = 0; i < doc_.elements.size(); ++i) {
    const PageElement& e = doc_.elements[i];
    if (e.form == form &&
        (e.tag == "input" || e.tag == "button" || e.tag == "object" || e.tag == "select" ||
         e.tag == "textarea") &&
        Exists(static_cast<int>(i)))
      out.push_back(static_cast<int>(i));
  }
  return out;
}

void PageDom::Push(int element) {
  js_State* J = engine_.state();
  if (!Exists(element)) {
    js_pushnull(J);
    return;
  }
  const std::string key = KeyOf(element);
  js_getregistry(J, key.c_str());
  if (!js_isundefined(J, -1)) return;
  js_pop(J, 1);
  // An element without a widget: made now, kept for the next look.
  const PageElement& e = doc_.elements[static_cast<size_t>(element)];
  if (e.tag == "form") {
    PushForm(J, element);
  } else {
    PushElement(J, nullptr, ElementKind::kOther, {e.id, e.name, e.tag, {}, 0});
  }
  js_copy(J, -1);
  js_setregistry(J, key.c_str());
}

void PageDom::Define(int element) {
  js_State* const J = engine_.state();
  if (element < 0 || static_cast<size_t>(element) >= doc_.elements.size()) {
    js_pop(J, 1);
    return;
  }
  const std::string key = KeyOf(element);
  js_copy(J, -1);
  js_setregistry(J, key.c_str());
  const PageElement& e = doc_.elements[static_cast<size_t>(element)];
  std::string global = e.id;
  if (global.empty() && NamedOnDocument(e.tag)) global = e.name;
  if (global.empty()) {
    js_pop(J, 1);
    return;
  }
  if (PAGE_SCRIPT_TRY(J)) {
    // A page's setter of that global refused it: the element is found by the document.
    js_pop(J, 2);  // what it threw, and the element
    return;
  }
  js_setglobal(J, global.c_str());
  js_endtry(J);
}

void PageDom::Install() {
  js_State* J = engine_.state();
  js_newobject(J);
  Function(J, "item", &AllItem, 1);
  Function(J, "tags", &Tags, 1);
  js_newuserdatax(J, kAllTag, nullptr, &AllHas, nullptr, nullptr, nullptr);
  js_setregistry(J, kAll);

  // document, now with the members that need the elements.
  js_getglobal(J, "document");
  Function(J, "getElementById", &GetElementById, 1);
  Function(J, "getElementsByTagName", &Tags, 1);
  js_newcfunction(
      J, [](js_State* J) { Write(J, false); }, "write", 1);
  js_setproperty(J, -2, "write");
  js_newcfunction(
      J, [](js_State* J) { Write(J, true); }, "writeln", 1);
  js_setproperty(J, -2, "writeln");
  // Its prototype is the plain object above; the userdata answers the rest.
  js_newuserdatax(J, kDocumentTag, nullptr, &DocumentHas, nullptr, nullptr, nullptr);
  js_setglobal(J, "document");
}

}  // namespace host::html
