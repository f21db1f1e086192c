// `velmora register` as a process: its exit code, what it prints, and the registry it
// leaves.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/registry.h"
#include "tests/platform/registry/temp_registry.h"

// Each test starts the velmora program as a child process against a registry of its own and judges
// it by exit code, printed text and what the registry holds afterwards. The TempRegistry has to be
// built before the first run, because the child finds its registry through the inherited
// environment and the captured output lands in the fixture's folder. Runs in one test follow each
// other, each waited for, so a later command sees what an earlier one left. Tests that start a
// send first open a Sink, whose address the command is given. POSIX leaves the declaration of
// environ to the program that uses it.
extern char** environ;

namespace {

// exitCode stays -1 when the child could not be started or was ended by a signal; a normal exit
// gives 0 to 255, so -1 matches no expected code.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, so a missing output file looks the same
// as a silent program.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Blocks until the child has ended. Both output files are truncated on each call, so an Outcome
// holds the text of its own run only.
Outcome RunVelmora(const testing_support::TempRegistry& registry,
                   const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VELMORA_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv, so argv must be complete before they are taken
  // and must not change until the spawn. The closing null pointer is how posix_spawn finds the end
  // of the list.
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const std::string outPath = registry.dir() + "/out.txt";
  const std::string errPath = registry.dir() + "/err.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files rather than pipes take the output: nobody reads while the child runs, and a full pipe
  // would stop the child while waitpid waits for it.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  Outcome o;
  // The child inherits VELMORA_REGISTRY from the fixture.
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) {
    int status = 0;
    // The wait also makes the files complete before they are read below.
    waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit; a child ended by SIGSEGV, for instance,
    // gives -1 here.
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  o.out = ReadFile(outPath);
  o.err = ReadFile(errPath);
  return o;
}

// Asks the registry from the test's own process instead of believing the child's output, so a
// command that prints success without writing the key is caught. Only the key's presence counts,
// not the class id in it.
bool ClassRegistered() {
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, "VELMORA.VelmoraCtrl.1\\CLSID", &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// The three runs share one registry and their order matters: the second removes what the first
// wrote, and the third needs it gone.
TEST(VelmoraRegister, RegistersAndUnregistersTheModuleNextToIt) {
  testing_support::TempRegistry registry;
  Outcome o = RunVelmora(registry, {"register"});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  // The whole of standard output is compared, so an extra line would fail too.
  EXPECT_EQ(o.out, "DllRegisterServer: 0x00000000 (S_OK: success)\n");
  EXPECT_TRUE(ClassRegistered());

  o = RunVelmora(registry, {"register", "--unregister"});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out, "DllUnregisterServer: 0x00000000 (S_OK: success)\n");
  EXPECT_FALSE(ClassRegistered());

  // Nothing registered any more: that is what it says, not the type library's error, and
  // there was nothing to do.
  o = RunVelmora(registry, {"register", "--unregister"});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out, "DllUnregisterServer: nothing was registered for " +
                       std::string(VELMORA_MODULE_PATH) + " in " + registry.file() +
                       ", so there was nothing to remove\n");
  EXPECT_EQ(o.err.find("SELFREG_E_TYPELIB"), std::string::npos) << o.err;
}

TEST(VelmoraRegister, FailuresAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* text;  // expected in standard error
  };
  // Exit code 1 stands for a registration that was tried and failed, 2 for a command line that was
  // not understood. The texts are fragments, searched for in standard error.
  const Case cases[] = {
      {{"register", "/nonexistent/VELMORA.OCX"}, 1, "DllRegisterServer: 0x800401F8"},
      {{"register", VELMORA_NOEXPORT_PATH}, 1, "DllRegisterServer: 0x800401F9"},
      {{"register", "--unregister", VELMORA_NOEXPORT_PATH}, 1, "DllUnregisterServer: 0x800401F9"},
      {{"register", "--bogus"}, 2, "unknown option"},
      {{"register", "a.OCX", "b.OCX"}, 2, "more than one module"},
      {{"no-such-command"}, 2, "unknown command"},
      {{}, 2, "usage: velmora COMMAND"},
  };
  for (const auto& c : cases) {
    // A fresh registry for each row, so that ClassRegistered below speaks of this row alone.
    testing_support::TempRegistry registry;
    const Outcome o = RunVelmora(registry, c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(o.exitCode, c.exitCode) << joined;
    EXPECT_NE(o.err.find(c.text), std::string::npos) << joined << "\n" << o.err;
    EXPECT_FALSE(ClassRegistered()) << joined;
  }
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A socket on loopback for the video to go to; what arrives stays unread.
class Sink {
 public:
  Sink() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Holds the size of the buffer going in and the length of the address coming out.
    socklen_t n = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    address_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  // The port is held only while the object lives, so a Sink must outlast the sends aimed at it.
  ~Sink() { close(fd_); }
  const std::string& address() const { return address_; }

 private:
  int fd_ = -1;
  std::string address_;
};

TEST(VelmoraRegister, ARegistryOthersCanWriteIsNotUsed) {
  testing_support::TempRegistry registry;
  ASSERT_EQ(RunVelmora(registry, {"register"}).exitCode, 0);
  // This must follow the registration, which creates the file and has to succeed. chmod ignores
  // the umask, so the mode in the message is exactly 0666.
  ASSERT_EQ(chmod(registry.file().c_str(), 0666), 0);
  const std::string before = registry.ReadFile();
  Sink sink;
  // args[0] is the command the message must name, so the --unregister row also expects "velmora
  // register: ".
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"register"},
        {"register", "--unregister"},
        {"send", "--remote", sink.address(), "--seconds", "1"}}) {
    const Outcome o = RunVelmora(registry, args);
    EXPECT_EQ(o.exitCode, 1) << args[0] << "\n" << o.err;
    EXPECT_TRUE(Has(o.err, "velmora " + args[0] + ": the registry file " + registry.file() +
                               " can be written by other users (mode 0666)"))
        << o.err;
    EXPECT_TRUE(Has(o.err, "chmod go-w")) << o.err;
    EXPECT_TRUE(Has(o.err, "VELMORA_REGISTRY")) << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out;
  }
  // Equal contents show that neither register nor --unregister touched the refused file.
  EXPECT_EQ(registry.ReadFile(), before);
}

// One registry goes through three states: naming a copy of the module, naming a path that is gone,
// and naming the installed module again. The same send command runs in each, so only the registry
// and the file make the difference.
TEST(VelmoraRegister, AModuleElsewhereIsNamedAndAMissingOneToldWithItsMend) {
  testing_support::TempRegistry registry;
  const std::string elsewhere = registry.dir() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  const std::string copy = elsewhere + "/VELMORA.OCX";
  std::filesystem::copy_file(VELMORA_MODULE_PATH, copy);
  ASSERT_EQ(RunVelmora(registry, {"register", copy}).exitCode, 0);
  Sink sink;
  const std::vector<std::string> send = {"send", "--remote", sink.address(), "--seconds", "1"};

  // Another module than the one installed with the program: used, and said so; the summary names
  // it.
  Outcome o = RunVelmora(registry, send);
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_TRUE(Has(o.err, "names the module " + copy +
                             ", not the one installed with this program (" + VELMORA_MODULE_PATH +
                             ")"))
      << o.err;
  // With exceptions turned off, text that is not JSON gives a discarded value, which the is_object
  // check turns into a failure showing the output.
  auto summary = nlohmann::json::parse(o.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << o.out;
  EXPECT_EQ(summary["module"], copy);

  // Gone: which path the registry names, and what mends it.
  std::filesystem::remove(copy);
  // Only the file was removed; the registry entry still names the copy.
  o = RunVelmora(registry, send);
  EXPECT_EQ(o.exitCode, 1) << o.err;
  EXPECT_TRUE(Has(o.err, "velmora send: the module " + copy + " that the registry (" +
                             registry.file() +
                             ") names for VELMORA.VelmoraCtrl.1 does not exist; "
                             "'velmora register' registers the one installed with this program (" +
                             VELMORA_MODULE_PATH + ")"))
      << o.err;
  EXPECT_TRUE(o.out.empty()) << o.out;

  // The mend.
  ASSERT_EQ(RunVelmora(registry, {"register"}).exitCode, 0);
  // A plain register has replaced the copy's path, so the notice about another module must be gone
  // as well.
  o = RunVelmora(registry, send);
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_FALSE(Has(o.err, "not the one installed")) << o.err;
  summary = nlohmann::json::parse(o.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << o.out;
  EXPECT_EQ(summary["module"], VELMORA_MODULE_PATH);
}

// Help that was asked for goes to standard output with code 0, while a missing command gets its
// usage text on standard error with code 2.
TEST(VelmoraRegister, HelpListsTheRegisterCommand) {
  testing_support::TempRegistry registry;
  const Outcome o = RunVelmora(registry, {"help"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(o.out.find("register [--unregister] [MODULE]"), std::string::npos) << o.out;
}

}  // namespace
