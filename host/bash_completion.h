// The bash completion of velmora, written from each command's option table: the commands,
// each command's options, file names where an option or operand takes a file, and the
// choices of a value written as "A|B". The build writes it with `velmora --bash-completion`.
#pragma once

#include <cstdio>
#include <span>

#include "host/option_table.h"

namespace host {

void WriteBashCompletion(std::FILE* out, std::span<const OptionTable> tables);

}  // namespace host
