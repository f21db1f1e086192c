// The manual page and the bash completion as the build writes them: every command and
// every option that `velmora help COMMAND` shows is in the page, rendered by man's own
// formatter without a warning, and bash completes it; the completion offers files and
// choices where an option takes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/host/velmora_process.h"
#include "tests/support/spawned_program.h"

namespace {

using host::test::Outcome;
using host::test::VelmoraProcess;

using Ran = test_support::ShellRun;
const auto Shell = test_support::RunShell;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// The option a row of a table begins with, behind `indent` blanks: "--name" of
// "  -n, --name TEXT  ..."; empty when the row begins with none.
std::string RowOption(const std::string& line, size_t indent) {
  if (line.size() <= indent || line.find_first_not_of(' ') != indent) return {};
  size_t at = indent;
  if (line.compare(at, 1, "-") == 0 && line.compare(at + 2, 2, ", ") == 0) at += 4;
  if (line.compare(at, 2, "--") != 0) return {};
  const size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at + 2);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The commands `velmora help` lists: the lines "  NAME SYNOPSIS".
std::vector<std::string> Commands(const VelmoraProcess& velmora) {
  std::vector<std::string> names;
  for (const auto& line : Lines(velmora.Run({"help"}).out)) {
    if (line.size() > 3 && line.compare(0, 2, "  ") == 0 && line[2] >= 'a' && line[2] <= 'z')
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

// The long options that a command's help shows.
std::set<std::string> HelpOptions(const VelmoraProcess& velmora, const std::string& command) {
  std::set<std::string> options;
  for (const auto& line : Lines(velmora.Run({"help", command}).out)) {
    if (const std::string option = RowOption(line, 2); !option.empty()) options.insert(option);
  }
  return options;
}

// What bash completes for the words, the last being the one under the cursor.
std::string Complete(const std::vector<std::string>& words) {
  std::string array;
  for (const auto& w : words) array += " '" + w + "'";
  const Ran r = Shell(
      "bash -c \"source '" VELMORA_BASH_COMPLETION "' && COMP_WORDS=(" + array +
      ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
      " && _velmora 2>/dev/null; for w in \\\"\\${COMPREPLY[@]}\\\"; do echo \\\"\\$w\\\"; done\"");
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// The manual page as man shows it on a terminal of 200 columns.
std::string ManualPage() {
  const Ran r =
      Shell("MANWIDTH=200 MAN_KEEP_FORMATTING= man -l '" VELMORA_MANUAL_PAGE "' | col -b");
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

TEST(HostDocs, TheManualPageHasEveryCommandAndOptionOfTheHelpAndRendersCleanly) {
  VelmoraProcess velmora;
  const std::string page = ManualPage();
  const auto commands = Commands(velmora);
  ASSERT_GE(commands.size(), 5u);
  for (const auto& command : commands) {
    const auto options = HelpOptions(velmora, command);
    EXPECT_FALSE(options.empty()) << command;
    const size_t section = page.find("VELMORA " + command + "\n");
    ASSERT_NE(section, std::string::npos) << command << " has no section:\n" << page;
    const size_t next = page.find("\nVELMORA ", section + 1);
    std::set<std::string> rows;
    for (const auto& line : Lines(page.substr(section, next - section))) {
      if (const std::string option = RowOption(line, 7); !option.empty()) rows.insert(option);
    }
    EXPECT_EQ(rows, options) << command;
  }
  // groff's warnings, all of them.
  const Ran warnings = Shell("zcat '" VELMORA_MANUAL_PAGE "' | groff -man -ww -z -Tutf8");
  EXPECT_EQ(warnings.status, 0);
  EXPECT_EQ(warnings.output, "");
}

TEST(HostDocs, BashCompletesEveryCommandAndOption) {
  VelmoraProcess velmora;
  const auto commands = Commands(velmora);
  std::string all;
  for (const auto& c : commands) all += c + "\n";
  EXPECT_EQ(Complete({"velmora", ""}), "help\n" + all + "--help\n--version\n");
  for (const auto& command : commands) {
    std::string expected;
    for (const auto& option : HelpOptions(velmora, command)) expected += option + "\n";
    // bash sorts what compgen gives.
    const std::string got = Complete({"velmora", command, "--"});
    std::set<std::string> offered;
    size_t at = 0;
    for (size_t end; (end = got.find('\n', at)) != std::string::npos; at = end + 1)
      offered.insert(got.substr(at, end - at));
    EXPECT_EQ(offered, HelpOptions(velmora, command)) << command;
  }
}

TEST(HostDocs, BashCompletesFilesAndChoicesWhereAnOptionTakesThem) {
  VelmoraProcess velmora;
  const std::string file = velmora.dir() + "/snapshot-here.png";
  std::fclose(std::fopen(file.c_str(), "w"));
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  } const cases[] = {
      {{"velmora", "send", "--language", ""}, "1\n2\n"},
      {{"velmora", "recv", "--snapshot", velmora.dir() + "/snap"}, file + "\n"},
      {{"velmora", "page", velmora.dir() + "/snap"}, file + "\n"},
      {{"velmora", "send", "--remote", velmora.dir() + "/snap"}, ""},
      {{"velmora", "send", "--na"}, "--name\n"},
      {{"velmora", "help", "lo"}, "loopback\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Complete(c.words), c.offered) << c.words[2];
}

}  // namespace
