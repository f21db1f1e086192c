// A small control for the framework's tests: a dispatch map over members of every
// supported shape, and handlers that record what reached them.
#pragma once

#include <string>
#include <vector>

#include "platform/afx/olecontrol.h"

namespace velmora::test {

inline constexpr IID IID_DTestCtrl =
    platform::GuidFromLiteral("{0B1C2D3E-4F50-4617-8A9B-0C1D2E3F4051}");
inline constexpr IID IID_DTestCtrlEvents =
    platform::GuidFromLiteral("{0B1C2D3E-4F50-4617-8A9B-0C1D2E3F4052}");
inline constexpr CLSID CLSID_TestCtrl =
    platform::GuidFromLiteral("{0B1C2D3E-4F50-4617-8A9B-0C1D2E3F4053}");

inline constexpr UINT WM_TEST_ANSWER = WM_USER + 1;
inline constexpr COLORREF kDrawColour = RGB(255, 0, 0);

class CTestCtrl : public COleControl {
 public:
  // *destroyed is set when the object's destructor runs; *journal (when given) receives
  // every event too, and "deleted" last, so it can be read after the object is gone.
  explicit CTestCtrl(bool* destroyed = nullptr, std::vector<std::string>* journal = nullptr);
  ~CTestCtrl() override;

  // The dispatch interface.
  LONG Add(LONG a, LONG b);                                // 1
  BOOL SetPort(short usPort);                              // 2
  short Echo(LPCTSTR szText);                              // 3: length in bytes
  LONG Configure(LPCTSTR szIP, short usPort, LONG hSock);  // 4
  void Reset();                                            // 5
  BOOL IsReady();                                          // 6
  void SetFlag(BOOL bFlag);                                // 7
  void Throw();                                            // 8
  void AboutBox();                                         // -552
  short Positional();                                      // 10, by position

  // What the members and handlers saw.
  USHORT port = 0;
  std::string text;
  LONG sock = 0;
  int resets = 0;
  BOOL flag = FALSE;
  int abouts = 0;
  BOOL ready = FALSE;
  std::vector<std::string> events;
  RECT lastBounds = {0, 0, 0, 0};
  RECT lastInvalid = {0, 0, 0, 0};
  int draws = 0;

  // Behaviour switches.
  bool refuseCreate = false;
  BOOL convertVersion = TRUE;
  CLSID classId = CLSID_NULL;
  DWORD miscStatus = 0;

  using COleControl::InvalidateControl;
  using COleControl::KillTimer;
  using COleControl::SetTimer;

 protected:
  int OnCreate(CREATESTRUCTA* cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnDestroy() override;
  void OnDraw(HDC hdc, const RECT& bounds, const RECT& invalid) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DoPropExchange(CPropExchange* pPX) override;
  HRESULT GetControlClassID(CLSID* pClsid) override;
  DWORD GetControlMiscStatus() override;

 private:
  void Record(std::string event);

  bool* destroyed_;
  std::vector<std::string>* journal_;

  DECLARE_DISPATCH_MAP()
  DECLARE_EVENT_MAP()
};

// The control's version as it persists it.
inline constexpr DWORD kTestCtrlVersion = 0x30000;

}  // namespace velmora::test
