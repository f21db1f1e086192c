// Class activation over the registry and the dynamic loader.
#include "platform/com/activation.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/registry.h"

namespace {

// Creation functions of the built-in classes, guarded by the mutex because activation may run on
// several threads.
struct BuiltinTable {
  std::mutex mutex;
  std::unordered_map<CLSID, platform::BuiltinCreateFn> classes;
};
// The table is built on the first call, so code that registers a class during static
// initialization finds it ready whatever the order of the source files.
BuiltinTable& Builtins() {
  static BuiltinTable table;
  return table;
}

struct LoadedServer {
  void* handle;
  DllCanUnloadNowFn canUnloadNow;  // may be null: such a module stays
};
// The mutex is recursive because module code runs while it is held: initializers inside dlopen and
// the canUnloadNow calls. Such code may come back into activation on the same thread.
struct ServerTable {
  std::recursive_mutex mutex;
  std::map<std::string, LoadedServer> servers;  // by registered path
};
ServerTable& Servers() {
  static ServerTable table;
  return table;
}

thread_local int t_initCount = 0;

// The default value of a key below HKEY_CLASSES_ROOT; false when missing or not text.
bool ReadDefault(const std::string& subKey, std::string* out) {
  char buf[4096];
  LONG size = sizeof buf;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, subKey.c_str(), buf, &size) != ERROR_SUCCESS) return false;
  // The reported size counts the terminating zero, so "abc" arrives as 4 and is stored as 3
  // characters.
  out->assign(buf, size > 0 ? static_cast<size_t>(size - 1) : 0);
  return true;
}

// Loads (or finds loaded) the module at path and its DllGetClassObject.
HRESULT LoadServer(const std::string& path, DllGetClassObjectFn* entry) {
  auto& table = Servers();
  // Held from the lookup to the insertion, so two threads asking for the same path can't both add
  // it.
  std::lock_guard guard(table.mutex);
  auto it = table.servers.find(path);
  void* handle = nullptr;
  if (it != table.servers.end()) {
    handle = it->second.handle;
  } else {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call. RTLD_LOCAL keeps a
    // module's exports to itself, which matters as every server exports the same entry point
    // names.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return CO_E_DLLNOTFOUND;
  }
  auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (get == nullptr) {
    // Only a handle opened by this call is closed. One from the table still belongs to its entry.
    if (it == table.servers.end()) dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  if (it == table.servers.end()) {
    auto can = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    table.servers.emplace(path, LoadedServer{handle, can});
  }
  *entry = get;
  return S_OK;
}

}  // namespace

// Stands in for ole32's CoInitialize.
HRESULT CoInitialize(void*) {
  // The count is tested before it grows: the first call on a thread gives S_OK, the second
  // S_FALSE.
  return t_initCount++ == 0 ? S_OK : S_FALSE;
}

// Stands in for ole32's CoUninitialize.
void CoUninitialize() {
  // Two initializations need two calls before libraries are freed, and surplus calls leave the
  // count at zero.
  if (t_initCount > 0 && --t_initCount == 0) CoFreeUnusedLibraries();
}

// Stands in for ole32's CLSIDFromProgID.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  *lpclsid = CLSID_NULL;
  const std::u16string_view wide(lpszProgID);
  std::string progId;
  // A backslash is refused too, since it would split the name into a deeper registry path.
  for (char16_t c : wide) {
    // ProgIDs are ASCII; anything else cannot name a registered class.
    if (c == 0 || c > 0x7E || c < 0x20 || c == '\\') return CO_E_CLASSSTRING;
    progId += static_cast<char>(c);
  }
  std::string text;
  if (progId.empty() || !ReadDefault(progId + "\\CLSID", &text)) return CO_E_CLASSSTRING;
  auto guid = platform::ParseGuid(text);
  if (!guid) return CO_E_CLASSSTRING;
  *lpclsid = *guid;
  return S_OK;
}

HRESULT ProgIDFromCLSIDA(REFCLSID clsid, std::string* progId) {
  if (progId == nullptr) return E_INVALIDARG;
  if (!ReadDefault("CLSID\\" + platform::GuidToString(clsid) + "\\ProgID", progId)) {
    return REGDB_E_CLASSNOTREG;
  }
  return S_OK;
}

HRESULT InprocServerPathA(REFCLSID clsid, std::string* path) {
  if (path == nullptr) return E_INVALIDARG;
  if (!ReadDefault("CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32", path) ||
      path->empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  return S_OK;
}

// Stands in for ole32's CoGetClassObject (in-process servers only).
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void*, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if ((dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) {
    return REGDB_E_CLASSNOTREG;
  }
  platform::BuiltinCreateFn builtin = nullptr;
  {
    auto& table = Builtins();
    std::lock_guard guard(table.mutex);
    auto it = table.classes.find(rclsid);
    if (it != table.classes.end()) builtin = it->second;
  }
  if (builtin != nullptr) {
    // A built-in class's class object is itself a factory that makes the object.
    struct BuiltinFactory final
        : platform::ComObject<platform::Implements<IClassFactory, IID_IClassFactory>> {
      explicit BuiltinFactory(platform::BuiltinCreateFn f) : create(f) {}
      HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return create(iid, out);
      }
      HRESULT LockServer(BOOL) override { return S_OK; }
      platform::BuiltinCreateFn create;
    };
    auto* factory = new BuiltinFactory(builtin);
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }

  std::string path;
  if (const HRESULT found = InprocServerPathA(rclsid, &path); FAILED(found)) return found;
  DllGetClassObjectFn entry = nullptr;
  const HRESULT hr = LoadServer(path, &entry);
  if (FAILED(hr)) return hr;
  return entry(rclsid, riid, ppv);
}

// Stands in for ole32's CoCreateInstance.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // Guards against a server that reports success without supplying a factory.
  if (factory == nullptr) return E_UNEXPECTED;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  // The factory is needed only for this one creation, so it is released whether or not that
  // worked.
  factory->Release();
  return hr;
}

// Stands in for ole32's CoFreeUnusedLibraries.
void CoFreeUnusedLibraries() {
  auto& table = Servers();
  std::lock_guard guard(table.mutex);
  // Erasing yields the next entry, so the iterator advances by hand only when a module stays. The
  // handle is closed first because it is stored in the entry being erased.
  for (auto it = table.servers.begin(); it != table.servers.end();) {
    if (it->second.canUnloadNow != nullptr && it->second.canUnloadNow() == S_OK) {
      dlclose(it->second.handle);
      it = table.servers.erase(it);
    } else {
      ++it;
    }
  }
}

namespace platform {

void RegisterBuiltinClass(REFCLSID clsid, BuiltinCreateFn create) {
  auto& table = Builtins();
  std::lock_guard guard(table.mutex);
  // Assignment replaces an earlier function for the same class, where an insert would keep the old
  // one.
  table.classes[clsid] = create;
}

bool RemoveBuiltinClass(REFCLSID clsid) {
  auto& table = Builtins();
  std::lock_guard guard(table.mutex);
  return table.classes.erase(clsid) != 0;
}

size_t LoadedServerCount() {
  auto& table = Servers();
  std::lock_guard guard(table.mutex);
  return table.servers.size();
}

bool IsServerLoaded(const std::string& path) {
  auto& table = Servers();
  std::lock_guard guard(table.mutex);
  // Paths are compared as text, so the argument must be spelled as in the registry.
  return table.servers.count(path) != 0;
}

}  // namespace platform
