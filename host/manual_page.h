// velmora(1): the manual page in roff, written from the command table and each command's
// option table, so that it says what --help says. The build writes it with
// `velmora --manual-page`.
#pragma once

#include <cstdio>
#include <span>

#include "host/command.h"
#include "host/option_table.h"

namespace host {

void WriteManualPage(std::FILE* out, std::span<const Command> commands,
                     std::span<const OptionTable> tables);

}  // namespace host
