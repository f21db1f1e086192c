// The framework's dialog class over the platform's windows.
#include "platform/afx/dialog.h"

#include <mutex>

#include "platform/afx/controls.h"
#include "platform/afx/dialog_font.h"
#include "platform/win/msgbox.h"

namespace {

// Builds a dialog window from a template and runs it modally. DoModal disables the owner, has
// CreateIndirect make the window and its controls, then pumps messages until m_bEnded is set.
// Window messages reach the object through DialogWindowProc, which finds it in the window's user
// data and calls the virtual WindowProc, from where the On... handlers run. EndDialog just records
// the result and the flag; the window is destroyed after the loop has stopped. The user32-style
// functions find their object through FromHandle or talk to the dialog by messages.
constexpr char kDialogClass[] = "#32770";

// Multiplies in 64 bits so that the product cannot overflow, and drops the fraction toward zero: 7
// * 6 / 4 gives 10, and -7 * 6 / 4 gives -10.
LONG MulDivDown(LONG value, LONG num, LONG den) {
  const long long v = static_cast<long long>(value) * num;
  return static_cast<LONG>(v >= 0 ? v / den : -((-v) / den));
}

// A null hwnd, as in a message posted to the thread, belongs to no dialog and gives false.
bool IsSelfOrDescendant(HWND ancestor, HWND hwnd) {
  for (HWND h = hwnd; h != nullptr; h = GetParent(h)) {
    if (h == ancestor) return true;
  }
  return false;
}

HWND TopLevelOf(HWND hwnd) {
  HWND top = hwnd;
  while (top != nullptr) {
    HWND parent = GetParent(top);
    if (parent == nullptr) break;
    top = parent;
  }
  return top;
}

}  // namespace

LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CDialog* dialog = nullptr;
  if (msg == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    dialog = cs != nullptr ? static_cast<CDialog*>(cs->lpCreateParams) : nullptr;
    if (dialog == nullptr) return FALSE;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dialog));
    // Set before WindowProc runs, because its default branch passes m_hWnd to DefWindowProcA while
    // CreateWindowExA has not yet returned.
    dialog->m_hWnd = hwnd;
  } else {
    dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  if (dialog == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
  const LRESULT result = dialog->WindowProc(msg, wParam, lParam);
  // WM_NCDESTROY is the window's last message, so the links in both directions are cut after
  // WindowProc has seen it. The object itself lives on.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    dialog->m_hWnd = nullptr;
    if (dialog->m_bRunning && !dialog->m_bEnded) {
      // Destroyed from outside while modal: the loop ends as if cancelled.
      dialog->m_bEnded = true;
      dialog->m_nResult = IDCANCEL;
    }
  }
  return result;
}

namespace {

void RegisterDialogClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DialogWindowProc;
    wc.lpszClassName = kDialogClass;
    RegisterClassA(&wc);
  });
}

}  // namespace

// Stands in for user32's IsDialogMessageA: Enter and Escape of a dialog.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
  if (msg == nullptr || dialog == nullptr || !IsWindow(dialog)) return FALSE;
  if (!IsSelfOrDescendant(dialog, msg->hwnd)) return FALSE;
  if (msg->message != WM_KEYDOWN) return FALSE;
  // A control that wants all keys, such as one where Enter makes a new line, gets the key by
  // normal dispatch.
  if (msg->hwnd != dialog &&
      (SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, 0) & DLGC_WANTALLKEYS) != 0) {
    return FALSE;
  }
  if (msg->wParam == VK_RETURN) {
    const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
    // The answer carries the id in the low word and DC_HASDEFID in the high word as proof that it
    // is valid: id 1 comes back as 0x534B0001. Any other high word falls back to IDOK.
    const int id = HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID
                       ? LOWORD(static_cast<uintptr_t>(def))
                       : IDOK;
    HWND button = GetDlgItem(dialog, id);
    // Enter on a disabled default button is swallowed without a command. If no such button exists,
    // the command is still sent, with a null handle.
    if (button != nullptr && GetWindowLongPtrA(button, GWL_STYLE) & WS_DISABLED) return TRUE;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    return TRUE;
  }
  if (msg->wParam == VK_ESCAPE) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    return TRUE;
  }
  return FALSE;
}

// Stands in for user32's MapDialogRect.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  CDialog* d = CDialog::FromHandle(dialog);
  if (d == nullptr || rect == nullptr) return FALSE;
  d->MapDialogRect(rect);
  return TRUE;
}

// Stands in for user32's EndDialog.
BOOL EndDialog(HWND dialog, INT_PTR nResult) {
  CDialog* d = CDialog::FromHandle(dialog);
  return d != nullptr ? d->EndDialog(nResult) : FALSE;
}

CDialog::CDialog(const platform::DialogTemplate* tpl, HWND parent)
    : m_lpTemplate(tpl), m_hWndParent(parent) {}

CDialog::~CDialog() {
  // WM_DESTROY and WM_NCDESTROY arrive during this call. The derived part is already gone by then,
  // so virtual calls reach CDialog's own versions.
  DestroyDialogWindow();
}

CDialog* CDialog::FromHandle(HWND hwnd) {
  if (hwnd == nullptr || !IsWindow(hwnd)) return nullptr;
  char name[16] = {};
  GetClassNameA(hwnd, name, sizeof name);
  // The class is checked before the user data is read, because other windows use the same slot for
  // other types: a button keeps a ControlState there.
  if (std::string_view(name) != kDialogClass) return nullptr;
  return reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

HWND CDialog::GetDlgItem(int id) const {
  return m_hWnd != nullptr ? ::GetDlgItem(m_hWnd, id) : nullptr;
}

void CDialog::MapDialogRect(RECT* rect) const {
  if (rect == nullptr) return;
  // Maps edges rather than sizes, so controls that touch in dialog units also touch in pixels.
  // With base units of 6 by 13, right = 100 becomes 150 and bottom = 50 becomes 81. Before the
  // font is created the base units are zero and every edge maps to 0.
  rect->left = MulDivDown(rect->left, m_baseUnits.cx, 4);
  rect->right = MulDivDown(rect->right, m_baseUnits.cx, 4);
  rect->top = MulDivDown(rect->top, m_baseUnits.cy, 8);
  rect->bottom = MulDivDown(rect->bottom, m_baseUnits.cy, 8);
}

int CDialog::DefaultButtonId() const {
  if (m_lpTemplate == nullptr) return IDOK;
  // The first default push button in template order wins. The template is read, not the live
  // windows, so a later BM_SETSTYLE does not change the answer.
  for (size_t i = 0; i < m_lpTemplate->itemCount; ++i) {
    const auto& item = m_lpTemplate->items[i];
    if (platform::IsButtonClass(item.className) && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      return item.id;
    }
  }
  return IDOK;
}

bool CDialog::CreateIndirect() {
  const platform::DialogTemplate* t = m_lpTemplate;
  if (t == nullptr || (t->itemCount > 0 && t->items == nullptr)) return false;
  RegisterDialogClass();
  platform::RegisterDialogControlClasses();

  // The font comes first because the frame and all controls are sized from its base units.
  platform::DialogFont font = platform::CreateDialogFont(t->fontFace, t->pointSize);
  m_hFont = font.font;
  m_baseUnits = font.baseUnits;

  RECT frame{t->x, t->y, t->x + t->cx, t->y + t->cy};
  MapDialogRect(&frame);
  if (m_hWndParent != nullptr) {
    RECT owner{};
    // Template positions count from the top-left corner of the owner's top-level window, so its
    // screen position is added to all four edges.
    GetWindowRect(TopLevelOf(m_hWndParent), &owner);
    frame.left += owner.left;
    frame.right += owner.left;
    frame.top += owner.top;
    frame.bottom += owner.top;
  }
  // The window stays hidden while its controls are made and WM_INITDIALOG runs; DoModal shows it
  // afterwards. WS_CHILD is removed because no parent is passed.
  const DWORD style = (t->style | WS_POPUP) & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD);
  HWND hwnd = CreateWindowExA(t->exStyle, kDialogClass, t->caption != nullptr ? t->caption : "",
                              style, frame.left, frame.top, frame.right - frame.left,
                              frame.bottom - frame.top, nullptr, nullptr, nullptr, this);
  if (hwnd == nullptr) {
    m_hWnd = nullptr;
    platform::DeleteDialogFont(font);
    m_hFont = nullptr;
    return false;
  }
  m_hWnd = hwnd;

  HWND firstTabStop = nullptr;
  for (size_t i = 0; i < t->itemCount; ++i) {
    const auto& item = t->items[i];
    if (item.className == nullptr) continue;
    RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(&r);
    const DWORD childStyle = (item.style | WS_CHILD | WS_VISIBLE) & ~static_cast<DWORD>(WS_POPUP);
    HWND child =
        CreateWindowExA(item.exStyle, item.className, item.text != nullptr ? item.text : "",
                        childStyle, r.left, r.top, r.right - r.left, r.bottom - r.top, hwnd,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), nullptr, nullptr);
    if (child == nullptr) continue;  // an unknown class leaves a gap, as on Windows
    if (m_hFont != nullptr) {
      SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), FALSE);
    }
    if (firstTabStop == nullptr && (childStyle & WS_TABSTOP) != 0) firstTabStop = child;
  }
  // As in Win32, a nonzero answer asks for the default focus, and zero means that the handler has
  // set the focus itself.
  if (SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), 0) != 0 &&
      firstTabStop != nullptr) {
    SetFocus(firstTabStop);
  }
  // OnInitDialog may have destroyed the window. WM_NCDESTROY has then set m_bEnded and IDCANCEL,
  // so DoModal returns IDCANCEL rather than -1.
  return IsWindow(hwnd) != FALSE;
}

void CDialog::DestroyDialogWindow() {
  // The window goes before the font, since its controls still hold the font handle without owning
  // it.
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
  if (m_hFont != nullptr) {
    platform::DialogFont font{m_hFont, m_baseUnits};
    platform::DeleteDialogFont(font);
    m_hFont = nullptr;
  }
}

INT_PTR CDialog::DoModal() {
  if (m_bRunning) return -1;
  m_bRunning = true;
  m_bEnded = false;
  m_nResult = -1;
  HWND owner = m_hWndParent != nullptr ? TopLevelOf(m_hWndParent) : nullptr;
  // EnableWindow returns zero when the window was enabled before. An owner that someone else had
  // already disabled, such as an outer dialog, is therefore left disabled at the end.
  const bool disabledOwner = owner != nullptr && IsWindow(owner) && EnableWindow(owner, FALSE) == 0;

  if (CreateIndirect()) {
    // OnInitDialog may already have called EndDialog. The window is then never shown, the loop is
    // skipped and the recorded result is returned.
    if (!m_bEnded) ShowWindow(m_hWnd, SW_SHOW);
    while (!m_bEnded) {
      MSG msg{};
      // The null window filter takes messages for every window of the thread, so the others keep
      // repainting while the dialog is up.
      const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0) {
        // The application is quitting: end the box and let the outer loop see the quit.
        m_nResult = IDCANCEL;
        m_bEnded = true;
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (got < 0) break;
      // PreTranslateMessage sees each message first, so an override can take Enter or Escape
      // before IsDialogMessageA turns them into commands.
      if (PreTranslateMessage(&msg)) continue;
      if (m_hWnd != nullptr && IsDialogMessageA(m_hWnd, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // Taken before the window is destroyed: after a failed GetMessageA the WM_NCDESTROY handling
  // would set m_bEnded and IDCANCEL and so hide the -1.
  const INT_PTR result = m_bEnded ? m_nResult : -1;
  // The owner is enabled while the dialog still exists, because Windows would otherwise activate
  // some other window when the dialog disappears.
  if (disabledOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
  DestroyDialogWindow();
  m_bRunning = false;
  m_bEnded = false;
  return result;
}

BOOL CDialog::EndDialog(INT_PTR nResult) {
  if (!m_bRunning) return FALSE;
  // The window stays alive here, so a handler may still read its controls after this call. A
  // second call before the loop stops replaces the result.
  m_nResult = nResult;
  m_bEnded = true;
  // Wakes the loop if the call came from outside a message of this thread's queue.
  if (m_hWnd != nullptr) PostMessageA(m_hWnd, WM_NULL, 0, 0);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  return TRUE;
}
void CDialog::OnOK() {
  EndDialog(IDOK);
}
void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}
BOOL CDialog::PreTranslateMessage(MSG*) {
  return FALSE;
}

HBRUSH CDialog::OnCtlColor(HDC hdc, HWND hwndCtl, UINT nCtlColor) {
  return platform::DefaultControlColor(hdc, hwndCtl, nCtlColor, m_hFaceBrush);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
  // Just the id counts; the notification code in the high word is ignored. Button clicks, Enter
  // and Escape all end up here.
  switch (LOWORD(wParam)) {
    case IDOK:
      OnOK();
      return TRUE;
    case IDCANCEL:
      OnCancel();
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      OnCommand(wParam, lParam);
      return 0;
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(OnCtlColor(reinterpret_cast<HDC>(wParam),
                                                  reinterpret_cast<HWND>(lParam), CTLCOLOR_STATIC));
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(
          OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), CTLCOLOR_BTN));
    case WM_CTLCOLORDLG:
      return reinterpret_cast<LRESULT>(
          OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), CTLCOLOR_DLG));
    case DM_GETDEFID:
      return static_cast<LRESULT>(MAKEWPARAM(static_cast<WORD>(DefaultButtonId()), DC_HASDEFID));
    case WM_CLOSE:
      OnCancel();
      return 0;
    case WM_PAINT:
      platform::PaintDialogFace(m_hWnd, m_hFaceBrush);
      return 0;
    case WM_DESTROY:
      // The brush is freed with each window, and the next DoModal creates its own on first use.
      platform::ReleaseFaceBrush(m_hFaceBrush);
      return 0;
    default:
      return DefWindowProcA(m_hWnd, msg, wParam, lParam);
  }
}
