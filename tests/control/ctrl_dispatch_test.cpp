// The dispatch interface _DVelmora as a script host calls it: names and ids, the types
// of parameters and results, the coercions hosts rely on, and the refusals of bad calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/velmora_ctrl.h"
#include "control/velmora_ids.h"
#include "platform/com/com_ptr.h"
#include "platform/win/window.h"
#include "state/process_state.h"
#include "tests/support/control_fixture.h"
#include "tests/support/dispatch_call.h"
#include "tests/support/recording_message_box.h"
#include "tests/support/test_clock.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/variants.h"

namespace velmora::test {
namespace {

using state::VideoState;

// The pointer is borrowed: no reference is added, so it must not be released or used after ctrl is
// gone.
IDispatch* Disp(const CtrlPtr& ctrl) {
  return static_cast<IDispatch*>(ctrl.get());
}

TEST(ControlDispatchTest, EveryMethodHasItsId) {
  const struct {
    const char16_t* name;
    DISPID id;
  } methods[] = {
      {u"CloseCapture", 1},
      {u"InitCapture", 2},
      {u"SendVideo", 3},
      {u"StopSend", 4},
      {u"RecvVideo", 5},
      {u"StopRecv", 6},
      {u"GetErrorMessage", 7},
      {u"GetErrorID", 8},
      {u"SetLocalIPAddress", 9},
      {u"SetBandwidth", 10},
      {u"SetRemoteIPAddress", 11},
      {u"SetUserName", 12},
      {u"SetLanguageVersion", 13},
      {u"HaveVideoCapture", 14},
      {u"ShowFullScreen", 15},
      {u"SetSendFrameRate", 16},
      {u"SetVideoInFormat", 17},
      {u"SetVideoOutFormat", 18},
      {u"SetMulticastIPAddress", 19},
      {u"SetCompressType", 20},
      {u"AboutBox", -552},
      // Script hosts may change the case.
      {u"setbandwidth", 10},
      {u"GETERRORID", 8},
  };
  CtrlPtr ctrl = NewCtrl();
  for (const auto& m : methods) {
    DISPID id = 0;
    // The label is the first three characters of the name, narrowed to char. That suits this
    // table, whose names are ASCII and longer than three; the unknown names below include an empty
    // one and get no such label.
    EXPECT_EQ(IdOfName(Disp(ctrl), m.name, &id), S_OK) << std::string(m.name, m.name + 3);
    EXPECT_EQ(id, m.id);
  }
  for (const char16_t* unknown : {u"Foo", u"", u"SetBandwidthX", u"Set Bandwidth"}) {
    // Starting at 0 shows that a failed lookup overwrites the id with DISPID_UNKNOWN, which is -1,
    // and does not just leave it alone.
    DISPID id = 0;
    EXPECT_EQ(IdOfName(Disp(ctrl), unknown, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
  }
}

TEST(ControlDispatchTest, QueryInterfaceAnswersTheDispatchInterface) {
  CtrlPtr ctrl = NewCtrl();
  for (const IID& iid : {control::IID_DVelmora, IID_IDispatch, IID_IUnknown}) {
    void* p = nullptr;
    ASSERT_EQ(ctrl->QueryInterface(iid, &p), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(p) != nullptr, true);
    // A successful QueryInterface added a reference. Giving it back leaves the one that ctrl
    // holds, so the control still dies with ctrl.
    static_cast<IUnknown*>(p)->Release();
  }
  CLSID clsid{};
  EXPECT_EQ(ctrl->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, control::CLSID_Velmora);
  DWORD status = 0;
  EXPECT_EQ(ctrl->GetMiscStatus(1, &status), S_OK);
  EXPECT_EQ(status, 0x00020191u);
}

// Type information that counts its references; stands for the module's type library.
class CountedTypeInfo final : public ITypeInfo {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Release never deletes, even at zero, because the one instance is a global. The count starts at
  // 0 and so shows just the references handed out and not yet returned.
  ULONG Release() override { return --refs; }
  HRESULT GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return E_NOTIMPL; }
  HRESULT GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
  HRESULT GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
  ULONG refs = 0;
};

CountedTypeInfo g_typeInfo;
LCID g_askedLcid = 0;

// Follows the COM rule for out parameters: the reference is added here and the caller releases it.
// The requested locale is kept so that the test can see it was passed through.
HRESULT ProvideTypeInfo(LCID lcid, ITypeInfo** ppTInfo) {
  g_askedLcid = lcid;
  g_typeInfo.AddRef();
  *ppTInfo = &g_typeInfo;
  return S_OK;
}

TEST(ControlDispatchTest, TypeInformationComesFromTheInstalledProvider) {
  CtrlPtr ctrl = NewCtrl();
  // 9 is a value the call should not give, so reading 1 afterwards proves that the count was
  // written.
  UINT count = 9;
  ITypeInfo* info = nullptr;
  // One description even before a provider can give it.
  ASSERT_EQ(ctrl->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(FAILED(ctrl->GetTypeInfo(0, 0x409, &info)));
  EXPECT_EQ(info, nullptr);

  CVelmoraCtrl::SetTypeInfoProvider(&ProvideTypeInfo);
  ASSERT_EQ(ctrl->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // The locale differs from the 0x409 of the failed request above, so g_askedLcid can only match
  // if this call reached the provider with its own argument.
  ASSERT_EQ(ctrl->GetTypeInfo(0, 0x804, &info), S_OK);
  EXPECT_EQ(info, &g_typeInfo);
  EXPECT_EQ(g_askedLcid, 0x804u);
  info->Release();
  EXPECT_EQ(g_typeInfo.refs, 0u);  // every reference handed out came back
  EXPECT_EQ(ctrl->GetTypeInfo(1, 0x409, &info), DISP_E_BADINDEX);
  // The provider is set on the class, not on one control. Left installed, it would serve
  // g_typeInfo to controls of later tests and break the first half of this one if it ran again.
  CVelmoraCtrl::SetTypeInfoProvider(nullptr);
}

// Compares with VARIANT_FALSE because VARIANT_TRUE is -1, not 1. A wrong result type is recorded
// as a failure but does not stop the calling test.
bool BoolResult(const CallResult& r) {
  EXPECT_EQ(r.result.vt, VT_BOOL);
  return r.result.boolVal != VARIANT_FALSE;
}

// A window whose message, dispatched by the full-screen view's modal loop, looks at the
// control while the view runs and ends the view with Escape.
struct FullScreenProbe {
  // A window procedure gets no pointer to the test, so the test passes its control and page window
  // through these statics and reads sawView back. They must be set before the message is posted.
  static inline CVelmoraCtrl* ctrl = nullptr;
  static inline HWND page = nullptr;
  static inline bool sawView = false;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 8) {
      sawView = ctrl->m_bFullScreen == 1 && ctrl->m_pFullScreenDlg != nullptr;
      // The view is the newest top-level window.
      const std::vector<HWND> windows = platform::TopLevelWindows();
      // The newest window is taken for the view only if it is neither the probe nor the page, so
      // that Escape never goes to one of those.
      if (!windows.empty() && windows.back() != hwnd && windows.back() != page) {
        // Posted, not sent: the view's loop picks up Escape after this procedure has returned, so
        // the view is not torn down in the middle of it.
        PostMessageA(windows.back(), WM_KEYDOWN, VK_ESCAPE, 0);
      }
      return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
};

using ControlDispatchCallTest = ControlFixture;

// Runs once the receiver is in the tree: it needs RecvVideo and the full-screen view.
TEST_F(ControlDispatchCallTest, ResultTypesAndEffectsByDispid) {
  TestClock clock;  // StopSend's waits cost nothing
  UdpReceiver sink;
  auto sited = Site();
  IDispatch* d = static_cast<IDispatch*>(sited->get());
  CVelmoraCtrl& ctrl = **sited;

  CallResult id = Invoke(d, 8, {});
  ASSERT_EQ(id.hr, S_OK);
  EXPECT_EQ(id.result.vt, VT_I2);
  EXPECT_EQ(id.result.iVal, 0);

  // A refusal by the method is not a failed Invoke: the HRESULT is S_OK, the result is false, and
  // the reason, here 4 for no capture, is read through id 8.
  CallResult send = Invoke(d, 3, {});
  ASSERT_EQ(send.hr, S_OK);
  EXPECT_FALSE(BoolResult(send));
  EXPECT_EQ(Invoke(d, 8, {}).result.iVal, 4);

  CallResult bw = Invoke(d, 10, {I4(384000), I4(2)});
  ASSERT_EQ(bw.hr, S_OK);
  EXPECT_EQ(bw.result.vt, VT_EMPTY);
  EXPECT_EQ(ctrl.m_lCodeOrDecode, 2);
  // The stored target is 100000 below the requested rate: 384000 becomes 284000.
  EXPECT_EQ(VideoState().lTargetBitrate.load(), 284000);

  CallResult remote = Invoke(d, 11, {Str(u"127.0.0.1"), I2(6000), I4(0)});
  ASSERT_EQ(remote.hr, S_OK);
  EXPECT_EQ(remote.result.vt, VT_I4);
  // The third argument is a socket handle from the host. With 0 no socket is adopted and the
  // answer is -1, yet the address is still taken: in role 2 the port lands in
  // usRecvRoleRemotePort.
  EXPECT_EQ(remote.result.lVal, -1);
  EXPECT_EQ(VideoState().usRecvRoleRemotePort, 6000);

  CallResult format = Invoke(d, 17, {Str(u"4CIF")});
  ASSERT_EQ(format.hr, S_OK);
  EXPECT_EQ(format.result.vt, VT_I2);
  EXPECT_EQ(format.result.iVal, 0);
  // The returned 0 does not tell whether the format was known, as unknown names get 0 too. The
  // width is what proves the effect: 704 for 4CIF, 176 for QCIF.
  EXPECT_EQ(VideoState().nVideoInWidth.load(), 704);
  EXPECT_EQ(Invoke(d, 18, {Str(u"QCIF")}).result.iVal, 0);
  EXPECT_EQ(VideoState().nVideoOutWidth, 176);

  EXPECT_TRUE(BoolResult(Invoke(d, 20, {Str(u"H.263")})));
  EXPECT_EQ(VideoState().strCodecLabel, "Dalvex H.263");
  EXPECT_FALSE(BoolResult(Invoke(d, 13, {I2(3)})));
  EXPECT_TRUE(BoolResult(Invoke(d, 13, {I2(2)})));
  EXPECT_TRUE(BoolResult(Invoke(d, 16, {I2(25)})));
  EXPECT_EQ(VideoState().nFrameRate.load(), 25);
  EXPECT_TRUE(BoolResult(Invoke(d, 19, {Str(u"239.1.2.3"), I2(5000)})));
  EXPECT_EQ(ctrl.m_bMulticast, 1);
  EXPECT_TRUE(BoolResult(Invoke(d, 14, {})));

  // The capture, send and receive methods through their guards, as a sender with a
  // destination on loopback. The group is forgotten first: RecvVideo would join it on
  // this machine's interfaces.
  ctrl.m_bMulticast = 0;
  // The role changes from 2 to 1 before the addresses are given again, because id 11 stores the
  // destination in different fields for each role. Settings made in role 2 would not give the
  // sender a destination.
  Invoke(d, 10, {I4(384000), I4(1)});
  EXPECT_TRUE(BoolResult(Invoke(d, 9, {Str(u"127.0.0.1"), I2(0)})));
  // A port above 32767 becomes negative in the cast, but its sixteen bits are unchanged and are
  // read back as the same port.
  Invoke(d, 11, {Str(u"127.0.0.1"), I2(static_cast<SHORT>(sink.Port())), I4(0)});
  EXPECT_FALSE(BoolResult(Invoke(d, 1, {})));
  EXPECT_TRUE(BoolResult(Invoke(d, 2, {I2(0)})));
  EXPECT_TRUE(BoolResult(Invoke(d, 3, {})));
  EXPECT_EQ(VideoState().bSending.load(), 1);
  EXPECT_TRUE(BoolResult(Invoke(d, 4, {})));
  // The second stop finds nothing to stop and is refused, which sets the error number 8 read on
  // the next line. There the first 8 is the id of GetErrorID and the second is its answer.
  EXPECT_FALSE(BoolResult(Invoke(d, 4, {})));
  EXPECT_EQ(Invoke(d, 8, {}).result.iVal, 8);
  EXPECT_TRUE(BoolResult(Invoke(d, 5, {})));
  EXPECT_EQ(ctrl.m_bReceiving, 1);
  EXPECT_TRUE(BoolResult(Invoke(d, 6, {})));
  EXPECT_TRUE(BoolResult(Invoke(d, 1, {})));
  EXPECT_EQ(ctrl.m_bCaptureConnected, 0);

  WNDCLASSA wc{};
  wc.lpfnWndProc = &FullScreenProbe::Proc;
  wc.lpszClassName = "VelmoraFullScreenProbe";
  ASSERT_NE(RegisterClassA(&wc), 0);
  const HWND probe = CreateWindowExA(0, "VelmoraFullScreenProbe", "", 0, 0, 0, 10, 10, nullptr,
                                     nullptr, nullptr, nullptr);
  ASSERT_NE(probe, nullptr);
  FullScreenProbe::ctrl = &ctrl;
  FullScreenProbe::page = page_->hwnd();
  // Has to be queued before the Invoke: that call returns only when the view closes, and this
  // message is what closes it. Without it the test would hang in the modal loop.
  PostMessageA(probe, WM_USER + 8, 0, 0);
  CallResult full = Invoke(d, 15, {});
  ASSERT_EQ(full.hr, S_OK);
  EXPECT_EQ(full.result.vt, VT_EMPTY);
  EXPECT_TRUE(FullScreenProbe::sawView) << "id 15 ran no full-screen view";
  EXPECT_EQ(ctrl.m_bFullScreen, 0);
  EXPECT_EQ(ctrl.m_pFullScreenDlg, nullptr);
  DestroyWindow(probe);

  CallResult msg = Invoke(d, 7, {I2(8)});
  ASSERT_EQ(msg.hr, S_OK);
  EXPECT_EQ(msg.result.vt, VT_EMPTY);
  // The message goes to a box, not into the result. A count of exactly 1 also shows that none of
  // the earlier calls, refused ones included, opened a box.
  ASSERT_EQ(boxes_->count(), 1u);
  EXPECT_EQ(boxes_->boxes()[0].text, "Have NOT send video!");
}

// Expected values follow from the bits: -25536 + 65536 = 40000, and true arrives as -1, which
// reads as 65535. As an I4, 40000 is beyond the 32767 of a SHORT but still fits sixteen bits, so
// it is accepted.
TEST(ControlDispatchTest, PortsArriveAsTheSixteenBitsTheHostMeant) {
  const struct {
    const char* name;
    Arg port;
    USHORT stored;
  } cases[] = {
      {"negativeI2", I2(-25536), 40000},     {"minusOneI2", I2(-1), 65535},
      {"i4ForI2", I4(40000), 40000},         {"i4Max16", I4(65535), 65535},
      {"numericString", Str(u"6000"), 6000}, {"paddedString", Str(u" 7000 "), 7000},
      {"boolTrue", Bool(true), 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CtrlPtr ctrl = NewCtrl();
    // Without a role SetLocalIPAddress stores nothing and answers false. Role 2 is what directs
    // the port to m_usRecvLocalPort.
    ctrl->SetBandwidth(0, 2);
    CallResult r = InvokeByName(Disp(ctrl), u"SetLocalIPAddress", {Str(u"127.0.0.1"), c.port});
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_TRUE(BoolResult(r));
    EXPECT_EQ(ctrl->m_usRecvLocalPort, c.stored);
  }
}

TEST(ControlDispatchTest, TextArrivesInTheAnsiCodePageCutAt255Bytes) {
  CtrlPtr ctrl = NewCtrl();
  IDispatch* d = Disp(ctrl);
  ASSERT_TRUE(BoolResult(InvokeByName(d, u"SetUserName", {Str(u"张三")})));
  EXPECT_EQ(VideoState().szUserName.Str(), "\xd5\xc5\xc8\xfd");

  // 200 double-byte characters: 127 fit into 255 bytes.
  const std::u16string longName(200, u'张');
  ASSERT_TRUE(BoolResult(InvokeByName(d, u"SetUserName", {Str(longName)})));
  std::string expected;
  // 127 characters take 254 bytes. The 255th could hold only the first half of the next one, so
  // the cut falls before it and the name ends on a whole character.
  for (int i = 0; i < 127; ++i) expected += "\xd5\xc5";
  EXPECT_EQ(VideoState().szUserName.Str(), expected);

  // A numeric argument where text is declared is turned into its text.
  ASSERT_TRUE(BoolResult(InvokeByName(d, u"SetUserName", {I4(42)})));
  EXPECT_EQ(VideoState().szUserName.Str(), "42");

  ASSERT_TRUE(BoolResult(InvokeByName(d, u"SetUserName", {Str(u"")})));
  EXPECT_TRUE(VideoState().szUserName.IsEmpty());
}

// Calls Invoke directly, not through the helper, so that argErr can start at a value no case
// expects. The overflow cases lie outside what sixteen bits can carry: 70000 is above 65535 and
// -32769 is below -32768.
TEST(ControlDispatchTest, BadCallsAreRefusedWithoutSideEffects) {
  CtrlPtr ctrl = NewCtrl();
  IDispatch* d = Disp(ctrl);
  const struct {
    const char* name;
    DISPID id;
    std::vector<Arg> args;
    HRESULT hr;
    UINT argErr;  // checked for conversion errors
  } cases[] = {
      {"tooFew", 10, {I4(384000)}, DISP_E_BADPARAMCOUNT, 0},
      {"tooMany", 8, {I2(1)}, DISP_E_BADPARAMCOUNT, 0},
      {"noneForTwo", 9, {}, DISP_E_BADPARAMCOUNT, 0},
      {"fourForThree", 11, {Str(u"a"), I2(1), I4(0), I4(0)}, DISP_E_BADPARAMCOUNT, 0},
      {"idZero", 0, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"id21", 21, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"idMinusOne", -1, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"id999", 999, {}, DISP_E_MEMBERNOTFOUND, 0},
      // rgvarg holds the last argument first: the second of two is index 0.
      {"textForShort", 10, {I4(0), Str(u"abc")}, DISP_E_TYPEMISMATCH, 0},
      {"textForFirstLong", 10, {Str(u"lots"), I4(1)}, DISP_E_TYPEMISMATCH, 1},
      {"shortOverflow", 16, {I4(70000)}, DISP_E_OVERFLOW, 0},
      {"shortUnderflow", 16, {I4(-32769)}, DISP_E_OVERFLOW, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VARIANTARG> reversed;
    // These are plain copies of the variants: the strings still belong to the Arg objects in
    // cases, so the copies must not be cleared.
    for (const Arg& a : c.args) reversed.insert(reversed.begin(), a.get());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    UINT argErr = 12345;
    EXPECT_EQ(d->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argErr),
              c.hr);
    // The argument index means something only when one argument failed to convert. "lots" is the
    // first of two arguments, hence index 1 in the reversed array.
    if (c.hr == DISP_E_TYPEMISMATCH || c.hr == DISP_E_OVERFLOW) {
      EXPECT_EQ(argErr, c.argErr);
    }
    VariantClear(&result);
  }
  // Nothing was called.
  EXPECT_EQ(ctrl->m_lCodeOrDecode, 0);
  // The table aims several calls at SetBandwidth and SetSendFrameRate; had one got through, the
  // role would no longer be 0 or the rate no longer 10.
  EXPECT_EQ(VideoState().nFrameRate.load(), 10);
  EXPECT_EQ(ctrl->GetErrorID(), 0);
}

// Such callers set the method and property-get bits together because the syntax does not tell the
// two apart. Invoke has to accept the combination and run the method as usual.
TEST(ControlDispatchTest, VisualBasicStyleCallsWithPropertyGetAlsoWork) {
  CtrlPtr ctrl = NewCtrl();
  CallResult r = Invoke(Disp(ctrl), 13, {I2(2)}, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_TRUE(BoolResult(r));
  EXPECT_EQ(VideoState().nLanguage.load(), 2);
}

// A window whose message, dispatched by the About box's modal loop, looks at the running
// dialog and ends it.
struct AboutProbe {
  static inline CVelmoraCtrl* ctrl = nullptr;
  static inline bool sawDialog = false;
  static inline std::string title;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 7) {
      const HWND dialog = ctrl->m_dlgAbout.GetSafeHwnd();
      sawDialog = IsWindow(dialog) != FALSE;
      // The zero fill leaves title empty when no dialog is running, so the title check then fails
      // cleanly.
      char buffer[128] = {};
      if (sawDialog) GetWindowTextA(dialog, buffer, sizeof buffer);
      title = buffer;
      // Ends the modal loop that dispatched this message; without it the Invoke in the test would
      // never return.
      ctrl->m_dlgAbout.EndDialog(IDOK);
      return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
};

TEST(ControlDispatchTest, AboutBoxRunsTheAboutDialogModally) {
  CtrlPtr ctrl = NewCtrl();
  WNDCLASSA wc{};
  wc.lpfnWndProc = &AboutProbe::Proc;
  wc.lpszClassName = "VelmoraAboutProbe";
  ASSERT_NE(RegisterClassA(&wc), 0);
  const HWND probe = CreateWindowExA(0, "VelmoraAboutProbe", "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                     nullptr, nullptr);
  ASSERT_NE(probe, nullptr);
  AboutProbe::ctrl = ctrl.get();
  // Queued first, since the Invoke below blocks in the dialog's loop until the probe has handled
  // this message.
  PostMessageA(probe, WM_USER + 7, 0, 0);

  CallResult r = Invoke(Disp(ctrl), DISPID_ABOUTBOX, {});
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.result.vt, VT_EMPTY);
  EXPECT_TRUE(AboutProbe::sawDialog);
  EXPECT_EQ(AboutProbe::title, "About Tessovar ActiveX Control");
  // The dialog's window is gone once the method has returned.
  EXPECT_EQ(ctrl->m_dlgAbout.GetSafeHwnd(), nullptr);
  DestroyWindow(probe);
}

}  // namespace
}  // namespace velmora::test
