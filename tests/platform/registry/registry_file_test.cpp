// The registry file: its text form, refusal of a damaged file, and two processes
// changing it at once.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/com/registry.h"
#include "platform/com/registry_store.h"
#include "tests/platform/registry/temp_registry.h"

namespace {

using platform::registry::Store;
using testing_support::TempRegistry;

// Tests the registry at three levels: Store turning text into keys and back in memory, the Reg
// calls working on a file on disk, and RegistryPath and RegistryProblem telling where that file is
// and why it may not be used. The environment chooses the file, so tests steer the code by setting
// variables before they call it, and ScopedEnv puts the old values back. Several tests read the
// file or its folder directly as well, so that a result does not rest on the registry's own
// answers alone.
TEST(RegistryFileForm, ParseAndSerializeRoundTrip) {
  // Equality after the round trip holds because the text is already in the form Serialize writes:
  // both roots present, a line for each key even when it is empty, and a newline in a value
  // written as \x0A.
  const std::string text =
      "VELMORA REGISTRY 1\n"
      "[HKEY_CLASSES_ROOT]\n"
      "[HKEY_CLASSES_ROOT\\A]\n"
      "@=\"x \\\" \\\\ \\x0A y\"\n"
      "\"n\"=dword:0000FFFF\n"
      "[HKEY_CLASSES_ROOT\\A\\Empty]\n"
      "[HKEY_LOCAL_MACHINE]\n"
      "[HKEY_LOCAL_MACHINE\\B]\n";
  auto store = Store::Parse(text);
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->Serialize(), text);
  // Looked up as "a" and "N" though written "A" and "n": key and value names are found without
  // regard to case. The value written as @ is stored under the empty name.
  const auto* a = store->Find(platform::registry::Root::kClassesRoot, {"a"});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->values.at("").text, "x \" \\ \n y");
  EXPECT_EQ(a->values.at("N").number, 0xFFFFu);
}

TEST(RegistryFileForm, DamagedFilesAreRefused) {
  // clang-format off
  const char* cases[] = {
    "not a registry\n",                                    // wrong header
    "VELMORA REGISTRY 2\n",                                // unknown version
    "VELMORA REGISTRY 1\n@=\"value before any key\"\n",    // value without key
    "VELMORA REGISTRY 1\n[HKEY_NOWHERE\\A]\n",             // unknown root
    "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A\n",         // unclosed key line
    "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A\\\\B]\n",   // empty segment
    "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=\"open\n",      // unterminated text
    "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=\"a\\q\"\n",    // unknown escape
    "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=\"a\\x4\"\n",   // short hex escape
    "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=dword:123\n",   // short dword
    "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=dword:1234567G\n",  // bad hex digit
    "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=\"a\" trailing\n",  // junk after value
    "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\n\"\"=\"empty name\"\n",   // empty quoted name
    "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\nv=\"unquoted\"\n",        // unquoted name
    "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\n\"v\"\n",                 // no '='
  };
  // clang-format on
  for (const char* text : cases) {
    // Apart from the first two cases, the texts open with a valid header, so the refusal must come
    // from the line after it.
    EXPECT_FALSE(Store::Parse(text).has_value()) << text;
  }
  // An empty text is a registry without keys, not a damaged one, and CRLF line ends and blank
  // lines are accepted.
  EXPECT_TRUE(Store::Parse("").has_value());
  EXPECT_TRUE(Store::Parse("VELMORA REGISTRY 1\r\n\r\n").has_value());
}

TEST(RegistryFile, ADamagedFileIsNeverOverwritten) {
  TempRegistry registry;
  const std::string damaged = "VELMORA REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\ngarbage\n";
  registry.WriteFile(damaged);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "B", &key), ERROR_BADDB);
  EXPECT_EQ(key, nullptr);
  // Key A stands before the damaged line, yet opening it fails too: nothing is served from the
  // part of the file that could still be read.
  EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "A", &key), ERROR_BADDB);
  EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "A"), ERROR_BADDB);
  EXPECT_EQ(registry.ReadFile(), damaged);
}

TEST(RegistryFile, WritesLeaveNoTemporaryFiles) {
  TempRegistry registry;
  for (int i = 0; i < 5; ++i) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, ("K" + std::to_string(i)).c_str(), &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(registry.dir())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives entries in no set order, so they are sorted before the comparison.
  // The lock file is expected to stay behind beside the registry.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
}

TEST(RegistryFile, AMissingDirectoryIsCreated) {
  TempRegistry registry;
  // Nothing in the test makes the folders a and b; creating the key has to.
  const std::string nested = registry.dir() + "/a/b/registry";
  ::setenv("VELMORA_REGISTRY", nested.c_str(), 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "K", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(std::filesystem::exists(nested));
  EXPECT_EQ(platform::RegistryPath(), nested);
}

// Two processes each create their own keys and values under one shared key at the same
// time; every key and value of both must be in the file afterwards.
TEST(RegistryFile, TwoProcessesRegisteringAtOnceLoseNothing) {
  TempRegistry registry;
  constexpr int kKeysPerProcess = 40;
  // The pipe is a starting gate: both children block in read until the parent has forked them both
  // and writes one byte for each.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      char go;
      ::close(ready[1]);
      // With the write ends closed, a read without a byte returns 0, so a child whose parent gave
      // up leaves with status 3 instead of waiting. Status 1 means that creating a key failed, 2
      // that setting its value did.
      if (::read(ready[0], &go, 1) != 1) ::_exit(3);
      for (int i = 0; i < kKeysPerProcess; ++i) {
        const std::string sub = "Shared\\P" + std::to_string(c) + "_" + std::to_string(i);
        HKEY key = nullptr;
        if (RegCreateKeyA(HKEY_CLASSES_ROOT, sub.c_str(), &key) != ERROR_SUCCESS) ::_exit(1);
        // Unique across both processes, since i stays below 1000: process 1 at i = 7 writes "1007"
        // under Shared\P1_7, so a value that landed under the wrong key shows.
        const std::string value = std::to_string(c * 1000 + i);
        // The null name sets the key's default value, the one RegQueryValueA reads back below. The
        // size counts the terminating null, as REG_SZ data should.
        if (RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS) {
          ::_exit(2);
        }
        RegCloseKey(key);
      }
      ::_exit(0);
    }
  }
  ::close(ready[0]);
  ASSERT_EQ(::write(ready[1], "gg", 2), 2);  // both start together
  ::close(ready[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kKeysPerProcess; ++i) {
      const std::string sub = "Shared\\P" + std::to_string(c) + "_" + std::to_string(i);
      char data[32] = {};
      // Holds the buffer's size on entry to the query, so it is set afresh for each key.
      LONG cb = sizeof data;
      ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, sub.c_str(), data, &cb), ERROR_SUCCESS) << sub;
      EXPECT_EQ(std::string(data), std::to_string(c * 1000 + i));
    }
  }
}

// Reads the bytes without going through the registry code. A file that cannot be opened gives an
// empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, because the pointer from getenv may not outlive the setenv or unsetenv
    // that follows.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // A variable that was absent is unset again rather than set to an empty string; the two are
    // different states, and the test of HOME below uses both.
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly over a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass literals.
  const char* name_;
  std::optional<std::string> previous_;
};

// Without HOME the registry is in the account's own home, never in a folder every user
// may write (it once fell back to /tmp/.local/share, where anyone could plant a file
// naming a library for activation to load).
TEST(RegistryFile, WithoutHomeItIsInTheAccountsHome) {
  // The expected home comes from the account database, not from the environment that the test is
  // about to change.
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  ScopedEnv registry("VELMORA_REGISTRY", nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  {
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(platform::RegistryPath(), std::string(pw->pw_dir) + "/.local/share/velmora/registry");
  }
  {
    // An empty HOME counts as none; otherwise the path would start at the root folder.
    ScopedEnv home("HOME", "");
    EXPECT_EQ(platform::RegistryPath(), std::string(pw->pw_dir) + "/.local/share/velmora/registry");
  }
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(platform::RegistryPath(), "/home/someone/.local/share/velmora/registry");
}

// A registry that another user could change is neither read nor written: every call
// answers ERROR_ACCESS_DENIED, the file stays as it was, and RegistryProblem names the
// file (or folder) and VELMORA_REGISTRY.
TEST(RegistryFile, ARegistryOthersCouldChangeIsNotUsed) {
  // Only root may give a file to another user, so the cases that call chown are skipped for anyone
  // else.
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    bool needsRoot;
    // Given the test's folder and the registry's path: makes it so; the folder named in
    // the problem.
    std::function<std::string(const std::string& dir, const std::string& file)> make;
    bool refused;
    const char* problem;  // in RegistryProblem
  };
  const Case cases[] = {
      {"the file writable by everyone", false,
       [](const std::string&, const std::string& f) {
         ::chmod(f.c_str(), 0666);
         return f;
       },
       true, "can be written by other users (mode 0666)"},
      {"the file writable by its group", false,
       [](const std::string&, const std::string& f) {
         ::chmod(f.c_str(), 0620);
         // Mode 0620 gives others nothing, so write permission for the group must be enough for a
         // refusal.
         return f;
       },
       true, "can be written by other users (mode 0620)"},
      {"the folder writable by everyone", false,
       [](const std::string& d, const std::string&) {
         ::chmod(d.c_str(), 0777);
         return d;
       },
       true, "can be written by other users (mode 0777)"},
      {"the folder sticky and writable by everyone, as /tmp is", false,
       [](const std::string& d, const std::string&) {
         ::chmod(d.c_str(), 01777);
         // The sticky bit stops users from removing each other's files but not from adding new
         // ones, so it does not excuse the folder that holds the registry itself.
         return d;
       },
       true, "that holds the registry"},
      {"a folder above it writable by everyone", false,
       [](const std::string& d, const std::string&) {
         const std::string above = std::filesystem::path(d).parent_path();
         ::chmod(above.c_str(), 0777);
         return above;
       },
       true, "above the registry"},
      {"a folder above it sticky, as /tmp is", false,
       [](const std::string& d, const std::string&) {
         const std::string above = std::filesystem::path(d).parent_path();
         ::chmod(above.c_str(), 01777);
         // Accepted one level up: there the sticky bit keeps other users from renaming or
         // replacing the inner folder, which they do not own. The empty string means that no path
         // is expected in a problem.
         return std::string();
       },
       false, ""},
      {"the file private, read by all", false,
       [](const std::string&, const std::string& f) {
         ::chmod(f.c_str(), 0644);
         return std::string();
       },
       false, ""},
      {"the file another user's", true,
       [](const std::string&, const std::string& f) {
         EXPECT_EQ(::chown(f.c_str(), 12345, 12345), 0);
         return f;
       },
       true, "belongs to another user (uid 12345)"},
      {"the folder another user's", true,
       [](const std::string& d, const std::string&) {
         EXPECT_EQ(::chown(d.c_str(), 12345, 12345), 0);
         return d;
       },
       true, "belongs to another user (uid 12345)"},
      {"a FIFO in its place", false,
       [](const std::string&, const std::string& f) {
         ::unlink(f.c_str());
         EXPECT_EQ(::mkfifo(f.c_str(), 0600), 0);
         return f;
       },
       true, "is not a regular file"},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    TempRegistry outer;  // the folder above
    // The registry gets a folder of its own inside the temporary one, so a case can change the
    // file, its folder or the folder above separately.
    const std::string dir = outer.dir() + "/inner";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string file = dir + "/registry";
    ScopedEnv registryFile("VELMORA_REGISTRY", file.c_str());
    HKEY key = nullptr;
    // Created while everything is still private, so that each case starts from a working registry
    // and a key that can be found or denied.
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Planted", &key), ERROR_SUCCESS) << c.what;
    RegCloseKey(key);
    const std::string before = Contents(file);
    // The contents are saved before this call, since it may replace the file or change its owner.
    const std::string named = c.make(dir, file);
    // A registry that read a FIFO would wait for a writer for ever: the test ends instead.
    alarm(30);
    const std::string problem = platform::RegistryProblem();
    if (!c.refused) {
      EXPECT_EQ(problem, "") << c.what;
      EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Planted", &key), ERROR_SUCCESS) << c.what;
      RegCloseKey(key);
    } else {
      EXPECT_NE(problem.find(named), std::string::npos) << c.what << ": " << problem;
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
      EXPECT_NE(problem.find("VELMORA_REGISTRY"), std::string::npos) << c.what << ": " << problem;
      // The variable still holds the handle closed above; it is cleared so that the check below
      // shows that the refused calls handed none out.
      key = nullptr;
      EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Planted", &key), ERROR_ACCESS_DENIED) << c.what;
      EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "More", &key), ERROR_ACCESS_DENIED) << c.what;
      EXPECT_EQ(key, nullptr) << c.what;
      struct stat st {};
      // Leaves out the FIFO, which has no contents to compare and whose opening would block
      // without a writer.
      if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        EXPECT_EQ(Contents(file), before) << c.what;
      }
    }
    // Cancels the alarm, so each case has 30 seconds of its own and none is left running for later
    // tests.
    alarm(0);
    // Back to private, so that the temporary folders can go.
    ::chmod(outer.dir().c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
    // Undoes the chown cases, which ran only as root.
    if (root) {
      EXPECT_EQ(::chown(dir.c_str(), ::getuid(), ::getgid()), 0);
    }
  }
}

}  // namespace
