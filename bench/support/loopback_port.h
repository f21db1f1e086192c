// A loopback port for a program a benchmark starts: the system picks one that is free (bind
// to port 0, read it back), so two runs at once never pick the same one by chance.
#pragma once

#include <cstdint>

namespace bench {

// 0 when no socket could be bound.
uint16_t FreeLoopbackPort();

}  // namespace bench
