// COleControl as a COM object: identity, reference counting, what it answers about its
// type, and the version exchange of its persistence.
#include <gtest/gtest.h>

#include "platform/com/propertybag.h"
#include "tests/platform/afx/test_control.h"

namespace velmora::test {
namespace {

// All interfaces share one count: the creator's reference plus two from QueryInterface make 3. The
// creator lets go first, which shows that any remaining interface pointer keeps the object alive,
// whichever is released last.
TEST(AfxOleControlLifetime, LastReleaseDeletesTheObject) {
  bool destroyed = false;
  auto* ctrl = new CTestCtrl(&destroyed);
  EXPECT_EQ(ctrl->GetRefCount(), 1u) << "the creator's reference";
  IDispatch* disp = nullptr;
  IOleObject* ole = nullptr;
  ASSERT_EQ(ctrl->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  ASSERT_EQ(ctrl->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
  EXPECT_EQ(ctrl->GetRefCount(), 3u);
  EXPECT_EQ(ctrl->Release(), 2u);
  EXPECT_EQ(disp->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(ole->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

// The count is back at 1 after the call, and the single Release then destroys the control. A
// reference left over from Invoke would keep destroyed false.
TEST(AfxOleControlLifetime, InvokeKeepsTheObjectAliveUntilItReturns) {
  bool destroyed = false;
  auto* ctrl = new CTestCtrl(&destroyed);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(ctrl->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(ctrl->GetRefCount(), 1u) << "Invoke's own reference is given back";
  EXPECT_EQ(ctrl->resets, 1);
  ctrl->Release();
  EXPECT_TRUE(destroyed);
}

// COM's identity rule: asking any interface of an object for IUnknown must give the same pointer,
// which is how clients tell whether two interfaces belong to one object.
TEST(AfxOleControlIdentity, InterfacesComeFromOneObject) {
  auto* ctrl = new CTestCtrl();
  struct Case {
    const char* name;
    const IID* iid;
    HRESULT hr;
  };
  const Case cases[] = {
      {"IUnknown", &IID_IUnknown, S_OK},
      {"IDispatch", &IID_IDispatch, S_OK},
      {"primary dispatch interface", &IID_DTestCtrl, S_OK},
      {"IOleObject", &IID_IOleObject, S_OK},
      {"IOleWindow", &IID_IOleWindow, S_OK},
      {"IOleInPlaceObject", &IID_IOleInPlaceObject, S_OK},
      {"IPersist", &IID_IPersist, S_OK},
      {"IPersistPropertyBag", &IID_IPersistPropertyBag, S_OK},
      {"event interface is the container's to implement", &IID_DTestCtrlEvents, E_NOINTERFACE},
      {"IPropertyBag", &IID_IPropertyBag, E_NOINTERFACE},
      {"IID_NULL", &IID_NULL, E_NOINTERFACE},
  };
  IUnknown* identity = nullptr;
  ASSERT_EQ(ctrl->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null start value, so that the null expected after a refusal must have been written by
    // QueryInterface.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(ctrl->QueryInterface(*c.iid, &p), c.hr);
    if (FAILED(c.hr)) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    // Back to IUnknown from the interface got: the same object.
    auto* unk = static_cast<IUnknown*>(p);
    IUnknown* again = nullptr;
    ASSERT_EQ(unk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, identity);
    // Both references of this round are given back; the final Release below expects 0 and would
    // expose one that was missed.
    again->Release();
    unk->Release();
  }
  EXPECT_EQ(ctrl->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
  identity->Release();
  EXPECT_EQ(ctrl->Release(), 0u);
}

TEST(AfxOleControlType, TypeInformationIsAbsentByDefault) {
  // The control lives on the stack here, so its creator's reference must not be released: the last
  // Release deletes the object.
  CTestCtrl ctrl;
  UINT count = 7;
  EXPECT_EQ(ctrl.GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  // Index 0 is answered as not implemented and index 1 as out of range, although the count is 0.
  // In both cases the out pointer is expected to be null or left so.
  EXPECT_EQ(ctrl.GetTypeInfo(0, 0, &info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(ctrl.GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(ctrl.GetTypeInfo(0, 0, nullptr), E_POINTER);
  EXPECT_EQ(ctrl.GetTypeInfoCount(nullptr), E_POINTER);
}

// The control starts without a class id. Once set, the same id must come out of both IOleObject's
// GetUserClassID and IPersist's GetClassID.
TEST(AfxOleControlType, ClassIdAndMiscStatusComeFromTheControl) {
  CTestCtrl ctrl;
  CLSID clsid{};
  EXPECT_EQ(ctrl.GetUserClassID(&clsid), E_NOTIMPL);
  EXPECT_EQ(clsid, CLSID_NULL);
  ctrl.classId = CLSID_TestCtrl;
  ctrl.miscStatus = 0x00020191;
  EXPECT_EQ(ctrl.GetUserClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestCtrl);
  CLSID persisted{};
  EXPECT_EQ(ctrl.GetClassID(&persisted), S_OK);
  EXPECT_EQ(persisted, CLSID_TestCtrl);
  DWORD status = 0;
  EXPECT_EQ(ctrl.GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  EXPECT_EQ(status, 0x00020191u);
  EXPECT_EQ(ctrl.GetMiscStatus(DVASPECT_CONTENT, nullptr), E_POINTER);
  EXPECT_EQ(ctrl.GetUserClassID(nullptr), E_POINTER);
}

TEST(AfxOleControlEvents, EventMapIsEmpty) {
  CTestCtrl ctrl;
  // A control without events still has a map, so callers can read its count without a null check.
  ASSERT_NE(ctrl.GetEventMap(), nullptr);
  EXPECT_EQ(ctrl.GetEventMap()->Count(), 0u);
  EXPECT_EQ(ctrl.GetEventIID(), IID_DTestCtrlEvents);
  EXPECT_EQ(ctrl.GetPrimaryIID(), IID_DTestCtrl);
}

// --- Version exchange ---

platform::ComPtr<platform::MemoryPropertyBag> BagWithVersion(const VARIANT* stored) {
  auto bag = platform::MemoryPropertyBag::Create();
  // With stored null the property is missing from the bag altogether, which Load treats
  // differently from a value it cannot read. The cast is needed because Write takes a non-const
  // VARIANT.
  if (stored != nullptr) bag->Write(kVersionPropertyName, const_cast<VARIANT*>(stored));
  return bag;
}

// Saves into a fresh bag and reads the version back, so the result is what a container would
// store, not what the control holds in memory.
LONG SavedVersion(CTestCtrl& ctrl) {
  auto out = platform::MemoryPropertyBag::Create();
  EXPECT_EQ(ctrl.Save(out.Get(), TRUE, TRUE), S_OK);
  VARIANT v;
  VariantInit(&v);
  // Read takes vt as the type wanted, so it must be set before the call.
  v.vt = VT_I4;
  EXPECT_EQ(out->Read(kVersionPropertyName, &v, nullptr), S_OK);
  return v.lVal;
}

// The loaded version and the one saved are separate: with conversion, a control loaded from
// 0x20000 still reports 0x20000 but saves 0x30000. The text 196608 is 0x30000 in decimal. After a
// failed load the control stands at the current version.
TEST(AfxOleControlPersistence, StoredVersionsLoadAndConvert) {
  VARIANT v2;
  VariantInit(&v2);
  v2.vt = VT_I4;
  v2.lVal = 0x20000;
  VARIANT v3text;
  VariantInit(&v3text);
  v3text.vt = VT_BSTR;
  v3text.bstrVal = platform::BstrFromU16(u"196608");
  VARIANT vBad;
  VariantInit(&vBad);
  vBad.vt = VT_BSTR;
  vBad.bstrVal = platform::BstrFromU16(u"three");

  struct Case {
    const char* what;
    const VARIANT* stored;
    BOOL convert;
    HRESULT loadHr;
    DWORD loaded;
    LONG saved;
  };
  const Case cases[] = {
      {"older version converts on save", &v2, TRUE, S_OK, 0x20000, 0x30000},
      {"older version kept without conversion", &v2, FALSE, S_OK, 0x20000, 0x20000},
      {"nothing stored is the current version", nullptr, TRUE, S_OK, 0x30000, 0x30000},
      {"version stored as text", &v3text, TRUE, S_OK, 0x30000, 0x30000},
      {"unreadable version fails the load", &vBad, TRUE, DISP_E_TYPEMISMATCH, 0x30000, 0x30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTestCtrl ctrl;
    ctrl.convertVersion = c.convert;
    auto bag = BagWithVersion(c.stored);
    EXPECT_EQ(ctrl.Load(bag.Get(), nullptr), c.loadHr);
    EXPECT_EQ(ctrl.GetVersionLoaded(), c.loaded);
    EXPECT_EQ(SavedVersion(ctrl), c.saved);
  }
  // Only the two text variants own a BSTR; v2 holds a plain number and needs no clearing.
  VariantClear(&v3text);
  VariantClear(&vBad);
}

TEST(AfxOleControlPersistence, InitNewGivesTheCurrentVersion) {
  CTestCtrl ctrl;
  // Zero means that no version has been set yet, by neither Load nor InitNew.
  EXPECT_EQ(ctrl.GetVersionLoaded(), 0u);
  EXPECT_EQ(ctrl.InitNew(), S_OK);
  EXPECT_EQ(ctrl.GetVersionLoaded(), kTestCtrlVersion);
}

TEST(AfxOleControlPersistence, NullBagsAreRefused) {
  CTestCtrl ctrl;
  EXPECT_EQ(ctrl.Load(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(ctrl.Save(nullptr, TRUE, TRUE), E_POINTER);
  // Goes round the control to test the exchange itself. Without a bag it fails, but still replaces
  // the 5 with the current version, so the caller is not left with a stale number.
  CPropExchange px(CPropExchange::Direction::kLoad, nullptr);
  DWORD version = 5;
  EXPECT_FALSE(px.ExchangeVersion(version, kTestCtrlVersion, TRUE));
  EXPECT_EQ(px.Result(), E_POINTER);
  EXPECT_EQ(version, kTestCtrlVersion);
}

}  // namespace
}  // namespace velmora::test
