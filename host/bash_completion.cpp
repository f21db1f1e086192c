/*
 * Turns the option tables into a bash script held in one function, _velmora. The decisions are
 * made while writing: an option's placeholder puts it into one of three groups, for file names,
 * fixed choices or nothing to offer, and the script only compares words. In the script the word
 * before the cursor is tested first and its arm returns, so a command's option names are offered
 * only when no such value is being completed.
 */
#include "host/bash_completion.h"

#include <string>
#include <string_view>

namespace host {
namespace {

// A value placeholder that names a file: FILE, FILE.png, MODULE, FILE.html.
bool TakesFile(std::string_view meta) {
  // A prefix test at position 0: FILE.png passes, PROFILE does not.
  return meta.rfind("FILE", 0) == 0 || meta == "MODULE";
}

// "1|2" gives "1 2"; a placeholder without '|' none.
std::string Choices(std::string_view meta) {
  if (meta.find('|') == std::string_view::npos) return {};
  std::string words(meta);
  for (char& c : words) c = c == '|' ? ' ' : c;
  return words;
}

}  // namespace

void WriteBashCompletion(std::FILE* out, std::span<const OptionTable> tables) {
  std::string commands;
  for (const OptionTable& t : tables) commands += (commands.empty() ? "" : " ") + t.command;
  std::fprintf(
      out,
      "# bash completion for velmora, written by `velmora --bash-completion`   -*- sh -*-\n"
      "_velmora() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  COMPREPLY=()\n"
      "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
      "    COMPREPLY=($(compgen -W \"help %s --help --version\" -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  case ${COMP_WORDS[1]} in\n"
      "    help)\n"
      "      [ \"$COMP_CWORD\" -eq 2 ] && COMPREPLY=($(compgen -W \"%s\" -- \"$cur\"))\n"
      "      ;;\n",
      commands.c_str(), commands.c_str());
  for (const OptionTable& t : tables) {
    std::string files, values, names = "--help";
    std::string choices;  // case arms of options with choices
    for (const OptionRow& o : t.options) {
      names += " --" + o.name;
      // No placeholder means a flag: it takes no value, so it is offered by name but gets no case
      // arm.
      if (o.meta.empty()) continue;
      if (TakesFile(o.meta)) {
        // Builds a bash pattern such as --sdp|--record, so that one case arm serves the whole
        // group.
        files += (files.empty() ? "--" : "|--") + o.name;
      } else if (const std::string c = Choices(o.meta); !c.empty()) {
        choices += "        --" + o.name + ") COMPREPLY=($(compgen -W \"" + c +
                   "\" -- \"$cur\")); return ;;\n";
      } else {
        values += (values.empty() ? "--" : "|--") + o.name;
      }
    }
    std::fprintf(out, "    %s)\n      case $prev in\n", t.command.c_str());
    // The arm is written only when the group has options: a ')' without a pattern is a bash syntax
    // error.
    if (!files.empty()) {
      std::fprintf(out,
                   "        %s) compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\")); "
                   "return ;;\n",
                   files.c_str());
    }
    std::fputs(choices.c_str(), out);
    // A value of its own (an address, a number): nothing to offer.
    if (!values.empty()) std::fprintf(out, "        %s) return ;;\n", values.c_str());
    std::fputs("      esac\n", out);
    const std::string offer = "COMPREPLY=($(compgen -W \"" + names + "\" -- \"$cur\"))\n";
    // Here the word may be an operand or an option, so the script looks for a leading '-' before
    // it chooses.
    if (!t.operandMeta.empty() && TakesFile(t.operandMeta)) {
      std::fprintf(out,
                   "      if [[ $cur == -* ]]; then\n        %s"
                   "      else\n        compopt -o filenames\n"
                   "        COMPREPLY=($(compgen -f -- \"$cur\"))\n      fi\n",
                   offer.c_str());
    } else {
      std::fprintf(out, "      %s", offer.c_str());
    }
    std::fputs("      ;;\n", out);
  }
  std::fputs("  esac\n}\ncomplete -F _velmora velmora\n", out);
}

}  // namespace host
