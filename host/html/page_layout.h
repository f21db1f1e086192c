// Where the page's items go: in document order, left to right with a gap between them,
// wrapping to a new line when the next one does not fit the page's width; a line break
// starts a new line (a hard one, a <br>, also after an empty line). Each line is as high
// as its highest item, and items sit at its top. Pure arithmetic over sizes.
#pragma once

#include <span>
#include <vector>

#include "platform/win/types.h"

namespace host::html {

struct Box {
  int width = 0;
  int height = 0;
  bool lineBreak = false;  // no rectangle of its own
  bool hard = false;       // a line break that makes a line even when empty
};

struct Layout {
  std::vector<RECT> rects;  // one per box; empty for line breaks
  int width = 0;            // of the whole page, margins included
  int height = 0;
};

struct LayoutRules {
  int pageWidth = 800;  // the client width that items wrap at
  int margin = 8;
  int gap = 6;
  int emptyLineHeight = 16;
};

// The same rules one box at a time, as a page is built while its scripts run: a box's
// place depends only on the boxes before it.
class Flow {
 public:
  explicit Flow(const LayoutRules& rules);
  // The box's rectangle; empty for a line break.
  RECT Place(const Box& box);
  // The page's size for the boxes placed so far, margins included.
  SIZE Size() const;

 private:
  void NewLine(int minHeight);

  LayoutRules rules_;
  int x_, y_;
  int lineHeight_ = 0;
  bool lineEmpty_ = true;
  int widest_ = 0;
};

Layout LayOut(std::span<const Box> boxes, const LayoutRules& rules);

}  // namespace host::html
