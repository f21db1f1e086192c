// The files of one benchmark run: a temporary folder of its own, removed with everything in
// it when the run ends, and the receiver's per-picture log read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class RunFolder {
 public:
  explicit RunFolder(const std::string& prefix);  // /tmp/<prefix>-XXXXXX
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct LoggedPicture {
  uint32_t drawnAt;                 // ms
  std::optional<double> latencyMs;  // nothing: no barcode read
};

// velmora recv --latency-log's lines, in the order drawn; lines that are not one are skipped.
std::vector<LoggedPicture> ReadLatencyLog(const std::string& path);

}  // namespace bench
