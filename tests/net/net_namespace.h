// A fresh network namespace for a test: loopback up and a route for 224.0.0.0/4 on it, so
// that multicast groups can be joined and reached without touching the machine's network.
// Only a forked child enters it (the test's own process keeps its namespace).
#pragma once

#include <string>

namespace velmora_test {

// Enters a new network namespace, brings lo up and, if withGroupRoute, adds the group
// route on lo. Returns an empty string, or what failed.
std::string EnterFreshNetNamespace(bool withGroupRoute);

bool IsRoot();

}  // namespace velmora_test
