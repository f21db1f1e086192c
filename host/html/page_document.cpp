/*
 * Turns HTML text into a flat PageDocument in one pass over gumbo's parse tree. ParsePage hands
 * the root to a Builder, whose Walk sends text nodes to AddText and elements to Element. Element
 * then appends an item, stores the title or the body's handlers, or goes down into the children.
 * Items are appended as the walk meets them, which is what keeps them in document order.
 * Everything kept is copied into strings, because the tree is freed when ParsePage returns.
 */
#include "host/html/page_document.h"

#include <gumbo.h>

#include <cctype>
#include <charconv>
#include <memory>

namespace host::html {
namespace {

using OutputPtr = std::unique_ptr<GumboOutput, void (*)(GumboOutput*)>;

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
  return tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NOSCRIPT ||
         tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_SELECT || tag == GUMBO_TAG_TEXTAREA ||
         tag == GUMBO_TAG_IFRAME;
}

std::string ChildText(const GumboElement& e);

// Calls ChildText for elements, which calls back here for each child, so the text of a whole
// subtree is joined in order with its markup dropped. Comments give nothing. White space stays as
// written, which script source needs; callers that show the text collapse it themselves.
std::string TextOf(const GumboNode* node) {
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
      node->type == GUMBO_NODE_CDATA)
    return node->v.text.text;
  if (node->type != GUMBO_NODE_ELEMENT) return {};
  return ChildText(node->v.element);
}

std::string ChildText(const GumboElement& e) {
  std::string text;
  for (unsigned i = 0; i < e.children.length; ++i)
    text += TextOf(static_cast<const GumboNode*>(e.children.data[i]));
  return text;
}

// An element with an id whose children are all text: one static text a script can set.
bool IsTextHolder(const GumboElement& e) {
  // The id is what makes the text reachable from a script, so without one the element is walked
  // like any other.
  if (Attribute(e, "id") == nullptr) return false;
  switch (e.tag) {
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_P:
    case GUMBO_TAG_LABEL:
    case GUMBO_TAG_B:
    case GUMBO_TAG_I:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_EM:
      break;
    default:
      return false;
  }
  for (unsigned i = 0; i < e.children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(e.children.data[i]);
    // One nested element is enough to refuse: <span id="s">12</span> becomes a single text with
    // the id s, while <span id="s"><b>12</b></span> is walked and its text carries no id. An
    // element with no children passes, so an empty placeholder can be filled later.
    if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_COMMENT) return false;
  }
  return true;
}

// A type that is not blank decides alone, whatever language says. With a blank or absent type the
// language attribute decides, and with neither the script counts as JavaScript. The whole value is
// compared, so a type with parameters after it does not match.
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
  return l.empty() || EqualsNoCase(l, "javascript") || EqualsNoCase(l, "jscript");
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

// Appends to a document it does not own, so the PageDocument must outlive the Builder.
class Builder {
 public:
  explicit Builder(PageDocument* doc) : doc_(doc) {}

  void Walk(const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        AddText(node->v.text.text, {});
        return;
      case GUMBO_NODE_ELEMENT:
      // Gumbo gives a template element a node type of its own. It goes through Element too, where
      // IsHidden drops its insides.
      case GUMBO_NODE_TEMPLATE:
        Element(node->v.element);
        return;
      default:
        return;
    }
  }

 private:
  void Children(const GumboElement& e) {
    for (unsigned i = 0; i < e.children.length; ++i)
      Walk(static_cast<const GumboNode*>(e.children.data[i]));
  }

  void AddText(std::string_view raw, std::string id) {
    std::string text = Collapsed(raw);
    // Text that collapses to nothing, such as the indentation between tags, makes no item. With an
    // id it is kept even when empty, because a script may set it later.
    if (text.empty() && id.empty()) return;
    PageItem item;
    item.kind = ItemKind::kText;
    item.text = std::move(text);
    item.id = std::move(id);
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

  void Script(const GumboElement& e) {
    // The language is tested before src, so a script in another language that also names a file is
    // reported once, for its language.
    if (!IsJavaScript(e)) {
      doc_->skipped.push_back("a script in another language (line " +
                              std::to_string(e.start_pos.line) + ") is not run");
      return;
    }
    if (Attribute(e, "src") != nullptr) {
      doc_->skipped.push_back("the script from '" + AttributeText(e, "src") + "' (line " +
                              std::to_string(e.start_pos.line) +
                              ") is not loaded: a page reaches no files");
      return;
    }
    PageItem item;
    item.kind = ItemKind::kScript;
    item.line = static_cast<int>(e.start_pos.line);
    if (e.children.length > 0) {
      const auto* text = static_cast<const GumboNode*>(e.children.data[0]);
      // The node's v member is a union, so the type is checked before the text position is read.
      // The line then refers to the first line of the source rather than to the tag, so that it
      // matches the text kept in the item.
      if (text->type != GUMBO_NODE_ELEMENT)
        item.line = static_cast<int>(text->v.text.start_pos.line);
    }
    item.text = ChildText(e);
    doc_->items.push_back(std::move(item));
  }

  void Handlers(const GumboElement& e, PageItem* item) {
    if (const GumboAttribute* a = Attribute(e, "onclick")) {
      item->onclick = a->value;
      item->onclickLine = static_cast<int>(a->value_start.line);
    }
  }

  void Input(const GumboElement& e) {
    // The trimmed view points into a temporary string, so it is copied before the statement ends.
    const std::string type = std::string(Trimmed(AttributeText(e, "type")));
    PageItem item;
    item.id = AttributeText(e, "id");
    // The name stands in when there is no id, so a field that has just a name still gets an id for
    // scripts.
    if (item.id.empty()) item.id = AttributeText(e, "name");
    if (EqualsNoCase(type, "button") || EqualsNoCase(type, "submit") ||
        EqualsNoCase(type, "reset")) {
      item.kind = ItemKind::kButton;
      item.text = AttributeText(e, "value");
      Handlers(e, &item);
    } else if (type.empty() || EqualsNoCase(type, "text") || EqualsNoCase(type, "password")) {
      item.kind = ItemKind::kTextField;
      item.text = AttributeText(e, "value");
    } else {
      return;  // check boxes, hidden fields and the rest are not shown
    }
    doc_->items.push_back(std::move(item));
  }

  void Element(const GumboElement& e) {
    switch (e.tag) {
      case GUMBO_TAG_TITLE:
        // A later title element replaces an earlier one.
        doc_->title = Collapsed(ChildText(e));
        return;
      case GUMBO_TAG_SCRIPT:
        Script(e);
        return;
      case GUMBO_TAG_BR:
        Break(true);
        return;
      case GUMBO_TAG_INPUT:
        Input(e);
        return;
      case GUMBO_TAG_BUTTON: {
        PageItem item;
        item.kind = ItemKind::kButton;
        item.id = AttributeText(e, "id");
        item.text = Collapsed(ChildText(e));
        Handlers(e, &item);
        doc_->items.push_back(std::move(item));
        return;
      }
      case GUMBO_TAG_OBJECT: {
        const std::string classId = ClassIdOf(e);
        // A class id that could be read makes one control item, and the element's children are not
        // walked, so its fallback content does not show beside the control. Any other object is
        // treated as if its tag were not there.
        if (classId.empty()) {
          Children(e);  // the fallback content
          return;
        }
        PageItem item;
        item.kind = ItemKind::kObject;
        item.classId = classId;
        item.id = AttributeText(e, "id");
        item.width = PixelSize(e, "width", kDefaultObjectWidth);
        item.height = PixelSize(e, "height", kDefaultObjectHeight);
        item.line = static_cast<int>(e.start_pos.line);
        doc_->items.push_back(std::move(item));
        return;
      }
      case GUMBO_TAG_BODY:
        // An absent attribute leaves the Handler's source empty, which stands for no handler.
        if (const GumboAttribute* a = Attribute(e, "onload"))
          doc_->onload = {a->value, static_cast<int>(a->value_start.line)};
        if (const GumboAttribute* a = Attribute(e, "onunload"))
          doc_->onunload = {a->value, static_cast<int>(a->value_start.line)};
        Children(e);
        return;
      default:
        break;
    }
    // This has to come before the IsHidden test, which would drop the head together with its title
    // and scripts.
    if (e.tag == GUMBO_TAG_HEAD) {
      // Only the title and the scripts of the head count.
      for (unsigned i = 0; i < e.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(e.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT &&
            (child->v.element.tag == GUMBO_TAG_TITLE || child->v.element.tag == GUMBO_TAG_SCRIPT))
          Walk(child);
      }
      return;
    }
    if (IsHidden(e.tag)) return;
    const bool block = IsBlock(e.tag);
    // The same soft break is added again after the content, so text on either side of a block ends
    // up on other lines. An <hr> has no content and leaves just the two breaks.
    if (block) Break(false);
    // A text holder becomes one item that carries the id; walking its children instead would lose
    // the id, since Walk adds text without one.
    if (IsTextHolder(e)) {
      AddText(ChildText(e), AttributeText(e, "id"));
    } else {
      Children(e);
    }
    if (block) Break(false);
  }

  PageDocument* doc_;
};

}  // namespace

PageDocument ParsePage(std::string_view html) {
  PageDocument doc;
  // The deleter passes the same options as the parse, so memory is released by the allocator that
  // gave it. The tree lives until the end of the function, after the walk has copied what it
  // needs.
  OutputPtr output(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
                   [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  // The walk starts at output->root, the html element; the document node above it would be ignored
  // by Walk. A null output gives an empty page.
  if (output) Builder(&doc).Walk(output->root);
  return doc;
}

}  // namespace host::html
