/*
 * Places boxes in one pass with a pen position (x, y), the height of the current line and a flag
 * for whether that line holds anything yet.
 */
#include "host/html/page_layout.h"

#include <algorithm>

namespace host::html {

Layout LayOut(std::span<const Box> boxes, const LayoutRules& rules) {
  Layout layout;
  layout.rects.resize(boxes.size());
  const int right = rules.pageWidth - rules.margin;
  int x = rules.margin;
  int y = rules.margin;
  int lineHeight = 0;
  bool lineEmpty = true;
  int widest = 0;
  auto newLine = [&](int minHeight) {
    y += std::max(lineHeight, minHeight) + rules.gap;
    x = rules.margin;
    lineHeight = 0;
    lineEmpty = true;
  };
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& box = boxes[i];
    if (box.lineBreak) {
      // On a filled line both kinds of break just end it. On an empty line a soft break does
      // nothing, so neighbouring block edges do not add up, while a hard one moves down by
      // emptyLineHeight plus the gap.
      if (!lineEmpty) {
        newLine(0);
      } else if (box.hard) {
        newLine(rules.emptyLineHeight);
      }
      continue;
    }
    // A box wider than the page still gets placed when it is first on its line. With the default
    // rules right is 792: boxes 320 wide start at 8 and 334, and a third at 660 would end at 980,
    // so it wraps.
    if (!lineEmpty && x + box.width > right) newLine(0);
    layout.rects[i] = {x, y, x + box.width, y + box.height};
    widest = std::max(widest, x + box.width);
    x += box.width + rules.gap;
    lineHeight = std::max(lineHeight, box.height);
    lineEmpty = false;
  }
  // After a closing break y already includes a gap that nothing follows, so it is taken off again.
  // With no boxes this falls below the margin, and the page height becomes two margins.
  const int bottom = lineEmpty ? y - rules.gap : y + lineHeight;
  layout.width = std::max(rules.pageWidth, widest + rules.margin);
  layout.height = std::max(bottom + rules.margin, 2 * rules.margin);
  return layout;
}

}  // namespace host::html
