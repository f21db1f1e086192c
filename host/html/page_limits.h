// What one page may take of the host, so that no page can crash it, hang it or exhaust
// the machine: the page's size and nesting before it is parsed, the parser's memory, the
// elements walked, the scripts' memory and time, the timers and the controls. Defaults
// hold every page written for the control; a limit reached is told on standard error.
#pragma once

#include <cstddef>

namespace host::html {

struct PageLimits {
  size_t pageBytes = 4u << 20;  // the file, and all that document.write adds to it
  // Elements open inside one another, as browsers cap it (Chromium: 512). Checked on the
  // text before parsing, and again on the tree, where deeper elements are not shown.
  int depth = 512;
  size_t parserBytes = 256u << 20;  // the HTML parser's memory for one parse
  size_t scriptBytes = 256u << 20;  // the interpreter's memory, for the whole page
  double scriptSeconds = 10;        // one script, handler or timer callback
  size_t timers = 1000;             // waiting at once
  size_t controls = 16;             // objects and ActiveXObjects of one page
};

}  // namespace host::html
