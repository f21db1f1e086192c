// Compiled (syntax only) by ctest: VELMORA_CASE 0 is a map that agrees with its members,
// every other case one whose declared types or counts disagree and must not compile.
#include "platform/afx/olecontrol.h"

class CProbe : public COleControl {
 public:
  LONG Add(LONG a, LONG b) { return a + b; }
  short Port(short usPort) { return usPort; }
  void Name(LPCTSTR) {}
  BOOL Ready() { return TRUE; }

  DECLARE_DISPATCH_MAP()
};

// clang-format off
BEGIN_DISPATCH_MAP(CProbe, COleControl)
#if VELMORA_CASE == 0
  DISP_FUNCTION_ID(CProbe, "Add", 1, Add, VT_I4, VTS_I4 VTS_I4)
  DISP_FUNCTION_ID(CProbe, "Port", 2, Port, VT_I2, VTS_I2)
  DISP_FUNCTION_ID(CProbe, "Name", 3, Name, VT_EMPTY, VTS_BSTR)
  DISP_FUNCTION_ID(CProbe, "Ready", 4, Ready, VT_BOOL, VTS_NONE)
#elif VELMORA_CASE == 1  // a long declared where the member takes a short
  DISP_FUNCTION_ID(CProbe, "Port", 2, Port, VT_I2, VTS_I4)
#elif VELMORA_CASE == 2  // one parameter short
  DISP_FUNCTION_ID(CProbe, "Add", 1, Add, VT_I4, VTS_I4)
#elif VELMORA_CASE == 3  // one parameter too many
  DISP_FUNCTION_ID(CProbe, "Ready", 4, Ready, VT_BOOL, VTS_I2)
#elif VELMORA_CASE == 4  // a result the member does not give
  DISP_FUNCTION_ID(CProbe, "Name", 3, Name, VT_I4, VTS_BSTR)
#elif VELMORA_CASE == 5  // a number declared where the member takes text
  DISP_FUNCTION_ID(CProbe, "Name", 3, Name, VT_EMPTY, VTS_I2)
#elif VELMORA_CASE == 6  // a short result declared as BOOL
  DISP_FUNCTION_ID(CProbe, "Port", 2, Port, VT_BOOL, VTS_I2)
#endif
END_DISPATCH_MAP()
// clang-format on
