/*
 * Writes one roff document straight to a stream: a fixed head, the command list, a section for
 * each option table and a fixed tail. WriteManualPage sets the order, Paragraph lays out a
 * description and Options the rows beneath it. Strings from the tables pass through Roff before
 * they are printed, while the literals here are already escaped and carry the markup. Write errors
 * are not reported, so the caller must check the stream.
 */
#include "host/manual_page.h"

#include <string>
#include <string_view>

#include "host/activation.h"
#include "host/version.h"

namespace host {
namespace {

// Text as roff shows it: backslashes escaped, hyphens as minus signs (so options can be
// searched and copied), and no line that roff would take for a request.
std::string Roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    // \& prints nothing, yet moves the dot or quote off the start of the line, where roff looks
    // for requests: .ini becomes \&.ini.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// A paragraph written for the terminal: its lines that start with blanks are examples and
// keep their layout; the others flow.
void Paragraph(std::FILE* out, std::string_view text) {
  bool literal = false;
  size_t at = 0;
  // With <=, an empty text still gives one empty line. When there is no final newline, the last
  // line ends at text.size() and at becomes one more, which ends the loop.
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    const bool example = !line.empty() && line.front() == ' ';
    // Markup is written only where the kind of line changes. An empty line counts as flowing text,
    // so it closes an example block and a later example opens a new one.
    if (example != literal) std::fputs(example ? ".nf\n.RS 4\n" : ".RE\n.fi\n", out);
    literal = example;
    std::fprintf(out, "%s\n",
                 Roff(example ? line.substr(line.find_first_not_of(' ')) : line).c_str());
    at = end + 1;
  }
  if (literal) std::fputs(".RE\n.fi\n", out);
}

void Options(std::FILE* out, const OptionTable& t) {
  if (!t.operandMeta.empty()) {
    std::fprintf(out, ".TP\n.I %s\n%s\n", Roff(t.operandMeta).c_str(), Roff(t.operandHelp).c_str());
  }
  for (const OptionRow& o : t.options) {
    // A row named repair with meta PCT and no short name gives \fB\-\-repair\fR \fIPCT\fR.
    std::string head;
    if (o.shortName != 0) head += std::string("\\fB\\-") + o.shortName + "\\fR, ";
    head += "\\fB" + Roff("--" + o.name) + "\\fR";
    if (!o.meta.empty()) head += " \\fI" + Roff(o.meta) + "\\fR";
    std::string body = Roff(o.help);
    if (o.required) body += " (required)";
    if (!o.defaultText.empty()) body += " (default: " + Roff(o.defaultText) + ")";
    std::fprintf(out, ".TP\n%s\n%s\n", head.c_str(), body.c_str());
  }
  // The help row reads the same for every command, so it is written here and not taken from the
  // table.
  std::fputs(".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nshow the command's help\n", out);
}

}  // namespace

void WriteManualPage(std::FILE* out, std::span<const Command> commands,
                     std::span<const OptionTable> tables) {
  std::fprintf(out,
               ".TH VELMORA 1 \"\" \"velmora %s\" \"User Commands\"\n"
               ".SH NAME\nvelmora \\- the container program of the %s live\\-video control\n"
               ".SH SYNOPSIS\n.B velmora\n.I COMMAND\n[\\fIOPTIONS\\fR...]\n.br\n"
               ".B velmora help\n[\\fICOMMAND\\fR]\n.br\n.B velmora \\-\\-version\n"
               ".SH DESCRIPTION\n"
               "It registers the control's module, places controls on a page and drives them "
               "through their dispatch interface: a sending control captures, previews, burns "
               "the user's name in, encodes to MPEG\\-4 and sends over UDP; a receiving control "
               "reassembles, decodes and draws.\n"
               ".SH COMMANDS\n",
               kVersion, kControlProgId);
  for (const Command& c : commands) {
    std::fprintf(out, ".TP\n\\fB%s\\fR %s\n%s\n", Roff(c.name).c_str(), Roff(c.synopsis).c_str(),
                 Roff(c.summary).c_str());
  }
  for (const OptionTable& t : tables) {
    std::fprintf(out, ".SH \"VELMORA %s\"\n.B velmora %s\n%s\n.PP\n", Roff(t.command).c_str(),
                 Roff(t.command).c_str(), Roff(t.synopsis).c_str());
    Paragraph(out, t.description);
    Options(out, t);
  }
  // Fixed text, to be kept by hand in step with the exit statuses and environment variables the
  // program uses.
  std::fputs(
      ".SH \"EXIT STATUS\"\n"
      "0 when the command did its job; 1 when a method was refused, nothing was sent or "
      "received, or a file asked for was not written; 2 for a usage error.\n"
      ".SH ENVIRONMENT\n"
      ".TP\n.B VELMORA_REGISTRY\nthe registry file (default: "
      "\\fI~/.local/share/velmora/registry\\fR)\n"
      ".TP\n.B CAPTURE_DRIVERS\nthe capture driver list when \\fB\\-\\-camera\\fR is not given\n"
      ".TP\n.BR WINDIR \", \" XDG_CONFIG_HOME\nthe folder of \\fITessovar.ini\\fR (default: "
      "\\fI~/.config\\fR)\n"
      ".TP\n.B DISPLAY\nthe X display that \\fB\\-\\-window\\fR shows the page on\n"
      ".SH \"SEE ALSO\"\n"
      ".BR ffplay (1),\n.BR tshark (1)\n",
      out);
}

}  // namespace host
