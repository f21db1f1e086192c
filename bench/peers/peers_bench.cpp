// Our pair (velmora send -> velmora recv) beside GStreamer's RTP MPEG-4 pair (avenc_mpeg4 !
// rtpmp4vpay ! udpsink -> udpsrc ! rtpjitterbuffer ! rtpmp4vdepay ! avdec_mpeg4 ! ...), with
// the same pattern-camera frames and barcode clock, at the same target bitrate and key-frame
// interval, alternating, each process pinned to the same core for both pairs. Headless (our
// recv without a window; GStreamer's pictures to fdsink) and in a window under Xvfb (ours
// --window; GStreamer's also through videoconvert ! ximagesink, which draws every picture).
//
// GStreamer's side takes its frames from peer-pattern (the pattern driver in a process of its
// own, whose CPU is added to GStreamer's sender, as the camera's work is inside ours) and
// gives its decoded pictures to peer-barcode, which reads the barcode with the project's own
// reader as each arrives (not counted, as a meter). Both pairs send through udp-impair,
// impairing nothing, for the bits on the wire (UDP payload and 28 bytes of IPv4 and UDP
// header a datagram).
//
//   peers_bench --velmora PATH --tools DIR --relay PATH [--repetitions N] [--frames N] [--warm-up
//   S]
//               [--only CIF-10|CIF-25|4CIF-25] [--mode headless|window] [--cores S,R,OTHERS]
//               [--profile]
//
// Prints a row per run, a row per pair over its runs, and the ratios ours / GStreamer. With
// --profile, perf samples our receiver (cpu-clock, 1999 a second, kernel included) while it is
// measured, and each of our rows also gives the share of its samples outside xvidcore: all
// that is not decoding (drawing, reading the sockets, reassembly, the meter).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/child_process.h"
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
  int width, height, fps;
  bool rgb16;       // 16-bit capture, as bench/latency runs 25 fps
  long bandwidth;   // ours; the encoders' target is 100000 less
  int keyInterval;  // what SetBandwidth sets for that bandwidth
};

const Case kCases[] = {
    {"CIF-10", "CIF", 352, 288, 10, false, 384000, 30},
    {"CIF-25", "CIF", 352, 288, 25, true, 1000000, 15},
    {"4CIF-25", "4CIF", 704, 576, 25, true, 2000000, 10},
};

struct Options {
  std::string velmora, tools, relay;
  int repetitions = 3;
  int frames = 300;
  double warmUp = 2.0;
  std::string only, mode;
  std::string sendCore, recvCore, otherCores;
  bool profile = false;
};

uint32_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

std::vector<std::string> Pinned(const std::string& cores, std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/taskset", "-c", cores});
  return args;
}

struct Run {
  bool ok = false;
  std::string why;
  std::vector<double> latencies;
  uint64_t frames = 0;  // pictures shown inside the window
  uint64_t withoutBarcode = 0;
  double senderCpu = 0, receiverCpu = 0, xvfbCpu = 0;  // seconds inside the window
  double wireBits = 0, wireSeconds = 0;                // over the whole run
  int64_t lost = 0;
  double samples = 0, decoderSamples = 0;  // --profile: the receiver's, and xvidcore's of them
};

void Add(Run& all, const Run& r) {
  all.latencies.insert(all.latencies.end(), r.latencies.begin(), r.latencies.end());
  all.frames += r.frames;
  all.withoutBarcode += r.withoutBarcode;
  all.senderCpu += r.senderCpu;
  all.receiverCpu += r.receiverCpu;
  all.xvfbCpu += r.xvfbCpu;
  all.wireBits += r.wireBits;
  all.wireSeconds += r.wireSeconds;
  all.lost += r.lost;
  all.samples += r.samples;
  all.decoderSamples += r.decoderSamples;
}

// perf's sample count of a recording and how many of them fell in xvidcore; false when perf
// gave nothing.
bool ReadProfile(const std::string& recording, const std::string& dir, double* samples,
                 double* decoder) {
  const std::string report = dir + "/recv.perf.txt";
  {
    ChildProcess perf({"/usr/bin/perf", "report", "-i", recording, "--sort", "dso", "--stdio", "-q",
                       "-F", "sample,dso"},
                      {}, report, dir + "/perf-report.err");
    if (perf.Wait() != 0) return false;
  }
  std::istringstream lines(ReadFile(report));
  *samples = 0;
  *decoder = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    double count = 0;
    std::string dso;
    if (!(words >> count >> dso)) continue;
    *samples += count;
    if (dso.find("libxvidcore") != std::string::npos) *decoder += count;
  }
  return *samples > 0;
}

// The processes of one pair's run, started by the caller, measured alike.
struct Measured {
  pid_t sender = -1, camera = -1, receiver = -1, xvfb = -1;
};

double Cpu(pid_t pid) {
  return pid > 0 ? CpuSeconds(pid) : 0;
}

// Our pair or GStreamer's, one run.
Run RunOnce(const Options& o, const Case& c, bool ours, bool window, int repetition) {
  Run r;
  const bench::RunFolder folder(ours ? "velmora-peers-ours" : "velmora-peers-gst");
  if (!folder.made()) {
    r.why = "no temporary folder";
    return r;
  }
  const std::string& dir = folder.path();
  if (c.rgb16) std::ofstream(dir + "/Tessovar.ini") << "[Tessovar]\nUseRGB16=1\n";
  std::vector<std::string> env = bench::VelmoraEnvironment(dir);
  std::mt19937 random(static_cast<unsigned>(getpid() * 7919 + repetition * 131 + c.fps * 7 +
                                            (ours ? 1 : 2) + (window ? 4 : 0)));
  const int relayPort = 20000 + static_cast<int>(random() % 30000);
  const int port = relayPort + 1;
  const double measure = static_cast<double>(o.frames) / c.fps + 0.5;
  const double sendSeconds = o.warmUp + measure + 0.5;

  std::optional<ChildProcess> xvfb;
  if (window) {
    xvfb.emplace(Pinned(o.otherCores, {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                       "1280x720x24", "-nolisten", "tcp", "-noreset"}),
                 env, dir + "/xvfb.out", dir + "/xvfb.err");
    if (!WaitFor(dir + "/xvfb.out", "\n", 20)) {
      r.why = "Xvfb did not start";
      return r;
    }
    std::string number = ReadFile(dir + "/xvfb.out");
    number.erase(number.find_last_not_of("\n") + 1);
    env.push_back("DISPLAY=:" + number);
  }
  ChildProcess relay(
      Pinned(o.otherCores, {o.relay, "--listen", "127.0.0.1:" + std::to_string(relayPort), "--to",
                            "127.0.0.1:" + std::to_string(port)}),
      env, dir + "/relay.json", dir + "/relay.err");
  if (!WaitFor(dir + "/relay.err", "listening", 10)) {
    r.why = "the relay did not start: " + ReadFile(dir + "/relay.err");
    return r;
  }

  const std::string target = std::to_string(c.bandwidth - 100000);
  const std::string dims =
      "width=" + std::to_string(c.width) + ",height=" + std::to_string(c.height);
  std::optional<ChildProcess> recv, sink, send, camera;
  Measured m;
  if (ours) {
    std::vector<std::string> args = bench::RecvCommand(o.velmora, port, c.size, dir);
    if (window) args.push_back("--window");
    recv.emplace(Pinned(o.recvCore, args), env, dir + "/recv.json", dir + "/recv.err");
    if (!WaitFor(dir + "/recv.err", "velmora recv: 1s", 30)) {
      r.why = "recv did not start: " + ReadFile(dir + "/recv.err");
      return r;
    }
    send.emplace(
        Pinned(o.sendCore, {o.velmora, "send", "--remote", "127.0.0.1:" + std::to_string(relayPort),
                            "--size", c.size, "--fps", std::to_string(c.fps), "--bandwidth",
                            std::to_string(c.bandwidth), "--seconds", std::to_string(sendSeconds)}),
        env, dir + "/send.json", dir + "/send.err");
    m = {send->pid(), -1, recv->pid(), xvfb ? xvfb->pid() : -1};
  } else {
    const std::string frames = dir + "/frames", pictures = dir + "/pictures";
    if (mkfifo(frames.c_str(), 0600) != 0 || mkfifo(pictures.c_str(), 0600) != 0) {
      r.why = "no named pipes";
      return r;
    }
    // Held open here while the children start, since a child's opening of one end would
    // wait for the other, and a child that is being spawned holds its parent up.
    const int heldFrames = open(frames.c_str(), O_RDWR | O_CLOEXEC);
    const int heldPictures = open(pictures.c_str(), O_RDWR | O_CLOEXEC);
    std::string display = "fdsink fd=1 sync=false";
    if (window) {
      // Without qos=false the sink's QoS events, with no clock to measure lateness by, have
      // ximagesink draw the first two or three pictures and none after.
      display =
          "tee name=t t. ! queue ! videoconvert ! ximagesink sync=false qos=false t. ! queue ! " +
          display;
    }
    const std::string receive =
        "udpsrc address=127.0.0.1 port=" + std::to_string(port) +
        " caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=MP4V-ES,payload=96"
        " ! rtpjitterbuffer latency=0 ! rtpmp4vdepay ! avdec_mpeg4 ! video/x-raw,format=I420 ! " +
        display;
    std::vector<std::string> recvArgs{"/usr/bin/gst-launch-1.0", "-q", "-e"};
    std::istringstream words(receive);
    for (std::string w; words >> w;) recvArgs.push_back(w);
    recv.emplace(Pinned(o.recvCore, recvArgs), env, pictures, dir + "/recv.err");
    sink.emplace(Pinned(o.otherCores, {o.tools + "/peer-barcode", "--size", c.size, "--log",
                                       dir + "/latency.log"}),
                 env, dir + "/sink.out", dir + "/sink.err", pictures);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string format = c.rgb16 ? "rgb15" : "bgr";
    const size_t frameBytes = static_cast<size_t>(c.width) * c.height * (c.rgb16 ? 2 : 3);
    const std::string sendPipeline =
        "fdsrc fd=0 blocksize=" + std::to_string(frameBytes) + " ! rawvideoparse format=" + format +
        " " + dims.substr(0, dims.find(',')) + " " + dims.substr(dims.find(',') + 1) +
        " framerate=" + std::to_string(c.fps) +
        "/1 ! videoconvert ! avenc_mpeg4 bitrate=" + target +
        " gop-size=" + std::to_string(c.keyInterval) +
        " max-bframes=0 ! rtpmp4vpay config-interval=-1 max-ptime=0 pt=96 ! udpsink "
        "host=127.0.0.1 port=" +
        std::to_string(relayPort) + " sync=false";
    std::vector<std::string> sendArgs{"/usr/bin/gst-launch-1.0", "-q", "-e"};
    std::istringstream sendWords(sendPipeline);
    for (std::string w; sendWords >> w;) sendArgs.push_back(w);
    send.emplace(Pinned(o.sendCore, sendArgs), env, dir + "/send.out", dir + "/send.err", frames);
    camera.emplace(Pinned(o.otherCores, {o.tools + "/peer-pattern", "--size", c.size, "--fps",
                                         std::to_string(c.fps), "--bits", c.rgb16 ? "16" : "24",
                                         "--seconds", std::to_string(sendSeconds)}),
                   env, frames, dir + "/camera.json");
    m = {send->pid(), camera->pid(), recv->pid(), xvfb ? xvfb->pid() : -1};
    // So that each reader sees its writer's end.
    close(heldFrames);
    close(heldPictures);
  }
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.warmUp));
  const uint32_t from = MonotonicMs();
  const double s0 = Cpu(m.sender) + Cpu(m.camera), r0 = Cpu(m.receiver), x0 = Cpu(m.xvfb);
  std::optional<ChildProcess> perf;
  if (o.profile && ours) {
    perf.emplace(
        std::vector<std::string>{"/usr/bin/perf", "record", "-q", "-e", "cpu-clock", "-F", "1999",
                                 "-p", std::to_string(m.receiver), "-o", dir + "/recv.perf", "--",
                                 "sleep", std::to_string(measure)},
        env, dir + "/perf.out", dir + "/perf.err");
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(measure));
  const uint32_t to = MonotonicMs();
  const double s1 = Cpu(m.sender) + Cpu(m.camera), r1 = Cpu(m.receiver), x1 = Cpu(m.xvfb);
  if (perf) perf->Wait();
  const int sendExit = send->Wait();
  if (camera) camera->Wait();
  const double wireSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(recv->pid(), SIGINT);
  const int recvExit = recv->Wait();
  if (sink) sink->Wait();
  kill(relay.pid(), SIGINT);
  relay.Wait();
  if (sendExit != 0 || recvExit != 0) {
    r.why = "send exited " + std::to_string(sendExit) + ", recv " + std::to_string(recvExit) +
            ": " + ReadFile(dir + "/send.err") + ReadFile(dir + "/recv.err");
    return r;
  }
  for (const bench::LoggedPicture& p : bench::ReadLatencyLog(dir + "/latency.log")) {
    if (static_cast<int32_t>(p.drawnAt - from) < 0 || static_cast<int32_t>(to - p.drawnAt) < 0)
      continue;
    ++r.frames;
    if (!p.latencyMs) {
      ++r.withoutBarcode;
    } else {
      r.latencies.push_back(*p.latencyMs);
    }
  }
  const auto wire = bench::ReadJson(dir + "/relay.json");
  if (!wire.is_discarded()) {
    r.wireBits =
        8.0 * (wire["bytes_forwarded"].get<double>() + 28.0 * wire["forwarded"].get<double>());
    r.wireSeconds = wireSeconds;
  }
  if (ours) {
    const auto sent = bench::ReadJson(dir + "/send.json");
    const auto received = bench::ReadJson(dir + "/recv.json");
    if (!sent.is_discarded() && !received.is_discarded())
      r.lost = sent["frames_sent"].get<int64_t>() - received["frames_drawn"].get<int64_t>();
  } else {
    const auto made = bench::ReadJson(dir + "/camera.json");
    const int64_t shown = static_cast<int64_t>(bench::ReadLatencyLog(dir + "/latency.log").size());
    if (!made.is_discarded()) r.lost = made["frames"].get<int64_t>() - shown;
  }
  r.senderCpu = s1 - s0;
  r.receiverCpu = r1 - r0;
  r.xvfbCpu = x1 - x0;
  r.ok = r.frames > 0;
  if (!r.ok) r.why = "no picture shown in the window: " + ReadFile(dir + "/recv.err");
  if (r.ok && perf && !ReadProfile(dir + "/recv.perf", dir, &r.samples, &r.decoderSamples)) {
    r.ok = false;
    r.why = "perf recorded nothing: " + ReadFile(dir + "/perf.err");
  }
  return r;
}

struct Figures {
  double p50, p95, max, send, recv, xvfb, kbps;
};

Figures FiguresOf(const Run& r) {
  const double frames = static_cast<double>(r.frames);
  return {Percentile(r.latencies, 0.5),
          Percentile(r.latencies, 0.95),
          r.latencies.empty() ? NAN : *std::max_element(r.latencies.begin(), r.latencies.end()),
          r.senderCpu / frames * 100,
          r.receiverCpu / frames * 100,
          r.xvfbCpu / frames * 100,
          r.wireSeconds > 0 ? r.wireBits / r.wireSeconds / 1000 : NAN};
}

void PrintRow(const std::string& what, const std::string& label, const Run& r) {
  const Figures f = FiguresOf(r);
  std::printf("%-18s %-4s %6llu %6.1f %6.1f %6.1f %8.3f %8.3f %8.3f %7.0f %5lld %5llu\n",
              what.c_str(), label.c_str(), static_cast<unsigned long long>(r.frames), f.p50, f.p95,
              f.max, f.send, f.recv, f.xvfb, f.kbps, static_cast<long long>(r.lost),
              static_cast<unsigned long long>(r.withoutBarcode));
  if (r.samples > 0) {
    std::printf("%-18s %-4s %6.0f samples, %.1f %% outside xvidcore\n", "", "", r.samples,
                100.0 * (r.samples - r.decoderSamples) / r.samples);
  }
}

void PrintRatios(const std::string& what, const Run& ours, const Run& gst, bool window) {
  const Figures a = FiguresOf(ours), b = FiguresOf(gst);
  std::printf("%-18s ours/GStreamer: p50 %.2f  p95 %.2f  sender CPU %.2f  receiver CPU %.2f",
              what.c_str(), a.p50 / b.p50, a.p95 / b.p95, a.send / b.send, a.recv / b.recv);
  if (window) std::printf("  receiver + Xvfb %.2f", (a.recv + a.xvfb) / (b.recv + b.xvfb));
  std::printf("  bits %.2f\n", a.kbps / b.kbps);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  o.sendCore = std::to_string(std::max(0L, cpus - 2));
  o.recvCore = std::to_string(std::max(0L, cpus - 1));
  o.otherCores = std::to_string(std::max(0L, cpus - 3));
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--profile") {
      o.profile = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "peers_bench: %s needs a value\n", opt.c_str());
      return 2;
    }
    const std::string value = argv[i + 1];
    if (opt == "--velmora") {
      o.velmora = value;
    } else if (opt == "--tools") {
      o.tools = value;
    } else if (opt == "--relay") {
      o.relay = value;
    } else if (opt == "--repetitions") {
      o.repetitions = std::stoi(value);
    } else if (opt == "--frames") {
      o.frames = std::stoi(value);
    } else if (opt == "--warm-up") {
      o.warmUp = std::stod(value);
    } else if (opt == "--only") {
      o.only = value;
    } else if (opt == "--mode") {
      o.mode = value;
    } else if (opt == "--cores") {
      std::istringstream in(value);
      std::getline(in, o.sendCore, ',');
      std::getline(in, o.recvCore, ',');
      std::getline(in, o.otherCores);
    } else {
      std::fprintf(stderr, "peers_bench: unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  if (o.profile && access("/usr/bin/perf", X_OK) != 0) {
    std::fprintf(stderr, "peers_bench: --profile needs perf (Debian's linux-perf)\n");
    return 2;
  }
  if (o.velmora.empty() || o.tools.empty() || o.relay.empty() ||
      access(o.velmora.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "peers_bench: --velmora PATH, --tools DIR and --relay PATH are needed\n");
    return 2;
  }
  std::printf(
      "%d pictures after %.0f s of warm-up, %d repetitions, sender on CPU %s, receiver on %s, the "
      "rest on %s;\nlatency in ms, CPU in seconds per 100 pictures, kbit/s on the wire\n",
      o.frames, o.warmUp, o.repetitions, o.sendCore.c_str(), o.recvCore.c_str(),
      o.otherCores.c_str());
  std::printf("%-18s %-4s %6s %6s %6s %6s %8s %8s %8s %7s %5s %5s\n", "case", "run", "frames",
              "p50", "p95", "max", "send-cpu", "recv-cpu", "xvfb-cpu", "kbit/s", "lost", "nobar");
  bool failed = false;
  for (const Case& c : kCases) {
    if (!o.only.empty() && o.only != c.name) continue;
    for (bool window : {false, true}) {
      if (!o.mode.empty() && o.mode != (window ? "window" : "headless")) continue;
      Run all[2];
      const std::string base = std::string(c.name) + (window ? " window" : " headless");
      for (int rep = 1; rep <= o.repetitions; ++rep) {
        for (int pair = 0; pair < 2; ++pair) {  // alternating: ours, then GStreamer's
          const std::string what = base + (pair == 0 ? " ours" : " gst");
          const Run r = RunOnce(o, c, pair == 0, window, rep);
          if (!r.ok) {
            std::printf("%-18s %-4d failed: %s\n", what.c_str(), rep, r.why.c_str());
            failed = true;
            continue;
          }
          PrintRow(what, std::to_string(rep), r);
          Add(all[pair], r);
          std::fflush(stdout);
        }
      }
      if (all[0].frames > 0) PrintRow(base + " ours", "all", all[0]);
      if (all[1].frames > 0) PrintRow(base + " gst", "all", all[1]);
      if (all[0].frames > 0 && all[1].frames > 0) PrintRatios(base, all[0], all[1], window);
      std::fflush(stdout);
    }
  }
  return failed ? 1 : 0;
}
