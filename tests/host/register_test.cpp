// `velmora register` as a process: its exit code, what it prints, and the registry it
// leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/registry.h"
#include "tests/platform/registry/temp_registry.h"

// POSIX leaves it to the program to declare this; posix_spawn takes it as the child's environment.
extern char** environ;

namespace {

struct Outcome {
  // Stays -1 when the program could not be started or was ended by a signal.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program to its end, with standard output and standard error going to files in the
// registry's directory. Files need no reader while the child runs, as pipes would. They are
// truncated at each start, so a second run in the same registry shows only its own output.
Outcome RunVelmora(const testing_support::TempRegistry& registry,
                   const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VELMORA_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // These pointers lead into the strings of argv, which must not change from here until the spawn.
  // The null behind them ends the list.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const std::string outPath = registry.dir() + "/out.txt";
  const std::string errPath = registry.dir() + "/err.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  Outcome o;
  // The child inherits VELMORA_REGISTRY from the fixture.
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read after waitpid, when the child has written everything.
  o.out = ReadFile(outPath);
  o.err = ReadFile(errPath);
  return o;
}

// Tells only whether the class's CLSID key can be opened, not what it holds.
bool ClassRegistered() {
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, "VELMORA.VelmoraCtrl.1\\CLSID", &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

TEST(VelmoraRegister, RegistersAndUnregistersTheModuleNextToIt) {
  // One registry serves all three runs, as each step starts from what the one before left.
  testing_support::TempRegistry registry;
  Outcome o = RunVelmora(registry, {"register"});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out, "DllRegisterServer: 0x00000000 (S_OK: success)\n");
  EXPECT_TRUE(ClassRegistered());

  o = RunVelmora(registry, {"register", "--unregister"});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out, "DllUnregisterServer: 0x00000000 (S_OK: success)\n");
  EXPECT_FALSE(ClassRegistered());

  // Nothing registered any more: the type library cannot be unregistered.
  o = RunVelmora(registry, {"register", "--unregister"});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("DllUnregisterServer: 0x80040200 (SELFREG_E_TYPELIB"), std::string::npos)
      << o.err;
}

TEST(VelmoraRegister, FailuresAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* text;  // expected in standard error
  };
  // Status 1 is for a module that could not be registered or unregistered, 2 for a command line
  // that was not understood.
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
    // A new registry for each case, so a class found below can only come from that case.
    testing_support::TempRegistry registry;
    const Outcome o = RunVelmora(registry, c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(o.exitCode, c.exitCode) << joined;
    EXPECT_NE(o.err.find(c.text), std::string::npos) << joined << "\n" << o.err;
    // A failure must leave nothing registered, whatever step it happened at.
    EXPECT_FALSE(ClassRegistered()) << joined;
  }
}

TEST(VelmoraRegister, HelpListsTheRegisterCommand) {
  testing_support::TempRegistry registry;
  // Help that was asked for goes to standard output with status 0; a missing command gets its
  // usage on standard error with status 2.
  const Outcome o = RunVelmora(registry, {"help"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(o.out.find("register [--unregister] [MODULE]"), std::string::npos) << o.out;
}

}  // namespace
