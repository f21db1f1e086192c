// A fresh network namespace for a test: loopback up and a route for 224.0.0.0/4 on it, so
// that multicast groups can be joined and reached without touching the machine's network.
// Only a forked child enters it (the test's own process keeps its namespace).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora_test {

// Enters a new network namespace, brings lo up and, if withGroupRoute, adds the group
// route on lo. Returns an empty string, or what failed.
std::string EnterFreshNetNamespace(bool withGroupRoute);

bool IsRoot();

}  // namespace velmora_test

// Runs body (a function returning "" on success, else what failed) in a forked child inside
// a fresh namespace; the child's stderr carries the reason when it fails.
#define EXPECT_IN_FRESH_NAMESPACE(withRoute, body)                                   \
  EXPECT_EXIT(                                                                       \
      {                                                                              \
        const std::string entered = velmora_test::EnterFreshNetNamespace(withRoute); \
        if (!entered.empty()) {                                                      \
          std::fprintf(stderr, "%s\n", entered.c_str());                             \
          std::_Exit(2);                                                             \
        }                                                                            \
        const std::string failure = body();                                          \
        if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());         \
        std::_Exit(failure.empty() ? 0 : 1);                                         \
      },                                                                             \
      testing::ExitedWithCode(0), "")
