// What a page holds, in document order, as the page host builds it: the controls named by
// <object classid="clsid:{...}">, buttons, text fields, static text, line breaks and the
// scripts, plus the body's onload and onunload. Parsed with gumbo, as a browser parses:
// broken markup is repaired, never refused. Text is UTF-8, as the page has it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::html {

enum class ItemKind {
  kObject,     // classId, id, width, height
  kButton,     // text (the label), onclick
  kTextField,  // id, text (the value)
  kText,       // text; id when an element with an id holds only this text
  kLineBreak,  // hard: a <br>; otherwise the edge of a block element
  kScript,     // text (the source)
};

struct PageItem {
  ItemKind kind = ItemKind::kText;
  std::string id;
  std::string text;
  std::string onclick;
  std::string classId;  // "{...}" without the "clsid:"
  int width = 0;
  int height = 0;
  bool hard = false;  // a line break that also makes an empty line
  int line = 1;       // where the script or handler text starts in the file
  int onclickLine = 1;
};

struct Handler {
  std::string source;  // empty when none
  int line = 1;
};

struct PageDocument {
  std::string title;
  std::vector<PageItem> items;
  Handler onload;
  Handler onunload;
  // What the page asks that the host does not do (a script of another language, a script
  // from a file), one line each, for the console.
  std::vector<std::string> skipped;
};

inline constexpr int kDefaultObjectWidth = 320;
inline constexpr int kDefaultObjectHeight = 240;

PageDocument ParsePage(std::string_view html);

}  // namespace host::html
