// The Debian package as a user gets it: made by CPack from this build, it holds the program
// in /usr/bin, the module and the platform library in their private folder, the data, the
// examples, the manual page, the completion and the dissector where Debian and Wireshark
// look for them; its dependencies come from the binaries; lintian finds no error in it; and
// unpacked into a scratch root, its velmora loopback runs from there as it is, finding its
// libraries, its module and its font aliases beside itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/spawned_program.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// args[0] looked up in PATH, with the test's environment over which env goes.
Ran RunProgram(const fs::path& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}) {
  test_support::Streams streams;
  streams.outPath = (dir / "stdout").string();
  streams.errPath = (dir / "stderr").string();
  std::vector<std::string> environment = env;
  for (const auto& e : test_support::OwnEnvironment()) {
    const std::string name = e.substr(0, e.find('='));
    bool overridden = name == "LD_LIBRARY_PATH" || name == "DISPLAY";
    for (const auto& mine : env) overridden = overridden || mine.rfind(name + "=", 0) == 0;
    if (!overridden) environment.push_back(e);
  }
  pid_t pid = -1;
  Ran r;
  if (test_support::SpawnProgram(pid, args, environment, streams, true) != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = test_support::ExitStatus(status);
  r.out = ReadFile(streams.outPath);
  r.err = ReadFile(streams.errPath);
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Wireshark's global Lua plugin folder, as tshark says it.
std::string GlobalLuaPlugins(const fs::path& dir) {
  const Ran r = RunProgram(dir, {"tshark", "-G", "folders"});
  for (const auto& line : Lines(r.out)) {
    const std::string key = "Global Lua Plugins:";
    if (line.rfind(key, 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size()));
  }
  return {};
}

class PackagingDeb : public ::testing::Test {
 protected:
  // Made once per process (each test runs in one of its own), in SetUp so that a failure
  // fails the test.
  static void MakePackage() {
    char dir[] = "/tmp/velmora-package-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = new fs::path(dir);
    const Ran made = RunProgram(*dir_, {VELMORA_CPACK_COMMAND, "--config", VELMORA_CPACK_CONFIG,
                                        "-G", "DEB", "-B", (*dir_ / "package").string()});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    for (const auto& e : fs::directory_iterator(*dir_ / "package")) {
      if (e.path().extension() == ".deb") deb_ = new fs::path(e.path());
    }
    ASSERT_NE(deb_, nullptr) << made.out;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (dir_ != nullptr) fs::remove_all(*dir_, ec);
    delete dir_;
    delete deb_;
    dir_ = deb_ = nullptr;
  }
  void SetUp() override {
    if (deb_ == nullptr) MakePackage();
    ASSERT_NE(deb_, nullptr);
  }

  static fs::path* dir_;
  static fs::path* deb_;
};
fs::path* PackagingDeb::dir_ = nullptr;
fs::path* PackagingDeb::deb_ = nullptr;

TEST_F(PackagingDeb, HoldsEachFileWhereDebianAndWiresharkLookForIt) {
  const Ran listed = RunProgram(*dir_, {"dpkg-deb", "--contents", deb_->string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> files;
  for (const auto& line : Lines(listed.out)) {
    if (line[0] == '-') files.push_back(line.substr(line.find("./") + 1));
  }
  const std::string lib = "/usr/" VELMORA_INSTALL_PKGLIBDIR;
  const std::string lua = GlobalLuaPlugins(*dir_);
  ASSERT_FALSE(lua.empty()) << "tshark names no global Lua plugin folder";
  for (const std::string& wanted : {
           std::string("/usr/bin/velmora"),
           lib + "/VELMORA.OCX",
           lib + "/libvelmora_platform.so",
           std::string("/usr/share/velmora/fonts.conf"),
           std::string("/usr/share/doc/velmora/examples/loopback.html"),
           std::string("/usr/share/doc/velmora/copyright"),
           std::string("/usr/share/man/man1/velmora.1.gz"),
           std::string("/usr/share/bash-completion/completions/velmora"),
           lua + "/velmora.lua",
       }) {
    EXPECT_NE(std::find(files.begin(), files.end(), wanted), files.end()) << wanted << "\n"
                                                                          << listed.out;
  }
  for (const auto& f : files) EXPECT_EQ(f.rfind("/usr/bin/", 0) == 0, f == "/usr/bin/velmora") << f;
}

TEST_F(PackagingDeb, DependsOnWhatItsBinariesLink) {
  const Ran depends = RunProgram(*dir_, {"dpkg-deb", "--field", deb_->string(), "Depends"});
  ASSERT_EQ(depends.status, 0) << depends.err;
  for (const char* package :
       {"libxvidcore4", "libfreetype6", "libx11-6", "libmujs", "libc6", "fonts-arphic-gkai00mp"})
    EXPECT_NE(depends.out.find(package), std::string::npos) << package << ": " << depends.out;
}

TEST_F(PackagingDeb, LintianFindsNoError) {
  const Ran lintian = RunProgram(*dir_, {"lintian", "--no-cfg", deb_->string()});
  for (const auto& line : Lines(lintian.out)) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
  EXPECT_NE(lintian.status, 127) << "lintian did not run: " << lintian.err;
}

TEST_F(PackagingDeb, InstalledIntoAScratchRootItsLoopbackRunsFromThere) {
  const fs::path root = *dir_ / "root";
  const Ran unpacked = RunProgram(*dir_, {"dpkg", "-x", deb_->string(), root.string()});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  const fs::path registry = *dir_ / "registry";
  // No library path: the program's and the module's own RPATHs find the rest.
  const Ran r = RunProgram(*dir_,
                           {(root / "usr/bin/velmora").string(), "loopback", "--size", "QCIF",
                            "--seconds", "2", "--language", "1", "--name", "视频"},
                           {"VELMORA_REGISTRY=" + registry.string(), "WINDIR=" + dir_->string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"frames_drawn\":"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"frames_drawn\":0"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("font alias file"), std::string::npos) << r.err;
  // The module registered on first use is the unpacked one.
  const std::string module = (root / "usr" / VELMORA_INSTALL_PKGLIBDIR / "VELMORA.OCX").string();
  EXPECT_NE(ReadFile(registry.string()).find("@=\"" + module + "\""), std::string::npos)
      << ReadFile(registry.string());
}

}  // namespace
