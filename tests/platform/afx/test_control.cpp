/*
 * Implements a control whose members leave visible traces for tests to check. Calls through the
 * dispatch map store their arguments in public fields or return values computed from them, while
 * window messages pass through WindowProc to handlers that turn them into short strings. Those
 * strings go to the object's own list and, when one was given, to a journal owned by the caller,
 * which can still be read after the object is gone. Public switches steer refusal of creation,
 * version conversion, the class ID and the status bits, and must be set before the call they
 * affect.
 */
#include "tests/platform/afx/test_control.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/gdi/gdi.h"

namespace velmora::test {

// Entries carry explicit IDs except the last, which gets its ID from its place: it is the tenth
// entry, so its ID is 10. Adding or removing an entry ahead of it changes that number.
BEGIN_DISPATCH_MAP(CTestCtrl, COleControl)
DISP_FUNCTION_ID(CTestCtrl, "Add", 1, Add, VT_I4, VTS_I4 VTS_I4)
DISP_FUNCTION_ID(CTestCtrl, "SetPort", 2, SetPort, VT_BOOL, VTS_I2)
DISP_FUNCTION_ID(CTestCtrl, "Echo", 3, Echo, VT_I2, VTS_BSTR)
DISP_FUNCTION_ID(CTestCtrl, "Configure", 4, Configure, VT_I4, VTS_BSTR VTS_I2 VTS_I4)
DISP_FUNCTION_ID(CTestCtrl, "Reset", 5, Reset, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CTestCtrl, "IsReady", 6, IsReady, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CTestCtrl, "SetFlag", 7, SetFlag, VT_EMPTY, VTS_BOOL)
DISP_FUNCTION_ID(CTestCtrl, "Throw", 8, Throw, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CTestCtrl, "AboutBox", DISPID_ABOUTBOX, AboutBox, VT_EMPTY, VTS_NONE)
DISP_FUNCTION(CTestCtrl, "Positional", Positional, VT_I2, VTS_NONE)
END_DISPATCH_MAP()

BEGIN_EVENT_MAP(CTestCtrl, COleControl)
END_EVENT_MAP()

CTestCtrl::CTestCtrl(bool* destroyed, std::vector<std::string>* journal)
    : destroyed_(destroyed), journal_(journal) {
  InitializeIIDs(&IID_DTestCtrl, &IID_DTestCtrlEvents);
}

// The flag and the journal belong to the caller and must outlive the control, since both are
// written here.
CTestCtrl::~CTestCtrl() {
  if (destroyed_ != nullptr) *destroyed_ = true;
  if (journal_ != nullptr) journal_->push_back("deleted");
}

void CTestCtrl::Record(std::string event) {
  // The journal takes a copy first because the next line moves the string away.
  if (journal_ != nullptr) journal_->push_back(event);
  events.push_back(std::move(event));
}

LONG CTestCtrl::Add(LONG a, LONG b) {
  return a + b;
}

BOOL CTestCtrl::SetPort(short usPort) {
  // Ports above 32767 arrive as negative shorts; the cast restores them, so -25536 becomes 40000.
  port = static_cast<USHORT>(usPort);
  return TRUE;
}

short CTestCtrl::Echo(LPCTSTR szText) {
  text = szText;
  return static_cast<short>(std::strlen(szText));
}

LONG CTestCtrl::Configure(LPCTSTR szIP, short usPort, LONG hSock) {
  text = szIP;
  port = static_cast<USHORT>(usPort);
  sock = hSock;
  // The result depends on the last argument, so 21 gives 42 only if the arguments were unpacked in
  // the right order.
  return hSock * 2;
}

void CTestCtrl::Reset() {
  ++resets;
}
BOOL CTestCtrl::IsReady() {
  return ready;
}
void CTestCtrl::SetFlag(BOOL bFlag) {
  flag = bFlag;
}
void CTestCtrl::Throw() {
  // Leaves the member as a C++ exception, so the code that invoked it through the dispatch map has
  // to deal with it.
  throw std::runtime_error("member failed");
}
void CTestCtrl::AboutBox() {
  ++abouts;
}
short CTestCtrl::Positional() {
  return 99;
}

int CTestCtrl::OnCreate(CREATESTRUCTA* cs) {
  // Recorded before the refusal is decided, so a refused creation still appears among the events.
  // Returning -1 makes the window's creation fail.
  Record("create " + std::to_string(cs->cx) + "x" + std::to_string(cs->cy));
  return refuseCreate ? -1 : COleControl::OnCreate(cs);
}

void CTestCtrl::OnSize(UINT type, int cx, int cy) {
  Record("size " + std::to_string(type) + " " + std::to_string(cx) + "x" + std::to_string(cy));
  COleControl::OnSize(type, cx, cy);
}

void CTestCtrl::OnTimer(UINT_PTR id) {
  Record("timer " + std::to_string(id));
}

void CTestCtrl::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  Record("keydown " + std::to_string(nChar) + " " + std::to_string(nRepCnt));
  COleControl::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CTestCtrl::OnDestroy() {
  // The window still exists while its destruction is announced.
  Record(IsWindow(m_hWnd) ? "destroy" : "destroy without window");
  COleControl::OnDestroy();
}

void CTestCtrl::OnDraw(HDC hdc, const RECT& bounds, const RECT& invalid) {
  // Tests wait on this counter, and compare it with an earlier value to detect a new paint.
  ++draws;
  lastBounds = bounds;
  lastInvalid = invalid;
  HBRUSH brush = CreateSolidBrush(kDrawColour);
  // Fills the whole bounds and not just the invalid part, so any pixel of the control can be
  // checked for the colour.
  FillRect(hdc, &bounds, brush);
  DeleteObject(brush);
}

LRESULT CTestCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Answered before the base class sees it; every other message must go on to the base.
  if (message == WM_TEST_ANSWER) return 42 + static_cast<LRESULT>(wParam);
  return COleControl::WindowProc(message, wParam, lParam);
}

void CTestCtrl::DoPropExchange(CPropExchange* pPX) {
  // The version is exchanged ahead of the base class's properties, and reading and writing share
  // this one order.
  ExchangeVersion(pPX, kTestCtrlVersion, convertVersion);
  COleControl::DoPropExchange(pPX);
}

HRESULT CTestCtrl::GetControlClassID(CLSID* pClsid) {
  *pClsid = classId;
  // A null class ID stands for a control that has none: it is still written out, but reported as
  // E_NOTIMPL.
  return classId == CLSID_NULL ? E_NOTIMPL : S_OK;
}

DWORD CTestCtrl::GetControlMiscStatus() {
  return miscStatus;
}

}  // namespace velmora::test
