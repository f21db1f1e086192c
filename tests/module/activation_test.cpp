// Activation of the registered control by ProgID: VELMORA.OCX loaded with dlopen through
// the registry, an IDispatch that answers, the module's life following its objects, and
// the refusals of activation.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/registry.h"
#include "tests/module/modal_probe.h"
#include "tests/module/module_fixture.h"
#include "tests/support/dispatch_call.h"
#include "tests/support/variants.h"

namespace {

using module_test::ModuleTest;

// The class id expected behind the ProgID; the first test checks that the registry lookup gives
// the same one.
constexpr CLSID kClsid = platform::GuidFromLiteral("{29BE7F86-537F-11D5-BFFE-0050BA695F43}");

using velmora::test::CallResult;
using velmora::test::I4;
using velmora::test::Invoke;

// A failed lookup gives 0x7FFFFFFF, which none of the expected ids equals. Zero would be a poor
// mark for failure, since it is a valid id, DISPID_VALUE.
DISPID IdOf(IDispatch* d, const char16_t* name) {
  DISPID id = 0;
  return SUCCEEDED(velmora::test::IdOfName(d, name, &id)) ? id : static_cast<DISPID>(0x7FFFFFFF);
}

// Registration is left to each test, because the refusals below count on the ProgID being unknown
// at their start.
class ActivationTest : public ModuleTest {};

TEST_F(ActivationTest, ProgIdActivationLoadsTheModuleAndHandsOutAWorkingControl) {
  ASSERT_EQ(ocx_.DllRegisterServer(), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"VELMORA.VelmoraCtrl.1", &clsid), S_OK);
  EXPECT_EQ(clsid, kClsid);

  IDispatch* control = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&control)),
            S_OK);
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(platform::IsServerLoaded(module_test::OcxPath()));

  EXPECT_EQ(IdOf(control, u"SetBandwidth"), 10);
  // Written in lower case on purpose: names are looked up without regard to case.
  EXPECT_EQ(IdOf(control, u"geterrorid"), 8);
  EXPECT_EQ(IdOf(control, u"AboutBox"), -552);

  ASSERT_EQ(Invoke(control, 10, {I4(250000), I4(1)}).hr, S_OK);  // SetBandwidth: sender
  // A refused send is not a failed call: Invoke gives S_OK, the method's own result is
  // VARIANT_FALSE, and the reason is then fetched through GetErrorID.
  const CallResult send = Invoke(control, 3, {});                // SendVideo, no capture
  ASSERT_EQ(send.hr, S_OK);
  EXPECT_EQ(send.result.vt, VT_BOOL);
  EXPECT_EQ(send.result.boolVal, VARIANT_FALSE);
  const CallResult errorId = Invoke(control, 8, {});  // GetErrorID
  ASSERT_EQ(errorId.hr, S_OK);
  EXPECT_EQ(errorId.result.vt, VT_I2);
  EXPECT_EQ(errorId.result.iVal, 4);

  // The type information comes from the registered library.
  UINT count = 0;
  ASSERT_EQ(control->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(control->GetTypeInfo(0, 0x0409, &info), S_OK);
  BSTR names[4] = {};
  UINT got = 0;
  // GetNames puts the method's name first and its parameters after it, so a method with three
  // parameters fills all four places.
  ASSERT_EQ(info->GetNames(11, names, 4, &got), S_OK);
  ASSERT_EQ(got, 4u);
  const char* expected[] = {"SetRemoteIPAddress", "szIP", "usPort", "hSock"};
  for (UINT i = 0; i < got; ++i) {
    EXPECT_EQ(platform::AnsiFromBstr(names[i]), expected[i]);
    // The strings belong to the caller and are freed one by one.
    SysFreeString(names[i]);
  }
  BSTR name = nullptr, doc = nullptr;
  // DISPID_UNKNOWN stands for no member, which asks for the name and description of the interface
  // itself.
  ASSERT_EQ(info->GetDocumentation(DISPID_UNKNOWN, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(platform::AnsiFromBstr(name), "_DVelmora");
  EXPECT_EQ(platform::AnsiFromBstr(doc), "Dispatch interface for Velmora Control");
  SysFreeString(name);
  SysFreeString(doc);
  // Type information holds the module as well, as the next test shows, so it must go before the
  // control's release can make the module free to unload.
  info->Release();

  // The module stays while its object lives, and may go once it is released.
  EXPECT_EQ(ocx_.DllCanUnloadNow(), S_FALSE);
  // Only modules that agree to be unloaded are dropped. This call must leave the module in place
  // because the control lives; the same call after the release must remove it.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(platform::IsServerLoaded(module_test::OcxPath()));
  control->Release();
  EXPECT_EQ(ocx_.DllCanUnloadNow(), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(platform::IsServerLoaded(module_test::OcxPath()));
}

// A script host asks for the type information at every page: it is made once and kept, so
// it is there (and the same) when the library is no longer registered, and the module
// stays loaded while a host holds it.
TEST_F(ActivationTest, TypeInformationIsKeptAndOutlivesTheLibrarysRegistration) {
  ASSERT_EQ(ocx_.DllRegisterServer(), S_OK);
  IDispatch* control = nullptr;
  ASSERT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&control)),
            S_OK);
  ITypeInfo* first = nullptr;
  ASSERT_EQ(control->GetTypeInfo(0, 0x0409, &first), S_OK);

  // From here on the library cannot be found through the registry, so any type information still
  // handed out has to be the copy made by the first request.
  ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "TypeLib"), ERROR_SUCCESS);
  UINT count = 0;
  ASSERT_EQ(control->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* again = nullptr;
  // Another locale is asked for than the first time, and the very same object must come back.
  ASSERT_EQ(control->GetTypeInfo(0, 0x0804, &again), S_OK);
  EXPECT_EQ(again, first);
  MEMBERID id = 0;
  // A writable array, because LPOLESTR points to characters that are not constant.
  char16_t name[] = u"SendVideo";
  LPOLESTR names[] = {name};
  ASSERT_EQ(again->GetIDsOfNames(names, 1, &id), S_OK);
  EXPECT_EQ(id, 3);
  // again and first are one object with two references; this gives back the second and leaves
  // first valid.
  again->Release();

  control->Release();
  EXPECT_EQ(ocx_.DllCanUnloadNow(), S_FALSE);  // first is still held
  CoFreeUnusedLibraries();
  EXPECT_TRUE(platform::IsServerLoaded(module_test::OcxPath()));
  BSTR doc = nullptr;
  // Works with both the control and the registration gone, so the description does not depend on
  // either.
  ASSERT_EQ(first->GetDocumentation(DISPID_UNKNOWN, nullptr, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(platform::AnsiFromBstr(doc), "Dispatch interface for Velmora Control");
  SysFreeString(doc);
  first->Release();
  EXPECT_EQ(ocx_.DllCanUnloadNow(), S_OK);
}

TEST_F(ActivationTest, AboutBoxRunsTheAboutDialogModally) {
  ASSERT_EQ(ocx_.DllRegisterServer(), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"VELMORA.VelmoraCtrl.1", &clsid), S_OK);
  IDispatch* control = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&control)),
            S_OK);
  std::string caption;
  // Invoke does not return while the dialog is open, so the caption is read and the button with id
  // 1, IDOK, is clicked from inside the probe.
  module_test::ModalProbe probe([&](HWND dialog) {
    char text[64] = {};
    GetWindowTextA(dialog, text, sizeof text);
    caption = text;
    module_test::PostClick(GetDlgItem(dialog, 1));
  });
  probe.Arm();
  EXPECT_EQ(Invoke(control, DISPID_ABOUTBOX, {}).hr, S_OK);
  EXPECT_TRUE(probe.ran());
  EXPECT_EQ(caption, "About Tessovar ActiveX Control");
  EXPECT_EQ(module_test::FindDialogWindow(), nullptr);
  control->Release();
}

// Writes the default value of the InprocServer32 key, where activation looks for the module's
// path. It returns void because ASSERT_EQ leaves the function by a plain return; a failure here
// ends this helper, not the calling test.
void RegisterServerPath(const std::string& clsid, const std::string& path) {
  const std::string key = "CLSID\\" + clsid + "\\InprocServer32";
  ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, path.c_str(), 0), ERROR_SUCCESS);
}

TEST_F(ActivationTest, RefusalsCarryTheirHresults) {
  // Taken before any attempt, so the comparison at the end does not depend on what is already
  // loaded.
  const size_t loadedBefore = platform::LoadedServerCount();
  const std::string other = "{0F0F0F0F-1111-2222-3333-444444444444}";
  const CLSID otherClsid = *platform::ParseGuid(other);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"VELMORA.VelmoraCtrl.1", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"Bad\\ProgID", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
  // This ProgID does exist, but its CLSID text cannot be parsed; the answer is the same as for an
  // unknown ProgID.
  ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Broken.Class\\CLSID", REG_SZ, "{not a guid}", 0),
            ERROR_SUCCESS);
  EXPECT_EQ(CLSIDFromProgID(u"Broken.Class", &clsid), CO_E_CLASSSTRING);

  struct Case {
    const char* name;
    std::string path;  // empty: no InprocServer32 at all
    HRESULT expected;
  };
  // The rows go one step further each time: no server entry, an entry whose file is absent, and a
  // file that is there but lacks the export activation needs.
  const Case cases[] = {
      {"class not registered", "", REGDB_E_CLASSNOTREG},
      {"module file missing", "/nonexistent/dir/VELMORA.OCX", CO_E_DLLNOTFOUND},
      {"module without DllGetClassObject", module_test::NoExportPath(), CO_E_ERRORINDLL},
  };
  for (const auto& c : cases) {
    // Clears what the previous row registered. The result is ignored, since for the first row
    // there is nothing to delete.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + other).c_str());
    if (!c.path.empty()) RegisterServerPath(other, c.path);
    // Starts as a non-null value that is never used as an object, so the null test below proves
    // that the failed call cleared it.
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(CoCreateInstance(otherClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              c.expected)
        << c.name;
    EXPECT_EQ(object, nullptr) << c.name;
  }
  EXPECT_EQ(platform::LoadedServerCount(), loadedBefore);  // failed loads keep nothing
  // The last row's entry is still registered, yet a null result pointer must give E_POINTER and
  // not that row's loading error.
  EXPECT_EQ(CoCreateInstance(otherClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
            E_POINTER);
}

TEST_F(ActivationTest, TheClassFactoryAnswersAsAFactoryShould) {
  IClassFactory* factory = nullptr;
  EXPECT_EQ(ocx_.DllGetClassObject(kClsid, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(ocx_.DllGetClassObject(*platform::ParseGuid("{0F0F0F0F-1111-2222-3333-444444444444}"),
                                   IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
  ASSERT_EQ(ocx_.DllGetClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(ocx_.DllCanUnloadNow(), S_FALSE);  // a client holds the factory

  IUnknown* object = nullptr;
  // The factory serves as the outer object only because it is a non-null IUnknown; any request for
  // aggregation is to be refused.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown,
                                    reinterpret_cast<void**>(&object)),
            CLASS_E_NOAGGREGATION);
  const IID unknownIid = *platform::ParseGuid("{0F0F0F0F-9999-2222-3333-444444444444}");
  // An interface the object lacks: the caller gets nothing, and the last check of this test shows
  // that no object stayed behind.
  EXPECT_EQ(factory->CreateInstance(nullptr, unknownIid, reinterpret_cast<void**>(&object)),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // Gives up the only reference to the factory, which leaves the lock as the one thing that can
  // keep the module.
  factory->Release();
  EXPECT_EQ(ocx_.DllCanUnloadNow(), S_FALSE);  // the lock holds it
  // The old pointer was given back, so a new one is fetched to undo the lock. Unlocking through it
  // works because the lock is held on the module and not by the released reference.
  ASSERT_EQ(ocx_.DllGetClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  // The unlock comes first, while the pointer is still held; after Release it could not be used.
  factory->LockServer(FALSE);
  factory->Release();
  // The refused object was destroyed: nothing keeps the module.
  EXPECT_EQ(ocx_.DllCanUnloadNow(), S_OK);
}

}  // namespace
