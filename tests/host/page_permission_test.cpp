// The camera and network asked of the person, in process: --allow's list, what a run
// without a screen allows and refuses (and the sockets' limits that follow), the dialog's
// two buttons, and the gate before the control's methods: what each call needs, that a
// refused call answers as the method refuses, and that a page hands no socket over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/console.h"
#include "host/html/control_gate.h"
#include "host/html/page_permissions.h"
#include "host/html/permission_dialog.h"
#include "platform/afx/dialog.h"
#include "platform/com/variant_makers.h"
#include "platform/winsock/datagram_io.h"
#include "platform/winsock/socket_limits.h"
#include "tests/display/timer_script.h"

namespace {

using host::html::PagePermissions;
using host::html::PageRequest;
using Kind = PageRequest::Kind;
namespace v = platform::variants;

TEST(HostPagePermissionTest, AllowListsParse) {
  struct Case {
    const char* text;
    std::vector<std::string> grants;  // as Grant() writes them; empty with error
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
    {"camera",                              {"camera"},                           ""},
    {"camera,send=10.0.0.5:6000",           {"camera", "send=10.0.0.5:6000"},     ""},
    {"recv=6000,recv=239.1.2.3:5000",       {"recv=6000", "recv=239.1.2.3:5000"}, ""},
    {"send=239.1.2.3:5000,camera,camera",   {"send=239.1.2.3:5000", "camera"},    ""},
    {"recv=0",                              {"recv=0"},                           ""},
    {"send=10.0.0.5",                       {}, "send= takes an IPv4 address and a port"},
    {"send=10.0.0.5:0",                     {}, "send= takes an IPv4 address and a port"},
    {"send=host.example:6000",              {}, "send= takes an IPv4 address and a port"},
    {"recv=10.0.0.5:6000",                  {}, "a multicast group and a port"},
    {"recv=70000",                          {}, "recv= takes a port"},
    {"camera,,recv=1",                      {}, "an empty item"},
    {"microphone",                          {}, "is not camera, send=HOST:PORT or recv=PORT"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<PageRequest> grants;
    const std::string error = host::html::ParseGrants(c.text, &grants);
    if (*c.error == '\0') {
      EXPECT_EQ(error, "");
      std::vector<std::string> got;
      for (const PageRequest& r : grants) got.push_back(r.Grant());
      EXPECT_EQ(got, c.grants);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(HostPagePermissionTest, WithoutAScreenOnlyWhatWasGivenIsAllowed) {
  std::vector<PageRequest> grants;
  ASSERT_EQ(host::html::ParseGrants("camera,send=127.0.0.1:6000", &grants), "");
  const host::Console console("page");
  {
    PagePermissions permissions(grants, false, {}, console);
    EXPECT_TRUE(permissions.Allow({Kind::kCamera, 0, 0}));
    EXPECT_TRUE(permissions.Allow({Kind::kSend, 0x7F000001, 6000}));
    EXPECT_FALSE(permissions.Allow({Kind::kSend, 0x0A000005, 6000}));
    EXPECT_FALSE(permissions.Allow({Kind::kListen, 0, 6000}));
    EXPECT_FALSE(permissions.Allow({Kind::kListen, 0, 6000}));  // asked once, listed once
    EXPECT_EQ(permissions.Asked(), (std::vector<std::string>{"camera", "send=127.0.0.1:6000",
                                                             "send=10.0.0.5:6000", "recv=6000"}));
    EXPECT_EQ(permissions.Granted(), (std::vector<std::string>{"camera", "send=127.0.0.1:6000"}));
    // The sockets of the process reach only the granted destination.
    EXPECT_TRUE(platform::MaySendTo(platform::MakeDestination("127.0.0.1", 6000)));
    EXPECT_FALSE(platform::MaySendTo(platform::MakeDestination("10.0.0.5", 6000)));
    EXPECT_FALSE(platform::MaySendTo(platform::MakeDestination("127.0.0.1", 6001)));
  }
  // The run over, its limits go.
  EXPECT_TRUE(platform::MaySendTo(platform::MakeDestination("10.0.0.5", 6000)));

  PagePermissions trusted({}, true, {}, console);
  EXPECT_TRUE(trusted.Allow({Kind::kListen, 0, 6000}));
  EXPECT_TRUE(platform::MaySendTo(platform::MakeDestination("10.0.0.5", 6000)));
}

// The dialog as a person meets it: the question, Allow and Block; each press decides, and
// the decision holds for the rest of the run without asking again.
TEST(HostPagePermissionTest, TheDialogsTwoButtons) {
  const host::Console console("page");
  for (const int button : {host::html::kAllowButton, host::html::kBlockButton}) {
    SCOPED_TRACE(button);
    std::string shown;
    int dialogs = 0;
    display::test::TimerScript press([&] {
      const HWND dialog = display::test::FindDialogWindow();
      if (dialog == nullptr) return false;
      ++dialogs;
      char text[256] = {};
      GetWindowTextA(GetDlgItem(dialog, host::html::kQuestionText), text, sizeof text);
      shown = text;
      SendMessageA(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
      return true;
    });
    PagePermissions permissions(
        {}, false, [](const std::string& q) { return host::html::AskPermission(nullptr, q); },
        console);
    const PageRequest send{Kind::kSend, 0x0A000005, 6000};
    const bool allowed = permissions.Allow(send);
    EXPECT_EQ(allowed, button == host::html::kAllowButton);
    EXPECT_EQ(shown, "This page wants to send your camera's video to 10.0.0.5:6000.");
    EXPECT_EQ(permissions.Allow(send), allowed);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(platform::MaySendTo(platform::MakeDestination("10.0.0.5", 6000)), allowed);
  }
}

// The gate in front of one page's controls, fed the calls a page makes.
class HostPageGateTest : public ::testing::Test {
 protected:
  HostPageGateTest()
      : permissions_(Grants("camera,send=127.0.0.1:7000,recv=7000"), false, {}, console_),
        gate_(permissions_, console_, [this](bool on) { camera_.push_back(on); }) {}

  static std::vector<PageRequest> Grants(const char* text) {
    std::vector<PageRequest> grants;
    EXPECT_EQ(host::html::ParseGrants(text, &grants), "");
    return grants;
  }

  // A call as the page makes it: gated, then made with the result given when allowed.
  VARIANT Call(int control, const char* method, std::vector<VARIANT> args, VARIANT result) {
    VARIANT refusal;
    VariantInit(&refusal);
    if (!gate_.Before(control, method, args, &refusal)) {
      for (VARIANT& a : args) VariantClear(&a);
      VariantClear(&result);
      return refusal;
    }
    gate_.After(control, method, args, result);
    for (VARIANT& a : args) VariantClear(&a);
    return result;
  }
  bool CallBool(int control, const char* method, std::vector<VARIANT> args = {}) {
    const VARIANT r = Call(control, method, std::move(args), v::Bool(true));
    return r.vt == VT_BOOL && r.boolVal != VARIANT_FALSE;
  }

  host::Console console_{"page"};
  PagePermissions permissions_;
  host::html::ControlGate gate_;
  std::vector<bool> camera_;
};

TEST_F(HostPageGateTest, ASenderIsAskedForTheCameraAndItsDestination) {
  const int sender = gate_.Added();
  CallBool(sender, "SetBandwidth", {v::I4(384000), v::I4(1)});
  CallBool(sender, "SetLocalIPAddress", {v::Utf8Str("127.0.0.1"), v::I4(0)});
  Call(sender, "SetRemoteIPAddress", {v::Utf8Str("10.0.0.5"), v::I4(7000), v::I4(0)}, v::I4(-1));
  EXPECT_TRUE(CallBool(sender, "initcapture", {v::I2(0)}));  // names in any case
  EXPECT_EQ(camera_, (std::vector<bool>{true}));
  EXPECT_FALSE(CallBool(sender, "SendVideo"));  // 10.0.0.5:7000 was not granted
  Call(sender, "SetRemoteIPAddress", {v::Utf8Str("127.0.0.1"), v::Utf8Str("7000"), v::I4(0)},
       v::I4(-1));
  EXPECT_TRUE(CallBool(sender, "SendVideo"));
  // While video flows, a new destination is asked for before it is taken.
  const VARIANT moved = Call(sender, "SetRemoteIPAddress",
                             {v::Utf8Str("10.0.0.5"), v::I4(7000), v::I4(0)}, v::I4(-1));
  EXPECT_EQ(moved.vt, VT_I4);
  EXPECT_EQ(moved.lVal, -1);
  // A socket of the page's own does not exist: a handle is refused as the method refuses.
  const VARIANT handed = Call(sender, "SetRemoteIPAddress",
                              {v::Utf8Str("127.0.0.1"), v::I4(7000), v::I4(5)}, v::I4(5));
  EXPECT_EQ(handed.lVal, -1);
  EXPECT_TRUE(CallBool(sender, "CloseCapture"));
  EXPECT_EQ(camera_, (std::vector<bool>{true, false}));
  EXPECT_EQ(permissions_.Asked(),
            (std::vector<std::string>{"camera", "send=10.0.0.5:7000", "send=127.0.0.1:7000"}));
}

TEST_F(HostPageGateTest, AReceiverIsAskedForItsPortAndItsGroup) {
  const int receiver = gate_.Added();
  CallBool(receiver, "SetBandwidth", {v::I4(384000), v::I4(2)});
  CallBool(receiver, "SetLocalIPAddress", {v::Utf8Str("0.0.0.0"), v::I4(7001)});
  EXPECT_FALSE(CallBool(receiver, "RecvVideo"));
  CallBool(receiver, "SetLocalIPAddress", {v::Utf8Str("0.0.0.0"), v::I4(7000)});
  CallBool(receiver, "SetMulticastIPAddress", {v::Utf8Str("239.1.2.3"), v::I4(40000)});
  EXPECT_FALSE(CallBool(receiver, "RecvVideo"));  // the group was not granted
  EXPECT_EQ(permissions_.Asked(),
            (std::vector<std::string>{"recv=7001", "recv=7000", "recv=239.1.2.3:40000"}));

  // A group as the receive socket's local address is a join too.
  const int other = gate_.Added();
  CallBool(other, "SetBandwidth", {v::I4(384000), v::I4(2)});
  CallBool(other, "SetLocalIPAddress", {v::Utf8Str("239.9.9.9"), v::I4(7000)});
  EXPECT_FALSE(CallBool(other, "RecvVideo"));
  EXPECT_EQ(permissions_.Asked().back(), "recv=239.9.9.9:7000");
}

}  // namespace
