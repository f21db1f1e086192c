// Window classes: registration by name, looked up case-insensitively as on Windows.
#include <cctype>
#include <cstring>

#include "platform/win/window_class.h"
#include "platform/win/window_state.h"

namespace platform::win {

std::string ClassKey(const char* name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

bool IsAtomName(LPCSTR name) {
  return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

std::shared_ptr<const WindowClass> FindClassLocked(const System& sys, LPCSTR name) {
  if (!name) return nullptr;
  // Must come before ClassKey, which would read the small number as a string address.
  if (IsAtomName(name)) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (const auto& [key, cls] : sys.classes) {
      if (cls->atom == atom) return cls;
    }
    return nullptr;
  }
  auto it = sys.classes.find(ClassKey(name));
  return it == sys.classes.end() ? nullptr : it->second;
}

}  // namespace platform::win

using namespace platform::win;

// RegisterClassA: makes a class known by its name; 0 for a duplicate or incomplete class.
ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IsAtomName(wc->lpszClassName) ||
      wc->lpszClassName[0] == '\0' || wc->cbWndExtra < 0 || wc->cbWndExtra > 4096) {
    return 0;
  }
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  std::string key = ClassKey(wc->lpszClassName);
  // A counter at 0 refuses registration, so 0 stays reserved for failure.
  if (sys.classes.count(key) || sys.nextAtom == 0) return 0;
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->atom = sys.nextAtom++;
  cls->proc = wc->lpfnWndProc;
  cls->cbWndExtra = wc->cbWndExtra;
  cls->background = wc->hbrBackground;
  cls->instance = wc->hInstance;
  // Read before the emplace below moves cls away.
  const ATOM atom = cls->atom;
  sys.classes.emplace(std::move(key), std::move(cls));
  return atom;
}

// UnregisterClassA: forgets a class that no live window uses.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  std::shared_ptr<const WindowClass> cls = FindClassLocked(sys, className);
  if (!cls) return FALSE;
  for (const auto& [key, window] : sys.windows) {
    if (window->cls == cls) return FALSE;
  }
  // Uses the stored name because className may be an atom, which ClassKey cannot read.
  sys.classes.erase(ClassKey(cls->name.c_str()));
  return TRUE;
}

// GetClassNameA: the class name of a window, cut to the buffer.
int GetClassNameA(HWND hwnd, LPSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  Window* w = sys.FindLocked(hwnd);
  if (!w) {
    buffer[0] = '\0';
    return 0;
  }
  // One byte is kept for the terminator: a 9-character name with capacity 8 gives n = 7, and 7 is
  // returned.
  const size_t n = std::min(w->cls->name.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(buffer, w->cls->name.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}
