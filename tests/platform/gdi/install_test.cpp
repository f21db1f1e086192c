// The installed module: this build installed with `cmake --install` into a prefix of the
// test's own, the installed `velmora send` run from there (after the prefix was moved, so
// nothing may lean on where it was built or installed), the font alias file found beside
// the installed platform library, and a missing alias file said once on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kAliasMessage = "velmora: cannot load the font alias file ";

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Datagrams to 127.0.0.1 on a port of its own, queued until counted.
class LoopbackSink {
 public:
  LoopbackSink() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackSink() { close(fd_); }
  int port() const { return port_; }
  // Datagrams that arrived so far.
  int Drain() {
    int n = 0;
    std::vector<char> buf(65536);
    while (recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT) >= 0) ++n;
    return n;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class GdiInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/velmora-install-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // Installed in one place and used from another.
    const fs::path staged = dir_ / "staged";
    const RunResult install = Run(
        {VELMORA_CMAKE_COMMAND, "--install", VELMORA_BUILD_DIR, "--prefix", staged.string()}, {});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    prefix_ = dir_ / "moved";
    fs::rename(staged, prefix_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path Bin() const { return prefix_ / VELMORA_INSTALL_BINDIR; }
  fs::path Lib() const { return prefix_ / VELMORA_INSTALL_PKGLIBDIR; }
  fs::path AliasFile() const { return prefix_ / VELMORA_INSTALL_DATADIR / "fonts.conf"; }

  // Runs argv with the test's own registry and Windows directory, no display, and only
  // the library path given (none: the program's own RPATH alone).
  RunResult Run(const std::vector<std::string>& argv, const std::string& libraryPath) {
    const std::string outPath = (dir_ / "out").string();
    const std::string errPath = (dir_ / "err").string();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("VELMORA_REGISTRY", (dir_ / "registry").c_str(), 1);
      setenv("WINDIR", dir_.c_str(), 1);
      unsetenv("DISPLAY");
      if (libraryPath.empty()) {
        unsetenv("LD_LIBRARY_PATH");
      } else {
        setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
      }
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    RunResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
  }

  // The installed velmora send for a second, burning a name in with the Chinese face.
  RunResult Send(LoopbackSink& sink) {
    return Run({(Bin() / "velmora").string(), "send", "--remote",
                "127.0.0.1:" + std::to_string(sink.port()), "--seconds", "1", "--size", "QCIF",
                "--language", "1", "--name", "视频会议"},
               {});
  }

  // The probe's three lines: the platform library, the loaded alias file, the family.
  std::vector<std::string> Probe() {
    const RunResult r = Run({VELMORA_FONT_ALIAS_PROBE}, Lib().string());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.resize(3);
    return lines;
  }

  fs::path dir_;
  fs::path prefix_;
};

TEST_F(GdiInstallTest, InstalledSendRunsAndFindsTheAliasFileBesideItsPlatformLibrary) {
  ASSERT_TRUE(fs::exists(Lib() / "VELMORA.OCX"));
  ASSERT_FALSE(fs::exists(Bin() / "VELMORA.OCX")) << "the module is no program";
  ASSERT_TRUE(fs::exists(AliasFile()));

  LoopbackSink sink;
  const RunResult r = Send(sink);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(sink.Drain(), 0);
  EXPECT_EQ(CountOf(r.err, kAliasMessage), 0u) << r.err;

  const auto probe = Probe();
  EXPECT_EQ(probe[0], fs::canonical(Lib() / "libvelmora_platform.so").string());
  EXPECT_EQ(probe[1], fs::canonical(AliasFile()).string());
  EXPECT_EQ(probe[2], "AR PL KaitiM GB");
}

TEST_F(GdiInstallTest, AMissingAliasFileIsSaidOnceOnStandardError) {
  const std::string expected = kAliasMessage + fs::canonical(AliasFile()).string() + ";";
  fs::remove(AliasFile());

  LoopbackSink sink;
  const RunResult r = Send(sink);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(sink.Drain(), 0) << "sending goes on without the aliases";
  EXPECT_EQ(CountOf(r.err, kAliasMessage), 1u) << r.err;
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;

  const auto probe = Probe();
  EXPECT_EQ(probe[1], "");
  EXPECT_NE(probe[2], "AR PL KaitiM GB") << "the face came without the alias file";
}

}  // namespace
