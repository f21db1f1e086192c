#include "host/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

#include "host/exit_status.h"

namespace host {
namespace {

constexpr int kHelpId = 'h';
// Starts above every char value, so the id of an option without a short letter cannot be mistaken
// for a letter, '?' or ':'.
constexpr int kFirstId = 1000;  // getopt ids of declared options: kFirstId + index
constexpr size_t kLineWidth = 96;

}  // namespace

OptionParser::OptionParser(std::string command, std::string synopsis, std::string description)
    : command_(std::move(command)),
      synopsis_(std::move(synopsis)),
      description_(std::move(description)) {}

// Both throws mark mistakes in a command's declarations, not in what the user typed.
void OptionParser::Add(Spec spec) {
  // Two declarations of one name would leave the second unreachable.
  for (const Spec& s : specs_) {
    if (s.name == spec.name || (spec.shortName != 0 && s.shortName == spec.shortName))
      throw std::logic_error("velmora " + command_ + ": option --" + spec.name + " declared twice");
  }
  if (spec.name == "help" || spec.shortName == 'h')
    throw std::logic_error("velmora " + command_ + ": --help is every command's own");
  specs_.push_back(std::move(spec));
}

// Leaves meta empty, which is how Parse and PrintHelp know an option without a value.
OptionParser& OptionParser::Flag(const char* name, bool* target, const char* help, char shortName) {
  Spec s;
  s.name = name;
  s.shortName = shortName;
  s.help = help;
  s.flag = target;
  Add(std::move(s));
  return *this;
}

// meta must not be empty, or getopt would be told that the option takes no value. take returns an
// empty string to accept the value, else the reason shown to the user.
OptionParser& OptionParser::Value(const char* name, const char* meta, const char* help,
                                  std::string defaultText, ValueTaker take) {
  Spec s;
  s.name = name;
  s.meta = meta;
  s.help = help;
  s.defaultText = std::move(defaultText);
  s.take = std::move(take);
  Add(std::move(s));
  return *this;
}

OptionParser& OptionParser::Values(const char* name, const char* meta, const char* help,
                                   std::string defaultText, ValueTaker take) {
  Value(name, meta, help, std::move(defaultText), std::move(take));
  specs_.back().repeatable = true;
  return *this;
}

OptionParser& OptionParser::Required(const char* name, const char* meta, const char* help,
                                     ValueTaker take) {
  Value(name, meta, help, "", std::move(take));
  // Value has just appended its spec, so back() is the one to mark.
  specs_.back().required = true;
  return *this;
}

OptionParser& OptionParser::Operands(const char* meta, const char* help, size_t most,
                                     std::vector<std::string>* target) {
  operandMeta_ = meta;
  operandHelp_ = help;
  operandMost_ = most;
  operands_ = target;
  return *this;
}

// Returns the status so that Parse can report and leave in one statement.
int OptionParser::UsageError(const std::string& message) const {
  std::fprintf(
      stderr, "velmora %s: %s\nusage: velmora %s %s\n'velmora help %s' lists the options.\n",
      command_.c_str(), message.c_str(), command_.c_str(), synopsis_.c_str(), command_.c_str());
  return kExitUsage;
}

std::optional<int> OptionParser::Parse(std::span<const char* const> args) {
  if (IsOptionTableRequest(args)) {
    HandOverOptionTable(Table());
    return kExitOk;
  }
  // Help wins over any error around it.
  for (const char* a : args) {
    const std::string_view arg(a);
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      PrintHelp(stdout);
      return kExitOk;
    }
  }

  std::vector<option> longOptions;
  std::string shortOptions = ":h";  // ':' first: a missing value is told apart
  for (size_t i = 0; i < specs_.size(); ++i) {
    const Spec& s = specs_[i];
    const int id = s.shortName != 0 ? s.shortName : kFirstId + static_cast<int>(i);
    longOptions.push_back(
        {s.name.c_str(), s.meta.empty() ? no_argument : required_argument, nullptr, id});
    if (s.shortName != 0) shortOptions += std::string(1, s.shortName) + (s.meta.empty() ? "" : ":");
  }
  longOptions.push_back({"help", no_argument, nullptr, kHelpId});
  longOptions.push_back({nullptr, 0, nullptr, 0});

  const std::string argv0 = "velmora " + command_;
  std::vector<std::string> words(args.begin(), args.end());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;

  std::vector<bool> seen(specs_.size(), false);
  opterr = 0;
  optind = 0;  // glibc: start afresh
  for (;;) {
    const int id =
        getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (id == -1) break;
    if (id == '?' || id == ':') {
      // The word at fault is the one getopt has just passed.
      const std::string written = argv[std::clamp(optind - 1, 1, argc - 1)];
      const std::string name = written.substr(0, written.find('='));
      if (id == ':') return UsageError("option '" + name + "' needs a value");
      if (name.rfind("--", 0) != 0 && optopt != 0)
        return UsageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
      std::vector<std::string> matches;
      for (const Spec& s : specs_) {
        if (name.size() > 2 && s.name.rfind(name.substr(2), 0) == 0)
          matches.push_back("--" + s.name);
      }
      if (matches.size() == 1) return UsageError("option '" + matches[0] + "' takes no value");
      if (matches.empty()) return UsageError("unknown option '" + name + "'");
      std::string list;
      for (const auto& m : matches) list += (list.empty() ? "" : ", ") + m;
      return UsageError("ambiguous option '" + name + "' (" + list + ")");
    }
    if (id == kHelpId) {  // an abbreviation of --help, which the scan above does not see
      PrintHelp(stdout);
      return kExitOk;
    }
    size_t index = 0;
    if (id >= kFirstId) {
      index = static_cast<size_t>(id - kFirstId);
    } else {
      index = static_cast<size_t>(std::find_if(specs_.begin(), specs_.end(),
                                               [id](const Spec& s) { return s.shortName == id; }) -
                                  specs_.begin());
    }
    Spec& s = specs_[index];
    if (seen[index] && s.flag == nullptr && !s.repeatable)
      return UsageError("--" + s.name + " is given more than once (it takes one " + s.meta + ")");
    seen[index] = true;
    if (s.flag != nullptr) {
      *s.flag = true;
      continue;
    }
    const std::string why = s.take(optarg);
    if (!why.empty()) return UsageError("--" + s.name + ": " + why);
  }

  // getopt has moved the operands behind the options; optind points at the first.
  std::vector<std::string> operands(argv.begin() + optind, argv.begin() + argc);
  if (operands.size() > operandMost_) {
    if (operandMost_ == 0) return UsageError("unexpected argument '" + operands.front() + "'");
    std::string what = operandMeta_;
    for (char& ch : what) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string count = operandMost_ == 1 ? "one" : std::to_string(operandMost_);
    return UsageError("more than " + count + " " + what + " given: '" + operands[operandMost_] +
                      "'");
  }
  if (operands_ != nullptr) *operands_ = std::move(operands);
  for (size_t i = 0; i < specs_.size(); ++i) {
    if (specs_[i].required && !seen[i])
      return UsageError("--" + specs_[i].name + " " + specs_[i].meta + " is required");
  }
  return std::nullopt;
}

OptionTable OptionParser::Table() const {
  OptionTable t{command_, synopsis_, description_, operandMeta_, operandHelp_, {}};
  for (const Spec& s : specs_)
    t.options.push_back({s.name, s.shortName, s.meta, s.help, s.defaultText, s.required});
  return t;
}

void OptionParser::PrintHelp(std::FILE* out) const {
  std::fprintf(out, "usage: velmora %s %s\n\n%s\n", command_.c_str(), synopsis_.c_str(),
               description_.c_str());
  // Each row: the option, and the words of its meaning; "(default: ...)" is one word, so
  // that a default is never cut.
  struct Row {
    std::string left;
    std::vector<std::string> words;
  };
  // Splits at spaces; a run of them yields no empty words, and min() turns the npos after the last
  // word into the end of the text.
  auto words = [](const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = std::min(text.find(' ', at), text.size());
      if (end > at) out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  std::vector<Row> rows;
  if (!operandMeta_.empty()) rows.push_back({operandMeta_, words(operandHelp_)});
  for (const Spec& s : specs_) {
    std::string left = s.shortName != 0 ? std::string("-") + s.shortName + ", " : "";
    left += "--" + s.name + (s.meta.empty() ? "" : " " + s.meta);
    Row row{left, words(s.help)};
    if (s.required) row.words.push_back("(required)");
    if (!s.defaultText.empty()) row.words.push_back("(default: " + s.defaultText + ")");
    rows.push_back(std::move(row));
  }
  rows.push_back({"-h, --help", words("show this help")});
  // The widest left part sets the column. The 4 taken off below are two spaces before it and two
  // after: a width of 20 leaves 72 for the meaning. A width of 80 would leave 12, which is raised
  // to 24. Comparing before subtracting keeps size_t from wrapping.
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.left.size());
  std::fprintf(out, "\n%s:\n", operandMeta_.empty() ? "options" : "arguments and options");
  // The meanings filled up to kLineWidth, continued under their first word.
  const size_t room = std::max<size_t>(kLineWidth > width + 4 ? kLineWidth - width - 4 : 0, 24);
  for (const auto& r : rows) {
    std::string line;
    const char* left = r.left.c_str();
    // Blanks left after the first line, so continuation lines are padded to the same column.
    auto flush = [&] {
      std::fprintf(out, "  %-*s  %s\n", static_cast<int>(width), left, line.c_str());
      left = "";
      line.clear();
    };
    for (const auto& w : r.words) {
      // A word longer than the room is not split; it gets a line that runs over.
      if (!line.empty() && line.size() + 1 + w.size() > room) flush();
      line += (line.empty() ? "" : " ") + w;
    }
    // Prints the last line, and also a row whose option has no help words.
    flush();
  }
}

}  // namespace host
