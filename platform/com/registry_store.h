// The registry's contents in memory: a tree of keys with named values, and its text form
// in the registry file. Pure code: no file, no lock (registry_file.h does those).
//
// Key and value names compare case-insensitively (ASCII) and keep the case they were
// created with. The default value of a key has the empty name.
//
// File form, one line each, keys sorted, every key written (empty ones too):
//   VELMORA REGISTRY 1
//   [HKEY_CLASSES_ROOT\CLSID\{29BE7F86-...}]
//   @="Tessovar by Kelvane"
//   "ThreadingModel"="Apartment"
//   "Flags"=dword:00000002
// Strings escape \\ \" and bytes below 0x20 as \xHH.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace platform::registry {

struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

inline constexpr DWORD kTypeString = 1;  // REG_SZ
inline constexpr DWORD kTypeDword = 4;   // REG_DWORD

struct Value {
  DWORD type = kTypeString;
  std::string text;  // kTypeString
  DWORD number = 0;  // kTypeDword
};

struct Key {
  std::map<std::string, Value, NoCaseLess> values;
  std::map<std::string, std::unique_ptr<Key>, NoCaseLess> subkeys;
};

// The roots that handles may name.
enum class Root { kClassesRoot, kCurrentUser, kLocalMachine };
inline constexpr int kRootCount = 3;
std::string_view RootName(Root root);

class Store {
 public:
  Key& root(Root r) { return roots_[static_cast<int>(r)]; }
  const Key& root(Root r) const { return roots_[static_cast<int>(r)]; }

  // The key at path (segments) below a root; null when any segment is missing.
  Key* Find(Root r, const std::vector<std::string>& path);
  // Finds or creates every segment; created is set when the last one is new.
  Key& Create(Root r, const std::vector<std::string>& path, bool* created);

  std::string Serialize() const;
  // nullopt when the text is not a registry file.
  static std::optional<Store> Parse(std::string_view text);

 private:
  Key roots_[kRootCount];
};

// Splits "A\B\C" into segments; nullopt for an empty segment (a leading, trailing or
// doubled backslash), a control byte, or a segment longer than 255 bytes. An empty or
// null path gives no segments.
std::optional<std::vector<std::string>> SplitKeyPath(const char* path);

}  // namespace platform::registry
