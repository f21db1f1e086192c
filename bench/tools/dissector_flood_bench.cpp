// The dissector over a flood: tshark -2 with tools/wireshark/velmora.lua over a capture of
// datagrams that each begin a frame of their own (tools/pcap), as a stranger's flood reaches
// a receiver. Prints the wall time, the CPU time and the largest resident set of tshark, and
// the target: 100k datagrams in under 30 s.
//
//   dissector_flood_bench --dissector PATH [--tshark PATH] [--datagrams N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/child_process.h"
#include "bench/support/run_files.h"
#include "tools/pcap/pcap_writer.h"

int main(int argc, char** argv) {
  std::string dissector;
  std::string tsharkPath = "/usr/bin/tshark";
  size_t count = 100000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], value = argv[i + 1];
    if (opt == "--dissector") {
      dissector = value;
    } else if (opt == "--tshark") {
      tsharkPath = value;
    } else if (opt == "--datagrams") {
      count = std::stoul(value);
    } else {
      std::fprintf(stderr, "dissector_flood_bench: unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  if (dissector.empty() || access(dissector.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "dissector_flood_bench: --dissector PATH of velmora.lua is needed\n");
    return 2;
  }
  const bench::RunFolder folder("velmora-dissector-flood");
  if (!folder.made()) return 1;
  const std::string pcap = folder.path() + "/flood.pcap";
  if (!tools::pcap::WritePcap(pcap, tools::pcap::FloodOfFrames(count))) {
    std::fprintf(stderr, "dissector_flood_bench: cannot write %s\n", pcap.c_str());
    return 1;
  }
  // A home of its own, so that the user's preferences stay out.
  std::vector<std::string> env = {"HOME=" + folder.path(), "PATH=/usr/bin:/bin"};
  const auto start = std::chrono::steady_clock::now();
  bench::ChildProcess tshark({tsharkPath, "-n", "-2", "-X", "lua_script:" + dissector, "-r", pcap,
                              "-T", "fields", "-e", "velmora.outcome", "-e", "velmora.drop"},
                             env, folder.path() + "/out", folder.path() + "/err");
  const int status = tshark.Wait();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (status != 0 || bench::ReadFile(folder.path() + "/err").find("Lua") != std::string::npos) {
    std::fprintf(stderr, "dissector_flood_bench: tshark exited %d: %s\n", status,
                 bench::ReadFile(folder.path() + "/err").substr(0, 2000).c_str());
    return 1;
  }
  const double target = 30.0 * static_cast<double>(count) / 100000.0;
  std::printf(
      "tshark -2 over %zu datagrams, each a frame: %.1f s (%.1f s of CPU), %ld MB at "
      "most; target under %.0f s: %s\n",
      count, seconds, cpu, usage.ru_maxrss / 1024, target, seconds < target ? "met" : "missed");
  return 0;
}
