// Every one of the 21 methods through IDispatch::Invoke as a careless or hostile script
// calls it: wrong counts and types, null and 100 000-character strings, unpaired
// surrogates, addresses that are no addresses, ports 0 and 65535, handles of files, pipes
// and TCP sockets; and calls in odd orders (stop before start, start twice, release while
// sending, receiving or showing a modal box). Each gets its defined refusal or outcome,
// nothing crashes, and under AddressSanitizer nothing leaks. Addresses a user could type
// that reach a network (groups, broadcast) are only opened inside a namespace of the
// test's own.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "control/velmora_ctrl.h"
#include "display/full_screen_dialog.h"
#include "platform/gdi/device_context.h"
#include "platform/win/window.h"
#include "state/process_state.h"
#include "tests/net/net_namespace.h"
#include "tests/support/control_fixture.h"
#include "tests/support/dispatch_call.h"
#include "tests/support/recording_message_box.h"
#include "tests/support/test_clock.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/variants.h"

namespace velmora::test {
namespace {

using state::VideoState;

IDispatch* Disp(CVelmoraCtrl* ctrl) {
  return static_cast<IDispatch*>(ctrl);
}

// Like Call, with argument i replaced by raw as it is (not copied: a copy of a VARIANT of an
// unknown type would be an empty one).
CallResult CallReplacing(CVelmoraCtrl* ctrl, DISPID id, const std::vector<Arg>& args, size_t i,
                         const VARIANT& raw) {
  std::vector<VARIANTARG> reversed;
  for (size_t k = 0; k < args.size(); ++k)
    reversed.insert(reversed.begin(), k == i ? raw : args[k].get());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  CallResult out;
  out.argErr = 12345;
  out.hr = Disp(ctrl)->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                              &out.result, nullptr, &out.argErr);
  return out;
}

bool BoolResultOf(const CallResult& r) {
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.result.vt, VT_BOOL);
  return r.result.boolVal != VARIANT_FALSE;
}

CallResult Call(CVelmoraCtrl* ctrl, DISPID id, const std::vector<Arg>& args,
                WORD flags = DISPATCH_METHOD) {
  std::vector<VARIANTARG> reversed;
  for (const Arg& a : args) reversed.insert(reversed.begin(), a.get());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  CallResult out;
  out.argErr = 12345;
  out.hr = Disp(ctrl)->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.result,
                              nullptr, &out.argErr);
  return out;
}

// VARIANTs that no maker gives.
VARIANT NullBstr() {
  VARIANT v = Make(VT_BSTR);
  v.bstrVal = nullptr;
  return v;
}
VARIANT NullDispatch() {
  VARIANT v = Make(VT_DISPATCH);
  v.pdispVal = nullptr;
  return v;
}
VARIANT NullUnknown() {
  VARIANT v = Make(VT_UNKNOWN);
  v.punkVal = nullptr;
  return v;
}
VARIANT NullByRef(VARTYPE vt) {
  VARIANT v = Make(static_cast<VARTYPE>(vt | VT_BYREF));
  v.byref = nullptr;
  return v;
}
VARIANT Omitted() {
  VARIANT v = Make(VT_ERROR);
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}
VARIANT Null() {
  return Make(VT_NULL);
}

const std::u16string kHuge(100000, u'9');
const std::u16string kLoneHigh =
    u"\xD800"
    u"1.2.3.4";
const std::u16string kLoneLow = u"239\xDC00.1.2.3";

// The 21 methods and how many arguments each takes.
struct Method {
  DISPID id;
  const char* name;
  std::vector<Arg> good;  // arguments of the right count and types, harmless values
};
const std::vector<Method>& Methods() {
  static const std::vector<Method> methods = {
      {1, "CloseCapture", {}},
      {2, "InitCapture", {I2(0)}},
      {3, "SendVideo", {}},
      {4, "StopSend", {}},
      {5, "RecvVideo", {}},
      {6, "StopRecv", {}},
      {7, "GetErrorMessage", {I2(0)}},
      {8, "GetErrorID", {}},
      {9, "SetLocalIPAddress", {Str(u"127.0.0.1"), I2(0)}},
      {10, "SetBandwidth", {I4(384000), I4(0)}},
      {11, "SetRemoteIPAddress", {Str(u"127.0.0.1"), I2(0), I4(0)}},
      {12, "SetUserName", {Str(u"x")}},
      {13, "SetLanguageVersion", {I2(1)}},
      {14, "HaveVideoCapture", {}},
      {15, "ShowFullScreen", {}},
      {16, "SetSendFrameRate", {I2(10)}},
      {17, "SetVideoInFormat", {Str(u"CIF")}},
      {18, "SetVideoOutFormat", {Str(u"CIF")}},
      {19, "SetMulticastIPAddress", {Str(u"239.1.2.3"), I2(5000)}},
      {20, "SetCompressType", {Str(u"MPEG4")}},
      {DISPID_ABOUTBOX, "AboutBox", {}},
  };
  return methods;
}

// What a fresh control of an idle process looks like to these tests; a refused call must
// leave all of it as it was.
struct Snapshot {
  int32_t role, errorId, frameRate, language, inWidth, outWidth, bitrate;
  std::string name, label;
  BOOL multicast, capture, receiving, sending;
  bool operator==(const Snapshot&) const = default;
};
Snapshot Take(const CVelmoraCtrl& c) {
  const auto& s = VideoState();
  return {c.m_lCodeOrDecode,      c.m_nErrorID,     s.nFrameRate.load(),     s.nLanguage.load(),
          s.nVideoInWidth.load(), s.nVideoOutWidth, s.lTargetBitrate.load(), s.szUserName.Str(),
          s.strCodecLabel,        c.m_bMulticast,   c.m_bCaptureConnected,   c.m_bReceiving,
          s.bSending.load()};
}

using ControlHostileCalls = ControlFixture;

// Arguments of the wrong count or of types that do not convert are refused by the dispatch
// layer with their HRESULT, and the method never runs: no state changes, no box, no
// modal loop (ShowFullScreen and AboutBox would run one).
TEST_F(ControlHostileCalls, ArgumentsOfTheWrongShapeNeverReachTheMethod) {
  auto sited = Site();
  CVelmoraCtrl* ctrl = sited->get();
  const Snapshot before = Take(*ctrl);
  for (const Method& m : Methods()) {
    SCOPED_TRACE(m.name);
    // One too many, and (where it takes any) one too few and none at all.
    std::vector<Arg> more = m.good;
    more.push_back(I4(1));
    EXPECT_EQ(Call(ctrl, m.id, more).hr, DISP_E_BADPARAMCOUNT);
    if (!m.good.empty()) {
      std::vector<Arg> fewer(m.good.begin(), m.good.end() - 1);
      EXPECT_EQ(Call(ctrl, m.id, fewer).hr, DISP_E_BADPARAMCOUNT);
      EXPECT_EQ(Call(ctrl, m.id, {}).hr, DISP_E_BADPARAMCOUNT);
    }
    std::vector<Arg> hundred(100, I4(0));
    EXPECT_EQ(Call(ctrl, m.id, hundred).hr, DISP_E_BADPARAMCOUNT);

    // Each argument in turn replaced by values that cannot become its type.
    for (size_t i = 0; i < m.good.size(); ++i) {
      const bool text = m.good[i].get().vt == VT_BSTR;
      struct Bad {
        const char* what;
        VARIANT value;  // trivially held: the bad ones own nothing, the text ones are freed below
        HRESULT hr;
      };
      std::vector<Bad> bads = {
          {"nullDispatch", NullDispatch(), DISP_E_TYPEMISMATCH},
          {"nullUnknown", NullUnknown(), DISP_E_TYPEMISMATCH},
          {"nullByRef", NullByRef(text ? VT_BSTR : VT_I4), E_INVALIDARG},
          {"omitted", Omitted(), DISP_E_PARAMNOTOPTIONAL},
          {"badVarType", Make(0x7FF), DISP_E_BADVARTYPE},
      };
      if (!text) {
        bads.push_back({"text", Str(u"abc"), DISP_E_TYPEMISMATCH});
        bads.push_back({"hugeText", Str(kHuge), DISP_E_OVERFLOW});
        bads.push_back({"surrogateText", Str(kLoneHigh), DISP_E_TYPEMISMATCH});
        bads.push_back({"nan", R8(std::nan("")), DISP_E_OVERFLOW});
        bads.push_back({"huge", R8(1e300), DISP_E_OVERFLOW});
        bads.push_back({"null", Null(), DISP_E_TYPEMISMATCH});
      }
      for (const Bad& bad : bads) {
        SCOPED_TRACE(std::string(bad.what) + " as argument " + std::to_string(i));
        CallResult r = CallReplacing(ctrl, m.id, m.good, i, bad.value);
        EXPECT_EQ(r.hr, bad.hr);
        // rgvarg holds the last argument first.
        EXPECT_EQ(r.argErr, m.good.size() - 1 - i);
        EXPECT_EQ(r.result.vt, VT_EMPTY);
      }
      for (Bad& bad : bads) VariantClear(&bad.value);
    }
    // Named arguments, property puts, a foreign interface id and no parameters at all.
    VARIANTARG arg = I4(1);
    DISPID named = 0;
    DISPPARAMS withNamed{&arg, &named, 1, 1};
    VARIANT result = Make(VT_EMPTY);
    EXPECT_EQ(Disp(ctrl)->Invoke(m.id, IID_NULL, 0, DISPATCH_METHOD, &withNamed, &result, nullptr,
                                 nullptr),
              DISP_E_NONAMEDARGS);
    EXPECT_EQ(Call(ctrl, m.id, m.good, DISPATCH_PROPERTYPUT).hr, DISP_E_MEMBERNOTFOUND);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(Disp(ctrl)->Invoke(m.id, IID_IDispatch, 0, DISPATCH_METHOD, &none, &result, nullptr,
                                 nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(
        Disp(ctrl)->Invoke(m.id, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr),
        E_INVALIDARG);
    if (!m.good.empty()) {
      DISPPARAMS noArray{nullptr, nullptr, static_cast<UINT>(m.good.size()), 0};
      EXPECT_EQ(Disp(ctrl)->Invoke(m.id, IID_NULL, 0, DISPATCH_METHOD, &noArray, &result, nullptr,
                                   nullptr),
                E_INVALIDARG);
    }
  }
  EXPECT_EQ(Take(*ctrl), before);
  EXPECT_EQ(boxes_->count(), 0u);
}

// Values of the right type that no host should pass: each method answers what it answers
// for any value outside its range, and keeps what it stores within its field.
TEST_F(ControlHostileCalls, HostileValuesGetTheirDefinedAnswer) {
  struct Row {
    const char* name;
    LONG role;  // SetBandwidth's role before the call
    DISPID id;
    std::vector<Arg> args;
    VARTYPE vt;                                             // of the result
    LONG answer;                                            // its value (BOOL as 0 or 1)
    short errorId;                                          // GetErrorID afterwards
    std::function<std::string(const CVelmoraCtrl&)> check;  // "" when the effect is right
  };
  const std::string maxDigits(255, '9');
  auto userName = [](std::string want) {
    return [want](const CVelmoraCtrl&) {
      const std::string got = VideoState().szUserName.Str();
      return got == want ? "" : "user name \"" + got.substr(0, 40) + "\"";
    };
  };
  auto recvLocal = [](std::string want, USHORT port) {
    return [want, port](const CVelmoraCtrl& c) {
      const std::string got = c.m_szRecvLocalIP;
      return got == want && c.m_usRecvLocalPort == port
                 ? ""
                 : "receive address \"" + got.substr(0, 40) +
                       "\":" + std::to_string(c.m_usRecvLocalPort);
    };
  };
  auto nothingStored = [](const CVelmoraCtrl& c) {
    return c.m_szRecvLocalIP[0] == 0 && c.m_szSendLocalIP[0] == 0 && c.m_bMulticast == 0 &&
                   VideoState().szSendRemoteIP.IsEmpty()
               ? ""
               : "an address was stored";
  };
  auto noGroup = [](const CVelmoraCtrl& c) {
    return c.m_bMulticast == 0 && c.m_szMulticastIP[0] == 0 ? "" : "a group was stored";
  };
  auto sendRemote = [](std::string want, USHORT port) {
    return [want, port](const CVelmoraCtrl&) {
      const std::string got = VideoState().szSendRemoteIP.Str();
      return got == want && VideoState().usSendRemotePort.load() == port
                 ? ""
                 : "destination \"" + got.substr(0, 40) + "\"";
    };
  };
  auto unchanged = [](const CVelmoraCtrl&) { return std::string(); };
  auto tier = [](int32_t bitrate, int32_t fps, int32_t key, LONG role) {
    return [=](const CVelmoraCtrl& c) {
      const auto& s = VideoState();
      return s.lTargetBitrate.load() == bitrate && s.nFrameRate.load() == fps &&
                     s.nKeyInterval.load() == key && c.m_lCodeOrDecode == role
                 ? ""
                 : "tier " + std::to_string(s.lTargetBitrate.load()) + "/" +
                       std::to_string(s.nFrameRate.load()) + "/" +
                       std::to_string(c.m_lCodeOrDecode);
    };
  };
  auto defaults = [](const CVelmoraCtrl&) {
    const auto& s = VideoState();
    return s.nFrameRate.load() == 10 && s.nLanguage.load() == 1 && s.nVideoInWidth.load() == 352 &&
                   s.nVideoOutWidth == 352 && s.strCodecLabel == "MPEG4"
               ? ""
               : "a setting changed";
  };
  auto noCapture = [](const CVelmoraCtrl& c) {
    return c.m_bCaptureConnected == 0 && c.m_hCaptureWnd == nullptr ? "" : "capture connected";
  };

  // clang-format off
  const std::vector<Row> rows = {
      // Text: null, enormous, with unpaired surrogates or an embedded zero.
      {"nameNull", 0, 12, {NullBstr()}, VT_BOOL, 1, 0, userName("")},
      {"nameHuge", 0, 12, {Str(kHuge)}, VT_BOOL, 1, 0, userName(maxDigits)},
      {"nameLoneHigh", 0, 12, {Str(kLoneHigh)}, VT_BOOL, 1, 0, userName("?1.2.3.4")},
      {"nameLoneLow", 0, 12, {Str(kLoneLow)}, VT_BOOL, 1, 0, userName("239?.1.2.3")},
      {"nameEmbeddedZero", 0, 12, {Str(std::u16string(u"ab\0cd", 5))}, VT_BOOL, 1, 0,
       userName("ab")},
      {"inFormatNull", 0, 17, {NullBstr()}, VT_I2, 0, 0, defaults},
      {"inFormatHuge", 0, 17, {Str(kHuge)}, VT_I2, 0, 0, defaults},
      {"inFormatSurrogate", 0, 17, {Str(u"CIF\xD800")}, VT_I2, 0, 0, defaults},
      {"outFormatNull", 0, 18, {NullBstr()}, VT_I2, 0, 0, defaults},
      {"outFormatHuge", 0, 18, {Str(kHuge)}, VT_I2, 0, 0, defaults},
      {"compressNull", 0, 20, {NullBstr()}, VT_BOOL, 0, 0, defaults},
      {"compressHuge", 0, 20, {Str(kHuge)}, VT_BOOL, 0, 0, defaults},
      {"compressSurrogate", 0, 20, {Str(u"MPEG\xDC00" u"4")}, VT_BOOL, 0, 0, defaults},
      // Numbers at and past the ends of their ranges.
      {"languageMin", 0, 13, {I2(-32768)}, VT_BOOL, 0, 0, defaults},
      {"languageZero", 0, 13, {I2(0)}, VT_BOOL, 0, 0, defaults},
      {"languageMax", 0, 13, {I2(32767)}, VT_BOOL, 0, 0, defaults},
      {"frameRateMin", 0, 16, {I2(-32768)}, VT_BOOL, 0, 0, defaults},
      {"frameRateMinusOne", 0, 16, {I2(-1)}, VT_BOOL, 0, 0, defaults},
      {"frameRate31", 0, 16, {I2(31)}, VT_BOOL, 0, 0, defaults},
      {"frameRate65535", 0, 16, {I4(65535)}, VT_BOOL, 0, 0, defaults},
      {"bandwidthMin", 0, 10, {I4(INT32_MIN), I4(INT32_MIN)}, VT_EMPTY, 0, 0,
       tier(28000, 5, 50, INT32_MIN)},
      {"bandwidthMax", 0, 10, {I4(INT32_MAX), I4(-1)}, VT_EMPTY, 0, 0,
       tier(INT32_MAX - 100000, 30, 10, -1)},
      {"errorMessageMin", 0, 7, {I2(-32768)}, VT_EMPTY, 0, 0, unchanged},
      {"errorMessageFive", 0, 7, {I2(5)}, VT_EMPTY, 0, 0, unchanged},
      {"errorMessageEleven", 0, 7, {I2(11)}, VT_EMPTY, 0, 0, unchanged},
      {"errorMessageMax", 0, 7, {I2(32767)}, VT_EMPTY, 0, 0, unchanged},
      // No driver behind the index: the connect failure, its box and ErrorId 1.
      {"deviceMinusOne", 0, 2, {I2(-1)}, VT_BOOL, 0, 1, noCapture},
      {"deviceMax", 0, 2, {I2(32767)}, VT_BOOL, 0, 1, noCapture},
      {"deviceMin", 0, 2, {I2(-32768)}, VT_BOOL, 0, 1, noCapture},
      // Addresses: without a role nothing is stored; with one the text is kept as given
      // (it is only converted when a socket opens), cut to its field.
      {"localNoRole", 0, 9, {Str(u"127.0.0.1"), I2(0)}, VT_BOOL, 0, 0, nothingStored},
      {"localRoleMinusOne", -1, 9, {Str(u"127.0.0.1"), I2(0)}, VT_BOOL, 0, 0, nothingStored},
      {"localEmpty", 2, 9, {Str(u""), I2(0)}, VT_BOOL, 1, 0, recvLocal("", 0)},
      {"localNull", 2, 9, {NullBstr(), I2(0)}, VT_BOOL, 1, 0, recvLocal("", 0)},
      {"localBadOctet", 2, 9, {Str(u"999.1.1.1"), I2(6000)}, VT_BOOL, 1, 0,
       recvLocal("999.1.1.1", 6000)},
      {"localShort", 2, 9, {Str(u"1.2.3"), I2(-1)}, VT_BOOL, 1, 0, recvLocal("1.2.3", 65535)},
      {"localName", 2, 9, {Str(u"localhost"), I4(65535)}, VT_BOOL, 1, 0,
       recvLocal("localhost", 65535)},
      {"localGroup", 2, 9, {Str(u"239.1.2.3"), I2(5000)}, VT_BOOL, 1, 0,
       recvLocal("239.1.2.3", 5000)},
      {"localHuge", 2, 9, {Str(kHuge), I2(1)}, VT_BOOL, 1, 0, recvLocal(maxDigits, 1)},
      {"remoteNoRole", 0, 11, {Str(u"127.0.0.1"), I2(6000), I4(0)}, VT_I4, -1, 0,
       nothingStored},
      {"remoteBroadcast", 1, 11, {Str(u"255.255.255.255"), I2(0), I4(0)}, VT_I4, -1, 0,
       sendRemote("255.255.255.255", 0)},
      {"remoteAny", 1, 11, {Str(u"0.0.0.0"), I4(65535), I4(-1)}, VT_I4, -1, 0,
       sendRemote("0.0.0.0", 65535)},
      {"remoteSurrogate", 1, 11, {Str(kLoneLow), I2(1), I4(0)}, VT_I4, -1, 0,
       sendRemote("239?.1.2.3", 1)},
      {"remoteHuge", 1, 11, {Str(kHuge), I2(1), I4(0)}, VT_I4, -1, 0, sendRemote(maxDigits, 1)},
      // A group only where one is expected, and only a group.
      {"groupSender", 1, 19, {Str(u"239.1.2.3"), I2(5000)}, VT_BOOL, 0, 0, noGroup},
      {"groupEmpty", 2, 19, {Str(u""), I2(5000)}, VT_BOOL, 0, 0, noGroup},
      {"groupNull", 0, 19, {NullBstr(), I2(5000)}, VT_BOOL, 0, 0, noGroup},
      {"groupBadOctet", 2, 19, {Str(u"999.1.1.1"), I2(5000)}, VT_BOOL, 0, 0, noGroup},
      {"groupShort", 2, 19, {Str(u"1.2.3"), I2(5000)}, VT_BOOL, 0, 0, noGroup},
      {"groupName", 2, 19, {Str(u"localhost"), I2(5000)}, VT_BOOL, 0, 0, noGroup},
      {"groupBroadcast", 2, 19, {Str(u"255.255.255.255"), I2(5000)}, VT_BOOL, 0, 0, noGroup},
      {"groupAny", 0, 19, {Str(u"0.0.0.0"), I2(5000)}, VT_BOOL, 0, 0, noGroup},
      {"groupUnicast", 2, 19, {Str(u"192.168.0.1"), I2(5000)}, VT_BOOL, 0, 0, noGroup},
      {"groupSurrogate", 2, 19, {Str(kLoneLow), I2(5000)}, VT_BOOL, 0, 0, noGroup},
      {"groupHuge", 2, 19, {Str(kHuge), I2(5000)}, VT_BOOL, 0, 0, noGroup},
      {"groupPortZero", 2, 19, {Str(u"239.1.2.3"), I2(0)}, VT_BOOL, 1, 0,
       [](const CVelmoraCtrl& c) {
         return c.m_bMulticast == 1 && c.m_usMulticastPort == 0 ? "" : "group not stored";
       }},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh control each time, in an idle process: construction puts the settings back.
    auto sited = Site();
    CVelmoraCtrl* ctrl = sited->get();
    VideoState().nLanguage.store(1);
    VideoState().nVideoInWidth.store(352);
    VideoState().nVideoOutWidth = 352;
    VideoState().szSendRemoteIP.Set("");
    if (row.role != 0) ctrl->SetBandwidth(384000, row.role);
    boxes_->clear();
    CallResult r = Call(ctrl, row.id, row.args);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.result.vt, row.vt);
    if (row.vt == VT_BOOL) {
      EXPECT_EQ(r.result.boolVal != VARIANT_FALSE, row.answer != 0);
    } else if (row.vt == VT_I2) {
      EXPECT_EQ(r.result.iVal, row.answer);
    } else if (row.vt == VT_I4) {
      EXPECT_EQ(r.result.lVal, row.answer);
    }
    EXPECT_EQ(ctrl->GetErrorID(), row.errorId);
    EXPECT_EQ(row.check(*ctrl), "");
    // Only the failed connection shows a box; GetErrorMessage shows none for these ids.
    EXPECT_EQ(boxes_->count(), row.errorId == 1 ? 1u : 0u);
  }
}

// hSock names what the host hands over. Only an IPv4 datagram socket is adopted; a file, a
// pipe, a TCP or IPv6 socket, a closed or impossible number is no socket: -1, nothing
// adopted, and the host's descriptor is never used or closed by the control.
TEST_F(ControlHostileCalls, HandlesThatAreNoIPv4DatagramSocketAreNotAdopted) {
  int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int file = open("/proc/self/status", O_RDONLY);
  const int tcp = socket(AF_INET, SOCK_STREAM, 0);
  const int udp6 = socket(AF_INET6, SOCK_DGRAM, 0);
  const int closed = dup(file);
  close(closed);
  ASSERT_GE(file, 0);
  ASSERT_GE(tcp, 0);
  const struct {
    const char* name;
    LONG handle;
  } handles[] = {
      {"file", file},
      {"pipeRead", pipeEnds[0]},
      {"pipeWrite", pipeEnds[1]},
      {"tcp", tcp},
      {"udp6", udp6},
      {"closedNumber", closed},
      {"minusTwo", -2},
      {"max", INT32_MAX},
      {"min", INT32_MIN},
      {"stdout", 1},
  };
  for (const LONG role : {1, 2, 0}) {
    for (const auto& h : handles) {
      if (h.handle == -1) continue;  // no IPv6 here
      SCOPED_TRACE(std::string(h.name) + " in role " + std::to_string(role));
      auto sited = Site();
      CVelmoraCtrl* ctrl = sited->get();
      ctrl->SetBandwidth(384000, role);
      const auto sendBefore = VideoState().hSendSocket.load();
      const auto recvBefore = VideoState().hRecvSocket;
      CallResult r = Call(ctrl, 11, {Str(u"127.0.0.1"), I2(6000), I4(h.handle)});
      ASSERT_EQ(r.hr, S_OK);
      EXPECT_EQ(r.result.lVal, -1);
      EXPECT_EQ(VideoState().hSendSocket.load(), sendBefore);
      EXPECT_EQ(VideoState().hRecvSocket, recvBefore);
      EXPECT_EQ(ctrl->m_bOwnsSendSocket, 0);
      EXPECT_EQ(ctrl->m_bOwnsRecvSocket, 0);
    }
  }
  // Every descriptor the host holds is still its own.
  for (const int fd : {file, pipeEnds[0], pipeEnds[1], tcp}) {
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " was closed";
    close(fd);
  }
  if (udp6 >= 0) close(udp6);
}

// Stop before start, start twice, stop twice: the refusals and ErrorIds of the guards,
// through the dispatch interface, in one long odd sequence on a sited control.
TEST_F(ControlHostileCalls, CallsOutOfOrderGetTheirRefusals) {
  TestClock clock;  // StopSend's waits cost nothing
  UdpReceiver sink;
  auto sited = Site();
  CVelmoraCtrl* ctrl = sited->get();
  struct Step {
    const char* name;
    DISPID id;
    std::vector<Arg> args;
    bool answer;
    short errorId;  // GetErrorID afterwards
  };
  const Arg port = I2(static_cast<SHORT>(sink.Port()));
  // clang-format off
  const std::vector<Step> steps = {
      {"stopSendFirst", 4, {}, false, 8},
      {"stopRecvFirst", 6, {}, false, 10},
      {"closeCaptureFirst", 1, {}, false, 4},
      {"sendWithoutCapture", 3, {}, false, 4},
      {"stopSendAgain", 4, {}, false, 8},
      {"role", 10, {I4(384000), I4(1)}, true, 8},
      {"local", 9, {Str(u"127.0.0.1"), I2(0)}, true, 8},
      {"remote", 11, {Str(u"127.0.0.1"), port, I4(0)}, false, 8},  // -1: no socket handed
      {"initCapture", 2, {I2(0)}, true, 8},
      {"initCaptureTwice", 2, {I2(0)}, false, 2},
      {"send", 3, {}, true, 2},
      {"sendTwice", 3, {}, true, 2},
      {"receiveWhileSending", 5, {}, true, 2},
      {"receiveTwice", 5, {}, false, 9},
      {"stopSend", 4, {}, true, 9},
      {"stopSendTwice", 4, {}, false, 8},
      {"stopRecv", 6, {}, true, 8},
      {"stopRecvTwice", 6, {}, false, 10},
      {"sendAgain", 3, {}, true, 10},
      {"closeWhileSending", 1, {}, true, 10},
      {"stopAfterClose", 4, {}, false, 8},
      {"closeTwice", 1, {}, false, 4},
      {"sendAfterClose", 3, {}, false, 4},
  };
  // clang-format on
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    CallResult r = Call(ctrl, s.id, s.args);
    ASSERT_EQ(r.hr, S_OK);
    if (r.result.vt == VT_BOOL) {
      EXPECT_EQ(r.result.boolVal != VARIANT_FALSE, s.answer);
    } else if (r.result.vt == VT_I4) {
      EXPECT_EQ(r.result.lVal != -1, s.answer);
    }
    EXPECT_EQ(Call(ctrl, 8, {}).result.iVal, s.errorId);
    page_->PumpPending();
  }
  const auto& video = VideoState();
  EXPECT_EQ(video.bSending.load(), 0);
  EXPECT_EQ(video.pPacketBuf, nullptr);
  EXPECT_EQ(video.encCreate.handle, nullptr);
  EXPECT_EQ(ctrl->m_bReceiving, 0);
  EXPECT_EQ(ctrl->m_hDrawDib, nullptr);
  EXPECT_EQ(ctrl->m_decCreate.handle, nullptr);
  EXPECT_EQ(boxes_->count(), 0u);
}

size_t OpenDescriptors() {
  size_t n = 0;
  for (int fd = 0; fd < 4096; ++fd) n += fcntl(fd, F_GETFD) != -1;
  return n;
}

// The last reference goes while the control sends, receives, or both: destruction stops
// everything, and the process holds no more descriptors and device contexts than before.
TEST_F(ControlHostileCalls, ReleaseWhileSendingOrReceivingGivesEverythingBack) {
  TestClock clock;
  for (const int what : {1, 2, 3}) {  // 1 sending, 2 receiving, 3 both
    SCOPED_TRACE(what == 1 ? "sending" : what == 2 ? "receiving" : "both");
    UdpReceiver sink;
    const size_t fds = OpenDescriptors();
    const size_t dcs = platform::gdi::LiveDcCount();
    {
      auto sited = Site();
      CVelmoraCtrl* ctrl = sited->get();
      if (what & 2) {
        ConfigureReceiver(*ctrl);
        ASSERT_TRUE(BoolResultOf(Call(ctrl, 5, {})));
      }
      if (what & 1) {
        ConfigureSender(*ctrl, sink.Port());
        sink.StartCollecting();
        ASSERT_TRUE(BoolResultOf(Call(ctrl, 2, {I2(0)})));
        ASSERT_TRUE(BoolResultOf(Call(ctrl, 3, {})));
        // Released with frames on their way.
        ASSERT_TRUE(page_->PumpUntil([&] { return sink.CollectedCount() > 0; }, 60000));
      }
      page_->PumpPending();
    }  // window closed, last reference released
    page_->PumpPending();
    const auto& video = VideoState();
    EXPECT_EQ(video.bSending.load(), 0);
    EXPECT_EQ(video.pPacketBuf, nullptr);
    EXPECT_EQ(video.pFrameBuf, nullptr);
    EXPECT_EQ(video.encCreate.handle, nullptr);
    EXPECT_FALSE(state::IsSocket(video.hSendSocket.load()));
    EXPECT_FALSE(state::IsSocket(video.hRecvSocket));
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(platform::gdi::LiveDcCount(), dcs);
  }
}

// A window whose message, dispatched by a modal loop that a method of the control runs,
// drops the host's last reference to the control and then ends the loop.
struct ReleasingProbe {
  static inline CtrlPtr* held = nullptr;
  static inline std::function<void()> end;
  static inline bool ran = false;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 9) {
      held->reset();
      end();
      ran = true;
      return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
};

// A script may release the control from an event handler while the About box or the
// full-screen view runs its loop: the control lives until its loop has ended, and then
// goes (AddressSanitizer sees a use after free or a leak otherwise).
TEST_F(ControlHostileCalls, ReleaseInsideAModalLoopOfTheControlWaitsForTheLoop) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &ReleasingProbe::Proc;
  wc.lpszClassName = "VelmoraReleasingProbe";
  ASSERT_NE(RegisterClassA(&wc), 0);
  const HWND probe = CreateWindowExA(0, "VelmoraReleasingProbe", "", 0, 0, 0, 10, 10, nullptr,
                                     nullptr, nullptr, nullptr);
  ASSERT_NE(probe, nullptr);
  for (const DISPID id : {DISPID_ABOUTBOX, DISPID{15}}) {
    SCOPED_TRACE(id == 15 ? "ShowFullScreen" : "AboutBox");
    CtrlPtr ctrl = NewCtrl();  // the host's only reference
    CVelmoraCtrl* raw = ctrl.get();
    ReleasingProbe::held = &ctrl;
    ReleasingProbe::ran = false;
    if (id == 15) {
      ReleasingProbe::end = [raw] { raw->m_pFullScreenDlg->EndDialog(0); };
    } else {
      ReleasingProbe::end = [raw] { raw->m_dlgAbout.EndDialog(IDOK); };
    }
    PostMessageA(probe, WM_USER + 9, 0, 0);
    CallResult r = Call(raw, id, {});  // raw is gone once this returns
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_TRUE(ReleasingProbe::ran) << "the loop never dispatched the release";
    EXPECT_EQ(ctrl, nullptr);
  }
  DestroyWindow(probe);
}

// Sockets on the addresses a hostile script stores, opened inside a namespace of the
// test's own (groups and broadcast never reach this machine's network): an address that
// does not convert or cannot be bound leaves the receiver running without a receive
// socket, as a failed socket does; any address and a group bind; a sender without a send
// socket is refused, and one with an unreachable destination sends into nothing.
TEST_F(ControlHostileCalls, SocketsOnHostileAddressesOpenOrFailAsDefined) {
  if (!velmora_test::IsRoot()) GTEST_SKIP() << "needs root to make a network namespace";
  auto body = [&]() -> std::string {
    TestClock clock;
    const struct {
      const char* ip;
      short port;
      bool opens;
    } locals[] = {
        {"999.1.1.1", 6000, false}, {"1.2.3", 6000, false},
        {"localhost", 6000, false}, {"255.255.255.255", 6000, false},
        {"", 6000, false},          {"192.0.2.1", 6000, false},
        {"0.0.0.0", 0, true},       {"127.0.0.1", -1, true},
        {"239.1.2.3", 5000, true},
    };
    for (const auto& l : locals) {
      const std::string at = std::string("local \"") + l.ip + "\": ";
      auto sited = Site();
      CVelmoraCtrl* ctrl = sited->get();
      ctrl->SetBandwidth(384000, 2);
      ctrl->SetLocalIPAddress(l.ip, l.port);
      if (!BoolResultOf(Call(ctrl, 5, {}))) return at + "RecvVideo refused";
      if (state::IsSocket(VideoState().hRecvSocket) != l.opens)
        return at + (l.opens ? "no receive socket" : "a receive socket opened");
      page_->PumpPending();
      if (!BoolResultOf(Call(ctrl, 6, {}))) return at + "StopRecv refused";
    }
    const struct {
      const char* local;
      const char* remote;
      short port;
      bool starts;
    } sends[] = {
        {"127.0.0.1", "255.255.255.255", 6000, true}, {"127.0.0.1", "0.0.0.0", 6000, true},
        {"127.0.0.1", "999.1.1.1", 6000, true},       {"127.0.0.1", "localhost", 6000, true},
        {"127.0.0.1", "127.0.0.1", 0, true},          {"127.0.0.1", "239.1.2.3", 5000, true},
        {"999.1.1.1", "127.0.0.1", 6000, false},      {"239.1.2.3", "127.0.0.1", 6000, true},
    };
    for (const auto& c : sends) {
      const std::string at = std::string("from \"") + c.local + "\" to \"" + c.remote + "\": ";
      auto sited = Site();
      CVelmoraCtrl* ctrl = sited->get();
      ctrl->SetBandwidth(1500000, 1);
      ctrl->SetLocalIPAddress(c.local, 0);
      ctrl->SetRemoteIPAddress(c.remote, c.port, 0);
      ctrl->SetVideoInFormat("QCIF");
      if (!BoolResultOf(Call(ctrl, 2, {I2(0)}))) return at + "InitCapture refused";
      const uint16_t seq = VideoState().usSequence.load();
      if (BoolResultOf(Call(ctrl, 3, {})) != c.starts)
        return at + (c.starts ? "SendVideo refused" : "SendVideo started");
      if (c.starts) {
        // Frames are encoded and sent into nothing; the sequence moves on.
        const bool moved = page_->PumpUntil(
            [&] { return static_cast<uint16_t>(VideoState().usSequence.load() - seq) >= 3; },
            60000);
        if (!moved) return at + "no frame was encoded";
        if (!BoolResultOf(Call(ctrl, 4, {}))) return at + "StopSend refused";
      } else if (VideoState().pPacketBuf != nullptr || VideoState().encCreate.handle != nullptr) {
        return at + "a refused start kept its buffers";
      }
      if (!BoolResultOf(Call(ctrl, 1, {}))) return at + "CloseCapture refused";
    }
    return std::string();
  };
  EXPECT_IN_FRESH_NAMESPACE(true, body);
}

// A control a host never sited has no window: sending works without a preview, receiving
// is refused (no window, no timer, nothing would ever be read) without an ErrorId, and the
// guards answer as they do for a sited one.
TEST_F(ControlHostileCalls, AControlWithoutAWindowSendsButDoesNotReceive) {
  TestClock clock;
  UdpReceiver sink;
  CtrlPtr ctrl = NewCtrl();
  CVelmoraCtrl* c = ctrl.get();
  ASSERT_EQ(c->GetSafeHwnd(), nullptr);
  ConfigureSender(*c, sink.Port(), 1500000);
  c->SetVideoInFormat("QCIF");
  sink.StartCollecting();
  const struct {
    const char* name;
    DISPID id;
    bool answer;
    short errorId;
  } steps[] = {
      {"receive", 5, false, 0},  {"stopRecv", 6, false, 10}, {"init", 2, true, 10},
      {"send", 3, true, 10},     {"stopSend", 4, true, 10},  {"stopSendAgain", 4, false, 8},
      {"sendAgain", 3, true, 8}, {"close", 1, true, 8},      {"closeAgain", 1, false, 4},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    CallResult r = Call(c, s.id, s.id == 2 ? std::vector<Arg>{I2(0)} : std::vector<Arg>{});
    EXPECT_EQ(BoolResultOf(r), s.answer);
    EXPECT_EQ(c->GetErrorID(), s.errorId);
    if (s.id == 3) {
      // Frames go out although there is nowhere to preview them.
      const size_t before = sink.CollectedCount();
      EXPECT_TRUE(page_->PumpUntil([&] { return sink.CollectedCount() > before; }, 60000));
    }
  }
  EXPECT_EQ(c->m_bReceiving, 0);
  EXPECT_EQ(c->m_hDrawDC, nullptr);
  EXPECT_EQ(c->m_decCreate.handle, nullptr);
  EXPECT_EQ(VideoState().pPacketBuf, nullptr);
}

}  // namespace
}  // namespace velmora::test
