#include "display/draw_target.h"

#include "platform/gdi/gdi.h"
#include "platform/win/window.h"

namespace display {

void TakeDrawTarget(state::ReceiveState& receive, HWND hwnd) {
  ReleaseDrawTarget(receive);
  // GetDC without a window would give the display's context, which draws nowhere.
  if (hwnd == nullptr || !IsWindow(hwnd)) return;
  RECT client{};
  if (GetClientRect(hwnd, &client)) receive.m_rcDraw = client;
  receive.m_hDrawDC = GetDC(hwnd);
  receive.drawWindow = receive.m_hDrawDC != nullptr ? hwnd : nullptr;
}

void ReleaseDrawTarget(state::ReceiveState& receive) {
  if (receive.m_hDrawDC != nullptr) ReleaseDC(receive.drawWindow, receive.m_hDrawDC);
  receive.m_hDrawDC = nullptr;
  receive.drawWindow = nullptr;
}

}  // namespace display
