#include "host/html/page_document.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "host/html/bounded_gumbo.h"

namespace host::html {
namespace {

// Sizes are compared first, so the loop can index both texts with one counter. The casts matter:
// std::tolower is undefined for a negative char, which UTF-8 bytes are where char is signed.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The result is a view into the caller's text, so that text has to outlive it. Text of white space
// alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Runs of white space become one space, as a browser shows text.
std::string Collapsed(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    // A space is written when the next visible character comes, not when the white space is read.
    // Leading white space is dropped by the out.empty() test and trailing white space is never
    // written: "  a \n b " gives "a b".
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Null means the attribute is absent, which callers tell apart from one that is present but empty;
// AttributeText gives an empty string for both.
const GumboAttribute* Attribute(const GumboElement& e, const char* name) {
  return gumbo_get_attribute(&e.attributes, name);
}

std::string AttributeText(const GumboElement& e, const char* name) {
  const GumboAttribute* a = Attribute(e, name);
  return a != nullptr ? std::string(a->value) : std::string();
}

const GumboNode* Child(const GumboElement& e, unsigned i) {
  return static_cast<const GumboNode*>(e.children.data[i]);
}

bool IsText(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
         node->type == GUMBO_NODE_CDATA;
}

std::string TagName(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  // An unknown tag keeps the page's spelling in the original text: "<x-foo ...".
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data, piece.length);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// A pixel size: "320" or "320px"; fallback for anything else (a percentage, garbage).
int PixelSize(const GumboElement& e, const char* name, int fallback) {
  // Kept in a named string because text below is a view into it.
  const std::string attribute = AttributeText(e, name);
  std::string_view text = Trimmed(attribute);
  // The size test leaves a bare "px" as it is; from_chars then finds no digits and the fallback is
  // used.
  if (text.size() > 2 && EqualsNoCase(text.substr(text.size() - 2), "px")) text.remove_suffix(2);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must take up the whole text and lie in 1 to 4096. "50%" stops at the '%', "320 px"
  // leaves a space behind once "px" is cut, and "0" is too small, so all three give the fallback.
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0 || value > 4096)
    return fallback;
  return value;
}

// Elements that start and end on a line of their own: Builder puts a soft break on both sides of
// them.
bool IsBlock(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_ASIDE:
      return true;
    default:
      return false;
  }
}

// Elements whose insides are not shown.
bool IsHidden(GumboTag tag) {
  return tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NOSCRIPT || tag == GUMBO_TAG_TEMPLATE ||
         tag == GUMBO_TAG_SELECT || tag == GUMBO_TAG_TEXTAREA || tag == GUMBO_TAG_IFRAME ||
         tag == GUMBO_TAG_PARAM;
}

// Inline elements whose style the host draws.
bool IsStyling(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_I:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_U:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_VAR:
    case GUMBO_TAG_BR:
      return true;
    default:
      return false;
  }
}

bool CanHoldText(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_P:
    case GUMBO_TAG_LABEL:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_TD:
      return true;
    default:
      return IsStyling(tag) && tag != GUMBO_TAG_BR;
  }
}

TextStyle StyleOf(const GumboElement& e, const TextStyle& parent) {
  const std::string tag = TagName(e);
  return StyleFor(tag, parent, AttributeText(e, "color"), AttributeText(e, "size"));
}

// The text of a subtree, walked without recursion.
std::string TextOf(const GumboNode* root) {
  std::string text;
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (IsText(node)) {
      text += node->v.text.text;
    } else if (node->type == GUMBO_NODE_ELEMENT) {
      const GumboElement& e = node->v.element;
      for (unsigned i = e.children.length; i > 0; --i) stack.push_back(Child(e, i - 1));
    }
  }
  return text;
}

size_t ElementsIn(const GumboNode* root) {
  size_t count = 0;
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    ++count;
    const GumboElement& e = node->v.element;
    for (unsigned i = 0; i < e.children.length; ++i) stack.push_back(Child(e, i));
  }
  return count;
}

// An element with an id whose content is text and the inline styles the host draws (at
// most a few deep): one text a script can set.
bool IsTextHolder(const GumboElement& root) {
  if (Attribute(root, "id") == nullptr || !CanHoldText(root.tag)) return false;
  struct Entry {
    const GumboElement* e;
    int depth;
  };
  std::vector<Entry> stack{{&root, 0}};
  while (!stack.empty()) {
    const Entry entry = stack.back();
    stack.pop_back();
    for (unsigned i = 0; i < entry.e->children.length; ++i) {
      const GumboNode* child = Child(*entry.e, i);
      if (IsText(child)) continue;
      if (child->type != GUMBO_NODE_ELEMENT || !IsStyling(child->v.element.tag) || entry.depth >= 8)
        return false;
      stack.push_back({&child->v.element, entry.depth + 1});
    }
  }
  return true;
}

// The styled runs of a text holder's content.
TextRuns RunsOf(const GumboElement& holder, const TextStyle& style) {
  TextRuns runs;
  struct Entry {
    const GumboNode* node;
    TextStyle style;
  };
  std::vector<Entry> stack;
  for (unsigned i = holder.children.length; i > 0; --i)
    stack.push_back({Child(holder, i - 1), style});
  while (!stack.empty()) {
    const Entry entry = stack.back();
    stack.pop_back();
    if (IsText(entry.node)) {
      runs.push_back({entry.node->v.text.text, entry.style, false});
      continue;
    }
    if (entry.node->type != GUMBO_NODE_ELEMENT) continue;
    const GumboElement& e = entry.node->v.element;
    if (e.tag == GUMBO_TAG_BR) {
      runs.push_back({"", entry.style, true});
      continue;
    }
    const TextStyle inner = StyleOf(e, entry.style);
    for (unsigned i = e.children.length; i > 0; --i) stack.push_back({Child(e, i - 1), inner});
  }
  CollapseSpaces(runs);
  return runs;
}

bool IsJavaScript(const GumboElement& e) {
  const GumboAttribute* type = Attribute(e, "type");
  if (type != nullptr && !Trimmed(type->value).empty()) {
    const std::string_view t = Trimmed(type->value);
    return EqualsNoCase(t, "text/javascript") || EqualsNoCase(t, "text/jscript") ||
           EqualsNoCase(t, "application/javascript");
  }
  const GumboAttribute* language = Attribute(e, "language");
  if (language == nullptr) return true;
  const std::string_view l = Trimmed(language->value);
  return l.empty() || EqualsNoCase(l, "javascript") || EqualsNoCase(l, "jscript") ||
         EqualsNoCase(l, "javascript1.2");
}

// "clsid:{...}" (any case, braces optional): "{...}"; empty for any other class id.
std::string ClassIdOf(const GumboElement& e) {
  const std::string value = AttributeText(e, "classid");
  std::string_view text = Trimmed(value);
  // "clsid:" is six characters long; the size test comes first so that a shorter value is turned
  // down before it is cut.
  if (text.size() < 6 || !EqualsNoCase(text.substr(0, 6), "clsid:")) return {};
  text = Trimmed(text.substr(6));
  if (text.empty()) return {};
  // A value that already opens with a brace is returned as it is, and otherwise the braces are
  // added: "CLSID: 12AB" gives "{12AB}". The id itself is not checked here.
  if (text.front() == '{') return std::string(text);
  std::string braced(1, '{');
  braced.append(text);
  braced += '}';
  return braced;
}

// "onload()" and "onload" both name the event.
std::string EventName(std::string_view text) {
  text = Trimmed(text);
  if (text.size() > 2 && text.substr(text.size() - 2) == "()") text.remove_suffix(2);
  return std::string(Trimmed(text));
}

class Builder {
 public:
  Builder(PageDocument* doc, const PageLimits& limits, bool fragment)
      : doc_(doc), limits_(limits), fragment_(fragment) {}

  // The tree under root, in document order, with an explicit stack: a page's nesting
  // never reaches the machine's stack.
  void Walk(const GumboNode* root) {
    stack_.push_back({root, 0, {}, -1, false, false});
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (!top.entered) {
        top.entered = true;
        if (!Enter(top)) {
          stack_.pop_back();
          continue;
        }
      }
      Frame& open = stack_.back();
      const GumboElement& e = open.node->v.element;
      if (open.next < e.children.length) {
        const GumboNode* child = Child(e, open.next++);
        if (open.headOnly && !IsHeadContent(child)) continue;
        if (stack_.size() >= static_cast<size_t>(limits_.depth)) {
          doc_->elementsCut += ElementsIn(child);
          continue;
        }
        const TextStyle style = open.style;
        const int form = open.form;
        stack_.push_back({child, 0, style, form, false, false});
        continue;
      }
      if (open.block) Break(false);
      stack_.pop_back();
    }
  }

 private:
  struct Frame {
    const GumboNode* node;
    unsigned next;
    TextStyle style;
    int form;
    bool entered;
    bool block;
    bool headOnly = false;
  };

  static bool IsHeadContent(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT &&
           (node->v.element.tag == GUMBO_TAG_TITLE || node->v.element.tag == GUMBO_TAG_SCRIPT);
  }

  // What a node does as the walk reaches it; true when its children are walked.
  bool Enter(Frame& frame) {
    const GumboNode* node = frame.node;
    if (IsText(node)) {
      AddText(node->v.text.text, frame.style);
      return false;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
        node->type != GUMBO_NODE_DOCUMENT)
      return false;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      // The document node holds the <html> element; walk it as an element with children.
      for (unsigned i = 0; i < node->v.document.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(node->v.document.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT) {
          frame.node = child;
          return Enter(frame);
        }
      }
      return false;
    }
    const GumboElement& e = node->v.element;
    const int element = AddElement(e, frame.form);
    switch (e.tag) {
      case GUMBO_TAG_TITLE:
        if (!fragment_) doc_->title = Collapsed(TextOf(node));
        return false;
      case GUMBO_TAG_SCRIPT:
        Script(e, element);
        return false;
      case GUMBO_TAG_BR:
        Break(true);
        return false;
      case GUMBO_TAG_INPUT:
        Input(e, element);
        return false;
      case GUMBO_TAG_BUTTON: {
        PageItem item = ItemOf(ItemKind::kButton, e, element);
        item.text = Collapsed(TextOf(node));
        Handlers(e, &item);
        Push(std::move(item));
        return false;
      }
      case GUMBO_TAG_OBJECT:
        return Object(e, element);
      case GUMBO_TAG_BODY:
        if (!fragment_) {
          if (const GumboAttribute* a = Attribute(e, "onload"))
            doc_->onload = {a->value, static_cast<int>(a->value_start.line)};
          if (const GumboAttribute* a = Attribute(e, "onunload"))
            doc_->onunload = {a->value, static_cast<int>(a->value_start.line)};
        }
        return true;
      case GUMBO_TAG_HEAD:
        frame.headOnly = true;
        return true;
      case GUMBO_TAG_FORM:
        frame.form = element;
        break;
      default:
        break;
    }
    if (IsHidden(e.tag)) return false;
    frame.style = StyleOf(e, frame.style);
    frame.block = IsBlock(e.tag);
    if (frame.block) Break(false);
    if (IsTextHolder(e)) {
      PageItem item = ItemOf(ItemKind::kText, e, element);
      item.runs = RunsOf(e, frame.style);
      item.style = frame.style;
      Push(std::move(item));
      if (frame.block) Break(false);
      return false;
    }
    return true;
  }

  int AddElement(const GumboElement& e, int form) {
    PageElement element;
    element.tag = TagName(e);
    element.id = AttributeText(e, "id");
    element.name = AttributeText(e, "name");
    element.form = form;
    element.itemsBefore = doc_->items.size();
    doc_->elements.push_back(std::move(element));
    return static_cast<int>(doc_->elements.size() - 1);
  }

  PageItem ItemOf(ItemKind kind, const GumboElement& e, int element) {
    PageItem item;
    item.kind = kind;
    item.id = AttributeText(e, "id");
    item.name = AttributeText(e, "name");
    item.element = element;
    item.line = static_cast<int>(e.start_pos.line);
    return item;
  }

  void Push(PageItem item) {
    if (item.element >= 0)
      doc_->elements[static_cast<size_t>(item.element)].item = static_cast<int>(doc_->items.size());
    doc_->items.push_back(std::move(item));
  }

  void AddText(std::string_view raw, const TextStyle& style) {
    TextRuns runs{{std::string(raw), style, false}};
    CollapseSpaces(runs);
    if (runs.empty()) return;
    PageItem item;
    item.kind = ItemKind::kText;
    item.runs = std::move(runs);
    item.style = style;
    doc_->items.push_back(std::move(item));
  }

  // Breaks may pile up, for example where nested blocks close; LayOut skips a soft one that falls
  // on an empty line.
  void Break(bool hard) {
    PageItem item;
    item.kind = ItemKind::kLineBreak;
    item.hard = hard;
    doc_->items.push_back(std::move(item));
  }

  void Script(const GumboElement& e, int element) {
    const std::string line = std::to_string(e.start_pos.line);
    if (!IsJavaScript(e)) {
      const std::string language = AttributeText(e, "language").empty()
                                       ? AttributeText(e, "type")
                                       : AttributeText(e, "language");
      doc_->skipped.push_back("the " + std::string(Trimmed(language)) + " block at line " + line +
                              " is skipped: there is no engine for it here; JScript blocks run");
      return;
    }
    if (Attribute(e, "src") != nullptr) {
      doc_->skipped.push_back("the script from '" + AttributeText(e, "src") + "' (line " + line +
                              ") is not loaded: a page reaches no files");
      return;
    }
    int textLine = static_cast<int>(e.start_pos.line);
    if (e.children.length > 0 && Child(e, 0)->type != GUMBO_NODE_ELEMENT)
      textLine = static_cast<int>(Child(e, 0)->v.text.start_pos.line);
    const GumboAttribute* target = Attribute(e, "for");
    const GumboAttribute* event = Attribute(e, "event");
    if (target != nullptr || event != nullptr) {
      // A handler: it runs when its event comes, never while the page is parsed.
      EventScript handler;
      handler.target = std::string(Trimmed(target != nullptr ? target->value : ""));
      handler.event = EventName(event != nullptr ? event->value : "");
      for (unsigned i = 0; i < e.children.length; ++i) {
        if (IsText(Child(e, i))) handler.source += Child(e, i)->v.text.text;
      }
      handler.line = textLine;
      if (handler.target.empty() || handler.event.empty()) {
        doc_->skipped.push_back("the handler at line " + line +
                                " names no element or no event (for= and event=); it never runs");
        return;
      }
      doc_->events.push_back(std::move(handler));
      return;
    }
    PageItem item = ItemOf(ItemKind::kScript, e, element);
    item.line = textLine;
    for (unsigned i = 0; i < e.children.length; ++i) {
      if (IsText(Child(e, i))) item.text += Child(e, i)->v.text.text;
    }
    Push(std::move(item));
  }

  void Handlers(const GumboElement& e, PageItem* item) {
    if (const GumboAttribute* a = Attribute(e, "onclick")) {
      item->onclick = a->value;
      item->onclickLine = static_cast<int>(a->value_start.line);
    }
  }

  void Input(const GumboElement& e, int element) {
    const std::string type = std::string(Trimmed(AttributeText(e, "type")));
    PageItem item = ItemOf(ItemKind::kTextField, e, element);
    if (EqualsNoCase(type, "button") || EqualsNoCase(type, "submit") ||
        EqualsNoCase(type, "reset")) {
      item.kind = ItemKind::kButton;
      item.text = AttributeText(e, "value");
      Handlers(e, &item);
    } else if (type.empty() || EqualsNoCase(type, "text") || EqualsNoCase(type, "password")) {
      item.text = AttributeText(e, "value");
    } else {
      return;  // check boxes, hidden fields and the rest are not shown
    }
    Push(std::move(item));
  }

  bool Object(const GumboElement& e, int element) {
    const std::string classId = ClassIdOf(e);
    if (classId.empty()) return true;  // its fallback content shows
    PageItem item = ItemOf(ItemKind::kObject, e, element);
    item.classId = classId;
    item.classIdText = AttributeText(e, "classid");
    item.width = PixelSize(e, "width", kDefaultObjectWidth);
    item.height = PixelSize(e, "height", kDefaultObjectHeight);
    for (unsigned i = 0; i < e.children.length; ++i) {
      const GumboNode* child = Child(e, i);
      if (child->type != GUMBO_NODE_ELEMENT || child->v.element.tag != GUMBO_TAG_PARAM) continue;
      const GumboElement& param = child->v.element;
      if (Attribute(param, "name") == nullptr) continue;
      item.params.emplace_back(AttributeText(param, "name"), AttributeText(param, "value"));
    }
    Push(std::move(item));
    return false;
  }

  PageDocument* doc_;
  const PageLimits& limits_;
  bool fragment_;
  std::vector<Frame> stack_;
};

// Why html is not parsed at all; empty when it may be. `used` bytes of the page's budget
// are taken already.
std::string WhyRefused(std::string_view html, size_t used, const PageLimits& limits) {
  if (html.size() > limits.pageBytes || used > limits.pageBytes - html.size())
    return "the page is larger than " + std::to_string(limits.pageBytes / 1024) +
           " kB, the most a page may be";
  const int depth = NestingOfTags(html);
  if (depth > limits.depth)
    return "the page nests elements " + std::to_string(depth) + " deep; at most " +
           std::to_string(limits.depth) + " are taken, as browsers take them";
  return {};
}

// Parses html into doc; false with the reason in *why.
bool Build(PageDocument* doc, std::string_view html, const PageLimits& limits, bool fragment,
           std::string* why) {
  const BoundedGumbo parsed(html, limits.parserBytes);
  if (parsed.root() == nullptr) {
    *why = "parsing the page took more than " + std::to_string(limits.parserBytes >> 20) +
           " MB, the most the parser may take";
    return false;
  }
  Builder(doc, limits, fragment).Walk(parsed.root());
  if (doc->elementsCut > 0) {
    doc->skipped.push_back(std::to_string(doc->elementsCut) + " elements nested deeper than " +
                           std::to_string(limits.depth) + " are not shown");
  }
  return true;
}

}  // namespace

PageDocument ParsePage(std::string_view html, const PageLimits& limits) {
  PageDocument doc;
  doc.refused = WhyRefused(html, 0, limits);
  if (doc.refused.empty() && !Build(&doc, html, limits, false, &doc.refused)) doc.items.clear();
  doc.bytes = html.size();
  return doc;
}

bool InsertWritten(PageDocument& doc, size_t after, std::string_view html,
                   const PageLimits& limits) {
  std::string why = WhyRefused(html, doc.bytes, limits);
  PageDocument written;
  if (why.empty()) Build(&written, html, limits, true, &why);
  if (!why.empty()) {
    doc.skipped.push_back("what document.write wrote is not shown: " + why);
    return false;
  }
  doc.bytes += html.size();
  const size_t at = std::min(after + 1, doc.items.size());
  const size_t added = written.items.size();
  // Where the written elements go among the page's: before the first that comes after.
  size_t place = 0;
  while (place < doc.elements.size() && doc.elements[place].itemsBefore <= after) ++place;
  const int movedBy = static_cast<int>(written.elements.size());
  // The form the writing script is in takes what it wrote; it starts before the script.
  const int context = after < doc.items.size() && doc.items[after].element >= 0
                          ? doc.elements[static_cast<size_t>(doc.items[after].element)].form
                          : -1;
  for (PageElement& e : doc.elements) {
    if (e.itemsBefore > after) e.itemsBefore += added;
    if (e.item >= static_cast<int>(at)) e.item += static_cast<int>(added);
    if (e.form >= static_cast<int>(place)) e.form += movedBy;
  }
  for (PageItem& item : doc.items) {
    if (item.element >= static_cast<int>(place)) item.element += movedBy;
  }
  for (PageElement& e : written.elements) {
    e.itemsBefore += at;
    if (e.item >= 0) e.item += static_cast<int>(at);
    e.form = e.form >= 0 ? e.form + static_cast<int>(place) : context;
  }
  for (PageItem& item : written.items) {
    if (item.element >= 0) item.element += static_cast<int>(place);
  }
  doc.elements.insert(doc.elements.begin() + static_cast<std::ptrdiff_t>(place),
                      std::make_move_iterator(written.elements.begin()),
                      std::make_move_iterator(written.elements.end()));
  doc.items.insert(doc.items.begin() + static_cast<std::ptrdiff_t>(at),
                   std::make_move_iterator(written.items.begin()),
                   std::make_move_iterator(written.items.end()));
  for (EventScript& e : written.events) doc.events.push_back(std::move(e));
  for (std::string& s : written.skipped) doc.skipped.push_back(std::move(s));
  return true;
}

}  // namespace host::html
