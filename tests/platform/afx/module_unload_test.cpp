// A module's object count covers a control until its destruction is over: the count is
// still up while the control's destructor runs and while its memory is freed, and a
// second thread freeing unused libraries leaves the module loaded in that time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/afx/factory.h"
#include "platform/com/activation.h"
#include "platform/com/registry.h"
#include "tests/platform/afx/slow_release_module.h"
#include "tests/platform/registry/temp_registry.h"

namespace velmora::test {
namespace {

constexpr CLSID kProbeClsid = platform::GuidFromLiteral("{5D1E7A20-3C4B-4E8F-9A61-7B2C3D4E5F61}");

// The count of the probe's module as the probe's destructor and its deallocation see it.
AFX_MODULE_STATE* g_probeModule = nullptr;
long g_countInDestructor = -1;
long g_countAtFree = -1;

class CountProbe : public COleControl {
 public:
  ~CountProbe() override { g_countInDestructor = g_probeModule->m_nObjectCount.load(); }
  // Out of line, so that the compiler pairs the two by name rather than by what they call.
  [[gnu::noinline]] static void* operator new(size_t size) { return ::operator new(size); }
  // Runs after every destructor of the object, the last of the object's own code.
  [[gnu::noinline]] static void operator delete(void* p) {
    g_countAtFree = g_probeModule->m_nObjectCount.load();
    ::operator delete(p);
  }
};

TEST(AfxModuleObjectCount, CoversTheWholeDestructionOfAnObject) {
  struct Case {
    const char* name;
    bool finalRelease;  // else a plain delete
    long countAtFree;   // -1: not asked
  };
  const Case cases[] = {
      // The final release returns through the framework; the module's code ends at the free.
      {"final release", true, 1},
      {"delete", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AFX_MODULE_STATE state;
    g_probeModule = &state;
    g_countInDestructor = g_countAtFree = -1;
    COleObjectFactory factory(&state, kProbeClsid, &AfxCreateObject<CountProbe>, TRUE, "T.1");
    if (c.finalRelease) {
      IUnknown* object = nullptr;
      ASSERT_EQ(factory.CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
                S_OK);
      EXPECT_EQ(state.m_nObjectCount.load(), 1);
      EXPECT_EQ(object->Release(), 0u);
    } else {
      COleControl* object = AfxCreateObject<CountProbe>(&state);
      EXPECT_EQ(state.m_nObjectCount.load(), 1);
      delete object;
    }
    EXPECT_EQ(g_countInDestructor, 1);
    if (c.countAtFree >= 0) {
      EXPECT_EQ(g_countAtFree, c.countAtFree);
    }
    EXPECT_EQ(state.m_nObjectCount.load(), 0);
  }
}

// Holds the control's destructor until the test opens it.
struct DestructionGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
};
DestructionGate g_gate;

void HoldDestruction() {
  std::unique_lock lock(g_gate.mutex);
  g_gate.entered = true;
  g_gate.changed.notify_all();
  g_gate.changed.wait(lock, [] { return g_gate.open; });
}

TEST(AfxModuleUnload, FreeingUnusedLibrariesKeepsAModuleWhoseControlIsBeingDestroyed) {
  testing_support::TempRegistry registry;
  const std::string path = VELMORA_SLOW_RELEASE_MODULE;
  const std::string key =
      "CLSID\\" + platform::GuidToString(CLSID_SlowRelease) + "\\InprocServer32";
  ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, path.c_str(), 0), ERROR_SUCCESS);

  IUnknown* control = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SlowRelease, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&control)),
            S_OK);
  {
    // Looked up in the module that activation loaded; the handle is given back at once,
    // so that the module's only holder is the activation's own.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto setGate = reinterpret_cast<SetDestructionGateFn>(dlsym(handle, kSetDestructionGate));
    ASSERT_NE(setGate, nullptr);
    setGate(&HoldDestruction);
    dlclose(handle);
  }

  std::thread releaser([control] { control->Release(); });
  {
    std::unique_lock lock(g_gate.mutex);
    g_gate.changed.wait(lock, [] { return g_gate.entered; });
  }
  // The control's destructor is running on the other thread.
  CoFreeUnusedLibraries();
  const bool loadedWhileDestroying = platform::IsServerLoaded(path);
  {
    std::lock_guard lock(g_gate.mutex);
    g_gate.open = true;
  }
  g_gate.changed.notify_all();
  releaser.join();
  EXPECT_TRUE(loadedWhileDestroying);

  // Once the release has returned, the module goes.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(platform::IsServerLoaded(path));
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still mapped";
}

}  // namespace
}  // namespace velmora::test
