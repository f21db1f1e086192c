// velmora: the container program. `velmora COMMAND [ARGS...]`; `velmora help` lists the
// commands.
#include <cstdio>
#include <span>
#include <string_view>

#include "host/command.h"

namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: velmora COMMAND [ARGS...]\n\ncommands:\n");
  for (const auto& c : host::Commands()) {
    std::fprintf(out, "  %-40s %s\n", c.usage, c.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string_view name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  const host::Command* command = host::FindCommand(name);
  if (command == nullptr) {
    std::fprintf(stderr, "velmora: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return 2;
  }
  return command->run(std::span<const char* const>(argv + 2, static_cast<size_t>(argc - 2)));
}
