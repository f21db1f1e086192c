// tshark run over a capture file with our dissector loaded, as a user runs it (with -2, so
// every datagram shows how its frame ended), printing chosen fields: one row per packet, the
// occurrences of a field joined by '|'. Preferences of the user running the tests are kept
// out (a home folder of its own).
#pragma once

#include <string>
#include <vector>

namespace tools::test {

struct TsharkRun {
  int status = -1;
  std::string out;
  std::string err;
  double cpuSeconds = 0;  // user and system time of tshark
  long maxRssKb = 0;
  std::vector<std::vector<std::string>> rows;  // per packet, the fields in the order asked

  // The column of field in rows (its index in the fields asked), for readable tests.
  std::vector<std::string> fields;
  const std::string& At(size_t row, const std::string& field) const;
};

// extra: more tshark arguments ("-o", "velmora.port:7000", ...).
TsharkRun RunTshark(const std::string& pcap, const std::vector<std::string>& fields,
                    const std::vector<std::string>& extra = {});

// The dissector's file in the source tree.
std::string DissectorPath();

}  // namespace tools::test
