// GetPrivateProfileIntA and the Windows directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/win/ini.h"

namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  // An empty optional removes the variable, while an empty string sets it to an empty value; the
  // directory test needs both.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied, because the pointer from getenv may not survive the setenv below. If the variable
    // was not set, old_ stays without a value.
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that did not exist before is removed again, not left behind as empty.
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Held as a pointer without a copy, so the name has to outlive the object; the string literals
  // used here do.
  const char* name_;
  std::optional<std::string> old_;
};

class WinIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/velmora-ini-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the path is returned. Binary mode writes the bytes unchanged, including the "\r\n" that one
    // test depends on.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir_;
};

TEST_F(WinIniTest, ReadsTheLeadingIntegerOfAKey) {
  // A line of 1002 characters, which has to be skipped as one comment however the reader takes in
  // its lines.
  const std::string longComment = ";" + std::string(1000, 'x') + "\n";
  // The content starts with a UTF-8 byte order mark and holds the same section twice in different
  // case. UseRGB16 is 1 in the first and 2 in the second, and the first value found is the one
  // expected.
  const std::string path = Write("t.ini", "\xEF\xBB\xBF; a comment\n" + longComment +
                                              "[Tessovar]\n"
                                              "UseRGB16=1\n"
                                              "   Indented = 5\n"
                                              "Neg=-12\n"
                                              "Plus=+3\n"
                                              "Octal=010\n"
                                              "Mixed=1abc\n"
                                              "Letters=abc\n"
                                              "Empty=\n"
                                              "NoEquals\n"
                                              "Big=99999999999\n"
                                              "Small=-99999999999\n"
                                              "Quoted=\"7\"\n"
                                              "Crlf=4\r\n"
                                              "Padded" +
                                              std::string(300, ' ') + "=" + std::string(300, ' ') +
                                              "6\n"
                                              "  ; Commented=8\n"
                                              "[ Other ]\n"
                                              "UseRGB16=3\n"
                                              "[TESSOVAR]\n"
                                              "Late=9\n"
                                              "UseRGB16=2\n");
  struct Case {
    const char* section;
    const char* key;
    INT defaultValue;
    // The function returns an unsigned value, so negative numbers wrap: -12 is expected as
    // 4294967284.
    UINT expected;
  };
  // Numbers are read as decimal up to the first character that does not fit, so "010" is 10 and
  // "1abc" is 1. A value without leading digits, such as "abc", gives 0, but an empty value or a
  // line without "=" gives the default. Values out of range stop at INT_MAX or INT_MIN, and quotes
  // and surrounding blanks are dropped.
  const Case cases[] = {
      {"Tessovar", "UseRGB16", 0, 1},
      {"tessovar", "usergb16", 0, 1},  // names compare without case
      {"Tessovar", "Indented", 0, 5},
      {"Tessovar", "Neg", 0, static_cast<UINT>(-12)},
      {"Tessovar", "Plus", 0, 3},
      {"Tessovar", "Octal", 0, 10},
      {"Tessovar", "Mixed", 0, 1},
      {"Tessovar", "Letters", 42, 0},
      {"Tessovar", "Empty", 42, 42},
      {"Tessovar", "NoEquals", 42, 42},
      {"Tessovar", "Big", 0, static_cast<UINT>(INT_MAX)},
      {"Tessovar", "Small", 0, static_cast<UINT>(INT_MIN)},
      {"Tessovar", "Quoted", 0, 7},
      {"Tessovar", "Crlf", 0, 4},
      {"Tessovar", "Padded", 0, 6},
      {"Tessovar", "Commented", 42, 42},
      {"Tessovar", "; Commented", 42, 42},
      {"Other", "UseRGB16", 0, 3},
      {"Tessovar", "Late", 0, 9},  // a later section of the same name counts too
      {"Tessovar", "Missing", -1, static_cast<UINT>(-1)},
      {"Nowhere", "UseRGB16", 17, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, c.defaultValue, path.c_str()), c.expected);
  }
}

TEST_F(WinIniTest, MissingOrUnusableArgumentsGiveTheDefault) {
  // The stored 1 differs from the default of 5 used below, so each result shows whether the file
  // was read.
  const std::string path = Write("t.ini", "[S]\nK=1\n");
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 5, (dir_ + "/absent.ini").c_str()), 5u);
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 5, dir_.c_str()), 5u);  // a directory
  EXPECT_EQ(GetPrivateProfileIntA(nullptr, "K", 5, path.c_str()), 5u);
  EXPECT_EQ(GetPrivateProfileIntA("S", nullptr, 5, path.c_str()), 5u);
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 5, nullptr), 5u);
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 5, ""), 5u);
  // With every argument valid the same file yields its stored value, so the defaults above come
  // from the arguments and not from the file.
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 5, path.c_str()), 1u);
}

TEST_F(WinIniTest, ABareFileNameIsLookedUpInTheWindowsDirectory) {
  Write("Tessovar.ini", "[Tessovar]\nUseRGB16=1\n");
  {
    // The inner scope restores WINDIR before the next block sets it to something else.
    EnvVar windir("WINDIR", dir_);
    EXPECT_EQ(platform::WindowsDirectory(), dir_);
    EXPECT_EQ(GetPrivateProfileIntA("Tessovar", "UseRGB16", 0, "Tessovar.ini"), 1u);
  }
  {
    // This directory does not exist, so the result of 0 shows that the file in dir_ is found only
    // through WINDIR.
    EnvVar windir("WINDIR", dir_ + "/elsewhere");
    EXPECT_EQ(GetPrivateProfileIntA("Tessovar", "UseRGB16", 0, "Tessovar.ini"), 0u);
  }
}

TEST_F(WinIniTest, WindowsDirectoryFallsBackToTheConfigDirectories) {
  struct Case {
    const char* name;
    std::optional<std::string> windir;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
  };
  // The order is WINDIR, then XDG_CONFIG_HOME, then HOME. The first two are used as they stand,
  // while HOME gets "/.config" appended, and an empty value in the first two passes the choice on
  // to the next.
  const Case cases[] = {
      {"WINDIR first", "/w", "/x", "/h", "/w"},
      {"empty WINDIR is not set", "", "/x", "/h", "/x"},
      {"XDG_CONFIG_HOME", std::nullopt, "/x", "/h", "/x"},
      {"home config", std::nullopt, std::nullopt, "/h", "/h/.config"},
      {"empty XDG_CONFIG_HOME", std::nullopt, "", "/h", "/h/.config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three variables are set or cleared for every row, so nothing from the surrounding
    // environment affects the result. The old values return at the end of each round.
    EnvVar windir("WINDIR", c.windir);
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(platform::WindowsDirectory(), c.expected);
  }
}

}  // namespace
