// velmora: the container program. `velmora COMMAND [OPTIONS...]`; `velmora help` lists the
// commands, `velmora help COMMAND` (or `velmora COMMAND --help`) a command's options.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/activation.h"
#include "host/bash_completion.h"
#include "host/command.h"
#include "host/exit_status.h"
#include "host/manual_page.h"
#include "host/option_table.h"
#include "host/version.h"

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after a usage error, so that
// errors stay out of piped output.
void PrintOverview(FILE* out) {
  std::fprintf(out,
               "usage: velmora COMMAND [OPTIONS...]\n\n"
               "The container program of the %s live-video control: it registers the\n"
               "control's module, places controls on a page and drives them.\n\ncommands:\n",
               host::kControlProgId);
  for (const auto& c : host::Commands())
    std::fprintf(out, "  %s %s\n      %s\n", c.name, c.synopsis, c.summary);
  std::fprintf(out,
               "\n'velmora help COMMAND' (or 'velmora COMMAND --help') shows a command's "
               "options;\n'velmora --version' the version.\n"
               "Exit status: 0 done, 1 the work failed (a method refused, nothing sent), 2 a "
               "usage error.\n");
}

// Null means that the error and the overview are already on stderr; main then only returns
// kExitUsage.
const host::Command* Find(std::string_view name) {
  const host::Command* command = host::FindCommand(name);
  if (command == nullptr) {
    // A string_view need not end in a null, so its length goes along as the precision.
    std::fprintf(stderr, "velmora: unknown command '%.*s'\n", static_cast<int>(name.size()),
                 name.data());
    PrintOverview(stderr);
  }
  return command;
}

// The build's documents, written from the commands' option tables: the manual page or the
// bash completion on standard output.
int WriteDocument(std::string_view which) {
  std::vector<std::string> missing;
  const auto tables = host::CollectOptionTables(host::Commands(), &missing);
  for (const auto& name : missing)
    std::fprintf(stderr, "velmora: the command '%s' gave no option table\n", name.c_str());
  // Fails before anything reaches standard output, so that the build gets no document that lacks a
  // command; the missing names have been reported by then.
  if (!missing.empty()) return host::kExitFailed;
  if (which == "--manual-page") {
    host::WriteManualPage(stdout, host::Commands(), tables);
  } else {
    // main passes only the two document names, so anything else here is --bash-completion.
    host::WriteBashCompletion(stdout, tables);
  }
  // Output is buffered, so a full disk may show only at this flush, and the exit status must carry
  // it.
  return std::fflush(stdout) == 0 ? host::kExitOk : host::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintOverview(stderr);
    return host::kExitUsage;
  }
  const std::string_view name = argv[1];
  if (name == "--version" || name == "-V") {
    std::printf("velmora %s\n", host::kVersion);
    return host::kExitOk;
  }
  if (name == "--manual-page" || name == "--bash-completion") return WriteDocument(name);
  if (name == "help" || name == "--help" || name == "-h") {
    if (argc == 2) {
      PrintOverview(stdout);
      return host::kExitOk;
    }
    const host::Command* command = Find(argv[2]);
    if (command == nullptr) return host::kExitUsage;
    // The command prints its own help, from a list that holds just --help; words after the
    // command's name are dropped.
    const char* const help[] = {"--help"};
    return command->run(std::span<const char* const>(help));
  }
  const host::Command* command = Find(name);
  if (command == nullptr) return host::kExitUsage;
  // Skips the program's and the command's names: with velmora NAME --repair 20, argc is 4 and the
  // command gets the two words --repair and 20.
  return command->run(std::span<const char* const>(argv + 2, static_cast<size_t>(argc - 2)));
}
