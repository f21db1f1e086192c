// The command table.
#include "host/command.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace host {

namespace {

// The vector is built on first use, so a registration that runs while another file's statics are
// being initialised still finds it constructed, whatever the order.
std::vector<Command>& Table() {
  static std::vector<Command> table;
  return table;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) {
  auto& table = Table();
  table.push_back(command);
  // Sorted after every insertion, so Commands() is in name order at any time; inserting can move
  // the elements, so pointers from FindCommand hold only until the next registration.
  std::sort(table.begin(), table.end(),
            [](const Command& a, const Command& b) { return std::string_view(a.name) < b.name; });
}

std::span<const Command> Commands() {
  return Table();
}

const Command* FindCommand(std::string_view name) {
  for (const auto& c : Table()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

const char* ProgramDirectory() {
  static const std::string dir = [] {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string(".");
    // readlink adds no terminator, so n bounds the path: /opt/v/velmora gives /opt/v.
    std::string path(exe, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  }();
  return dir.c_str();
}

}  // namespace host
