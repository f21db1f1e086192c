// Test helpers for the control: a recording stand-in for the subsystems behind the
// control's seams (a camera, a network and a screen that cannot be had in a unit test),
// ownership of control instances, and calls through IDispatch as a script host makes them.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "control/subsystems.h"
#include "control/velmora_ctrl.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "tests/support/recording_message_box.h"

namespace velmora::test {

// Records every seam call as "Name" (in order) and answers as configured. Connecting
// gives the control a placeholder capture window handle that only this fake touches.
class FakeSubsystems final : public control::Subsystems {
 public:
  FakeSubsystems();   // installs itself
  ~FakeSubsystems();  // puts the previous set back

  control::CaptureConnect connectResult = control::CaptureConnect::kConnected;
  BOOL probeResult = TRUE;
  BOOL startSendingResult = TRUE;
  BOOL startReceivingResult = TRUE;

  std::vector<std::string> calls;
  int Count(const std::string& name) const;
  void Clear() { calls.clear(); }

  control::CaptureConnect ConnectCapture(CVelmoraCtrl& ctrl, short deviceType) override;
  void DisconnectCapture(CVelmoraCtrl& ctrl) override;
  BOOL ProbeCapture(CVelmoraCtrl& ctrl) override;
  BOOL StartSending(CVelmoraCtrl& ctrl) override;
  void FinishSending(CVelmoraCtrl& ctrl) override;
  void TakeDrawTarget(CVelmoraCtrl& ctrl) override;
  BOOL StartReceiving(CVelmoraCtrl& ctrl) override;
  void StopReceiving(CVelmoraCtrl& ctrl) override;
  void ReceiveTick(CVelmoraCtrl& ctrl) override;
  void Paint(CVelmoraCtrl& ctrl, HDC hdc, const RECT& bounds) override;
  void RunFullScreen(CVelmoraCtrl& ctrl) override;

  short lastDeviceType = 0;

 private:
  control::Subsystems* previous_;
};

// Readable boxes in failure messages.
void PrintTo(const RecordedBox& box, std::ostream* os);

// A control instance released (and so destroyed) when the pointer goes.
struct ReleaseCtrl {
  void operator()(CVelmoraCtrl* c) const { c->Release(); }
};
using CtrlPtr = std::unique_ptr<CVelmoraCtrl, ReleaseCtrl>;
inline CtrlPtr NewCtrl() {
  return CtrlPtr(new CVelmoraCtrl());
}

// A variant argument that frees what it owns.
class Arg {
 public:
  static Arg I2(SHORT v);
  static Arg I4(LONG v);
  static Arg Str(const std::u16string& v);
  static Arg Bool(bool v);
  Arg(const Arg& other);
  Arg& operator=(const Arg&) = delete;
  ~Arg();
  const VARIANT& get() const { return v_; }

 private:
  Arg();
  VARIANT v_;
};

// The outcome of one Invoke.
struct CallResult {
  HRESULT hr = S_OK;
  VARIANT result{};
  UINT argErr = 0;
  CallResult();
  CallResult(const CallResult&) = delete;
  CallResult(CallResult&& other) noexcept;
  ~CallResult();
};

// Invoke with DISPATCH_METHOD; args in parameter order (reversed into rgvarg as COM does).
CallResult Invoke(IDispatch* disp, DISPID id, std::initializer_list<Arg> args,
                  WORD flags = DISPATCH_METHOD);
// The id GetIDsOfNames gives a name, and its HRESULT.
HRESULT IdOfName(IDispatch* disp, const std::u16string& name, DISPID* id);
// Looks the name up, then invokes it, as a script host does.
CallResult InvokeByName(IDispatch* disp, const std::u16string& name,
                        std::initializer_list<Arg> args);

}  // namespace velmora::test
