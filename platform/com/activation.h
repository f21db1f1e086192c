// Class activation (ole32's CoCreateInstance family) for in-process servers: a class's
// module path is read from the registry (HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32),
// loaded with dlopen, and asked for its class object through DllGetClassObject. A few
// classes are built into the platform (the component categories manager); a test may
// remove one to see the failure path.
//
// Loaded modules stay loaded until CoFreeUnusedLibraries finds that their
// DllCanUnloadNow answers S_OK.
#pragma once

#include <string>

#include "platform/com/classfactory.h"
#include "platform/com/guid.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// The entry points an in-process server exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

// CoInitialize / CoUninitialize: counted per thread. Activation works without them;
// the last CoUninitialize of a thread frees unused libraries.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// CLSIDFromProgID: HKEY_CLASSES_ROOT\<progid>\CLSID. CO_E_CLASSSTRING when the ProgID is
// not registered or its CLSID text is malformed; E_INVALIDARG for null arguments.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// ProgIDFromCLSID's registry half, ANSI: HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID.
HRESULT ProgIDFromCLSIDA(REFCLSID clsid, std::string* progId);

// CoGetClassObject's registry half, ANSI: the module path registered for the class
// (HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32); REGDB_E_CLASSNOTREG when none is.
HRESULT InprocServerPathA(REFCLSID clsid, std::string* path);

// CoGetClassObject for CLSCTX_INPROC_SERVER. REGDB_E_CLASSNOTREG when the class or its
// InprocServer32 path is not registered, CO_E_DLLNOTFOUND when the module does not load,
// CO_E_ERRORINDLL when it has no DllGetClassObject; otherwise what the module answers.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid,
                         void** ppv);
// CoCreateInstance: the class object's CreateInstance for riid.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv);
// CoFreeUnusedLibraries: unloads every loaded module whose DllCanUnloadNow says S_OK.
void CoFreeUnusedLibraries();

namespace platform {

// Creates an object of a built-in class for riid.
using BuiltinCreateFn = HRESULT (*)(REFIID riid, void** ppv);
// Adds (or replaces) a built-in class.
void RegisterBuiltinClass(REFCLSID clsid, BuiltinCreateFn create);
// Removes a built-in class; true when it was there. Activation of it then goes to the
// registry like any other class.
bool RemoveBuiltinClass(REFCLSID clsid);

// How many modules activation has loaded and not yet freed; whether path is one.
size_t LoadedServerCount();
bool IsServerLoaded(const std::string& path);

}  // namespace platform
