// The registry file: where it is, and a transaction over it that holds an flock'ed lock
// file, so that processes changing the registry at the same time lose nothing.
#pragma once

#include <functional>
#include <string>

#include "platform/com/registry_store.h"

namespace platform::registry {

// $VELMORA_REGISTRY, else $XDG_DATA_HOME/velmora/registry, else
// ~/.local/share/velmora/registry, the home being $HOME or else the account's own (never a
// shared folder such as /tmp); empty when there is no home. Read at every call, so a test
// may switch files.
std::string RegistryFilePath();

// Why the registry file at path must not be used, empty when it may. The file names the
// modules that activation loads, so another user able to write it, or to replace it or
// its folder, could have every host of this user run code of theirs: the file must belong
// to this user and be writable by nobody else, and so must its folder; a folder above
// those may be shared only when it is sticky (as /tmp is) and belongs to root or this user.
// A file or folder that does not exist yet is fine (it is made private).
std::string UnsafeRegistryReason(const std::string& path);

enum class TxResult { kOk, kCorrupt, kIoError, kUnsafe };

// Loads the file under the lock (shared for reading, exclusive for writing), runs fn on
// the tree and, when fn returns true and write was asked, writes the tree back: a
// temporary file beside it, flushed, then renamed over the old one. A missing file is an
// empty registry. A file that does not parse is never overwritten (kCorrupt); a file that
// UnsafeRegistryReason refuses is neither read nor written (kUnsafe).
TxResult Transact(bool write, const std::function<bool(Store&)>& fn);

}  // namespace platform::registry
