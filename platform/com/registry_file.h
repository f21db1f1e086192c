// The registry file: where it is, and a transaction over it that holds an flock'ed lock
// file, so that processes changing the registry at the same time lose nothing.
#pragma once

#include <functional>
#include <string>

#include "platform/com/registry_store.h"

namespace platform::registry {

// $VELMORA_REGISTRY, else $XDG_DATA_HOME/velmora/registry, else
// ~/.local/share/velmora/registry. Read at every call, so a test may switch files.
std::string RegistryFilePath();

enum class TxResult { kOk, kCorrupt, kIoError };

// Loads the file under the lock (shared for reading, exclusive for writing), runs fn on
// the tree and, when fn returns true and write was asked, writes the tree back: a
// temporary file beside it, flushed, then renamed over the old one. A missing file is an
// empty registry. A file that does not parse is never overwritten (kCorrupt).
TxResult Transact(bool write, const std::function<bool(Store&)>& fn);

}  // namespace platform::registry
