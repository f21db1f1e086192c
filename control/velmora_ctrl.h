// CVelmoraCtrl: the live-video control. One instance exists for every place a host puts
// the control on; a sender (role 1) and a receiver (role 2) are the same class. Most of
// the state is process-wide (state/process_state.h); the instance holds its role, its
// last ErrorId, its addresses, its socket ownership, its capture connection and its
// receive state.
//
// Threads: every method and window message runs on the window thread that created the
// control. Only the fields that the frame pipeline reads are shared with the capture
// thread, and those live in ProcessVideoState.
//
// Where the work is: construction, destruction and the dispatch table in velmora_ctrl.cpp;
// settings in ctrl_settings.cpp; errors in ctrl_errors.cpp; the capture connection in
// ctrl_capture.cpp; sending in ctrl_send.cpp; receiving in ctrl_recv.cpp; painting, resize
// and the full-screen view in ctrl_display.cpp; the address methods and the closing of
// owned sockets in ctrl_address.cpp.
#pragma once

#include <memory>

#include "dialogs/about_dialog.h"
#include "net/wire_format.h"
#include "platform/afx/olecontrol.h"
#include "platform/com/dispatch.h"
#include "platform/win/types.h"
#include "receiving/receive_path.h"
#include "state/capture_connection.h"
#include "state/control_addresses.h"
#include "state/process_state.h"
#include "state/receive_state.h"
#include "state/stream_settings.h"

// The groups are bases, so that their fields keep the names the control is known by
// (m_hCaptureWnd, m_bOwnsSendSocket, m_rcDraw, ...) and a group is handed to an area as
// itself.
class CVelmoraCtrl : public COleControl,
                     public state::CaptureConnection,
                     public state::ControlAddresses,
                     public state::ReceiveState {
 public:
  // Builds the control: codec library check (its boxes), process-wide resets, buffers.
  // Throws std::bad_alloc when the buffers cannot be had; nothing is then handed out.
  CVelmoraCtrl();
  ~CVelmoraCtrl() override;

  // --- The dispatch interface _DVelmora (DISPIDs in velmora_ctrl.cpp) ---
  // "long" of the interface is LONG (32 bits); text arrives as GB2312, zero-terminated,
  // of any length: fields keep at most 255 bytes of it (state::CopyToTextField).
  BOOL CloseCapture();                                              // 1
  BOOL InitCapture(short DeviceType);                               // 2
  BOOL SendVideo();                                                 // 3
  BOOL StopSend();                                                  // 4
  BOOL RecvVideo();                                                 // 5
  BOOL StopRecv();                                                  // 6
  void GetErrorMessage(short ErrorID);                              // 7
  short GetErrorID();                                               // 8
  BOOL SetLocalIPAddress(LPCTSTR szIP, short usPort);               // 9
  void SetBandwidth(LONG lBandwidth, LONG lCodeOrDecode);           // 10
  LONG SetRemoteIPAddress(LPCTSTR szIP, short usPort, LONG hSock);  // 11
  BOOL SetUserName(LPCTSTR szUserName);                             // 12
  BOOL SetLanguageVersion(short nLanguageVersion);                  // 13
  BOOL HaveVideoCapture();                                          // 14
  void ShowFullScreen();                                            // 15
  BOOL SetSendFrameRate(short sFrameRate);                          // 16
  short SetVideoInFormat(LPCTSTR szVideoIn);                        // 17
  short SetVideoOutFormat(LPCTSTR szVideoOut);                      // 18
  BOOL SetMulticastIPAddress(LPCTSTR szIP, short usPort);           // 19
  BOOL SetCompressType(LPCTSTR szCompressType);                     // 20
  void AboutBox();                                                  // -552

  // The sockets of the destruction: the receive socket if this control owns it, its
  // multicast socket, the send socket if it owns it; each closed and set to -1.
  void CloseOwnedSockets();

  // Whether the codec library check of construction passed; an instance without it has
  // no receive buffers and refuses SendVideo and RecvVideo with FALSE (no ErrorId).
  bool HasCodec() const { return m_bCodecReady; }

  // The receive timer's identifier and period.
  static constexpr UINT_PTR kRecvTimerId = 100001;
  static constexpr UINT kRecvTimerMs = 30;

  // The persisted version of the control: 3.0.
  static constexpr DWORD kControlVersion = 0x30000;

  // Where GetTypeInfo finds the type information of _DVelmora: the module installs the
  // reader of its type library at load. Without one GetTypeInfo has nothing to hand out,
  // but the count stays 1: a script host asks it before the library is needed.
  using TypeInfoProvider = HRESULT (*)(LCID lcid, ITypeInfo** ppTInfo);
  static void SetTypeInfoProvider(TypeInfoProvider provider);
  // One type description, _DVelmora, whether or not its library is registered.
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;

  // --- Fields besides the groups ---
  CAboutDialog m_dlgAbout;      // no parent window
  int32_t m_nErrorID = 0;       // last ErrorId recorded by this instance
  int32_t m_lCodeOrDecode = 0;  // role: 1 sender, 2 receiver, else none

  // Sizes of the instance's buffers. The decoded pictures are the decoder's two of the
  // largest size a name selects (16CIF), so every display size decodes in place.
  static constexpr size_t kDatagramBufBytes = net::kBufferSize;
  static constexpr size_t kReassemblyBufBytes = net::kBufferSize;
  static constexpr size_t kDecodedImageBytes = receiving::kDecodedImageBytes;

 protected:
  // Window messages besides the base class's own.
  void OnDraw(HDC hdc, const RECT& bounds, const RECT& invalid) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  int OnCreate(CREATESTRUCTA* lpCreateStruct) override;
  void OnDestroy() override;
  void DoPropExchange(CPropExchange* pPX) override;
  HRESULT GetControlClassID(CLSID* pClsid) override;
  DWORD GetControlMiscStatus() override;
  HRESULT GetPrimaryTypeInfo(LCID lcid, ITypeInfo** ppTInfo) override;

  DECLARE_DISPATCH_MAP()
  DECLARE_EVENT_MAP()

 private:
  // Records errorId in this instance and answers FALSE, the shape of every refusal.
  BOOL Refuse(int32_t errorId);
  // Disconnects the driver, gives back the preview DC and destroys the capture window, as
  // CloseCapture and destruction do; nothing without a capture window.
  void DisconnectCapture();
  // Makes the receive counts readable under this control's window of the moment.
  void PublishReceiveCounts();
  // Makes the process's send counts readable under this control's window of the moment.
  void PublishSendCounts();

  bool m_bCodecReady = false;
  HWND countsWindow = nullptr;      // where the receive counts are published
  HWND sendCountsWindow = nullptr;  // where this control published the send counts
};
