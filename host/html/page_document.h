// What a page holds, in document order, as the page host builds it: the controls named by
// <object classid="clsid:{...}"> with their <param>s, buttons, text fields, styled text,
// line breaks and the scripts, the elements a script can find (by id, by name, in forms,
// by tag), the scripts that are handlers (<script for= event=>), plus the body's onload
// and onunload. Parsed with gumbo within the page's limits, as a browser parses: broken
// markup is repaired, never refused; a page too large or too deeply nested is refused
// before parsing, and elements deeper than the limit are not shown (counted). Text is
// UTF-8, as the page has it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/html/page_limits.h"
#include "host/html/page_text.h"

namespace host::html {

enum class ItemKind {
  kObject,     // classId, id, name, width, height, params
  kButton,     // text (the label), onclick
  kTextField,  // id, name, text (the value)
  kText,       // runs; id when an element with an id holds only text and inline styles
  kLineBreak,  // hard: a <br>; otherwise the edge of a block element
  kScript,     // text (the source)
};

struct PageItem {
  ItemKind kind = ItemKind::kText;
  std::string id;
  std::string name;
  std::string text;
  TextRuns runs;    // kText
  TextStyle style;  // kText: the style of its element, for what a script writes there
  std::string onclick;
  std::string classId;      // "{...}" without the "clsid:"
  std::string classIdText;  // the attribute as the page has it
  int width = 0;
  int height = 0;
  std::vector<std::pair<std::string, std::string>> params;  // <param name= value=>
  bool hard = false;  // a line break that also makes an empty line
  int line = 1;       // where the script or handler text starts in the file
  int onclickLine = 1;
  int element = -1;  // its entry in PageDocument::elements
};

// An element a script can reach: every element of the body with its tag, id and name.
struct PageElement {
  std::string tag;  // lower case
  std::string id;
  std::string name;
  int form = -1;           // the <form> it is inside, an index into elements
  int item = -1;           // the item it became, if any
  size_t itemsBefore = 0;  // it exists once the items before it have been built
};

// <script for="target" event="name">: a handler, run when target's event comes.
struct EventScript {
  std::string target;  // an id, a name, or "window"
  std::string event;   // as written, without "()"
  std::string source;
  int line = 1;
};

struct Handler {
  std::string source;  // empty when none
  int line = 1;
};

struct PageDocument {
  std::string title;
  std::vector<PageItem> items;
  std::vector<PageElement> elements;
  std::vector<EventScript> events;
  Handler onload;
  Handler onunload;
  // What the page asks that the host does not do (a script of another language, a script
  // from a file, elements cut), one line each, for the console.
  std::vector<std::string> skipped;
  // Why the page was refused as a whole (too large, too deep); empty when it was parsed.
  std::string refused;
  size_t elementsCut = 0;  // elements deeper than the limit, not shown
  size_t bytes = 0;        // of the page and of what document.write added
};

inline constexpr int kDefaultObjectWidth = 320;
inline constexpr int kDefaultObjectHeight = 240;

PageDocument ParsePage(std::string_view html, const PageLimits& limits = {});

// What document.write gave while a script ran, parsed as the body's content that follows
// the script: its items and elements go into doc after item `after`, its handlers and
// notes after the page's. False, with the reason in doc.skipped, when it was refused.
bool InsertWritten(PageDocument& doc, size_t after, std::string_view html,
                   const PageLimits& limits);

}  // namespace host::html
