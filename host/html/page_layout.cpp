#include "host/html/page_layout.h"

#include <algorithm>

namespace host::html {

Flow::Flow(const LayoutRules& rules) : rules_(rules), x_(rules.margin), y_(rules.margin) {}

void Flow::NewLine(int minHeight) {
  y_ += std::max(lineHeight_, minHeight) + rules_.gap;
  x_ = rules_.margin;
  lineHeight_ = 0;
  lineEmpty_ = true;
}

RECT Flow::Place(const Box& box) {
  if (box.lineBreak) {
    if (!lineEmpty_) {
      NewLine(0);
    } else if (box.hard) {
      NewLine(rules_.emptyLineHeight);
    }
    return {};
  }
  const int right = rules_.pageWidth - rules_.margin;
  if (!lineEmpty_ && x_ + box.width > right) NewLine(0);
  const RECT rect = {x_, y_, x_ + box.width, y_ + box.height};
  widest_ = std::max(widest_, x_ + box.width);
  x_ += box.width + rules_.gap;
  lineHeight_ = std::max(lineHeight_, box.height);
  lineEmpty_ = false;
  return rect;
}

SIZE Flow::Size() const {
  const int bottom = lineEmpty_ ? y_ - rules_.gap : y_ + lineHeight_;
  return {std::max(rules_.pageWidth, widest_ + rules_.margin),
          std::max(bottom + rules_.margin, 2 * rules_.margin)};
}

Layout LayOut(std::span<const Box> boxes, const LayoutRules& rules) {
  Layout layout;
  Flow flow(rules);
  for (const Box& box : boxes) layout.rects.push_back(flow.Place(box));
  const SIZE size = flow.Size();
  layout.width = size.cx;
  layout.height = size.cy;
  return layout;
}

}  // namespace host::html
