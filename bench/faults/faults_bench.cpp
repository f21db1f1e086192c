// velmora send → udp-impair → velmora recv, as a user runs them, with the pattern camera, for
// each impairment of the relay: frames sent and drawn, the longest frozen stretch, the time
// from each loss to the next picture captured after it, and whether any picture drawn was
// corrupt (no barcode), repeated or older than the one before.
//
//   faults_bench --velmora PATH --impair PATH [--seconds S] [--only CASE] [--impairment NAME]
//                [--seed S]
//
// Prints one row per case and impairment with its targets; exits 1 when a run failed (a
// process crashed or did not start), not when a target is missed.
#include <signal.h>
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
using bench::Percentile;
using bench::ReadFile;
using bench::RssKb;
using bench::WaitFor;

struct Case {
  const char* name;
  const char* size;
  int fps;
  bool rgb16;
  long bandwidth;
  int keyInterval;  // frames, as the bandwidth's tier sets it
};

const Case kCases[] = {
    {"CIF-10", "CIF", 10, false, 384000, 30},
    {"4CIF-25", "4CIF", 25, true, 2000000, 10},
};

struct Impairment {
  const char* name;
  std::vector<std::string> args;
  double mostKeyIntervals;  // picture back after a loss within this many; 0: no target
  bool clean;               // nothing corrupt, repeated or out of order may be drawn
};

const std::vector<Impairment> kImpairments = {
    {"none", {}, 0, true},
    {"loss-1%", {"--loss", "0.01"}, 3, true},
    {"loss-5%", {"--loss", "0.05"}, 20, true},
    {"loss-20%", {"--loss", "0.2"}, 0, true},
    {"burst10-1%", {"--loss", "0.01", "--burst", "10"}, 0, true},
    {"dup-5%", {"--dup", "0.05"}, 0, true},
    {"reorder-5%:3", {"--reorder", "0.05:3"}, 0, true},
    {"truncate-1%", {"--truncate", "0.01"}, 0, false},
    {"flip-1%", {"--flip", "0.01"}, 0, false},
};

struct Options {
  std::string velmora;
  std::string impair;
  double seconds = 20;
  std::string only;
  std::string impairment;
  uint64_t seed = 1;
};

struct Row {
  bool ok = false;
  std::string why;
  int64_t sent = 0, drawn = 0;
  int64_t noBarcode = 0, repeated = 0, backwards = 0;
  double frozenMs = 0;         // longest time between two drawn pictures
  double recoveryMaxMs = NAN;  // of the losses followed by a picture
  double recoveryP50Ms = NAN;
  int64_t losses = 0;       // impairments that can cost a picture: lost, cut, flipped
  int64_t unrecovered = 0;  // of those, with no picture captured after them drawn
  long rssStartKb = 0, rssEndKb = 0;
  nlohmann::json relay;
};

Row RunOnce(const Options& o, const Case& c, const Impairment& imp) {
  Row r;
  const bench::RunFolder folder("velmora-faults");
  if (!folder.made()) {
    r.why = "no temporary folder";
    return r;
  }
  const std::string& dir = folder.path();
  if (c.rgb16) std::ofstream(dir + "/Tessovar.ini") << "[Tessovar]\nUseRGB16=1\n";
  const std::vector<std::string> env = bench::VelmoraEnvironment(dir);

  const int port = bench::FreeLoopbackPort();
  if (port == 0) {
    r.why = "no free loopback port";
    return r;
  }
  ChildProcess recv(bench::RecvCommand(o.velmora, port, c.size, dir), env, dir + "/recv.json",
                    dir + "/recv.err");
  if (!WaitFor(dir + "/recv.err", "velmora recv: 1s", 60)) {
    r.why = "recv did not start: " + ReadFile(dir + "/recv.err");
    return r;
  }
  std::vector<std::string> relayArgs = {o.impair,
                                        "--listen",
                                        "127.0.0.1:0",
                                        "--to",
                                        "127.0.0.1:" + std::to_string(port),
                                        "--seed",
                                        std::to_string(o.seed),
                                        "--events",
                                        dir + "/events"};
  relayArgs.insert(relayArgs.end(), imp.args.begin(), imp.args.end());
  ChildProcess relay(relayArgs, env, dir + "/relay.json", dir + "/relay.err");
  if (!WaitFor(dir + "/relay.err", "listening on", 30)) {
    r.why = "udp-impair did not start: " + ReadFile(dir + "/relay.err");
    return r;
  }
  const std::string relayErr = ReadFile(dir + "/relay.err");
  const std::string relayAt = relayErr.substr(relayErr.rfind("listening on ") + 13);
  const std::string relayAddress = relayAt.substr(0, relayAt.find('\n'));

  ChildProcess send({o.velmora, "send", "--remote", relayAddress, "--size", c.size, "--fps",
                     std::to_string(c.fps), "--bandwidth", std::to_string(c.bandwidth), "--seconds",
                     std::to_string(o.seconds)},
                    env, dir + "/send.json", dir + "/send.err");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  r.rssStartKb = RssKb(recv.pid());
  const int sendStatus = send.Wait();
  r.rssEndKb = RssKb(recv.pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  kill(recv.pid(), SIGINT);
  const int recvStatus = recv.Wait();
  kill(relay.pid(), SIGTERM);
  relay.Wait();

  const auto sent = bench::ReadJson(dir + "/send.json");
  const auto received = bench::ReadJson(dir + "/recv.json");
  r.relay = bench::ReadJson(dir + "/relay.json");
  if (sendStatus != 0 || recvStatus != 0 || sent.is_discarded() || received.is_discarded()) {
    r.why = "send exited " + std::to_string(sendStatus) + ", recv " + std::to_string(recvStatus) +
            ": " + ReadFile(dir + "/send.err").substr(0, 400) +
            ReadFile(dir + "/recv.err").substr(0, 400);
    return r;
  }
  r.sent = sent.value("frames_sent", int64_t{0});
  r.drawn = received.value("frames_drawn", int64_t{0});

  // Pictures in the order drawn: when, and when captured (no barcode: none).
  struct Picture {
    uint32_t drawnAt;
    std::optional<uint32_t> capturedAt;
  };
  std::vector<Picture> pictures;
  for (const bench::LoggedPicture& logged : bench::ReadLatencyLog(dir + "/latency.log")) {
    Picture p{logged.drawnAt, std::nullopt};
    if (logged.latencyMs)
      p.capturedAt = logged.drawnAt - static_cast<uint32_t>(static_cast<long>(*logged.latencyMs));
    pictures.push_back(p);
  }
  std::string line;
  std::optional<uint32_t> previous;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (i > 0)
      r.frozenMs = std::max(
          r.frozenMs,
          static_cast<double>(static_cast<int32_t>(pictures[i].drawnAt - pictures[i - 1].drawnAt)));
    if (!pictures[i].capturedAt) {
      ++r.noBarcode;
      continue;
    }
    if (previous) {
      const int32_t step = static_cast<int32_t>(*pictures[i].capturedAt - *previous);
      if (step == 0) ++r.repeated;
      if (step < 0) ++r.backwards;
    }
    previous = pictures[i].capturedAt;
  }

  // Each loss against the first picture drawn that was captured after it.
  std::vector<double> recoveries;
  std::istringstream events(ReadFile(dir + "/events"));
  const uint32_t lastDraw = pictures.empty() ? 0 : pictures.back().drawnAt;
  const double keyMs = 1000.0 * c.keyInterval / c.fps;
  while (std::getline(events, line)) {
    long long at = 0;
    char kind[32] = {};
    if (std::sscanf(line.c_str(), "%lld %31s", &at, kind) != 2) continue;
    const std::string k = kind;
    if (k != "lost" && k != "truncated" && k != "flipped") continue;
    const uint32_t t = static_cast<uint32_t>(at);
    ++r.losses;
    const auto next = std::find_if(pictures.begin(), pictures.end(), [&](const Picture& p) {
      return p.capturedAt && static_cast<int32_t>(*p.capturedAt - t) > 0;
    });
    if (next == pictures.end()) {
      // Near the end there is no time left to recover; only earlier losses count.
      if (static_cast<int32_t>(lastDraw - t) > 2 * keyMs) ++r.unrecovered;
      continue;
    }
    recoveries.push_back(static_cast<double>(static_cast<int32_t>(next->drawnAt - t)));
  }
  if (!recoveries.empty()) {
    r.recoveryMaxMs = *std::max_element(recoveries.begin(), recoveries.end());
    r.recoveryP50Ms = Percentile(recoveries, 0.5);
  }
  r.ok = true;
  return r;
}

void PrintRow(const Case& c, const Impairment& imp, const Row& r) {
  const double keyMs = 1000.0 * c.keyInterval / c.fps;
  std::string missed;
  if (imp.mostKeyIntervals > 0 &&
      (r.unrecovered > 0 ||
       (!std::isnan(r.recoveryMaxMs) && r.recoveryMaxMs > imp.mostKeyIntervals * keyMs)))
    missed += " recovery";
  if (imp.clean && (r.noBarcode > 0 || r.repeated > 0 || r.backwards > 0)) missed += " clean";
  if (r.drawn == 0) missed += " nothing-drawn";
  const double growth = r.rssStartKb > 0 ? 100.0 * (r.rssEndKb - r.rssStartKb) / r.rssStartKb : NAN;
  std::printf(
      "%-8s %-13s %6lld %6lld %7.0f %6lld %8.0f %8.0f %5.1f %4lld %4lld %4lld %6.1f%%  %s\n",
      c.name, imp.name, static_cast<long long>(r.sent), static_cast<long long>(r.drawn), r.frozenMs,
      static_cast<long long>(r.losses), r.recoveryP50Ms, r.recoveryMaxMs, r.recoveryMaxMs / keyMs,
      static_cast<long long>(r.noBarcode), static_cast<long long>(r.repeated),
      static_cast<long long>(r.backwards), growth,
      missed.empty() ? "met" : ("missed:" + missed).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], value = argv[i + 1];
    if (opt == "--velmora")
      o.velmora = value;
    else if (opt == "--impair")
      o.impair = value;
    else if (opt == "--seconds")
      o.seconds = std::stod(value);
    else if (opt == "--only")
      o.only = value;
    else if (opt == "--impairment")
      o.impairment = value;
    else if (opt == "--seed")
      o.seed = std::stoull(value);
    else {
      std::fprintf(stderr, "faults_bench: unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  if (o.velmora.empty() || access(o.velmora.c_str(), X_OK) != 0 || o.impair.empty() ||
      access(o.impair.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "faults_bench: --velmora PATH and --impair PATH are needed\n");
    return 2;
  }
  std::printf(
      "%.0f s per run, seed %llu; times in ms; recovery from each loss to the next picture "
      "captured after it, also in key intervals (ki)\n",
      o.seconds, static_cast<unsigned long long>(o.seed));
  std::printf("%-8s %-13s %6s %6s %7s %6s %8s %8s %5s %4s %4s %4s %7s  %s\n", "case", "impairment",
              "sent", "drawn", "frozen", "losses", "rec-p50", "rec-max", "ki", "nobar", "rep",
              "back", "rss", "targets");
  bool failed = false;
  for (const Case& c : kCases) {
    if (!o.only.empty() && o.only != c.name) continue;
    for (const Impairment& imp : kImpairments) {
      if (!o.impairment.empty() && o.impairment != imp.name) continue;
      const Row r = RunOnce(o, c, imp);
      if (!r.ok) {
        std::printf("%-8s %-13s failed: %s\n", c.name, imp.name, r.why.c_str());
        failed = true;
        continue;
      }
      PrintRow(c, imp, r);
    }
  }
  std::printf(
      "targets: after every loss the picture is back within 3 key intervals at 1 %% loss, 20 at "
      "5 %%; nothing corrupt (nobar), repeated (rep) or older than the picture before (back) is "
      "drawn but where bits are cut or flipped; no crash anywhere\n");
  return failed ? 1 : 0;
}
