// X keysyms to virtual keys.
#include <X11/keysym.h>

#include "platform/view/view.h"

namespace platform {

// Each range test relies on the keysyms and the virtual keys both running in sequence, so an
// offset carries over: XK_F5 gives 0x70 + 4 = 0x74. Both letter cases give the capital's code, as
// virtual keys name keys, not characters.
std::optional<UINT> VirtualKeyFromKeysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<UINT>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<UINT>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<UINT>('0' + (keysym - XK_0));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<UINT>(0x60 + (keysym - XK_KP_0));
  if (keysym >= XK_F1 && keysym <= XK_F12) return static_cast<UINT>(0x70 + (keysym - XK_F1));
  switch (keysym) {
    case XK_Escape:
      return VK_ESCAPE;
    case XK_Return:
    // Both Enter keys give one code, so the receiver cannot tell them apart.
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_space:
      return VK_SPACE;
    case XK_Tab:
      return VK_TAB;
    case XK_BackSpace:
      return 0x08;
    case XK_Left:
      return 0x25;
    case XK_Up:
      return 0x26;
    case XK_Right:
      return 0x27;
    case XK_Down:
      return 0x28;
    default:
      return std::nullopt;
  }
}

}  // namespace platform
