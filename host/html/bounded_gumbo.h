// gumbo (the HTML parser) within a memory budget: every block it takes is counted and
// kept on a list, and a parse that would pass the budget is abandoned at that allocation
// (the parser does not survive a refused one) and everything it took is freed at once.
// The tree lives as long as the object. Use on one thread.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <string_view>

namespace host::html {

class BoundedGumbo {
 public:
  // Parses html as a whole document.
  BoundedGumbo(std::string_view html, size_t budget);
  ~BoundedGumbo();
  BoundedGumbo(const BoundedGumbo&) = delete;
  BoundedGumbo& operator=(const BoundedGumbo&) = delete;

  // The document's root; null when the parse was abandoned.
  const GumboNode* root() const { return output_ != nullptr ? output_->root : nullptr; }
  size_t used() const { return used_; }
  size_t peak() const { return peak_; }

 private:
  struct Block;
  static void* Allocate(void* self, size_t size);
  static void Deallocate(void* self, void* ptr);

  size_t budget_;
  size_t used_ = 0;
  size_t peak_ = 0;
  Block* blocks_ = nullptr;
  void* abandon_ = nullptr;  // the jmp_buf of the parse running
  GumboOutput* output_ = nullptr;
};

// The deepest nesting of elements the text asks for, counted on the tags alone before
// any parsing: start tags of elements that hold content open one, end tags close one.
// Elements whose end tag is optional (p, li, td, tr, ...) and void ones (br, input, ...)
// open none; comments, and the text of script, style and the like, are passed over.
int NestingOfTags(std::string_view html);

}  // namespace host::html
