// The exit statuses of every velmora command.
#pragma once

namespace host {

inline constexpr int kExitOk = 0;
// The work failed: a method was refused, nothing was sent, a snapshot was not written.
inline constexpr int kExitFailed = 1;
// The command line was wrong; nothing was done.
inline constexpr int kExitUsage = 2;

}  // namespace host
