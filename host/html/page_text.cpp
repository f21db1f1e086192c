#include "host/html/page_text.h"

#include <gumbo.h>

#include <charconv>
#include <cstdio>
#include <utility>

#include "host/html/bounded_gumbo.h"

namespace host::html {
namespace {

// Inline elements nest this deep at most in a text's own HTML; deeper ones show as text.
constexpr size_t kInlineDepth = 64;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return out;
}

uint32_t FromRgb(uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// "#rrggbb", "rrggbb" or one of the colour names pages of that time used.
bool ParseColour(std::string_view text, uint32_t* colour) {
  struct Named {
    const char* name;
    uint32_t rgb;
  };
  static constexpr Named kNames[] = {
      {"black", 0x000000},   {"white", 0xFFFFFF},  {"red", 0xFF0000},    {"green", 0x008000},
      {"blue", 0x0000FF},    {"yellow", 0xFFFF00}, {"gray", 0x808080},   {"grey", 0x808080},
      {"navy", 0x000080},    {"maroon", 0x800000}, {"purple", 0x800080}, {"teal", 0x008080},
      {"olive", 0x808000},   {"silver", 0xC0C0C0}, {"lime", 0x00FF00},   {"aqua", 0x00FFFF},
      {"fuchsia", 0xFF00FF}, {"orange", 0xFFA500},
  };
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  const std::string lower = Lower(text);
  for (const Named& n : kNames) {
    if (lower == n.name) {
      *colour = FromRgb(n.rgb);
      return true;
    }
  }
  std::string_view hex = lower;
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  if (hex.size() != 6) return false;
  uint32_t rgb = 0;
  const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), rgb, 16);
  if (ec != std::errc() || end != hex.data() + hex.size()) return false;
  *colour = FromRgb(rgb);
  return true;
}

// <font size=1..7>, or +n / -n from 3.
int FontPixels(std::string_view text, int current) {
  static constexpr int kPixels[] = {10, 13, 16, 18, 24, 32, 48};
  int sign = 0;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    sign = text.front() == '+' ? 1 : -1;
    text.remove_prefix(1);
  }
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return current;
  if (sign != 0) n = 3 + sign * n;
  if (n < 1) n = 1;
  if (n > 7) n = 7;
  return kPixels[n - 1];
}

std::string_view Attribute(const GumboElement& e, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
  return a != nullptr ? std::string_view(a->value) : std::string_view();
}

bool IsBlockEdge(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_TR:
      return true;
    default:
      return false;
  }
}

void Break(TextRuns& runs, const TextStyle& style) {
  if (!runs.empty() && !runs.back().lineBreak) runs.push_back({"", style, true});
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

TextStyle StyleFor(std::string_view tag, const TextStyle& parent, std::string_view colour,
                   std::string_view size) {
  TextStyle s = parent;
  const std::string t = Lower(tag);
  if (t == "b" || t == "strong") {
    s.bold = true;
  } else if (t == "i" || t == "em" || t == "cite" || t == "var") {
    s.italic = true;
  } else if (t == "u") {
    s.underline = true;
  } else if (t == "big") {
    s.pixels += 3;
  } else if (t == "small") {
    s.pixels = std::max(8, s.pixels - 2);
  } else if (t == "font") {
    uint32_t c = 0;
    if (ParseColour(colour, &c)) s.colour = c;
    if (!size.empty()) s.pixels = FontPixels(size, s.pixels);
  } else if (t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6') {
    static constexpr int kHeadings[] = {26, 20, 16, 13, 11, 9};
    s.bold = true;
    s.pixels = kHeadings[t[1] - '1'];
  }
  return s;
}

void CollapseSpaces(TextRuns& runs) {
  TextRuns out;
  bool afterSpace = true;  // at the start of a line
  auto trimLast = [&] {
    if (!out.empty() && !out.back().lineBreak && !out.back().text.empty() &&
        out.back().text.back() == ' ')
      out.back().text.pop_back();
  };
  for (TextRun& run : runs) {
    if (run.lineBreak) {
      trimLast();
      out.push_back(std::move(run));
      afterSpace = true;
      continue;
    }
    std::string text;
    for (char c : run.text) {
      if (IsSpace(c)) {
        if (!afterSpace) text += ' ';
        afterSpace = true;
      } else {
        text += c;
        afterSpace = false;
      }
    }
    run.text = std::move(text);
    out.push_back(std::move(run));
  }
  trimLast();
  runs.clear();
  for (TextRun& run : out) {
    if (run.lineBreak || !run.text.empty()) runs.push_back(std::move(run));
  }
}

TextRuns RunsFromText(std::string_view text, const TextStyle& base) {
  TextRuns runs;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    std::string line(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) runs.push_back({std::move(line), base, false});
    if (end == std::string_view::npos) break;
    runs.push_back({"", base, true});
    start = end + 1;
  }
  return runs;
}

TextRuns RunsFromHtml(std::string_view html, const TextStyle& base, size_t budget) {
  const BoundedGumbo parsed(html, budget);
  if (parsed.root() == nullptr) return RunsFromText(html, base);
  TextRuns runs;
  struct Frame {
    const GumboNode* node;
    unsigned next;
    TextStyle style;
  };
  std::vector<Frame> stack{{parsed.root(), 0, base}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboNode* node = top.node;
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      runs.push_back({node->v.text.text, top.style, false});
      stack.pop_back();
      continue;
    }
    if (node->type != GUMBO_NODE_ELEMENT) {
      stack.pop_back();
      continue;
    }
    const GumboElement& e = node->v.element;
    if (top.next == 0) {
      if (e.tag == GUMBO_TAG_BR) {
        runs.push_back({"", top.style, true});
        stack.pop_back();
        continue;
      }
      if (e.tag == GUMBO_TAG_SCRIPT || e.tag == GUMBO_TAG_STYLE || e.tag == GUMBO_TAG_HEAD) {
        stack.pop_back();
        continue;
      }
      if (IsBlockEdge(e.tag)) Break(runs, top.style);
    }
    if (top.next < e.children.length && stack.size() < kInlineDepth) {
      const auto* child = static_cast<const GumboNode*>(e.children.data[top.next++]);
      TextStyle style = top.style;
      if (child->type == GUMBO_NODE_ELEMENT) {
        const GumboElement& c = child->v.element;
        style = StyleFor(gumbo_normalized_tagname(c.tag), top.style, Attribute(c, "color"),
                         Attribute(c, "size"));
      }
      stack.push_back({child, 0, style});
      continue;
    }
    if (IsBlockEdge(e.tag)) Break(runs, top.style);
    stack.pop_back();
  }
  CollapseSpaces(runs);
  return runs;
}

std::string RunsAsHtml(const TextRuns& runs, const TextStyle& base) {
  std::string out;
  for (const TextRun& run : runs) {
    if (run.lineBreak) {
      out += "<br>";
      continue;
    }
    std::string open, close;
    if (run.style.colour != base.colour) {
      char colour[32];
      const uint32_t c = run.style.colour;
      std::snprintf(colour, sizeof colour, "<font color=\"#%02x%02x%02x\">", c & 0xFF,
                    (c >> 8) & 0xFF, (c >> 16) & 0xFF);
      open += colour;
      close = "</font>" + close;
    }
    if (run.style.bold && !base.bold) {
      open += "<b>";
      close = "</b>" + close;
    }
    if (run.style.italic && !base.italic) {
      open += "<i>";
      close = "</i>" + close;
    }
    if (run.style.underline && !base.underline) {
      open += "<u>";
      close = "</u>" + close;
    }
    out += open;
    AppendEscaped(out, run.text);
    out += close;
  }
  return out;
}

std::string RunsAsText(const TextRuns& runs) {
  std::string out;
  for (const TextRun& run : runs) out += run.lineBreak ? std::string("\n") : run.text;
  return out;
}

}  // namespace host::html
