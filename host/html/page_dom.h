// The document as page scripts of the control's time reach it, beside getElementById:
// document.all (by id or name, all.item(id), all.tags(tag), all.length, all[i]),
// document.forms and each form's fields by name (document.f1.port.value, f1.elements),
// forms and objects by name on document, getElementsByTagName, document.write while the
// page is parsed, and the elements as globals by id (and objects and forms by name too).
// An element exists for scripts once the page host has passed its start, as a browser
// has parsed it; after loading, all do. Objects of elements that have no widget are made
// when a script first reaches them and kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/html/page_document.h"
#include "host/html/script_engine.h"

namespace host::html {

class PageDom {
 public:
  // doc must outlive the object; it may grow (document.write) while the page loads.
  PageDom(ScriptEngine& engine, const PageDocument& doc);

  // Adds the document's members to the global `document` (which must exist).
  void Install();
  // Items before `item` have been built: elements that start before it exist. SIZE_MAX
  // once the page has loaded.
  void Reach(size_t item) { reached_ = item; }
  bool Loaded() const { return reached_ == SIZE_MAX; }

  // The object on top of the stack (popped) is element's; it also becomes a global by its
  // id (and, for objects and forms, by its name).
  void Define(int element);
  // Pushes element's object (null when it does not exist yet).
  void Push(int element);

  // The first element that exists with that id, else with that name; -1 when none.
  int Find(std::string_view idOrName) const;
  std::vector<int> ByTag(std::string_view tag) const;  // "*": all
  std::vector<int> FieldsOf(int form) const;
  bool Exists(int element) const;
  const PageElement& element(int i) const { return doc_.elements[static_cast<size_t>(i)]; }
  size_t count() const { return doc_.elements.size(); }

 private:
  ScriptEngine& engine_;
  const PageDocument& doc_;
  size_t reached_ = 0;
};

}  // namespace host::html
