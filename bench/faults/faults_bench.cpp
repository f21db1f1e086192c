// velmora send → udp-impair → velmora recv, as a user runs them, with the pattern camera, for
// each case (picture size and frame rate), impairment and loss-repair mode: the pictures
// shown of those sent, the longest frozen stretch, the time from each loss to the next
// picture captured after it, the bits on the wire against the bandwidth set, and the damaged
// pictures: every frame the receiver drew must be, byte for byte, a frame the sender sent,
// and a frame that is no key frame must follow the one it was coded after (both ends record
// their frames, --record), so every picture drawn is the undamaged decode of its frame.
//
//   faults_bench --velmora PATH --impair PATH [--seconds S] [--only CASE] [--impairment NAME]
//                [--mode seed|repair|requests|both] [--overhead PCT] [--seed S]
//
// Key-frame requests go from the receiver straight to the sender's port; only the video
// passes the relay. Prints one row per case, impairment and mode with the targets; exits 1
// when a run failed (a process crashed or did not start), not when a target is missed.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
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
using bench::WaitFor;

struct Case {
  const char* name;
  const char* size;
  int fps;
  bool rgb16;  // the capture gives 25 frames a second only at 16 bits
  long bandwidth;
  int keyInterval;  // frames, as the bandwidth's tier sets it
};

const Case kCases[] = {
    {"CIF-10", "CIF", 10, false, 384000, 30},
    {"CIF-25", "CIF", 25, true, 1000000, 15},
    {"4CIF-25", "4CIF", 25, true, 2000000, 10},
};

struct Impairment {
  const char* name;
  std::vector<std::string> args;
  bool inTable;  // run unless another is asked for by name
};

const std::vector<Impairment> kImpairments = {
    {"loss-1%", {"--loss", "0.01"}, true},
    {"loss-3%", {"--loss", "0.03"}, true},
    {"loss-5%", {"--loss", "0.05"}, true},
    {"loss-10%", {"--loss", "0.1"}, true},
    {"burst10-1%", {"--loss", "0.01", "--burst", "10"}, true},
    {"dup-5%", {"--dup", "0.05"}, true},
    {"reorder-5%:3", {"--reorder", "0.05:3"}, true},
    {"none", {}, false},
    {"truncate-1%", {"--truncate", "0.01"}, false},
    {"flip-1%", {"--flip", "0.01"}, false},
};

struct Mode {
  const char* name;
  bool repair;
  bool requests;
};

const Mode kModes[] = {
    {"seed", false, false},
    {"repair", true, false},
    {"requests", false, true},
    {"both", true, true},
};

struct Options {
  std::string velmora;
  std::string impair;
  double seconds = 60;
  std::string only;
  std::string impairment;
  std::string mode;
  int overhead = 30;  // the default of RepairOverhead
  uint64_t seed = 1;
};

struct Row {
  bool ok = false;
  std::string why;
  int64_t sent = 0, drawn = 0;
  double frozenMs = 0;         // longest time between two drawn pictures
  double recoveryMaxMs = NAN;  // of the losses followed by a picture
  double recoveryP50Ms = NAN;
  int64_t losses = 0;
  double wireKbps = 0;  // everything the sender put on the wire
  int64_t damaged = 0;  // frames drawn that are not the sender's, or not after their reference
  int64_t recorded = 0;
  int64_t paritySent = 0, rebuilt = 0, requestsSent = 0, forced = 0;
};

// An MPEG-4 visual elementary stream cut into its frames: each begins with the headers before
// its VOP (a key frame's VOS and VOL) or with the VOP itself.
std::vector<std::string> Frames(const std::string& stream) {
  std::vector<std::string> frames;
  size_t begin = 0;
  bool inVop = false;
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    const uint8_t code = static_cast<uint8_t>(stream[i + 3]);
    if (inVop) {
      frames.push_back(stream.substr(begin, i - begin));
      begin = i;
    }
    inVop = code == 0xB6;
  }
  if (begin < stream.size()) frames.push_back(stream.substr(begin));
  return frames;
}

bool IsKey(const std::string& frame) {
  for (size_t i = 0; i + 4 < frame.size(); ++i) {
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 &&
        static_cast<uint8_t>(frame[i + 3]) == 0xB6) {
      return (static_cast<uint8_t>(frame[i + 4]) >> 6) == 0;
    }
  }
  return false;
}

// Received frames that are not a sent frame, or that are no key frame and do not follow the
// frame sent before them.
int64_t Damaged(const std::vector<std::string>& sent, const std::vector<std::string>& received) {
  std::multimap<std::string, size_t> index;
  for (size_t i = 0; i < sent.size(); ++i) index.emplace(sent[i], i);
  int64_t damaged = 0;
  std::optional<size_t> previous;
  for (const std::string& f : received) {
    auto [lo, hi] = index.equal_range(f);
    std::optional<size_t> at;
    for (auto it = lo; it != hi; ++it) {
      if (!previous || it->second > *previous) {
        at = it->second;
        break;
      }
    }
    if (!at || (!IsKey(f) && (!previous || *at != *previous + 1))) ++damaged;
    if (at) previous = at;
  }
  return damaged;
}

Row RunOnce(const Options& o, const Case& c, const Impairment& imp, const Mode& mode) {
  Row r;
  const bench::RunFolder folder("velmora-faults");
  if (!folder.made()) {
    r.why = "no temporary folder";
    return r;
  }
  const std::string& dir = folder.path();
  if (c.rgb16) std::ofstream(dir + "/Tessovar.ini") << "[Tessovar]\nUseRGB16=1\n";
  const std::vector<std::string> env = bench::VelmoraEnvironment(dir);
  const std::vector<std::string> loss = {"--repair", mode.repair ? std::to_string(o.overhead) : "0",
                                         "--key-frame-requests", mode.requests ? "on" : "off"};

  const int port = bench::FreeLoopbackPort();
  const int senderPort = bench::FreeLoopbackPort();
  if (port == 0 || senderPort == 0) {
    r.why = "no free loopback port";
    return r;
  }
  const std::string sender = "127.0.0.1:" + std::to_string(senderPort);
  std::vector<std::string> recvArgs = bench::RecvCommand(o.velmora, port, c.size, dir);
  recvArgs.insert(recvArgs.end(), {"--remote", sender, "--record", dir + "/received.m4v"});
  recvArgs.insert(recvArgs.end(), loss.begin(), loss.end());
  ChildProcess recv(recvArgs, env, dir + "/recv.json", dir + "/recv.err");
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

  std::vector<std::string> sendArgs = {o.velmora,     "send",
                                       "--remote",    relayAddress,
                                       "--local",     sender,
                                       "--size",      c.size,
                                       "--fps",       std::to_string(c.fps),
                                       "--bandwidth", std::to_string(c.bandwidth),
                                       "--seconds",   std::to_string(o.seconds),
                                       "--record",    dir + "/sent.m4v"};
  sendArgs.insert(sendArgs.end(), loss.begin(), loss.end());
  ChildProcess send(sendArgs, env, dir + "/send.json", dir + "/send.err");
  const int sendStatus = send.Wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  kill(recv.pid(), SIGINT);
  const int recvStatus = recv.Wait();
  kill(relay.pid(), SIGTERM);
  relay.Wait();

  const auto sent = bench::ReadJson(dir + "/send.json");
  const auto received = bench::ReadJson(dir + "/recv.json");
  // Nothing drawn makes recv exit 1; that is a figure here, not a failed run.
  if (sendStatus != 0 || (recvStatus != 0 && recvStatus != 1) || sent.is_discarded() ||
      received.is_discarded()) {
    r.why = "send exited " + std::to_string(sendStatus) + ", recv " + std::to_string(recvStatus) +
            ": " + ReadFile(dir + "/send.err").substr(0, 400) +
            ReadFile(dir + "/recv.err").substr(0, 400);
    return r;
  }
  r.sent = sent.value("frames_sent", int64_t{0});
  r.drawn = received.value("frames_drawn", int64_t{0});
  const double seconds = sent.value("seconds", o.seconds);
  r.wireKbps = sent.value("bytes_sent", 0.0) * 8 / 1000 / (seconds > 0 ? seconds : 1);
  r.paritySent = sent.value("parity_sent", int64_t{0});
  r.forced = sent.value("key_frames_forced", int64_t{0});
  r.rebuilt = received.value("datagrams_rebuilt", int64_t{0});
  r.requestsSent = received.value("key_frame_requests_sent", int64_t{0});
  const auto receivedFrames = Frames(ReadFile(dir + "/received.m4v"));
  r.recorded = static_cast<int64_t>(receivedFrames.size());
  r.damaged = Damaged(Frames(ReadFile(dir + "/sent.m4v")), receivedFrames);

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
  for (size_t i = 1; i < pictures.size(); ++i) {
    r.frozenMs = std::max(
        r.frozenMs,
        static_cast<double>(static_cast<int32_t>(pictures[i].drawnAt - pictures[i - 1].drawnAt)));
  }

  // Each loss against the first picture drawn that was captured after it.
  std::vector<double> recoveries;
  std::istringstream events(ReadFile(dir + "/events"));
  std::string line;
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
    if (next == pictures.end()) continue;
    recoveries.push_back(static_cast<double>(static_cast<int32_t>(next->drawnAt - t)));
  }
  if (!recoveries.empty()) {
    r.recoveryMaxMs = *std::max_element(recoveries.begin(), recoveries.end());
    r.recoveryP50Ms = Percentile(recoveries, 0.5);
  }
  r.ok = true;
  return r;
}

void PrintRow(const Case& c, const Impairment& imp, const Mode& mode, const Row& r) {
  const double shown = r.sent > 0 ? 100.0 * static_cast<double>(r.drawn) / r.sent : 0;
  const double onWire = r.wireKbps * 1000 / static_cast<double>(c.bandwidth);
  std::string missed;
  if (r.damaged > 0) missed += " damaged";
  if (onWire > 1.2) missed += " bandwidth";
  if (std::string(mode.name) == "both") {
    const std::string i = imp.name;
    if (i == "loss-3%" && shown < 90) missed += " shown";
    if (i == "loss-5%" && shown < 80) missed += " shown";
    if (i == "loss-1%" && r.frozenMs >= 300) missed += " freeze";
  }
  std::printf(
      "%-8s %-13s %-9s %5lld/%-5lld %5.1f%% %7.0f %7.0f %7.0f %7.0f %5.2f %4lld %6lld %5lld %5lld "
      "%4lld  %s\n",
      c.name, imp.name, mode.name, static_cast<long long>(r.drawn), static_cast<long long>(r.sent),
      shown, r.frozenMs, r.recoveryP50Ms, r.recoveryMaxMs, r.wireKbps, onWire,
      static_cast<long long>(r.damaged), static_cast<long long>(r.paritySent),
      static_cast<long long>(r.rebuilt), static_cast<long long>(r.requestsSent),
      static_cast<long long>(r.forced), missed.empty() ? "met" : ("missed:" + missed).c_str());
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
    else if (opt == "--mode")
      o.mode = value;
    else if (opt == "--overhead")
      o.overhead = std::stoi(value);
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
      "%.0f s per run, relay seed %llu, parity overhead %d %%; times in ms; recovery from each "
      "loss to the next picture captured after it; wire: kbit/s sent and its share of the "
      "bandwidth set\n",
      o.seconds, static_cast<unsigned long long>(o.seed), o.overhead);
  std::printf("%-8s %-13s %-9s %11s %6s %7s %7s %7s %7s %5s %4s %6s %5s %5s %4s  %s\n", "case",
              "impairment", "mode", "shown/sent", "shown", "freeze", "rec-p50", "rec-max", "wire",
              "share", "dmg", "parity", "rebui", "asked", "forc", "targets");
  bool failed = false;
  for (const Case& c : kCases) {
    if (!o.only.empty() && o.only != c.name) continue;
    for (const Impairment& imp : kImpairments) {
      if (o.impairment.empty() ? !imp.inTable : o.impairment != imp.name) continue;
      for (const Mode& mode : kModes) {
        if (!o.mode.empty() && o.mode != mode.name) continue;
        const Row r = RunOnce(o, c, imp, mode);
        if (!r.ok) {
          std::printf("%-8s %-13s %-9s failed: %s\n", c.name, imp.name, mode.name, r.why.c_str());
          failed = true;
          continue;
        }
        PrintRow(c, imp, mode, r);
      }
    }
  }
  std::printf(
      "targets: nothing damaged anywhere (dmg: drawn frames that are not the sender's frame, "
      "or not after the frame they were coded after); the wire at most 20 %% above the bandwidth "
      "set; with both on: at least 90 %% shown at 3 %% loss, 80 %% at 5 %%, the longest "
      "freeze under 300 ms at 1 %%\n");
  return failed ? 1 : 0;
}
