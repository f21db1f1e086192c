// Styled text as the page host draws it: runs of text, each bold or not, italic or not, in
// a size and a colour, and line breaks, from the inline elements the host draws (<b>,
// <strong>, <i>, <em>, <u>, <font color= size=>, <br>, headings <h1>..<h6>). Any other
// element inside shows its text. Pure data and parsing; drawing is page_widgets.h's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::html {

struct TextStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int pixels = 13;      // the height of the font
  uint32_t colour = 0;  // COLORREF: 0x00BBGGRR
  bool operator==(const TextStyle&) const = default;
};

struct TextRun {
  std::string text;  // UTF-8; empty for a line break
  TextStyle style;
  bool lineBreak = false;
};

using TextRuns = std::vector<TextRun>;

inline constexpr int kBodyPixels = 13;

// The style an element gives its text inside one of parent's, for the tags above; parent
// itself for any other. tag is gumbo's lower-case name; colour and size are the <font>
// attributes' text, empty when absent.
TextStyle StyleFor(std::string_view tag, const TextStyle& parent, std::string_view colour,
                   std::string_view size);

// White space as a browser shows it: runs of it become one space, none at the start of a
// line or after another space, none at the end. Empty runs go.
void CollapseSpaces(TextRuns& runs);

// innerHTML as the host shows it: html parsed as inline content in base's style (within
// budget bytes of parser memory; plain text when it is more).
TextRuns RunsFromHtml(std::string_view html, const TextStyle& base, size_t budget);
// innerText: one run of plain text in base's style, line breaks at '\n'.
TextRuns RunsFromText(std::string_view text, const TextStyle& base);
// What innerHTML and innerText read: the runs written back as HTML (relative to base), or
// as text with '\n' at line breaks.
std::string RunsAsHtml(const TextRuns& runs, const TextStyle& base);
std::string RunsAsText(const TextRuns& runs);

}  // namespace host::html
