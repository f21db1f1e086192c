// A private X server for on-screen tests: Xvfb on a free display number, stopped with
// the object. Tests skip when Xvfb is not installed.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

extern char** environ;

namespace velmora::test {

class XvfbServer {
 public:
  static bool Installed() { return FindXvfb().size() > 0; }

  XvfbServer() {
    const std::string xvfb = FindXvfb();
    if (xvfb.empty()) return;
    std::mt19937 rng(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
    for (int attempt = 0; attempt < 10 && display_ == nullptr; ++attempt) {
      const int number = 200 + static_cast<int>(rng() % 30000);
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      if (access(lock.c_str(), F_OK) == 0) continue;
      name_ = ":" + std::to_string(number);
      std::string args[] = {xvfb,          name_,       "-screen", "0",
                            "1280x720x24", "-nolisten", "tcp",     "-noreset"};
      char* argv[] = {args[0].data(), args[1].data(), args[2].data(),
                      args[3].data(), args[4].data(), args[5].data(),
                      args[6].data(), args[7].data(), nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      const int rc = posix_spawn(&pid_, xvfb.c_str(), &actions, nullptr, argv, environ);
      posix_spawn_file_actions_destroy(&actions);
      if (rc != 0) {
        pid_ = -1;
        continue;
      }
      // Wait for it to answer, or to give up on this number.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        display_ = XOpenDisplay(name_.c_str());
        if (display_ != nullptr) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (display_ == nullptr) Kill();
    }
  }

  ~XvfbServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    Kill();
  }

  // The test's own connection to the server; null when the server did not start.
  Display* display() const { return display_; }
  const std::string& name() const { return name_; }

 private:
  static std::string FindXvfb() {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
      std::string path = std::string(dir) + "Xvfb";
      if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

}  // namespace velmora::test
