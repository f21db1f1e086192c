/*
 * Starts velmora as a child process in a controlled environment and gathers its exit status and
 * output. Runs of one VelmoraProcess share its temporary folder, with the registry and the out and
 * err files in it, so they must follow one another. Run builds the environment, starts the
 * optional feeding program and then velmora, polls until velmora ends, and only then collects the
 * output. Standard error goes to a file or to a Terminal, whose thread drains it meanwhile.
 */
#include "tests/host/velmora_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include "tests/support/spawned_program.h"

extern char** environ;

namespace host::test {
namespace {

using test_support::ReadFile;

constexpr std::chrono::seconds kLongestRun{90};

// A pseudo-terminal whose master side is read into text while it lives.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    // Held open here too, so that the master never reads a hang-up before the child opens it.
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ >= 0 && tcgetattr(slave_, &raw) == 0) {
      // Raw mode turns off output processing, which could otherwise turn each \n the child writes
      // into \r\n in the captured text.
      cfmakeraw(&raw);
      tcsetattr(slave_, TCSANOW, &raw);
    }
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        pollfd p{master_, POLLIN, 0};
        // The 50 ms limit lets the thread notice stop_, which is looked at only when nothing is
        // ready, so waiting output is read first.
        const int ready = poll(&p, 1, 50);
        if (ready > 0) {
          const ssize_t n = read(master_, buf, sizeof buf);
          if (n > 0) {
            text_.append(buf, static_cast<size_t>(n));
            continue;
          }
          if (n < 0 && errno != EAGAIN && errno != EINTR) break;  // EIO: every side closed
        } else if (stop_) {
          break;  // nothing more within 50 ms of the end
        }
      }
    });
  }
  ~Terminal() { Finish(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  const std::string& name() const { return name_; }
  // Once the child has ended: what it wrote.
  std::string Finish() {
    // The thread must be joined before master_ closes, as it polls that descriptor, and before
    // text_ is read, as no lock guards it. The resets to -1 keep the destructor's second call from
    // closing anything twice.
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    master_ = -1;
    return text_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::string text_;
};

}  // namespace

std::optional<nlohmann::json> Outcome::Json() const {
  // The first newline must be the last character: "{}\n" has size 3 and its newline at 2, so it
  // passes, while "{}" and "{}\n{}\n" give nothing.
  if (out.empty() || out.find('\n') != out.size() - 1) return std::nullopt;
  auto j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

VelmoraProcess::VelmoraProcess() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char dir[] = "/tmp/velmora-host-XXXXXX";
  if (mkdtemp(dir) != nullptr) dir_ = dir;
}

VelmoraProcess::~VelmoraProcess() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

Outcome VelmoraProcess::Run(const RunSpec& spec) const {
  const std::string outPath = dir_ + "/out";
  const std::string errPath = dir_ + "/err";

  std::vector<std::string> env;
  auto overridden = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "VELMORA_REGISTRY" || name == "WINDIR" || name == "DISPLAY" ||
        name == "CAPTURE_DRIVERS")
      return true;
    // An inherited variable named in spec.env is dropped even when the entry has no value; nothing
    // is then added for it further down, which unsets it.
    for (const auto& [n, v] : spec.env) {
      if (n == name) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) env.emplace_back(*e);
  }
  env.push_back("VELMORA_REGISTRY=" + dir_ + "/registry");
  env.push_back("WINDIR=" + dir_);
  // The machine's own cameras stay out of the run: a camera entry sees only the test
  // cameras a test adds (GST_PLUGIN_PATH), or none.
  if (std::none_of(spec.env.begin(), spec.env.end(),
                   [](const auto& e) { return e.first == "GST_PLUGIN_FEATURE_RANK"; }))
    env.push_back(
        "GST_PLUGIN_FEATURE_RANK=v4l2deviceprovider:NONE,pipewiredeviceprovider:NONE,"
        "libcameraprovider:NONE,decklinkdeviceprovider:NONE");
  for (const auto& [name, value] : spec.env) {
    if (value) env.push_back(name + "=" + *value);
  }

  int feed[2] = {-1, -1};
  pid_t feeder = -1;
  if (!spec.stdinProgram.empty()) {
    if (pipe2(feed, O_CLOEXEC) != 0) return {};
    test_support::Streams streams;
    streams.outFd = feed[1];
    test_support::SpawnProgram(feeder, spec.stdinProgram, test_support::OwnEnvironment(), streams,
                               true);
    // While this process held the write end, velmora would see no end of input, even after the
    // feeder had ended.
    close(feed[1]);
  }

  test_support::Streams streams;
  streams.inFd = feed[0];
  if (!spec.stdinPath.empty()) streams.inPath = spec.stdinPath;
  streams.outPath = outPath;
  streams.errPath = errPath;
  std::unique_ptr<Terminal> terminal;
  if (spec.terminal) {
    terminal = std::make_unique<Terminal>();
    streams.errPath = terminal->name();
  }
  std::vector<std::string> args = {VELMORA_HOST_PATH};
  args.insert(args.end(), spec.args.begin(), spec.args.end());
  pid_t pid = -1;
  const int spawned = test_support::SpawnProgram(pid, args, env, streams);
  if (feed[0] >= 0) close(feed[0]);

  Outcome o;
  if (spawned == 0) {
    // Bounded: a program that runs on (a check that did not stop it) fails its test
    // instead of hanging it.
    int status = 0;
    bool signalled = false;
    const auto deadline = std::chrono::steady_clock::now() + kLongestRun;
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // This blocking wait reaps the killed child and fills status, so a run past the deadline
        // reports 128 + 9 = 137.
        waitpid(pid, &status, 0);
        break;
      }
      if (spec.signal != 0 && !signalled &&
          ReadFile(errPath).find(spec.signalWhen) != std::string::npos) {
        kill(pid, spec.signal);
        signalled = true;
      }
      usleep(10000);
    }
    o.status = test_support::ExitStatus(status);
  }
  // The guard matters: kill with the initial -1 would signal every process this user may signal. A
  // feeder that never ends by itself is stopped here.
  if (feeder > 0) {
    kill(feeder, SIGTERM);
    waitpid(feeder, nullptr, 0);
  }
  o.out = ReadFile(outPath);
  o.err = terminal ? terminal->Finish() : ReadFile(errPath);
  return o;
}

}  // namespace host::test
