// The version velmora reports: the product version of the control it hosts.
#pragma once

namespace host {

inline constexpr const char* kVersion = "3.0.0.2";

}  // namespace host
