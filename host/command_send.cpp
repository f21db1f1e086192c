// velmora send: activates the control by its ProgID (registering the VELMORA.OCX next to
// the program first when the ProgID is unknown), sites it on a page window, drives it by
// method names through IDispatch as a script host does, and streams live video to
// --remote until --seconds have passed or SIGINT/SIGTERM arrives. One progress line a
// second on standard error; at the end one JSON object on standard output. Exit 0 when
// sending ran, 1 when the control refused a method (or could not be had), 2 for a usage
// error.
#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "control/velmora_ids.h"
#include "host/command.h"
#include "host/hresult_text.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/oleobject.h"
#include "platform/com/variant.h"
#include "platform/vfw/capture.h"
#include "platform/view/view.h"
#include "platform/win/codepage.h"
#include "platform/win/msgbox.h"
#include "platform/win/window.h"
#include "platform/winsock/socket_counters.h"

namespace {

constexpr const char16_t* kProgId = control::kProgIdW.data();
constexpr const char* kPageClass = "VelmoraSendPage";
constexpr int kErrorLanguageEnglish = 2;

std::atomic<bool> g_stop{false};
void OnSignal(int) {
  g_stop.store(true);
}

struct Endpoint {
  std::string ip;
  int port = 0;
};

struct Options {
  Endpoint remote;
  Endpoint local{"0.0.0.0", 0};
  std::optional<long> bandwidth;
  std::optional<int> fps;
  std::string size = "CIF";
  std::string name;
  std::optional<int> language;
  int device = 0;
  std::string camera = "pattern";
  std::optional<double> seconds;
  bool window = false;
  std::string snapshot;
};

constexpr const char* kUsage =
    "send --remote IP:PORT [--local IP:PORT] [--bandwidth BITS] [--fps N] "
    "[--size QCIF|CIF|4CIF|16CIF] [--name TEXT] [--language 1|2] [--device N] "
    "[--camera DRIVERS] [--seconds N] [--window] [--snapshot FILE.png]";

bool ParseEndpoint(const char* text, Endpoint& out) {
  const char* colon = std::strrchr(text, ':');
  if (colon == nullptr || colon == text) return false;
  char* end = nullptr;
  const long port = std::strtol(colon + 1, &end, 10);
  if (*end != '\0' || end == colon + 1 || port < 0 || port > 65535) return false;
  out.ip.assign(text, colon);
  out.port = static_cast<int>(port);
  return true;
}

bool ParseLong(const char* text, long lo, long hi, long& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Usage errors are printed here; nothing means the arguments were bad.
std::optional<Options> ParseOptions(std::span<const char* const> args) {
  Options o;
  bool haveRemote = false;
  auto fail = [](const char* what, const char* arg) {
    std::fprintf(stderr, "velmora send: %s '%s'\nusage: velmora %s\n", what, arg, kUsage);
    return std::nullopt;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const bool hasValue = i + 1 < args.size();
    auto value = [&]() { return args[++i]; };
    long n = 0;
    if (a == "--window") {
      o.window = true;
    } else if (!hasValue) {
      return fail("missing value or unknown option", args[i]);
    } else if (a == "--remote") {
      if (!ParseEndpoint(value(), o.remote)) return fail("bad address", args[i]);
      haveRemote = true;
    } else if (a == "--local") {
      if (!ParseEndpoint(value(), o.local)) return fail("bad address", args[i]);
    } else if (a == "--bandwidth") {
      if (!ParseLong(value(), 0, 2147483647L, n)) return fail("bad bandwidth", args[i]);
      o.bandwidth = n;
    } else if (a == "--fps") {
      if (!ParseLong(value(), -32768, 32767, n)) return fail("bad frame rate", args[i]);
      o.fps = static_cast<int>(n);
    } else if (a == "--size") {
      o.size = value();
    } else if (a == "--name") {
      o.name = value();
    } else if (a == "--language") {
      if (!ParseLong(value(), -32768, 32767, n)) return fail("bad language", args[i]);
      o.language = static_cast<int>(n);
    } else if (a == "--device") {
      if (!ParseLong(value(), -32768, 32767, n)) return fail("bad device", args[i]);
      o.device = static_cast<int>(n);
    } else if (a == "--camera") {
      o.camera = value();
    } else if (a == "--seconds") {
      char* end = nullptr;
      const char* text = value();
      const double s = std::strtod(text, &end);
      if (*text == '\0' || *end != '\0' || !(s >= 0)) return fail("bad duration", text);
      o.seconds = s;
    } else if (a == "--snapshot") {
      o.snapshot = value();
    } else {
      return fail("unknown option", args[i]);
    }
  }
  if (!haveRemote) {
    std::fprintf(stderr, "velmora send: --remote is required\nusage: velmora %s\n", kUsage);
    return std::nullopt;
  }
  return o;
}

// One automation argument.
VARIANT Arg(const std::string& ansiText) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  const std::u16string wide = platform::AnsiToUtf16(platform::Utf8ToAnsi(ansiText));
  v.bstrVal = SysAllocString(wide.c_str());
  return v;
}
VARIANT ArgI2(int value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I2;
  v.iVal = static_cast<SHORT>(value);
  return v;
}
VARIANT ArgI4(long value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = static_cast<LONG>(value);
  return v;
}

// The control, driven by method names.
class Control {
 public:
  explicit Control(IDispatch* dispatch) : dispatch_(dispatch) {}

  // Calls the method with args in their natural order; the result, or nothing when the
  // call itself failed (reported on standard error).
  std::optional<VARIANT> Call(const char* method, std::vector<VARIANT> args = {}) {
    std::u16string name(method, method + std::strlen(method));
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    HRESULT hr = dispatch_->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    std::optional<VARIANT> out;
    if (hr == S_OK) {
      std::vector<VARIANT> reversed(args.rbegin(), args.rend());
      DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
      VARIANT result;
      VariantInit(&result);
      hr = dispatch_->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
      if (hr == S_OK) out = result;
    }
    if (hr != S_OK) {
      std::fprintf(stderr, "velmora send: %s: 0x%08X %s\n", method, static_cast<unsigned>(hr),
                   host::HresultText(hr).c_str());
    }
    for (VARIANT& a : args) VariantClear(&a);
    return out;
  }

  // A BOOL method: true when it answered TRUE; a refusal is reported with its ErrorId.
  bool Expect(const char* method, std::vector<VARIANT> args = {}) {
    const auto result = Call(method, std::move(args));
    if (!result) return false;
    const bool ok = result->vt == VT_BOOL ? result->boolVal != 0 : result->lVal != 0;
    if (!ok) ReportRefusal(method);
    return ok;
  }

 private:
  // The ErrorId and its English text, as the control's GetErrorMessage shows it.
  void ReportRefusal(const char* method) {
    short errorId = 0;
    if (const auto id = Call("GetErrorID"); id && id->vt == VT_I2) errorId = id->iVal;
    std::string text;
    auto previous =
        platform::SetMessageBoxHandler([&text](HWND, const char* boxText, const char*, UINT) {
          text = boxText != nullptr ? boxText : "";
          return IDOK;
        });
    Call("SetLanguageVersion", {ArgI2(kErrorLanguageEnglish)});
    Call("GetErrorMessage", {ArgI2(errorId)});
    platform::SetMessageBoxHandler(std::move(previous));
    std::fprintf(stderr, "velmora send: %s refused: ErrorId %d: %s\n", method, errorId,
                 text.empty() ? "(no text)" : platform::AnsiToUtf8(text).c_str());
  }

  IDispatch* dispatch_;
};

// The ProgID's class, registering the module next to the program when it is unknown.
std::optional<CLSID> FindClass() {
  CLSID clsid;
  if (CLSIDFromProgID(kProgId, &clsid) == S_OK) return clsid;
  const std::string module = std::string(host::ProgramDirectory()) + "/VELMORA.OCX";
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "velmora send: cannot load %s: %s\n", module.c_str(), dlerror());
    return std::nullopt;
  }
  auto entry = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
  const HRESULT hr = entry != nullptr ? entry() : CO_E_ERRORINDLL;
  dlclose(handle);
  if (hr != S_OK) {
    std::fprintf(stderr, "velmora send: registering %s: 0x%08X %s\n", module.c_str(),
                 static_cast<unsigned>(hr), host::HresultText(hr).c_str());
    return std::nullopt;
  }
  if (CLSIDFromProgID(kProgId, &clsid) != S_OK) {
    std::fprintf(stderr, "velmora send: %s is not registered\n", control::kProgId);
    return std::nullopt;
  }
  return clsid;
}

HWND CreatePage(int width, int height) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = kPageClass;
  RegisterClassA(&wc);
  return CreateWindowA(kPageClass, "velmora send", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width,
                       height, nullptr, nullptr, nullptr, nullptr);
}

struct Totals {
  uint64_t frames = 0;
  uint64_t datagrams = 0;
  uint64_t bytes = 0;
};
Totals Now() {
  const platform::SocketCounters c = platform::GetTotalSocketCounters();
  return {platform::CaptureFramesDelivered(), c.datagramsSent, c.bytesSent};
}

int Stream(Control& ctrl, const Options& o, HWND page, double& seconds, Totals& start) {
  if (o.bandwidth)
    ctrl.Call("SetBandwidth", {ArgI4(*o.bandwidth), ArgI4(1)});
  else
    ctrl.Call("SetBandwidth", {ArgI4(384000), ArgI4(1)});
  if (!ctrl.Expect("SetLocalIPAddress", {Arg(o.local.ip), ArgI2(o.local.port)})) return 1;
  ctrl.Call("SetRemoteIPAddress", {Arg(o.remote.ip), ArgI2(o.remote.port), ArgI4(0)});
  if (o.fps && !ctrl.Expect("SetSendFrameRate", {ArgI2(*o.fps)})) return 1;
  ctrl.Call("SetVideoInFormat", {Arg(o.size)});
  if (!o.name.empty() && !ctrl.Expect("SetUserName", {Arg(o.name)})) return 1;
  if (o.language && !ctrl.Expect("SetLanguageVersion", {ArgI2(*o.language)})) return 1;
  if (!ctrl.Expect("InitCapture", {ArgI2(o.device)})) return 1;
  start = Now();
  if (!ctrl.Expect("SendVideo")) {
    ctrl.Call("CloseCapture");
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  const auto began = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - began).count(); };
  Totals last = start;
  double lastAt = 0;
  while (!g_stop.load() && (!o.seconds || elapsed() < *o.seconds)) {
    double slice = 1.0 - (elapsed() - lastAt);
    if (o.seconds) slice = std::min(slice, *o.seconds - elapsed());
    if (slice > 0) {
      platform::PumpMessagesUntil([] { return g_stop.load(); },
                                  static_cast<DWORD>(slice * 1000.0) + 1);
    }
    if (elapsed() - lastAt >= 1.0) {
      const Totals now = Now();
      const double dt = elapsed() - lastAt;
      std::fprintf(stderr, "velmora send: %.0fs frames %llu datagrams %llu %.1f kbit/s\n",
                   elapsed(), static_cast<unsigned long long>(now.frames - start.frames),
                   static_cast<unsigned long long>(now.datagrams - start.datagrams),
                   static_cast<double>(now.bytes - last.bytes) * 8.0 / 1000.0 / dt);
      last = now;
      lastAt = elapsed();
    }
  }
  seconds = elapsed();
  ctrl.Expect("StopSend");
  if (!o.snapshot.empty() && !platform::WriteWindowPng(page, o.snapshot.c_str())) {
    std::fprintf(stderr, "velmora send: cannot write %s\n", o.snapshot.c_str());
  }
  ctrl.Expect("CloseCapture");
  return 0;
}

int Run(std::span<const char* const> args) {
  const auto options = ParseOptions(args);
  if (!options) return 2;
  const Options& o = *options;

  setenv("CAPTURE_DRIVERS", o.camera.c_str(), 1);
  struct sigaction sa = {};
  sa.sa_handler = &OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  if (o.window && std::getenv("DISPLAY") != nullptr && !platform::EnableOnScreenView()) {
    std::fprintf(stderr, "velmora send: no display; running without a window\n");
  }

  CoInitialize(nullptr);
  int rc = 1;
  double seconds = 0;
  Totals start;
  bool streamed = false;
  if (const auto clsid = FindClass()) {
    IOleObject* object = nullptr;
    HRESULT hr = CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                  reinterpret_cast<void**>(&object));
    IDispatch* dispatch = nullptr;
    if (hr == S_OK) hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    const HWND page = CreatePage(400, 340);
    RECT rect = {8, 8, 8 + 352, 8 + 288};
    if (hr == S_OK) hr = object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, page, &rect);
    if (hr != S_OK) {
      std::fprintf(stderr, "velmora send: the control could not be had: 0x%08X %s\n",
                   static_cast<unsigned>(hr), host::HresultText(hr).c_str());
    } else {
      Control ctrl(dispatch);
      rc = Stream(ctrl, o, page, seconds, start);
      streamed = rc == 0;
    }
    if (dispatch != nullptr) dispatch->Release();
    if (object != nullptr) {
      object->Close(OLECLOSE_NOSAVE);
      object->Release();
    }
    DestroyWindow(page);
  }
  CoUninitialize();

  if (streamed) {
    const Totals end = Now();
    std::printf(
        "{\"frames_captured\": %llu, \"datagrams_sent\": %llu, \"bytes_sent\": %llu, "
        "\"seconds\": %.3f, \"remote\": \"%s:%d\", \"size\": \"%s\"}\n",
        static_cast<unsigned long long>(end.frames - start.frames),
        static_cast<unsigned long long>(end.datagrams - start.datagrams),
        static_cast<unsigned long long>(end.bytes - start.bytes), seconds, o.remote.ip.c_str(),
        o.remote.port, o.size.c_str());
    std::fflush(stdout);
  }
  return rc;
}

const host::CommandRegistration kSend({
    "send",
    "send --remote IP:PORT [options]",
    "stream live video from a capture driver to IP:PORT",
    &Run,
});

}  // namespace
