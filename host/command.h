// The commands of the velmora program. Each command lives in its own file
// (command_<name>.cpp) and adds itself at start-up with a CommandRegistration, so a new
// command is a new file and nothing else changes. A command parses its words with the
// shared OptionParser, which also prints its help (`velmora help NAME` runs the command
// with --help).
#pragma once

#include <span>
#include <string_view>

namespace host {

// args: the words after the command's name. Returns the process's exit status.
using CommandFn = int (*)(std::span<const char* const> args);

struct Command {
  const char* name;
  const char* synopsis;  // e.g. "[--unregister] [MODULE]"
  const char* summary;   // one line
  CommandFn run;
};

class CommandRegistration {
 public:
  explicit CommandRegistration(const Command& command);
};

// The commands in name order.
std::span<const Command> Commands();
const Command* FindCommand(std::string_view name);

// The directory of the running program (the module is found from it).
const char* ProgramDirectory();

}  // namespace host
