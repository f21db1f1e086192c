/*
 * Runs a receiver and a sender as two processes whose lifetimes overlap. The receiver runs on a
 * thread while its standard error file is polled for the first progress line; only then is the
 * sender started, so no datagram goes out too early. Both threads are joined before the outcomes
 * are read.
 */
#include "tests/host/recv_while_sending.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/spawned_program.h"

namespace host::test {

std::string Loopback(uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::seconds most) {
  const auto until = std::chrono::steady_clock::now() + most;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Runs RecvWhileSending(RunSpec recv, RunSpec send,
                      const std::function<void(const std::string& rxErr)>& during) {
  VelmoraProcess rx;
  VelmoraProcess tx;
  recv.args.push_back("--progress");
  Runs runs;
  std::thread receiving([&] { runs.recv = rx.Run(recv); });
  const std::string rxErr = rx.dir() + "/err";
  const bool up = WaitUntil(
      [&] { return test_support::ReadFile(rxErr).find("velmora recv: 1s") != std::string::npos; },
      std::chrono::seconds(60));
  // If the line never came, send is not started and runs.send keeps its defaults.
  if (up) {
    std::thread sending([&] { runs.send = tx.Run(send); });
    if (during) during(rxErr);
    sending.join();
  }
  receiving.join();
  EXPECT_TRUE(up) << "recv never said it was up:\n" << runs.recv.err;
  return runs;
}

}  // namespace host::test
