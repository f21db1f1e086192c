// Error reporting: the instance's last ErrorId, and its text shown in the language of the
// process.
#include "control/error_messages.h"
#include "control/velmora_ctrl.h"
#include "platform/win/msgbox.h"
#include "state/process_state.h"

short CVelmoraCtrl::GetErrorID() {
  return static_cast<short>(m_nErrorID);
}

void CVelmoraCtrl::GetErrorMessage(short ErrorID) {
  const auto box = control::ErrorMessageText(state::VideoState().nLanguage.load(), ErrorID);
  if (!box) return;
  MessageBoxA(GetSafeHwnd(), box->text, box->caption, MB_OK | MB_ICONERROR);
}
