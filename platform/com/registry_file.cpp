// Registry file: locking, loading and atomic replacement.
#include "platform/com/registry_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

namespace platform::registry {

namespace {

// Closes a descriptor on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    // A negative descriptor stands for a failed open, so there is nothing to close; callers test
    // get() themselves before using it.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same number twice, and the second close could hit a descriptor opened
  // in between.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Creates each missing folder from the top down, leaving out the file name itself. For
// "/a/b/registry" the loop stops at each slash and at the end of "/a/b", making "/a" and then
// "/a/b". Starting at index 1 skips the root's slash.
bool MakeParentDirs(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = file.substr(0, slash);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      const std::string part = dir.substr(0, i);
      // EEXIST is the normal answer for folders already there, and also covers another process
      // making the same one first.
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// A missing file gives an empty string, while nullopt is kept for real failures, so Transact can
// start a new registry without mistaking an I/O error for an empty one.
std::optional<std::string> ReadAll(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  std::string text;
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

bool WriteAtomically(const std::string& path, const std::string& text) {
  // The temporary file sits in the same folder because rename cannot cross file systems. Its name
  // is the same for every thread of the process, so callers must hold ProcessMutex.
  const std::string tmp = path + ".tmp." + std::to_string(::getpid());
  {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) return false;
    size_t done = 0;
    // write may take fewer bytes than asked, so done carries the offset at which the next call
    // resumes.
    while (done < text.size()) {
      const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        ::unlink(tmp.c_str());
        return false;
      }
      done += static_cast<size_t>(n);
    }
    // The data must be flushed before the rename; otherwise a crash could leave the registry's
    // name on incomplete contents.
    if (::fsync(fd.get()) != 0) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Threads of one process also go one at a time; flock excludes the other processes.
std::mutex& ProcessMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string RegistryFilePath() {
  if (const char* p = std::getenv("VELMORA_REGISTRY"); p != nullptr && *p != '\0') return p;
  std::string base;
  // Only an absolute value counts: "/data" gives "/data/velmora/registry", while "data" falls
  // through to the home folder.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x == '/') {
    base = x;
  } else {
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
      home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
      home = pw->pw_dir;
    }
    if (home.empty()) return {};
    base = home + "/.local/share";
  }
  return base + "/velmora/registry";
}

namespace {

std::string Mode(mode_t mode) {
  // The mask drops the file type bits, leaving at most four octal digits, so a regular file with
  // mode 0664 prints as "0664".
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool OwnedByMeOrRoot(const struct stat& st) {
  return st.st_uid == ::geteuid() || st.st_uid == 0;
}

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;
constexpr const char* kNameAnother = "; name a file of your own with VELMORA_REGISTRY";
constexpr const char* kOrNameAnother = ", or name a file of your own with VELMORA_REGISTRY";

}  // namespace

std::string UnsafeRegistryReason(const std::string& path) {
  if (path.empty()) {
    return "there is no home folder to keep the registry in (HOME is not set and the account "
           "has none); name a registry file with VELMORA_REGISTRY";
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      return "the registry " + path + " is not a regular file" + kNameAnother;
    if (!OwnedByMeOrRoot(st)) {
      return "the registry file " + path + " belongs to another user (uid " +
             std::to_string(st.st_uid) +
             "), who could make it name any library to load, so it is not used" + kNameAnother;
    }
    if ((st.st_mode & kWritableByOthers) != 0) {
      return "the registry file " + path + " can be written by other users (mode " +
             Mode(st.st_mode) +
             "), who could make it name any library to load, so it is not used; make it yours "
             "alone (chmod go-w '" +
             path + "')" + kOrNameAnother;
    }
  }
  // Its folder, and every folder above it, up to the root.
  std::error_code ec;
  // Made absolute so that a relative path is also checked through the working directory up to the
  // root.
  std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
  bool holdsIt = true;  // the folder the file is in: no sharing at all
  for (;;) {
    if (::stat(folder.c_str(), &st) == 0) {
      const bool shared = (st.st_mode & kWritableByOthers) != 0;
      const bool sticky = (st.st_mode & S_ISVTX) != 0;
      const std::string what = holdsIt
                                   ? "the folder " + folder.string() + " that holds the registry"
                                   : "the folder " + folder.string() + " above the registry";
      if (!OwnedByMeOrRoot(st)) {
        return what + " (" + path + ") belongs to another user (uid " + std::to_string(st.st_uid) +
               "), who could replace the registry, so it is not used" + kNameAnother;
      }
      // Sticky folders let only an entry's owner, the folder's owner or root rename or remove it.
      // A 1777 folder therefore passes above the registry's folder but is refused as the folder
      // holding the file.
      if (shared && (holdsIt || !sticky)) {
        return what + " (" + path + ") can be written by other users (mode " + Mode(st.st_mode) +
               "), who could replace the registry, so it is not used; make it yours alone "
               "(chmod go-w '" +
               folder.string() + "')" + kOrNameAnother;
      }
    }
    // A folder not made yet is made private (and looked at again once it is made).
    holdsIt = false;
    // The root is its own parent, which ends the walk.
    if (!folder.has_parent_path() || folder.parent_path() == folder) break;
    folder = folder.parent_path();
  }
  return {};
}

// fn runs with the process mutex held, so it must not call Transact again: the mutex is not
// recursive.
TxResult Transact(bool write, const std::function<bool(Store&)>& fn) {
  std::lock_guard guard(ProcessMutex());
  // Read once, so the checks, the lock, the load and the replacement all concern the same file
  // even if the environment changes.
  const std::string path = RegistryFilePath();
  if (!UnsafeRegistryReason(path).empty()) return TxResult::kUnsafe;
  if (write) {
    if (!MakeParentDirs(path)) return TxResult::kIoError;
    // Someone else's folder in the place of one that was missing.
    if (!UnsafeRegistryReason(path).empty()) return TxResult::kUnsafe;
  }
  // The lock needs a file of its own: each write renames a new file over the registry, and a lock
  // on the old one would not stop a process opening the new one.
  const std::string lockPath = path + ".lock";
  Fd lock(::open(lockPath.c_str(), (write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0600));
  if (lock.get() >= 0) {
    // Waits until the lock is granted, retrying after a signal. The lock lasts until the
    // descriptor closes on return, which is after any rename.
    while (::flock(lock.get(), write ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) return TxResult::kIoError;
    }
  } else if (write) {
    return TxResult::kIoError;
  }
  // A reader without a lock file reads a registry no writer has touched yet: the file
  // is only ever replaced whole, so an unlocked read still sees a complete version.

  const std::optional<std::string> text = ReadAll(path);
  if (!text) return TxResult::kIoError;
  std::optional<Store> store = Store::Parse(*text);
  // Returning before fn runs keeps an unparsable file as it is.
  if (!store) return TxResult::kCorrupt;
  const bool changed = fn(*store);
  // Changes fn makes in a read transaction are dropped with the store, and a false result from fn
  // still ends in kOk.
  if (write && changed && !WriteAtomically(path, store->Serialize())) return TxResult::kIoError;
  return TxResult::kOk;
}

}  // namespace platform::registry
