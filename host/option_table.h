// A command's options as its parser declares them, for the documents written from the same
// declarations as --help (the manual page, the shell completion). A command hands its table
// over when its parser is given the one word kOptionTableRequest instead of its arguments,
// so nothing but the parser knows the rows.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "host/command.h"

namespace host {

struct OptionRow {
  std::string name;  // without "--"
  char shortName = 0;
  std::string meta;  // the value's placeholder; empty for a flag
  std::string help;
  std::string defaultText;
  bool required = false;
};

struct OptionTable {
  std::string command;
  std::string synopsis;
  std::string description;
  std::string operandMeta;  // empty when the command takes no operands
  std::string operandHelp;
  std::vector<OptionRow> options;  // in the order of --help, without --help itself
};

// The word that asks a parser for its table. No user types it: it is not an option's form.
inline constexpr const char* kOptionTableRequest = "\x01option-table";

// Whether args asks for the table.
bool IsOptionTableRequest(std::span<const char* const> args);
// Where a parser asked for its table puts it.
void HandOverOptionTable(OptionTable table);

// Runs each command with the request and gathers what their parsers hand over, in command
// order. A command that hands over none is left out; *missing names it.
std::vector<OptionTable> CollectOptionTables(std::span<const Command> commands,
                                             std::vector<std::string>* missing);

}  // namespace host
