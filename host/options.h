// The one command-line parser of every velmora command, over getopt_long: --opt=value and
// --opt value, unambiguous abbreviations, "--" ending the options, -h and --help built in.
// A command declares its options (name, value placeholder, meaning, default, how to take
// the value); the same declarations print its help, so the two never differ. An option that
// takes one value may be given once: a second one is a usage error rather than a silent
// choice of the last (Values declares an option that may be given again).
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/option_table.h"
#include "host/values.h"

namespace host {

// Takes an option's value text: empty when it was taken, else why not.
using ValueTaker = std::function<std::string(const char* text)>;

// A ValueTaker that stores what parse gives into *target.
template <typename T, typename Parse>
ValueTaker Store(T* target, Parse parse) {
  return [target, parse](const char* text) -> std::string {
    auto parsed = parse(text);
    if (!parsed.value) return parsed.error;
    *target = std::move(*parsed.value);
    return {};
  };
}
inline ValueTaker StoreText(std::string* target) {
  return [target](const char* text) {
    *target = text;
    return std::string();
  };
}

class OptionParser {
 public:
  // command: "send"; synopsis: "--remote IP:PORT [options]"; description: a paragraph.
  OptionParser(std::string command, std::string synopsis, std::string description);

  // --name without a value sets *target.
  OptionParser& Flag(const char* name, bool* target, const char* help, char shortName = 0);
  // --name VALUE. defaultText is shown in the help ("CIF"); empty shows none.
  OptionParser& Value(const char* name, const char* meta, const char* help, std::string defaultText,
                      ValueTaker take);
  // Like Value, given as often as wanted: take sees each value in order.
  OptionParser& Values(const char* name, const char* meta, const char* help,
                       std::string defaultText, ValueTaker take);
  // Like Value, and the command cannot run without it.
  OptionParser& Required(const char* name, const char* meta, const char* help, ValueTaker take);
  // The words that are not options, at most `most` of them.
  OptionParser& Operands(const char* meta, const char* help, size_t most,
                         std::vector<std::string>* target);

  // Parses args (the words after the command's name). Nothing when the command is to run;
  // otherwise the exit status it ends with: 0 after the help was printed, 2 after a usage
  // error was reported.
  std::optional<int> Parse(std::span<const char* const> args);

  void PrintHelp(std::FILE* out) const;
  // The declarations, for the documents written from them (host/option_table.h).
  OptionTable Table() const;
  // Reports a usage error found after parsing (a check across options); returns 2.
  int UsageError(const std::string& message) const;
  const std::string& command() const { return command_; }

 private:
  struct Spec {
    std::string name;
    char shortName = 0;
    std::string meta;  // empty for a flag
    std::string help;
    std::string defaultText;
    bool required = false;
    bool repeatable = false;
    bool* flag = nullptr;
    ValueTaker take;
  };

  void Add(Spec spec);

  std::string command_;
  std::string synopsis_;
  std::string description_;
  std::vector<Spec> specs_;
  std::string operandMeta_;
  std::string operandHelp_;
  size_t operandMost_ = 0;
  std::vector<std::string>* operands_ = nullptr;
};

}  // namespace host
