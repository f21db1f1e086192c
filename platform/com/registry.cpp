// The Reg* calls over the registry file.
#include "platform/com/registry.h"

#include <cstring>
#include <mutex>
#include <set>

#include "platform/com/registry_file.h"
#include "platform/com/registry_store.h"

namespace reg = platform::registry;

// An open key: a root and a path below it.
struct HKEY__ {
  // A handle stores a path, not a pointer into the store. Each call looks the path up again, which
  // is how a key deleted after it was opened is noticed.
  reg::Root root;
  std::vector<std::string> path;
};

namespace {

// Guards the set of open handles and the lifetime of the HKEY__ objects in it. Being a
// function-local static, it exists from the first call on, even one made during static
// initialization.
std::mutex& HandleMutex() {
  static std::mutex m;
  return m;
}
// Membership here is checked before a handle is dereferenced, so a value that is not in the set
// gives ERROR_INVALID_HANDLE instead of a read through it.
std::set<HKEY>& OpenHandles() {
  static std::set<HKEY> handles;
  return handles;
}

// The predefined roots are compared by value only; they are not in OpenHandles and must not be
// dereferenced or deleted.
std::optional<reg::Root> PredefinedRoot(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return reg::Root::kClassesRoot;
  if (key == HKEY_CURRENT_USER) return reg::Root::kCurrentUser;
  if (key == HKEY_LOCAL_MACHINE) return reg::Root::kLocalMachine;
  return std::nullopt;
}

// The root and path a handle names; nullopt for a handle that is not open.
std::optional<HKEY__> Resolve(HKEY key) {
  if (auto root = PredefinedRoot(key)) return HKEY__{*root, {}};
  std::lock_guard guard(HandleMutex());
  if (OpenHandles().count(key) == 0) return std::nullopt;
  // Copied while the lock is held, so a RegCloseKey on another thread cannot delete the object
  // halfway. Callers work on the copy afterwards and need no lock.
  return *key;
}

// The caller owns the handle until RegCloseKey, which removes it from the set and deletes it.
HKEY NewHandle(reg::Root root, std::vector<std::string> path) {
  HKEY h = new HKEY__{root, std::move(path)};
  std::lock_guard guard(HandleMutex());
  OpenHandles().insert(h);
  return h;
}

LSTATUS FromTx(reg::TxResult r, LSTATUS inner) {
  switch (r) {
    case reg::TxResult::kOk:
      return inner;
    case reg::TxResult::kCorrupt:
      return ERROR_BADDB;
    case reg::TxResult::kIoError:
      return ERROR_REGISTRY_IO_FAILED;
    case reg::TxResult::kUnsafe:
      return ERROR_ACCESS_DENIED;
  }
  return ERROR_REGISTRY_IO_FAILED;
}

// The full path of subKey below an open key; nullopt when subKey is malformed.
std::optional<std::vector<std::string>> Join(const HKEY__& base, LPCSTR subKey) {
  // Callers that mean the open key itself pass null, and the result is then the base path. With
  // base CLSID and a subkey X, the result is the two components CLSID and X.
  auto rest = reg::SplitKeyPath(subKey);
  if (!rest) return std::nullopt;
  std::vector<std::string> full = base.path;
  full.insert(full.end(), rest->begin(), rest->end());
  return full;
}

// Runs fn on the key at (base + subKey). A missing open key is ERROR_KEY_DELETED, a
// missing subkey ERROR_FILE_NOT_FOUND.
LSTATUS WithKey(HKEY key, LPCSTR subKey, bool write,
                const std::function<LSTATUS(reg::Key&, bool& changed)>& fn) {
  // The handle and the path are checked before the transaction starts, so a malformed call does
  // not reach the registry file.
  auto base = Resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  auto path = Join(*base, subKey);
  if (!path) return ERROR_INVALID_PARAMETER;
  LSTATUS status = ERROR_SUCCESS;
  // The callback's return value says whether the store was changed, separately from status, which
  // carries the result for the caller.
  const auto tx = reg::Transact(write, [&](reg::Store& store) {
    // The open key is looked up before the subkey. Without this step a key deleted under its
    // handle would look like a merely missing subkey.
    if (store.Find(base->root, base->path) == nullptr) {
      status = ERROR_KEY_DELETED;
      return false;
    }
    reg::Key* target = store.Find(base->root, *path);
    if (target == nullptr) {
      status = ERROR_FILE_NOT_FOUND;
      return false;
    }
    bool changed = false;
    status = fn(*target, changed);
    return changed;
  });
  return FromTx(tx, status);
}

// Follows the Windows size protocol: null data with a cbData asks for the size, and a buffer that
// is too small gets ERROR_MORE_DATA, the needed size and no bytes. The type is set in both cases.
LSTATUS CopyOut(const reg::Value& value, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (type != nullptr) *type = value.type;
  BYTE dword[4];
  const BYTE* bytes;
  DWORD size;
  if (value.type == reg::kTypeDword) {
    // Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) dword[i] = static_cast<BYTE>(value.number >> (8 * i));
    bytes = dword;
    size = 4;
  } else {
    bytes = reinterpret_cast<const BYTE*>(value.text.c_str());
    // The terminator counts, so "abc" needs 4 bytes.
    size = static_cast<DWORD>(value.text.size() + 1);
  }
  if (cbData == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  if (data == nullptr) {
    *cbData = size;
    return ERROR_SUCCESS;
  }
  if (*cbData < size) {
    *cbData = size;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, bytes, size);
  *cbData = size;
  return ERROR_SUCCESS;
}

// Converts raw bytes to a stored value; nullopt covers types other than REG_SZ and REG_DWORD as
// well as sizes that do not fit.
std::optional<reg::Value> MakeValue(DWORD type, const BYTE* data, DWORD cbData) {
  reg::Value value;
  if (type == REG_SZ) {
    value.type = reg::kTypeString;
    if (data != nullptr) {
      // Text ends at the first zero byte, or at cbData if there is none: the 6 bytes "abc\0xy" are
      // stored as "abc". CopyOut adds the terminator again on reading.
      const void* zero = std::memchr(data, 0, cbData);
      const size_t len = zero != nullptr ? static_cast<const BYTE*>(zero) - data : cbData;
      value.text.assign(reinterpret_cast<const char*>(data), len);
    } else if (cbData != 0) {
      return std::nullopt;
    }
    return value;
  }
  if (type == REG_DWORD) {
    if (data == nullptr || cbData != 4) return std::nullopt;
    value.type = reg::kTypeDword;
    value.number =
        DWORD{data[0]} | (DWORD{data[1]} << 8) | (DWORD{data[2]} << 16) | (DWORD{data[3]} << 24);
    return value;
  }
  return std::nullopt;
}

// The count means two things: on ERROR_MORE_DATA it includes the terminator, on success it does
// not. "409" needs room for 4 and reports 3.
LSTATUS CopyName(const std::string& name, LPSTR out, LPDWORD cch) {
  if (cch == nullptr || out == nullptr) return ERROR_INVALID_PARAMETER;
  if (*cch < name.size() + 1) {
    *cch = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, PHKEY result,
                        LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto base = Resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  auto path = Join(*base, subKey);
  if (!path) return ERROR_INVALID_PARAMETER;
  LSTATUS status = ERROR_SUCCESS;
  bool created = false;
  const auto tx = reg::Transact(true, [&](reg::Store& store) {
    // Without this check, creating a subkey through a handle to a deleted key could bring the
    // deleted key back.
    if (store.Find(base->root, base->path) == nullptr) {
      status = ERROR_KEY_DELETED;
      return false;
    }
    store.Create(base->root, *path, &created);
    return created;
  });
  // The handle is made only after the transaction succeeded, so on failure *result stays null and
  // there is nothing to close.
  status = FromTx(tx, status);
  if (status != ERROR_SUCCESS) return status;
  if (disposition != nullptr)
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(base->root, std::move(*path));
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  return RegCreateKeyExA(key, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto base = Resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  auto path = Join(*base, subKey);
  if (!path) return ERROR_INVALID_PARAMETER;
  // The empty callback makes this a pure existence check; WithKey supplies the error codes for a
  // deleted key and a missing subkey.
  const LSTATUS status =
      WithKey(key, subKey, false, [](reg::Key&, bool&) { return ERROR_SUCCESS; });
  if (status != ERROR_SUCCESS) return status;
  *result = NewHandle(base->root, std::move(*path));
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  return RegOpenKeyExA(key, subKey, 0, KEY_ALL_ACCESS, result);
}

LSTATUS RegCloseKey(HKEY key) {
  if (PredefinedRoot(key)) return ERROR_SUCCESS;
  {
    std::lock_guard guard(HandleMutex());
    // Erasing under the lock decides who deletes: when two threads close the same handle, one
    // erases it and the other gets ERROR_INVALID_HANDLE.
    if (OpenHandles().erase(key) == 0) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD cbData) {
  auto value = MakeValue(type, data, cbData);
  if (!value) return ERROR_INVALID_PARAMETER;
  // A null name means the key's default value, which is stored under the empty name.
  const std::string name = valueName != nullptr ? valueName : "";
  return WithKey(key, nullptr, true, [&](reg::Key& k, bool& changed) {
    // The value is moved into the store, so this relies on the callback running once per call.
    k.values[name] = std::move(*value);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
  if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY sub = nullptr;
  // Creates the subkey if it is missing. This is a transaction of its own, so the key remains even
  // if setting the value then fails.
  LSTATUS status = RegCreateKeyA(key, subKey, &sub);
  if (status != ERROR_SUCCESS) return status;
  // The length comes from the text itself; the caller's size argument is ignored.
  status = RegSetValueExA(sub, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                          static_cast<DWORD>(std::strlen(data) + 1));
  RegCloseKey(sub);
  return status;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD cbData) {
  const std::string name = valueName != nullptr ? valueName : "";
  return WithKey(key, nullptr, false, [&](reg::Key& k, bool&) {
    auto it = k.values.find(name);
    if (it == k.values.end()) return ERROR_FILE_NOT_FOUND;
    return CopyOut(it->second, type, data, cbData);
  });
}

LSTATUS RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LONG* cbData) {
  return WithKey(key, subKey, false, [&](reg::Key& k, bool&) {
    auto it = k.values.find("");
    // A key without a default value reads as empty text, as on Windows.
    reg::Value value = it != k.values.end() ? it->second : reg::Value{};
    // This call has no way to report a type, so a default value that is not text is refused.
    if (value.type != reg::kTypeString) return ERROR_INVALID_PARAMETER;
    if (cbData == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    // A negative size counts as no room; cast directly, it would become a huge buffer size.
    DWORD size = *cbData < 0 ? 0 : static_cast<DWORD>(*cbData);
    const LSTATUS s = CopyOut(value, nullptr, reinterpret_cast<LPBYTE>(data), &size);
    *cbData = static_cast<LONG>(size);
    return s;
  });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
  const std::string name = valueName != nullptr ? valueName : "";
  return WithKey(key, nullptr, true, [&](reg::Key& k, bool& changed) {
    // Erasing nothing leaves changed false, so a missing name reports ERROR_FILE_NOT_FOUND and the
    // store counts as unmodified.
    changed = k.values.erase(name) != 0;
    return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

namespace {

// Shared by both delete calls. With tree false, a key that still has subkeys is refused with
// ERROR_ACCESS_DENIED; with tree true, everything below goes too.
LSTATUS DeleteKey(HKEY key, LPCSTR subKey, bool tree) {
  auto base = Resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  auto path = Join(*base, subKey);
  if (!path) return ERROR_INVALID_PARAMETER;
  if (path->empty() && !tree) return ERROR_ACCESS_DENIED;  // a root stays
  LSTATUS status = ERROR_SUCCESS;
  const auto tx = reg::Transact(true, [&](reg::Store& store) {
    if (store.Find(base->root, base->path) == nullptr) {
      status = ERROR_KEY_DELETED;
      return false;
    }
    reg::Key* target = store.Find(base->root, *path);
    if (target == nullptr) {
      status = ERROR_FILE_NOT_FOUND;
      return false;
    }
    if (!tree && !target->subkeys.empty()) {
      status = ERROR_ACCESS_DENIED;
      return false;
    }
    // Tests subKey rather than the joined path, which is not empty for an open key below a root.
    // Otherwise RegDeleteTreeA without a subkey would remove the open key instead of emptying it.
    if (subKey == nullptr || *subKey == '\0') {
      if (!tree) return false;
      // RegDeleteTree without a subkey empties the key and keeps it.
      target->values.clear();
      target->subkeys.clear();
      return true;
    }
    // A key is removed through its parent's list. The parent is sure to exist because the target
    // was just found below it; for a top-level key the parent path is empty and names the root.
    // After the erase, target must not be used.
    std::vector<std::string> parentPath(path->begin(), path->end() - 1);
    reg::Key* parent = store.Find(base->root, parentPath);
    parent->subkeys.erase(path->back());
    return true;
  });
  return FromTx(tx, status);
}

}  // namespace

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  // RegDeleteKeyA needs a named subkey, so a handle cannot be used to delete its own key.
  if (subKey == nullptr || *subKey == '\0') return ERROR_INVALID_PARAMETER;
  return DeleteKey(key, subKey, false);
}

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) {
  return DeleteKey(key, subKey, true);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD, LPSTR, LPDWORD,
                      void*) {
  return WithKey(key, nullptr, false, [&](reg::Key& k, bool&) {
    // Callers count up from 0 until ERROR_NO_MORE_ITEMS. The index is a position in the current
    // contents: once entry 0 is deleted, the former entry 1 is at 0, so a loop that deletes as it
    // goes must stay at index 0.
    if (index >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k.subkeys.begin();
    std::advance(it, index);
    return CopyName(it->first, name, cchName);
  });
}

LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD cchName) {
  // The size arrives by value, so neither the name's length nor the size needed gets back to the
  // caller.
  DWORD cch = cchName;
  return RegEnumKeyExA(key, index, name, &cch, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD cbData) {
  return WithKey(key, nullptr, false, [&](reg::Key& k, bool&) {
    if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k.values.begin();
    std::advance(it, index);
    // The name goes first, and if it does not fit, type and data are left untouched.
    // ERROR_MORE_DATA can thus come from either buffer; if it comes from the data, the name has
    // already been written.
    const LSTATUS s = CopyName(it->first, name, cchName);
    if (s != ERROR_SUCCESS) return s;
    if (data == nullptr && cbData == nullptr) {
      if (type != nullptr) *type = it->second.type;
      return ERROR_SUCCESS;
    }
    return CopyOut(it->second, type, data, cbData);
  });
}

namespace platform {

std::string RegistryPath() {
  return registry::RegistryFilePath();
}

std::string RegistryProblem() {
  return registry::UnsafeRegistryReason(registry::RegistryFilePath());
}

std::string DumpRegistry() {
  std::string text;
  registry::Transact(false, [&](registry::Store& store) {
    // The text is copied out inside the callback, where the store is available; returning false
    // marks the store as unchanged.
    text = store.Serialize();
    return false;
  });
  return text;
}

}  // namespace platform
