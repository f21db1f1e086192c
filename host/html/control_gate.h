// Between a page's scripts and its controls of the class VELMORA.VelmoraCtrl: which calls
// need the person's leave (page_permissions.h) and what they need. It follows the page's
// calls as the controls take them (roles, addresses, which controls capture, send and
// receive, which sockets of the process exist and where they are bound), so that before
// InitCapture it asks for the camera, before SendVideo for the destination the video would
// go to, before RecvVideo for the port and groups it would listen at, and before a
// destination changes while video or keep-alives flow, for the new one. A refused call is
// not made: the script gets what the method answers when it refuses (FALSE, or -1 from
// SetRemoteIPAddress), and the page goes on. A page never hands the control a socket of
// its own (SetRemoteIPAddress's third argument): there is none it could own.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/html/page_permissions.h"
#include "platform/com/variant.h"

namespace host::html {

class ControlGate {
 public:
  // camera: told when the page's camera goes on (true) and off.
  ControlGate(PagePermissions& permissions, const Console& console,
              std::function<void(bool on)> camera);

  // A control of the class was created; its number. Creating one resets the process's
  // receive socket, as the class does.
  int Added();
  // Before method (any case) is called on control with args in the script's order:
  // whether the call may be made; when not, *refusal is the result to give the script.
  bool Before(int control, std::string_view method, std::span<const VARIANT> args,
              VARIANT* refusal);
  // After a call that was made, with its result.
  void After(int control, std::string_view method, std::span<const VARIANT> args,
             const VARIANT& result);
  // The control was released (its sending, capture and reception end with it).
  void Released(int control);

  bool cameraOn() const { return capturing_ > 0; }

 private:
  struct Endpoint {
    std::string ip;  // as the page gave it
    uint16_t port = 0;
  };
  struct Control {
    long role = 0;
    Endpoint sendLocal, recvLocal;
    std::optional<Endpoint> group;
    bool capture = false;
    bool sending = false;
    bool receiving = false;
  };

  bool Allow(const PageRequest& request) { return permissions_.Allow(request); }
  bool AllowListening(const Endpoint& at);
  bool AllowSending();
  void CaptureChanged(Control& c, bool on);

  PagePermissions& permissions_;
  const Console& console_;
  std::function<void(bool)> camera_;
  std::map<int, Control> controls_;
  int next_ = 1;
  int capturing_ = 0;
  // The process-wide values the controls share.
  std::optional<Endpoint> destination_;
  uint16_t sendRolePort_ = 0;
  uint16_t recvRolePort_ = 0;
  std::optional<Endpoint> sendSocket_;  // where the send socket is bound
  std::optional<Endpoint> recvSocket_;  // where the receive socket is bound
};

}  // namespace host::html
