// A private X server for on-screen tests: Xvfb on a display number it picks itself,
// stopped with the object. Tests skip when Xvfb is not installed. While one runs, an X error
// (a window that went between a test's query and its next request) fails that request
// instead of ending the test process, as Xlib's default handler would.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace velmora::test {

class XvfbServer {
 public:
  static bool Installed() { return FindXvfb().size() > 0; }

  XvfbServer() {
    const std::string xvfb = FindXvfb();
    if (xvfb.empty()) return;
    // The server picks a free display itself (its lock files make that safe against tests
    // starting servers in parallel) and writes the number it took to the pipe.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const int childFd = fcntl(fds[1], F_DUPFD, 3);  // the duplicate is inherited
    close(fds[1]);
    if (childFd < 0) {
      close(fds[0]);
      return;
    }
    std::string args[] = {xvfb,        "-displayfd", std::to_string(childFd),
                          "-screen",   "0",          "1280x720x24",
                          "-nolisten", "tcp",        "-noreset"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                    args[5].data(), args[6].data(), args[7].data(), args[8].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, xvfb.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(childFd);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    // Read the display number: the line ends when the server is ready; end of file means
    // it gave up.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
      Kill();
      return;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
      Kill();
      return;
    }
    previousHandler_ = XSetErrorHandler(IgnoreError);
  }

  ~XvfbServer() {
    if (display_ != nullptr) {
      XCloseDisplay(display_);
      XSetErrorHandler(previousHandler_);
    }
    Kill();
  }

  // The test's own connection to the server; null when the server did not start.
  Display* display() const { return display_; }
  const std::string& name() const { return name_; }

 private:
  static int IgnoreError(Display*, XErrorEvent*) { return 0; }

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
  XErrorHandler previousHandler_ = nullptr;
};

}  // namespace velmora::test
