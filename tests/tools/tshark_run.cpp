/*
 * Runs tshark as a child process over a capture and turns its printed fields into a table.
 * RunTshark makes a temporary folder that serves both as the child's home and as the place for its
 * output, reads the output back once the child has ended, and removes the folder. The fields asked
 * for are kept in the result, so that At can find a column by name.
 */
#include "tests/tools/tshark_run.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tests/support/spawned_program.h"

namespace tools::test {
namespace {

using test_support::ReadFile;

// getline yields no part after a final separator, so one is added: "a," gives "a" and "", while an
// empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

}  // namespace

// An unknown row or field gives a marker text, so that a mistyped name can't pass for an empty
// value. Both fallbacks are static because a reference is returned.
const std::string& TsharkRun::At(size_t row, const std::string& field) const {
  static const std::string kMissing = "<no such field or row>";
  const auto it = std::find(fields.begin(), fields.end(), field);
  if (row >= rows.size() || it == fields.end()) return kMissing;
  const size_t column = static_cast<size_t>(it - fields.begin());
  static const std::string kEmpty;
  return column < rows[row].size() ? rows[row][column] : kEmpty;
}

std::string DissectorPath() {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") + "/tools/wireshark/velmora.lua";
}

TsharkRun RunTshark(const std::string& pcap, const std::vector<std::string>& fields,
                    const std::vector<std::string>& extra) {
  char folder[] = "/tmp/velmora_tshark_XXXXXX";
  TsharkRun run;
  run.fields = fields;
  // The caller sees status -1 and no rows.
  if (mkdtemp(folder) == nullptr) return run;
  const std::string dir = folder;
  const std::string outPath = dir + "/out", errPath = dir + "/err";

  std::vector<std::string> args = {
      "tshark",       "-n", "-2",           "-X",     "lua_script:" + DissectorPath(),
      "-r",           pcap, "-T",           "fields", "-E",
      "separator=/t", "-E", "occurrence=a", "-E",     "aggregator=|"};
  for (const auto& f : fields) {
    args.push_back("-e");
    args.push_back(f);
  }
  args.insert(args.end(), extra.begin(), extra.end());

  // The environment, with a home (and so a preferences folder) of its own.
  std::vector<std::string> env = {"HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config"};
  // The inherited values are left out, so that the two set above are the only ones the child
  // finds.
  for (const std::string& e : test_support::OwnEnvironment()) {
    if (e.rfind("HOME=", 0) != 0 && e.rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(e);
  }

  test_support::Streams streams;
  streams.outPath = outPath;
  streams.errPath = errPath;
  pid_t pid = -1;
  const int spawned = test_support::SpawnProgram(pid, args, env, streams, true);
  if (spawned != 0) {
    run.err = std::string("cannot run tshark: ") + std::strerror(spawned);
  } else {
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage would add up all children waited
    // for.
    wait4(pid, &status, 0, &usage);
    run.status = test_support::ExitStatus(status);
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.maxRssKb = usage.ru_maxrss;
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    for (const std::string& line : Split(run.out, '\n')) {
      // The newline ending the output leaves an empty last part, which is no packet.
      if (!line.empty()) run.rows.push_back(Split(line, '\t'));
    }
  }
  std::filesystem::remove_all(dir);
  return run;
}

}  // namespace tools::test
