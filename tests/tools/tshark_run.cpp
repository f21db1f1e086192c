#include "tests/tools/tshark_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tools::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

}  // namespace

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
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The environment, with a home (and so a preferences folder) of its own.
  std::vector<std::string> env = {"HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
      env.push_back(*e);
  }
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "tshark", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.err = std::string("cannot run tshark: ") + std::strerror(spawned);
  } else {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    for (const std::string& line : Split(run.out, '\n')) {
      if (!line.empty()) run.rows.push_back(Split(line, '\t'));
    }
  }
  std::filesystem::remove_all(dir);
  return run;
}

}  // namespace tools::test
