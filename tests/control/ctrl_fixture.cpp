/*
 * Replaces the control's subsystems with a recording fake and makes the IDispatch calls of a
 * script host. A fake installs itself when built and puts back the set it found when destroyed, so
 * nested fakes must go in reverse order of creation. Calls made by name first look up the id and
 * then take the same path as calls by id, which reverses the arguments and returns the HRESULT,
 * result and argument index together.
 */
#include "tests/control/ctrl_fixture.h"

#include <algorithm>
#include <ostream>

namespace velmora::test {
namespace {

// Stands for a capture window that exists only inside the fake.
HWND FakeCaptureWindow() {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(0xCA97));
}

}  // namespace

void PrintTo(const RecordedBox& box, std::ostream* os) {
  *os << "{owner " << box.owner << ", text \"" << box.text << "\", caption \"" << box.caption
      << "\", style " << box.style << "}";
}

FakeSubsystems::FakeSubsystems() : previous_(control::SetSubsystems(this)) {}
FakeSubsystems::~FakeSubsystems() {
  control::SetSubsystems(previous_);
}

int FakeSubsystems::Count(const std::string& name) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

control::CaptureConnect FakeSubsystems::ConnectCapture(CVelmoraCtrl& ctrl, short deviceType) {
  calls.push_back("ConnectCapture");
  lastDeviceType = deviceType;
  // The handle is set only for a successful connection; any other configured answer leaves the
  // control's handle as it was. The call is recorded in both cases.
  if (connectResult == control::CaptureConnect::kConnected)
    ctrl.m_hCaptureWnd = FakeCaptureWindow();
  return connectResult;
}
void FakeSubsystems::DisconnectCapture(CVelmoraCtrl& ctrl) {
  calls.push_back("DisconnectCapture");
  ctrl.m_hCaptureWnd = nullptr;
}
BOOL FakeSubsystems::ProbeCapture(CVelmoraCtrl&) {
  calls.push_back("ProbeCapture");
  return probeResult;
}
BOOL FakeSubsystems::StartSending(CVelmoraCtrl&) {
  calls.push_back("StartSending");
  return startSendingResult;
}
void FakeSubsystems::FinishSending(CVelmoraCtrl&) {
  calls.push_back("FinishSending");
}
void FakeSubsystems::TakeDrawTarget(CVelmoraCtrl&) {
  calls.push_back("TakeDrawTarget");
}
BOOL FakeSubsystems::StartReceiving(CVelmoraCtrl&) {
  calls.push_back("StartReceiving");
  return startReceivingResult;
}
void FakeSubsystems::StopReceiving(CVelmoraCtrl&) {
  calls.push_back("StopReceiving");
}
void FakeSubsystems::ReceiveTick(CVelmoraCtrl&) {
  calls.push_back("ReceiveTick");
}
void FakeSubsystems::Paint(CVelmoraCtrl&, HDC, const RECT&) {
  calls.push_back("Paint");
}
void FakeSubsystems::RunFullScreen(CVelmoraCtrl&) {
  calls.push_back("RunFullScreen");
}

// The variant must be initialised before anything else touches it: VariantCopy clears its
// destination first, and the destructor clears it at the end. On raw memory either could free a
// stray pointer.
Arg::Arg() {
  VariantInit(&v_);
}
// VariantCopy duplicates a string, so both objects can free their own.
Arg::Arg(const Arg& other) : Arg() {
  VariantCopy(&v_, &other.v_);
}
Arg::~Arg() {
  VariantClear(&v_);
}

Arg Arg::I2(SHORT v) {
  Arg a;
  a.v_.vt = VT_I2;
  a.v_.iVal = v;
  return a;
}
Arg Arg::I4(LONG v) {
  Arg a;
  a.v_.vt = VT_I4;
  a.v_.lVal = v;
  return a;
}
Arg Arg::Str(const std::u16string& v) {
  Arg a;
  a.v_.vt = VT_BSTR;
  // Passing the length keeps embedded zeros: the five characters of u"ab\0cd" all arrive.
  a.v_.bstrVal = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
  return a;
}
Arg Arg::Bool(bool v) {
  Arg a;
  a.v_.vt = VT_BOOL;
  a.v_.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return a;
}

CallResult::CallResult() {
  VariantInit(&result);
}
CallResult::CallResult(CallResult&& other) noexcept : hr(other.hr), argErr(other.argErr) {
  result = other.result;
  // Resets the source without freeing, because its string or interface pointer now belongs to this
  // object. Otherwise both destructors would release it.
  VariantInit(&other.result);
}
CallResult::~CallResult() {
  VariantClear(&result);
}

// The array holds plain copies whose strings stay owned by args, which outlives the call, so
// nothing here is cleared. {I4(384000), I4(2)} becomes rgvarg[0] = 2 and rgvarg[1] = 384000.
CallResult Invoke(IDispatch* disp, DISPID id, std::initializer_list<Arg> args, WORD flags) {
  std::vector<VARIANTARG> reversed;
  for (const Arg& a : args) reversed.insert(reversed.begin(), a.get());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  CallResult out;
  out.hr = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.result, nullptr,
                        &out.argErr);
  return out;
}

HRESULT IdOfName(IDispatch* disp, const std::u16string& name, DISPID* id) {
  // GetIDsOfNames takes pointers to writable text, hence a copy of the const name.
  std::u16string copy = name;
  LPOLESTR names[] = {copy.data()};
  return disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

CallResult InvokeByName(IDispatch* disp, const std::u16string& name,
                        std::initializer_list<Arg> args) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = IdOfName(disp, name, &id);
  // A name that is not found ends here: the caller gets the lookup's HRESULT with an empty result,
  // and no method runs.
  if (FAILED(hr)) {
    CallResult failed;
    failed.hr = hr;
    return failed;
  }
  return Invoke(disp, id, args);
}

}  // namespace velmora::test
