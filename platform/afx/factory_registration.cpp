// The registry entries of a module's classes and its type library.
#include <cstdio>
#include <string>

#include "platform/afx/factory.h"
#include "platform/afx/module_resources.h"
#include "platform/com/registry.h"
#include "platform/com/typeinfo.h"
#include "platform/win/codepage.h"

namespace {

// Writes and removes the keys under HKEY_CLASSES_ROOT by which COM finds a module's classes, and
// registers its type library through the system's own calls. The class functions check the program
// id and the module's path first, then write two trees, one under CLSID and one under the program
// id, each naming the other. The key helpers return bool, so a chain of them stops at the first
// failure.
bool SetDefault(const std::string& path, const std::string& value) {
  return RegSetValueA(HKEY_CLASSES_ROOT, path.c_str(), REG_SZ, value.c_str(),
                      static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
}

bool SetNamed(const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) return false;
  // The stored size counts the terminating zero: "Apartment" is 9 characters and goes in as 10
  // bytes.
  const bool ok = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

bool CreateKey(const std::string& path) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool DeleteTree(const std::string& path) {
  const LSTATUS s = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
  // A tree that is already gone counts as deleted, so unregistering twice still succeeds.
  return s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND;
}

std::string ModulePath(HINSTANCE hInstance) {
  char path[4096];
  const DWORD n = GetModuleFileNameA(hInstance, path, sizeof path);
  // A longer path is cut to 4095 characters, so a result of that length may be incomplete and is
  // refused; 4094 is the longest accepted. Callers take the empty string as failure.
  return n > 0 && n < sizeof path - 1 ? std::string(path, n) : std::string();
}

// The program id is used as a key path as it stands: a backslash would reach into a nested key,
// and an empty id would name HKEY_CLASSES_ROOT itself, which AfxOleUnregisterClass must not
// delete.
bool ValidProgId(LPCTSTR progId) {
  if (progId == nullptr || *progId == '\0') return false;
  for (const char* p = progId; *p != '\0'; ++p) {
    // The cast keeps double-byte text valid: where char is signed, byte 0x83 would be -125 and
    // fall below 0x20.
    if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20) return false;
  }
  return true;
}

}  // namespace

BOOL AfxOleRegisterServerClass(REFCLSID clsid, LPCTSTR pszProgID, LPCTSTR typeName,
                               HINSTANCE hInstance) {
  const std::string path = ModulePath(hInstance);
  if (path.empty() || !ValidProgId(pszProgID)) return FALSE;
  const std::string guid = platform::GuidToString(clsid);
  const std::string classKey = "CLSID\\" + guid;
  const std::string name = typeName != nullptr ? typeName : pszProgID;
  const bool ok = SetDefault(classKey, name) && SetDefault(classKey + "\\InprocServer32", path) &&
                  SetNamed(classKey + "\\InprocServer32", "ThreadingModel", "Apartment") &&
                  SetDefault(classKey + "\\ProgID", pszProgID) && SetDefault(pszProgID, name) &&
                  SetDefault(std::string(pszProgID) + "\\CLSID", guid);
  return ok ? TRUE : FALSE;
}

BOOL AfxOleRegisterControlClass(HINSTANCE hInstance, REFCLSID clsid, LPCTSTR pszProgID,
                                UINT idTypeName, UINT idBitmap, int nRegFlags, DWORD dwMiscStatus,
                                REFGUID tlid, WORD wVerMajor, WORD wVerMinor) {
  const std::string path = ModulePath(hInstance);
  if (path.empty() || !ValidProgId(pszProgID)) return FALSE;
  char typeName[256];
  if (LoadStringA(hInstance, idTypeName, typeName, sizeof typeName) == 0) return FALSE;

  const std::string guid = platform::GuidToString(clsid);
  const std::string classKey = "CLSID\\" + guid;
  // Free threading wins when both flags are set; with neither, no ThreadingModel value is written.
  const char* threading = (nRegFlags & afxRegFreeThreading) != 0        ? "Free"
                          : (nRegFlags & afxRegApartmentThreading) != 0 ? "Apartment"
                                                                        : nullptr;
  char misc[16];
  std::snprintf(misc, sizeof misc, "%u", static_cast<unsigned>(dwMiscStatus));
  char version[16];
  std::snprintf(version, sizeof version, "%u.%u", wVerMajor, wVerMinor);

  // The steps run in order and stop at the first failure, leaving the keys written so far.
  // MiscStatus itself gets 0 as the general answer, and its subkey 1 gets dwMiscStatus for the
  // content aspect.
  bool ok = SetDefault(classKey, typeName) && SetDefault(classKey + "\\InprocServer32", path) &&
            (threading == nullptr ||
             SetNamed(classKey + "\\InprocServer32", "ThreadingModel", threading)) &&
            SetDefault(classKey + "\\ProgID", pszProgID) && CreateKey(classKey + "\\Control") &&
            SetDefault(classKey + "\\ToolboxBitmap32", path + ", " + std::to_string(idBitmap)) &&
            SetDefault(classKey + "\\MiscStatus", "0") &&
            SetDefault(classKey + "\\MiscStatus\\1", misc) &&
            SetDefault(classKey + "\\TypeLib", platform::GuidToString(tlid)) &&
            SetDefault(classKey + "\\Version", version) && SetDefault(pszProgID, typeName) &&
            SetDefault(std::string(pszProgID) + "\\CLSID", guid);
  if (ok && (nRegFlags & afxRegInsertable) != 0) {
    ok = CreateKey(classKey + "\\Insertable") && CreateKey(std::string(pszProgID) + "\\Insertable");
  }
  return ok ? TRUE : FALSE;
}

BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCTSTR pszProgID) {
  bool ok = DeleteTree("CLSID\\" + platform::GuidToString(clsid));
  // DeleteTree stands before ok so that this tree goes even when deleting the class tree failed.
  // An unusable program id is passed over.
  if (ValidProgId(pszProgID)) ok = DeleteTree(pszProgID) && ok;
  return ok ? TRUE : FALSE;
}

BOOL AfxOleRegisterTypeLib(HINSTANCE hInstance, REFGUID tlid, LPCTSTR pszFileName,
                           LPCTSTR pszHelpDir) {
  const std::string path =
      pszFileName != nullptr ? std::string(pszFileName) : ModulePath(hInstance);
  if (path.empty()) return FALSE;
  const std::u16string widePath = platform::Utf8ToUtf16(path);
  ITypeLib* lib = nullptr;
  if (FAILED(LoadTypeLib(widePath.c_str(), &lib))) return FALSE;
  TLIBATTR* attr = nullptr;
  // A file that holds some other library is refused before anything is registered. The guid is
  // compared here because attr is given back on the next line.
  bool ok = SUCCEEDED(lib->GetLibAttr(&attr)) && attr->guid == tlid;
  if (attr != nullptr) lib->ReleaseTLibAttr(attr);
  if (ok) {
    const std::u16string wideHelp =
        pszHelpDir != nullptr ? platform::Utf8ToUtf16(pszHelpDir) : std::u16string();
    ok = SUCCEEDED(
        RegisterTypeLib(lib, widePath.c_str(), pszHelpDir != nullptr ? wideHelp.c_str() : nullptr));
  }
  lib->Release();
  return ok ? TRUE : FALSE;
}

// The library is named by its identity alone and its file is not opened here, so version and lcid
// have to match the registration.
BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD wVerMajor, WORD wVerMinor, LCID lcid) {
  return SUCCEEDED(UnRegisterTypeLib(tlid, wVerMajor, wVerMinor, lcid, SYS_WIN32)) ? TRUE : FALSE;
}
