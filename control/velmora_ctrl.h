// CVelmoraCtrl: the live-video control. One instance exists for every place a host puts
// the control on; a sender (role 1) and a receiver (role 2) are the same class. Most of
// the state is process-wide (control/process_state.h); the instance holds its role, its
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
// owned sockets in ctrl_address.cpp. The subsystems behind them are reached through
// control/subsystems.h.
#pragma once

#include <memory>

#include "codec/records.h"
#include "control/process_state.h"
#include "control/stream_settings.h"
#include "control/text_field.h"
#include "module/about_dialog.h"
#include "platform/afx/olecontrol.h"
#include "platform/com/dispatch.h"
#include "platform/win/types.h"

class CFullScreenDialog;

class CVelmoraCtrl : public COleControl {
 public:
  // Builds the control: codec library check (its boxes), process-wide resets, buffers.
  // Throws std::bad_alloc when the buffers cannot be had; nothing is then handed out.
  CVelmoraCtrl();
  ~CVelmoraCtrl() override;

  // --- The dispatch interface _DVelmora (DISPIDs in velmora_ctrl.cpp) ---
  // "long" of the interface is LONG (32 bits); text arrives as GB2312, zero-terminated,
  // of any length: fields keep at most 255 bytes of it (control::CopyToTextField).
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

  // Destruction steps 3 to 5: the receive socket if this control owns it, its multicast
  // socket, the send socket if it owns it; each closed and set to -1.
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
  // reader of its type library at load. Without one the control has no type information.
  using TypeInfoProvider = HRESULT (*)(LCID lcid, ITypeInfo** ppTInfo);
  static void SetTypeInfoProvider(TypeInfoProvider provider);

  // --- Fields, in declaration order ---
  HWND m_hCaptureWnd = nullptr;  // CaptureConnection: the capture driver's window
  BOOL m_bReceiving = 0;
  BOOL m_bCaptureConnected = 0;
  CAboutDialog m_dlgAbout;      // no parent window
  int32_t m_nErrorID = 0;       // last ErrorId recorded by this instance
  int32_t m_lCodeOrDecode = 0;  // role: 1 sender, 2 receiver, else none
  control::TextField m_szSendLocalIP = {};
  USHORT m_usSendLocalPort = 0;
  control::TextField m_szRecvLocalIP = {};
  USHORT m_usRecvLocalPort = 0;
  BOOL m_bMulticast = 0;
  control::TextField m_szMulticastIP = {};
  USHORT m_usMulticastPort = 0;
  control::SocketHandle m_hMulticastSocket = control::kNoSocket;
  BOOL m_bOwnsSendSocket = 0;
  BOOL m_bOwnsRecvSocket = 0;
  // ReceiveState: m_bReceiving and the fields from m_decCreate to m_hDrawDib.
  codec::DecoderCreateRecord m_decCreate = {};
  codec::DecodeFrameRecord m_decFrame = {};
  RECT m_rcDraw = {0, 0, 0, 0};
  HDC m_hDrawDC = nullptr;
  std::unique_ptr<BYTE[]> m_pDatagramBuf;   // kDatagramBufBytes: one received datagram
  std::unique_ptr<BYTE[]> m_pDecodedImage;  // kDecodedImageBytes: the decoder's picture
  std::unique_ptr<BYTE[]> m_pFrameBuf;      // kReassemblyBufBytes: the frame being reassembled
  int32_t m_nBytesAssembled = 0;
  CFullScreenDialog* m_pFullScreenDlg = nullptr;
  BOOL m_bFullScreen = 0;
  HDRAWDIB m_hDrawDib = nullptr;

  // Sizes of the instance's buffers. The decoded picture holds the largest picture a
  // size name selects (16CIF, 1408 x 1152 x 3), so every display size decodes in place.
  static constexpr size_t kDatagramBufBytes = 300000;
  static constexpr size_t kReassemblyBufBytes = 300000;
  static constexpr size_t kDecodedImageBytes = control::kLargestPictureBytes;

 protected:
  // Window messages besides the base class's own.
  void OnDraw(HDC hdc, const RECT& bounds, const RECT& invalid) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  void DoPropExchange(CPropExchange* pPX) override;
  HRESULT GetControlClassID(CLSID* pClsid) override;
  DWORD GetControlMiscStatus() override;
  HRESULT GetPrimaryTypeInfo(LCID lcid, ITypeInfo** ppTInfo) override;

  DECLARE_DISPATCH_MAP()
  DECLARE_EVENT_MAP()

 private:
  // Records errorId in this instance and answers FALSE, the shape of every refusal.
  BOOL Refuse(int32_t errorId);
  void SetReceiving(BOOL receiving);

  bool m_bCodecReady = false;
};
