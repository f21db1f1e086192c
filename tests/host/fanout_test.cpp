// bench/fanout/run with four receivers: one velmora send to a multicast group, four velmora
// recv in network namespaces of the run's own on one bridge. Every receiver draws the
// stream it was sent, pictures of the pattern camera, and the run leaves no namespace of
// its own behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The named namespaces that start with prefix.
size_t Namespaces(const std::string& prefix) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/run/netns", ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

// The one namespace named prefix...suffix, or "".
std::string NamespaceEndingWith(const std::string& prefix, const std::string& suffix) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/run/netns", ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return name;
  }
  return {};
}

// The processes inside a named namespace (ip netns pids).
std::vector<pid_t> PidsIn(const std::string& name) {
  std::vector<pid_t> pids;
  if (name.empty()) return pids;
  std::FILE* p = popen(("ip netns pids " + Quoted(name) + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return pids;
  int pid = 0;
  while (std::fscanf(p, "%d", &pid) == 1) pids.push_back(pid);
  pclose(p);
  return pids;
}

bool CanRun() {
  return geteuid() == 0 && std::system("command -v jq >/dev/null 2>&1") == 0;
}

std::string Script() {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") + "/bench/fanout/run";
}

TEST(HostFanout, EveryReceiverOfTheGroupDrawsTheStream) {
  if (!CanRun()) GTEST_SKIP() << "needs root (network namespaces) and jq";
  char dirTemplate[] = "/tmp/velmora-fanout-test.XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const std::string json = dir + "/run.json";

  const std::string command = Quoted(Script()) + " 4 --seconds 4 --size QCIF --velmora " +
                              Quoted(VELMORA_HOST_PATH) + " --json " + Quoted(json) + " >" +
                              Quoted(dir + "/out") + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream outFile(dir + "/out");
  const std::string out((std::istreambuf_iterator<char>(outFile)), {});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

  std::ifstream in(json);
  const nlohmann::json run = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(run.is_discarded()) << out;
  const int sent = run["frames_sent"].get<int>();
  EXPECT_GE(sent, 10) << out;
  ASSERT_EQ(run["per_receiver"].size(), 4u);
  for (const auto& r : run["per_receiver"]) {
    SCOPED_TRACE("receiver " + r["receiver"].dump());
    const int drawn = r["frames_drawn"].get<int>();
    // Each receiver joined before the first frame left, so it sees the stream from its
    // first key frame; a loaded machine may cost it a few pictures, not the stream.
    EXPECT_GE(drawn, sent / 2) << r.dump();
    EXPECT_LE(drawn, sent) << r.dump();
    // Every picture drawn is one of the sender's: its barcode read.
    EXPECT_EQ(r["frames_without_barcode"], 0) << r.dump();
    EXPECT_EQ(r["latency_ms"]["count"], drawn) << r.dump();
  }
  const std::string prefix = run["prefix"].get<std::string>();
  EXPECT_FALSE(prefix.empty());
  EXPECT_EQ(Namespaces(prefix), 0u) << "the run left namespaces behind";
  fs::remove_all(dir);
}

// Interrupted while its sender and receivers run, the script still removes every
// namespace and process it made, and ends with the signal's status.
TEST(HostFanout, AnInterruptedRunRemovesWhatItMade) {
  if (!CanRun()) GTEST_SKIP() << "needs root (network namespaces) and jq";
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    const std::string script = Script();
    const std::string velmora = VELMORA_HOST_PATH;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execl("/bin/bash", "bash", script.c_str(), "3", "--seconds", "60", "--size", "QCIF",
            "--velmora", velmora.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The script is the bash process itself: its namespaces carry its pid.
    const std::string prefix = "vfan" + std::to_string(child) + "r";
    // Wait for the sender, which starts once every receiver has joined the group: then a
    // process runs in the sender's namespace and in each receiver's.
    std::vector<pid_t> inside;
    for (int i = 0; i < 1200 && inside.empty(); ++i) {
      inside = PidsIn(NamespaceEndingWith(prefix, "-0"));
      if (inside.empty()) usleep(100 * 1000);
    }
    EXPECT_FALSE(inside.empty()) << "the run did not reach its sender";
    // ip netns pids walks /proc while other tests' processes come and go, and may come back
    // empty-handed once; the receiver joined before the sender started, so it is there.
    std::vector<pid_t> receiver;
    for (int i = 0; i < 100 && receiver.empty(); ++i) {
      receiver = PidsIn(NamespaceEndingWith(prefix, "-3"));
      if (receiver.empty()) usleep(100 * 1000);
    }
    EXPECT_FALSE(receiver.empty()) << "no receiver runs in the last namespace";
    inside.insert(inside.end(), receiver.begin(), receiver.end());
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(Namespaces(prefix), 0u) << "namespaces left behind";
    for (const pid_t p : inside) EXPECT_NE(kill(p, 0), 0) << "process " << p << " left running";
  }
}

}  // namespace
