#include "host/html/bounded_gumbo.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace host::html {

// Ahead of every block: the list links and its size, keeping the block 16-byte aligned.
struct BoundedGumbo::Block {
  Block* prev;
  Block* next;
  size_t size;
  size_t pad;
};

namespace {

// Parses inside a frame of its own: a refused allocation jumps back here, past gumbo's C
// frames only.
GumboOutput* Parse(const GumboOptions* options, const char* text, size_t length, void** abandon) {
  jmp_buf back;
  *abandon = &back;
  if (setjmp(back) != 0) return nullptr;
  GumboOutput* output = gumbo_parse_with_options(options, text, length);
  *abandon = nullptr;
  return output;
}

}  // namespace

void* BoundedGumbo::Allocate(void* selfPointer, size_t size) {
  auto* self = static_cast<BoundedGumbo*>(selfPointer);
  if (size > self->budget_ || self->used_ > self->budget_ - size) {
    if (self->abandon_ != nullptr) longjmp(*static_cast<jmp_buf*>(self->abandon_), 1);
    std::abort();  // never outside a parse
  }
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
  if (block == nullptr) {
    if (self->abandon_ != nullptr) longjmp(*static_cast<jmp_buf*>(self->abandon_), 1);
    std::abort();
  }
  block->size = size;
  block->prev = nullptr;
  block->next = self->blocks_;
  if (self->blocks_ != nullptr) self->blocks_->prev = block;
  self->blocks_ = block;
  self->used_ += size;
  if (self->used_ > self->peak_) self->peak_ = self->used_;
  return block + 1;
}

void BoundedGumbo::Deallocate(void* selfPointer, void* ptr) {
  if (ptr == nullptr) return;
  auto* self = static_cast<BoundedGumbo*>(selfPointer);
  Block* block = static_cast<Block*>(ptr) - 1;
  if (block->prev != nullptr) {
    block->prev->next = block->next;
  } else {
    self->blocks_ = block->next;
  }
  if (block->next != nullptr) block->next->prev = block->prev;
  self->used_ -= block->size;
  std::free(block);
}

BoundedGumbo::BoundedGumbo(std::string_view html, size_t budget) : budget_(budget) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Allocate;
  options.deallocator = &Deallocate;
  options.userdata = this;
  // Parse errors are kept as a list; a broken page would otherwise grow it without end.
  options.max_errors = 0;
  output_ = Parse(&options, html.data(), html.size(), &abandon_);
  abandon_ = nullptr;
}

BoundedGumbo::~BoundedGumbo() {
  // The tree is freed as the arena it is: every block at once.
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
}

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':' || c == '_';
}

std::string_view NameAt(std::string_view html, size_t at) {
  size_t end = at;
  while (end < html.size() && IsNameChar(html[end])) ++end;
  return html.substr(at, end - at);
}

// lower: a lower-case name; tag names are ASCII.
bool IsName(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
    if (c != lower[i]) return false;
  }
  return true;
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (IsName(name, n)) return true;
  }
  return false;
}

bool OpensNone(std::string_view name) {
  return OneOf(name, {"area",  "base",   "basefont", "bgsound", "br",      "col",     "embed",
                      "frame", "hr",     "img",      "input",   "keygen",  "link",    "meta",
                      "param", "source", "track",    "wbr",     "p",       "li",      "dt",
                      "dd",    "option", "optgroup", "tr",      "td",      "th",      "thead",
                      "tbody", "tfoot",  "colgroup", "caption", "rb",      "rt",      "rp",
                      "html",  "head",   "body",     "image",   "isindex", "menuitem"});
}

bool HoldsRawText(std::string_view name) {
  return OneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                      "noframes", "noscript", "plaintext"});
}

// Where the tag starting at `at` (its '<') ends, after its '>'. A quote opens a value only
// right after '=', as the parser reads it, so text cannot hide tags in a stray quote.
size_t AfterTag(std::string_view html, size_t at) {
  char quote = 0;
  bool afterEquals = false;
  for (size_t i = at + 1; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '>') return i + 1;
    if ((c == '"' || c == '\'') && afterEquals) {
      quote = c;
      afterEquals = false;
    } else if (c == '=') {
      afterEquals = true;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
      afterEquals = false;
    }
  }
  return html.size();
}

// Where the raw text of `name` ends: after its end tag, or at the end of the text.
size_t AfterRawText(std::string_view html, size_t from, std::string_view name) {
  for (size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
    if (IsName(NameAt(html, i + 2), name)) {
      return AfterTag(html, i);
    }
  }
  return html.size();
}

}  // namespace

int NestingOfTags(std::string_view html) {
  int depth = 0;
  int deepest = 0;
  size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.compare(i, 4, "<!--") == 0) {
      const size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const bool closing = i + 1 < html.size() && html[i + 1] == '/';
    const std::string_view name = NameAt(html, i + (closing ? 2 : 1));
    if (name.empty() || !((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) {
      ++i;  // "<" as text, "<!DOCTYPE", "<?xml": nothing opens
      continue;
    }
    const size_t after = AfterTag(html, i);
    if (closing) {
      if (!OpensNone(name) && depth > 0) --depth;
      i = after;
      continue;
    }
    // "/>" closes nothing in HTML: <span/> opens a span as <span> does.
    if (HoldsRawText(name)) {
      std::string lower(name);
      for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      i = AfterRawText(html, after, lower);
      continue;
    }
    if (!OpensNone(name) && ++depth > deepest) deepest = depth;
    i = after;
  }
  return deepest;
}

}  // namespace host::html
