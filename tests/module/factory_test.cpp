// COleObjectFactory with controls whose construction succeeds or fails: a failed
// construction hands out nothing, and the module's count follows every object's life.
#include "platform/afx/factory.h"

#include <gtest/gtest.h>

#include <new>

namespace {

constexpr CLSID kClsid = platform::GuidFromLiteral("{0A0A0A0A-1111-2222-3333-444444444444}");

// Counts the GoodControl objects now alive, so a test can tell that Release really destroyed the
// object and did not merely lower the module's count.
int g_alive = 0;

class GoodControl : public COleControl {
 public:
  GoodControl() { ++g_alive; }
  ~GoodControl() override { --g_alive; }
};

class FailingControl : public COleControl {
 public:
  // As a control whose buffers cannot be had: the base is built, then the throw.
  FailingControl() { throw std::bad_alloc(); }
};

class ThrowingControl : public COleControl {
 public:
  // Throws an int rather than a std::exception, so a handler for standard exceptions alone would
  // let it through. The table below expects E_FAIL for it.
  ThrowingControl() { throw 7; }
};

struct Case {
  const char* name;
  AfxCreateObjectFn create;
  HRESULT expected;
};

TEST(ClassFactory, ConstructionOutcomes) {
  const Case cases[] = {
      {"builds", &AfxCreateObject<GoodControl>, S_OK},
      {"out of memory", &AfxCreateObject<FailingControl>, E_OUTOFMEMORY},
      {"other failure", &AfxCreateObject<ThrowingControl>, E_FAIL},
  };
  for (const auto& c : cases) {
    AFX_MODULE_STATE state;
    {
      // The inner scope ends the factory's life before the state's, so the check after it can see
      // that the destructor took the factory out of the list.
      COleObjectFactory factory(&state, kClsid, c.create, FALSE, "Test.Control.1");
      ASSERT_EQ(state.m_factoryList.size(), 1u);
      // Starts as a non-null dummy: the null expected after a failure then proves that
      // CreateInstance wrote the pointer.
      IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
      EXPECT_EQ(factory.CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
                c.expected)
          << c.name;
      if (c.expected == S_OK) {
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(state.m_nObjectCount.load(), 1) << c.name;
        EXPECT_EQ(g_alive, 1);
        object->Release();
      } else {
        EXPECT_EQ(object, nullptr) << c.name;
      }
      EXPECT_EQ(state.m_nObjectCount.load(), 0) << c.name;
      EXPECT_EQ(g_alive, 0) << c.name;
    }
    EXPECT_TRUE(state.m_factoryList.empty());
  }
}

TEST(ClassFactory, ModuleCountsReferencesLocksAndObjects) {
  AFX_MODULE_STATE state;
  COleObjectFactory factory(&state, kClsid, &AfxCreateObject<GoodControl>, FALSE, "T.1");
  // Makes this state the current one until the test ends. The AfxDll and AfxOle functions take no
  // state argument, so without it they would not count in the state checked here.
  AFX_MANAGE_STATE(&state);
  EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
  IClassFactory* cf = nullptr;
  ASSERT_EQ(AfxDllGetClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
  EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(cf->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(cf->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
  cf->Release();
  EXPECT_EQ(cf->Release(), 0u);  // an unmatched release changes nothing
  EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
  a->Release();
  EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
  b->Release();
  EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
  AfxOleUnlockApp();  // below zero stays zero
  EXPECT_EQ(state.m_nObjectCount.load(), 0);
  // Shows that the extra unlock left no debt: had the count gone to -1, this lock would only bring
  // it back to 0 and the module would report that it can unload.
  AfxOleLockApp();
  EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
  AfxOleUnlockApp();
  EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
}

}  // namespace
