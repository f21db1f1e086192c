// velmora send and velmora recv as two processes on loopback, as a user runs them, with the
// pattern camera: the receiver's glass-to-glass latency (from its per-picture log) and the
// CPU time of both processes (user + system from /proc/PID/stat), measured over a window
// that starts after a warm-up and holds at least the asked number of pictures.
//
//   latency_bench --velmora PATH [--repetitions N] [--frames N] [--warm-up SECONDS]
//                 [--only NAME]
//
// Prints one row per repetition and one over all repetitions of each case, with the
// targets; exits 1 when a run failed (a target missed is reported, not a failure).
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/child_process.h"
#include "bench/support/loopback_port.h"
#include "bench/support/proc_stats.h"
#include "bench/support/run_files.h"

namespace {

using bench::ChildProcess;
using bench::CpuSeconds;
using bench::Percentile;
using bench::ReadFile;
using bench::WaitFor;

struct Case {
  const char* name;
  const char* size;
  int fps;
  bool rgb16;  // 16-bit capture: the only way the camera gives 25 pictures a second
  long bandwidth;
  double p50Target;  // ms
  double p95Target;
  std::optional<double> receiverCpuTarget;  // seconds per 100 pictures
};

const Case kCases[] = {
    {"CIF-10", "CIF", 10, false, 384000, 20, 36, std::nullopt},
    {"CIF-25", "CIF", 25, true, 1000000, 20, 36, 0.05},
    {"4CIF-25", "4CIF", 25, true, 2000000, 25, 40, 0.09},
};

struct Options {
  std::string velmora;
  int repetitions = 3;
  int frames = 300;
  double warmUp = 2.0;
  std::string only;
};

uint32_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

struct Run {
  bool ok = false;
  std::string why;
  std::vector<double> latencies;  // of the pictures drawn inside the window
  uint64_t windowFrames = 0;      // pictures drawn inside the window
  uint64_t withoutBarcode = 0;
  double senderCpu = 0;  // seconds inside the window
  double receiverCpu = 0;
  int64_t lost = 0;  // pictures sent and never drawn, over the whole run
};

Run RunOnce(const Options& o, const Case& c) {
  Run r;
  const bench::RunFolder folder("velmora-latency");
  if (!folder.made()) {
    r.why = "no temporary folder";
    return r;
  }
  const std::string& dir = folder.path();
  if (c.rgb16) std::ofstream(dir + "/Tessovar.ini") << "[Tessovar]\nUseRGB16=1\n";
  const std::vector<std::string> env = bench::VelmoraEnvironment(dir);

  // A port of its own for each run, free when it was picked.
  const int port = bench::FreeLoopbackPort();
  if (port == 0) {
    r.why = "no free loopback port";
    return r;
  }
  const double measure = static_cast<double>(o.frames) / c.fps + 0.5;
  const double sendSeconds = o.warmUp + measure + 0.5;

  ChildProcess recv(bench::RecvCommand(o.velmora, port, c.size, dir), env, dir + "/recv.json",
                    dir + "/recv.err");
  if (!WaitFor(dir + "/recv.err", "velmora recv: 1s", 30)) {
    r.why = "recv did not start: " + ReadFile(dir + "/recv.err");
    return r;
  }
  ChildProcess send({o.velmora, "send", "--remote", "127.0.0.1:" + std::to_string(port), "--size",
                     c.size, "--fps", std::to_string(c.fps), "--bandwidth",
                     std::to_string(c.bandwidth), "--seconds", std::to_string(sendSeconds)},
                    env, dir + "/send.json", dir + "/send.err");
  std::this_thread::sleep_for(std::chrono::duration<double>(o.warmUp));
  const uint32_t from = MonotonicMs();
  const double sendCpu0 = CpuSeconds(send.pid()), recvCpu0 = CpuSeconds(recv.pid());
  std::this_thread::sleep_for(std::chrono::duration<double>(measure));
  const uint32_t to = MonotonicMs();
  const double sendCpu1 = CpuSeconds(send.pid()), recvCpu1 = CpuSeconds(recv.pid());
  // A run a signal ended shows as -1 here.
  const int sendExit = send.Wait();
  const int sendStatus = send.signalled() ? -1 : sendExit;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(recv.pid(), SIGINT);
  const int recvExit = recv.Wait();
  const int recvStatus = recv.signalled() ? -1 : recvExit;

  const auto sent = bench::ReadJson(dir + "/send.json");
  const auto received = bench::ReadJson(dir + "/recv.json");
  if (sendStatus != 0 || recvStatus != 0 || sent.is_discarded() || received.is_discarded()) {
    r.why = "send exited " + std::to_string(sendStatus) + ", recv " + std::to_string(recvStatus) +
            ": " + ReadFile(dir + "/send.err") + ReadFile(dir + "/recv.err");
    return r;
  }
  for (const bench::LoggedPicture& p : bench::ReadLatencyLog(dir + "/latency.log")) {
    if (static_cast<int32_t>(p.drawnAt - from) < 0 || static_cast<int32_t>(to - p.drawnAt) < 0)
      continue;
    ++r.windowFrames;
    if (!p.latencyMs) {
      ++r.withoutBarcode;
    } else {
      r.latencies.push_back(*p.latencyMs);
    }
  }
  r.senderCpu = sendCpu1 - sendCpu0;
  r.receiverCpu = recvCpu1 - recvCpu0;
  r.lost = sent["frames_sent"].get<int64_t>() - received["frames_drawn"].get<int64_t>();
  r.ok = r.windowFrames > 0;
  if (!r.ok) r.why = "no picture drawn in the window";
  return r;
}

void PrintRow(const char* name, const std::string& label, const Run& r, const Case& c) {
  const double p50 = Percentile(r.latencies, 0.5), p95 = Percentile(r.latencies, 0.95);
  const double max =
      r.latencies.empty() ? NAN : *std::max_element(r.latencies.begin(), r.latencies.end());
  const double frames = static_cast<double>(r.windowFrames);
  const double senderPer100 = r.senderCpu / frames * 100,
               receiverPer100 = r.receiverCpu / frames * 100;
  std::string missed;
  if (!(p50 <= c.p50Target)) missed += " p50";
  if (!(p95 <= c.p95Target)) missed += " p95";
  if (c.receiverCpuTarget && !(receiverPer100 <= *c.receiverCpuTarget)) missed += " recv-cpu";
  const std::string verdict = missed.empty() ? "met" : "missed:" + missed;
  std::printf("%-8s %-4s %6.0f %6.1f %6.1f %6.1f %8.3f %8.3f %6lld %5llu  %s\n", name,
              label.c_str(), frames, p50, p95, max, senderPer100, receiverPer100,
              static_cast<long long>(r.lost), static_cast<unsigned long long>(r.withoutBarcode),
              verdict.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], value = argv[i + 1];
    if (opt == "--velmora")
      o.velmora = value;
    else if (opt == "--repetitions")
      o.repetitions = std::stoi(value);
    else if (opt == "--frames")
      o.frames = std::stoi(value);
    else if (opt == "--warm-up")
      o.warmUp = std::stod(value);
    else if (opt == "--only")
      o.only = value;
    else {
      std::fprintf(stderr, "latency_bench: unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  if (o.velmora.empty() || access(o.velmora.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "latency_bench: --velmora PATH of the velmora program is needed\n");
    return 2;
  }
  std::printf(
      "%d pictures after %.0f s of warm-up, %d repetitions; latency in ms, CPU in seconds "
      "per 100 pictures\n",
      o.frames, o.warmUp, o.repetitions);
  std::printf("%-8s %-4s %6s %6s %6s %6s %8s %8s %6s %5s  %s\n", "case", "run", "frames", "p50",
              "p95", "max", "send-cpu", "recv-cpu", "lost", "nobar", "targets");
  bool failed = false;
  for (const Case& c : kCases) {
    if (!o.only.empty() && o.only != c.name) continue;
    Run all;
    all.ok = true;
    for (int rep = 1; rep <= o.repetitions; ++rep) {
      const Run r = RunOnce(o, c);
      if (!r.ok) {
        std::printf("%-8s %-4d failed: %s\n", c.name, rep, r.why.c_str());
        failed = true;
        continue;
      }
      PrintRow(c.name, std::to_string(rep), r, c);
      all.latencies.insert(all.latencies.end(), r.latencies.begin(), r.latencies.end());
      all.windowFrames += r.windowFrames;
      all.withoutBarcode += r.withoutBarcode;
      all.senderCpu += r.senderCpu;
      all.receiverCpu += r.receiverCpu;
      all.lost += r.lost;
    }
    if (all.windowFrames > 0) PrintRow(c.name, "all", all, c);
    std::fflush(stdout);
  }
  std::printf(
      "targets: p50/p95 <= 20/36 ms at CIF, 25/40 at 4CIF; receiver CPU <= 0.05 at CIF "
      "25 fps, 0.09 at 4CIF 25 fps\n");
  return failed ? 1 : 0;
}
