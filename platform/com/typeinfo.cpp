// Type library and type info objects over constant library data.
#include "platform/com/typeinfo.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/afx/module_resources.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/registry.h"
#include "platform/win/codepage.h"

namespace {

using platform::typelib::FuncData;
using platform::typelib::LibraryData;
using platform::typelib::TypeData;

// RegisterTypeLib writes this under both proxy keys of each dispatch interface.
constexpr char kProxyStubDispatch[] = "{00020420-0000-0000-C000-000000000046}";

// Compares UTF-16 units with single bytes, folding ASCII case only. The byte goes through unsigned
// char so that values from 0x80 up do not turn negative. Neither argument may be a null pointer,
// which is why GetIDsOfNames tests its names first.
bool EqualsNoCase(std::u16string_view a, const char* b) {
  const std::string_view bv(b);
  if (a.size() != bv.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char y = bv[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char16_t>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != static_cast<unsigned char>(y)) return false;
  }
  return true;
}

// Stores a new BSTR of ASCII text in *out when out is set; false when memory runs out.
bool PutBstr(BSTR* out, const char* text) {
  // An output the caller did not ask for counts as success, so optional pointers can be passed on
  // untested. A null text is a success too and stores a null BSTR.
  if (out == nullptr) return true;
  *out = text != nullptr ? platform::BstrFromAnsi(text) : nullptr;
  return text == nullptr || *out != nullptr;
}

class TypeLib;

class TypeInfo final
    : public platform::ComObject<platform::Implements<ITypeInfo, IID_ITypeInfo>,
                                 platform::Implements<ITypeInfoData, IID_ITypeInfoData>> {
 public:
  TypeInfo(TypeLib* lib, UINT index);
  ~TypeInfo();

  // names[0] is looked up among the functions and the other names among that function's
  // parameters, whose ids are their positions. For a function Move(x, y), the names "Move" and "y"
  // give its memid and 1.
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    // Set beforehand, so that every name not resolved below reads as DISPID_UNKNOWN whichever way
    // the method returns.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (names[0] == nullptr) return E_INVALIDARG;
    const FuncData* func = nullptr;
    for (uint16_t i = 0; i < type_->funcCount; ++i) {
      // The loop does not stop at a match, so of several functions with the same name the last one
      // is used.
      if (EqualsNoCase(names[0], type_->funcs[i].name)) func = &type_->funcs[i];
    }
    if (func == nullptr) return DISP_E_UNKNOWNNAME;
    ids[0] = func->memid;
    HRESULT hr = S_OK;
    for (UINT n = 1; n < count; ++n) {
      bool found = false;
      for (uint16_t p = 0; names[n] != nullptr && p < func->paramCount; ++p) {
        if (EqualsNoCase(names[n], func->params[p].name)) {
          ids[n] = p;
          found = true;
        }
      }
      // The search goes on after an unknown parameter: the caller gets the error together with the
      // ids of the names that were found.
      if (!found) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override {
    if (names == nullptr || count == nullptr) return E_INVALIDARG;
    *count = 0;
    // DISPID_UNKNOWN asks for the name of the type itself rather than of a member.
    if (memid == DISPID_UNKNOWN) {
      if (maxNames == 0) return S_OK;
      if (!PutBstr(&names[0], type_->name)) return E_OUTOFMEMORY;
      *count = 1;
      return S_OK;
    }
    const FuncData* func = Find(memid);
    if (func == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    // The function's name comes first and its parameters follow. With three parameters total is 4;
    // if maxNames is 2, the function and its first parameter are returned and *count is 2.
    const UINT total = 1u + func->paramCount;
    for (UINT i = 0; i < total && i < maxNames; ++i) {
      if (!PutBstr(&names[i], i == 0 ? func->name : func->params[i - 1].name)) {
        for (UINT j = 0; j < i; ++j) SysFreeString(names[j]);
        return E_OUTOFMEMORY;
      }
      *count = i + 1;
    }
    return S_OK;
  }

  HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext,
                           BSTR* helpFile) override;

  // The pointer is borrowed: it leads into the library's data and is good only while this object,
  // or another holder of the library, keeps that loaded.
  const TypeData* GetTypeData() override { return type_; }
  HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;

 private:
  // Returns the first function with this memid, or null when there is none.
  const FuncData* Find(MEMBERID memid) const {
    for (uint16_t i = 0; i < type_->funcCount; ++i) {
      if (type_->funcs[i].memid == memid) return &type_->funcs[i];
    }
    return nullptr;
  }

  TypeLib* lib_;  // one reference held
  UINT index_;
  // Points into the library's data, which the reference in lib_ keeps available.
  const TypeData* type_;
};

class TypeLib final : public platform::ComObject<platform::Implements<ITypeLib, IID_ITypeLib>> {
 public:
  // file may be null, as when CreateTypeLibFromData passes data that belongs to no opened module;
  // the caller must then keep data alive as long as the library and its type infos.
  TypeLib(const LibraryData* data, std::shared_ptr<platform::ModuleFile> file)
      : data_(data), file_(std::move(file)) {}

  const LibraryData* data() const { return data_; }

  UINT GetTypeInfoCount() override { return data_->typeCount; }

  // Each call makes a new TypeInfo, so two requests for one index give different objects over the
  // same data.
  HRESULT GetTypeInfo(UINT index, ITypeInfo** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (index >= data_->typeCount) return TYPE_E_ELEMENTNOTFOUND;
    *out = new TypeInfo(this, index);
    return S_OK;
  }

  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (kind == nullptr) return E_INVALIDARG;
    if (index >= data_->typeCount) return TYPE_E_ELEMENTNOTFOUND;
    *kind = data_->types[index].kind;
    return S_OK;
  }

  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    for (UINT i = 0; i < data_->typeCount; ++i) {
      if (data_->types[i].guid == guid) return GetTypeInfo(i, out);
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }

  // The structure is allocated here and must come back through ReleaseTLibAttr, which deletes it.
  HRESULT GetLibAttr(TLIBATTR** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = new TLIBATTR{data_->libid,        data_->lcid,         data_->syskind,
                        data_->majorVersion, data_->minorVersion, data_->libFlags};
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                           BSTR* helpFile) override {
    // Index -1 means the library itself. The count is cast to a signed type because comparing -1
    // as unsigned would turn it into a huge index.
    if (index < -1 || index >= static_cast<INT>(data_->typeCount)) return TYPE_E_ELEMENTNOTFOUND;
    const char* n = index < 0 ? data_->name : data_->types[index].name;
    const char* d = index < 0 ? data_->helpString : data_->types[index].helpString;
    // Cleared before the first allocation, so the failure path can free name and doc whichever
    // call failed: SysFreeString ignores null. helpFile is filled last, so its failure leaves
    // nothing of its own to free.
    if (name != nullptr) *name = nullptr;
    if (doc != nullptr) *doc = nullptr;
    if (helpFile != nullptr) *helpFile = nullptr;
    if (!PutBstr(name, n) || !PutBstr(doc, d) || !PutBstr(helpFile, data_->helpFile)) {
      if (name != nullptr) SysFreeString(*name);
      if (doc != nullptr) SysFreeString(*doc);
      return E_OUTOFMEMORY;
    }
    // The library's help context is reported for a type's index as well;
    // TypeInfo::GetDocumentation reports 0 instead.
    if (helpContext != nullptr) *helpContext = data_->helpContext;
    return S_OK;
  }

 private:
  const LibraryData* data_;
  std::shared_ptr<platform::ModuleFile> file_;  // keeps the data's module loaded
};

// index must be below the library's typeCount, which TypeLib::GetTypeInfo tests before it gets
// here. The reference taken here is given back in the destructor, so a type info may outlive the
// caller's own pointer to the library.
TypeInfo::TypeInfo(TypeLib* lib, UINT index)
    : lib_(lib), index_(index), type_(&lib->data()->types[index]) {
  lib_->AddRef();
}
TypeInfo::~TypeInfo() {
  lib_->Release();
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext,
                                   BSTR* helpFile) {
  const char* n = type_->name;
  const char* d = type_->helpString;
  // A real memid switches name and help text to that function; the help file stays the library's
  // in both cases.
  if (memid != DISPID_UNKNOWN) {
    const FuncData* func = Find(memid);
    if (func == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    n = func->name;
    d = func->helpString;
  }
  if (name != nullptr) *name = nullptr;
  if (doc != nullptr) *doc = nullptr;
  if (helpFile != nullptr) *helpFile = nullptr;
  if (!PutBstr(name, n) || !PutBstr(doc, d) || !PutBstr(helpFile, lib_->data()->helpFile)) {
    if (name != nullptr) SysFreeString(*name);
    if (doc != nullptr) SysFreeString(*doc);
    return E_OUTOFMEMORY;
  }
  if (helpContext != nullptr) *helpContext = 0;
  return S_OK;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
  if (lib == nullptr) return E_INVALIDARG;
  // This reference belongs to the caller and is separate from the one lib_ holds.
  lib_->AddRef();
  *lib = lib_;
  if (index != nullptr) *index = index_;
  return S_OK;
}

// The version is written in hexadecimal, so 10.2 becomes "a.2". Registering, loading and
// unregistering all build their key here and must agree on it.
std::string VersionKey(REFGUID libid, WORD major, WORD minor) {
  char version[16];
  std::snprintf(version, sizeof version, "%x.%x", major, minor);
  return "TypeLib\\" + platform::GuidToString(libid) + "\\" + version;
}

// Hexadecimal without leading zeros: 1033 gives "409" and 0 gives "0".
std::string LocaleName(LCID lcid) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(lcid));
  return buf;
}

// Returns false when the value cannot be read, which includes one longer than buf.
bool ReadDefault(const std::string& subKey, std::string* out) {
  char buf[4096];
  LONG size = sizeof buf;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, subKey.c_str(), buf, &size) != ERROR_SUCCESS) return false;
  // The reported size counts the terminator, which must not become part of the string.
  out->assign(buf, size > 0 ? static_cast<size_t>(size - 1) : 0);
  return true;
}

// RegSetValueA creates subKey when it is missing, so callers need not create keys first.
LSTATUS WriteDefault(const std::string& subKey, const std::string& value) {
  return RegSetValueA(HKEY_CLASSES_ROOT, subKey.c_str(), REG_SZ, value.c_str(),
                      static_cast<DWORD>(value.size()));
}

// Collects the names before returning, so a caller may delete the keys while it walks the list;
// deleting during the enumeration would shift the indexes. A key that cannot be opened gives the
// same empty list as one without subkeys.
std::vector<std::string> SubkeyNames(const std::string& path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) return names;
  // Longer than the 255 bytes a key segment may have, plus the terminator.
  char name[300];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
    names.emplace_back(name);
  }
  RegCloseKey(key);
  return names;
}

// Tells locale keys from the FLAGS and HELPDIR keys beside them, whose names contain letters that
// are not hex digits. Eight digits are enough for a 32-bit LCID.
bool IsLocaleName(const std::string& name) {
  if (name.empty() || name.size() > 8) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool IsDirectoryOfOwn(const std::string& path) {
  return path.find('/') != std::string::npos;
}

}  // namespace

// Stands in for oleaut32's LoadTypeLib (module files with a "TYPELIB" 1 resource).
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
  if (pptlib == nullptr || szFile == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  const std::string path = platform::Utf16ToUtf8(szFile);
  std::shared_ptr<platform::ModuleFile> file = platform::ModuleFile::Open(path);
  if (!file) return TYPE_E_CANTLOADLIBRARY;
  HRSRC res = FindResourceA(file->handle(), MAKEINTRESOURCEA(1), RT_TYPELIB);
  const void* data = LoadResource(file->handle(), res);
  // The resource must pass this check before its bytes are used as LibraryData below.
  if (!platform::typelib::ValidateTypeLib(data, SizeofResource(file->handle(), res))) {
    return TYPE_E_CANTLOADLIBRARY;
  }
  *pptlib = new TypeLib(static_cast<const LibraryData*>(data), std::move(file));
  return S_OK;
}

// Stands in for oleaut32's LoadRegTypeLib.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                       ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  const std::string base = VersionKey(rguid, wVerMajor, wVerMinor);
  // From the exact locale to the more general: 0x409 gives "409", then "9", since the mask keeps
  // only the primary language, then the neutral "0".
  std::vector<std::string> candidates = {LocaleName(lcid), LocaleName(lcid & 0x3FF), "0"};
  // Any other registered locale serves as a last resort. Names already in the list may be added
  // again without effect, because the first usable path ends the search.
  for (const auto& name : SubkeyNames(base)) {
    if (IsLocaleName(name)) candidates.push_back(name);
  }
  for (const auto& locale : candidates) {
    std::string path;
    if (ReadDefault(base + "\\" + locale + "\\win32", &path) && !path.empty()) {
      const std::u16string wide = platform::Utf8ToUtf16(path);
      // The first non-empty path decides the result: if that file does not load, its error is
      // returned and no further locale is tried.
      return LoadTypeLib(wide.c_str(), pptlib);
    }
  }
  return TYPE_E_LIBNOTREGISTERED;
}

// Stands in for oleaut32's RegisterTypeLib.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  // The LibraryData is reachable only through this file's own class, so a null pointer or another
  // implementation of ITypeLib is refused.
  auto* lib = dynamic_cast<TypeLib*>(ptlib);
  if (lib == nullptr || szFullPath == nullptr) return E_INVALIDARG;
  const LibraryData* d = lib->data();
  const std::string path = platform::Utf16ToUtf8(szFullPath);
  std::string helpDir;
  // A help directory that is given wins, even an empty one. Otherwise it is the part of path
  // before the last slash: "/opt/x/lib.so" gives "/opt/x", and a bare file name leaves it empty.
  if (szHelpDir != nullptr) {
    helpDir = platform::Utf16ToUtf8(szHelpDir);
  } else if (IsDirectoryOfOwn(path)) {
    helpDir = path.substr(0, path.rfind('/'));
  }
  const std::string base = VersionKey(d->libid, d->majorVersion, d->minorVersion);
  const std::string libText = d->helpString != nullptr ? d->helpString : d->name;
  // The chain stops at the first write that fails, and ok then keeps the interface loop below from
  // running.
  bool ok = WriteDefault(base, libText) == ERROR_SUCCESS &&
            WriteDefault(base + "\\FLAGS", std::to_string(d->libFlags)) == ERROR_SUCCESS &&
            WriteDefault(base + "\\HELPDIR", helpDir) == ERROR_SUCCESS &&
            WriteDefault(base + "\\" + LocaleName(d->lcid) + "\\win32", path) == ERROR_SUCCESS;
  char version[16];
  std::snprintf(version, sizeof version, "%x.%x", d->majorVersion, d->minorVersion);
  for (uint16_t i = 0; ok && i < d->typeCount; ++i) {
    const TypeData& t = d->types[i];
    // Only dispatch interfaces get an Interface entry; UnRegisterTypeLib applies the same test,
    // and the two must stay in step.
    if (t.kind != TKIND_DISPATCH) continue;
    const std::string key = "Interface\\" + platform::GuidToString(t.guid);
    ok = WriteDefault(key, t.name) == ERROR_SUCCESS &&
         WriteDefault(key + "\\ProxyStubClsid", kProxyStubDispatch) == ERROR_SUCCESS &&
         WriteDefault(key + "\\ProxyStubClsid32", kProxyStubDispatch) == ERROR_SUCCESS &&
         WriteDefault(key + "\\TypeLib", platform::GuidToString(d->libid)) == ERROR_SUCCESS;
    if (ok) {
      // Version is a named value, while WriteDefault can set only default values, so the key has
      // to be opened for it.
      HKEY k = nullptr;
      ok = RegOpenKeyA(HKEY_CLASSES_ROOT, (key + "\\TypeLib").c_str(), &k) == ERROR_SUCCESS;
      if (ok) {
        ok = RegSetValueExA(k, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                            static_cast<DWORD>(std::strlen(version) + 1)) == ERROR_SUCCESS;
        RegCloseKey(k);
      }
    }
  }
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Stands in for oleaut32's UnRegisterTypeLib.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND) {
  const std::string base = VersionKey(libID, wVerMajor, wVerMinor);
  HKEY key = nullptr;
  // A version that is not registered is reported here, before anything has been deleted.
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, base.c_str(), &key) != ERROR_SUCCESS) {
    return TYPE_E_REGISTRYACCESS;
  }
  RegCloseKey(key);

  // The interfaces it registered, from the library itself when it still loads.
  ITypeLib* lib = nullptr;
  // This has to come before the locale keys are deleted, because LoadRegTypeLib finds the
  // library's file through them. If the library no longer loads, its Interface entries are left as
  // they are.
  if (SUCCEEDED(LoadRegTypeLib(libID, wVerMajor, wVerMinor, lcid, &lib))) {
    // The cast holds because LoadRegTypeLib hands out only this file's TypeLib.
    const LibraryData* d = static_cast<TypeLib*>(lib)->data();
    for (uint16_t i = 0; i < d->typeCount; ++i) {
      if (d->types[i].kind != TKIND_DISPATCH) continue;
      const std::string ikey = "Interface\\" + platform::GuidToString(d->types[i].guid);
      std::string owner;
      // An interface may since have been registered by another library, so its key goes only while
      // its TypeLib entry still names this one. Parsed GUIDs are compared, not their text.
      if (ReadDefault(ikey + "\\TypeLib", &owner) &&
          platform::ParseGuid(owner) == std::optional<GUID>(libID)) {
        RegDeleteTreeA(HKEY_CLASSES_ROOT, ikey.c_str());
      }
    }
    lib->Release();
  }

  bool removed = false;
  for (const auto& name : SubkeyNames(base)) {
    if (!IsLocaleName(name)) continue;
    // An lcid of 0 removes every locale. Any other must match exactly: 0x409 removes "409" and
    // leaves "9", although loading would fall back to it.
    if (lcid != 0 && name != LocaleName(lcid)) continue;
    removed |= RegDeleteTreeA(HKEY_CLASSES_ROOT, (base + "\\" + name).c_str()) == ERROR_SUCCESS;
  }
  bool anyLocaleLeft = false;
  for (const auto& name : SubkeyNames(base)) anyLocaleLeft |= IsLocaleName(name);
  // FLAGS and HELPDIR belong to the whole version, so they go with its key only after the last
  // locale has gone.
  if (!anyLocaleLeft) RegDeleteTreeA(HKEY_CLASSES_ROOT, base.c_str());
  const std::string libKey = "TypeLib\\" + platform::GuidToString(libID);
  // The library's key goes in turn once it has no version left.
  if (SubkeyNames(libKey).empty()) RegDeleteTreeA(HKEY_CLASSES_ROOT, libKey.c_str());
  return removed ? S_OK : TYPE_E_REGISTRYACCESS;
}

namespace platform {

HRESULT CreateTypeLibFromData(const typelib::LibraryData* data, ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  // There is no resource size to pass here, so the size of the LibraryData structure itself is
  // given.
  if (!typelib::ValidateTypeLib(data, sizeof(typelib::LibraryData))) return E_INVALIDARG;
  *pptlib = new TypeLib(data, nullptr);
  return S_OK;
}

HRESULT CreateTypeInfoFromLibrary(REFGUID libid, WORD major, WORD minor, LCID lcid, REFIID iid,
                                  ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadRegTypeLib(libid, major, minor, lcid, &lib);
  if (FAILED(hr)) return hr;
  hr = lib->GetTypeInfoOfGuid(iid, ppTInfo);
  // On success the type info holds its own reference to the library, so giving up this one does
  // not unload the data it points to.
  lib->Release();
  return hr;
}

}  // namespace platform
