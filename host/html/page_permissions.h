// What a page may do with the user's camera and network, asked of the person as a browser
// asks before a page takes the camera: the first InitCapture (the camera), a send to each
// destination, and listening at each port or group. On screen a dialog asks (Allow /
// Block); headless, only what --allow granted is allowed (--trust allows everything). Each
// request is decided once per page run; the run's grants are the only destinations and
// groups the process's sockets may reach (platform/winsock/socket_limits.h), with
// multicast at a scope of 1. What was asked and granted goes into the run's summary.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/console.h"

namespace host::html {

struct PageRequest {
  enum class Kind { kCamera, kSend, kListen };
  Kind kind = Kind::kCamera;
  uint32_t address = 0;  // host order: kSend the destination, kListen a group (0: none)
  uint16_t port = 0;
  bool operator==(const PageRequest&) const = default;

  // As --allow writes it: "camera", "send=10.0.0.5:6000", "recv=6000", "recv=239.1.2.3:5000".
  std::string Grant() const;
  // What the dialog asks the person.
  std::string Question() const;
};

// Parses --allow's list ("camera,send=HOST:PORT,recv=PORT,recv=GROUP:PORT") into *grants;
// the reason when it does not parse.
std::string ParseGrants(const std::string& text, std::vector<PageRequest>* grants);

class PagePermissions {
 public:
  // ask: shows the question to the person and answers whether they allowed it; empty for
  // a run without a screen, which allows only `granted`. trust allows everything.
  PagePermissions(std::vector<PageRequest> granted, bool trust,
                  std::function<bool(const std::string& question)> ask, const Console& console);
  ~PagePermissions();
  PagePermissions(const PagePermissions&) = delete;
  PagePermissions& operator=(const PagePermissions&) = delete;

  // Whether the page may do it; asks the first time (window thread).
  bool Allow(const PageRequest& request);

  // For the summary, as Grant() writes them, in the order asked. Any thread.
  std::vector<std::string> Asked() const;
  std::vector<std::string> Granted() const;

 private:
  void LimitSockets() const;  // with mutex_ held

  bool trust_;
  std::function<bool(const std::string&)> ask_;
  const Console& console_;
  mutable std::mutex mutex_;
  std::vector<PageRequest> granted_;  // guarded by mutex_: given, or allowed when asked
  std::vector<PageRequest> refused_;  // guarded by mutex_
  std::vector<PageRequest> asked_;    // guarded by mutex_
};

}  // namespace host::html
