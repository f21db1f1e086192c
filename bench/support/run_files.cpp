/*
 * Makes and removes a run's temporary folder, and parses the log of drawn pictures into records.
 */
#include "bench/support/run_files.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "bench/support/child_process.h"

namespace bench {

RunFolder::RunFolder(const std::string& prefix) {
  std::string name = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp fills in the X's in place; path_ stays empty on failure, so nothing is removed later.
  if (mkdtemp(name.data()) != nullptr) path_ = name;
}

RunFolder::~RunFolder() {
  // The error_code overload reports failures without throwing out of the destructor.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<LoggedPicture> ReadLatencyLog(const std::string& path) {
  std::vector<LoggedPicture> pictures;
  std::istringstream log(ReadFile(path));
  std::string line;
  while (std::getline(log, line)) {
    unsigned drawnAt = 0;
    char latency[32] = {};
    if (std::sscanf(line.c_str(), "%u %31s", &drawnAt, latency) != 2) continue;
    LoggedPicture p{drawnAt, std::nullopt};
    // "1200 35.5" gives a latency of 35.5, while "1200 -" leaves it empty.
    if (latency[0] != '-') p.latencyMs = std::atof(latency);
    pictures.push_back(p);
  }
  return pictures;
}

}  // namespace bench
