// velmora recv and then, from another process, velmora send, as two people on one machine
// run them; and the small waits and addresses such tests are made of.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "tests/host/velmora_process.h"

namespace host::test {

std::string Loopback(uint16_t port);

// Waits, generously, until pred holds.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::seconds most);

struct Runs {
  Outcome recv;
  Outcome send;
};

// Runs recv (with --progress, so that its first progress line tells it is up) and then send;
// during() runs while both may still be running, given the file of recv's standard error.
Runs RecvWhileSending(RunSpec recv, RunSpec send,
                      const std::function<void(const std::string& rxErr)>& during = {});

}  // namespace host::test
