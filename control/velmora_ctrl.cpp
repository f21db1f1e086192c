// Construction, destruction, the dispatch table and what the control answers about its
// type.
#include "control/velmora_ctrl.h"

#include <atomic>

#include "control/codec_check.h"
#include "control/instances.h"
#include "control/velmora_ids.h"
#include "platform/observe/window_counters.h"
#include "platform/win/msgbox.h"
#include "receiving/receive_counts.h"
#include "state/stream_settings.h"

namespace {

std::atomic<CVelmoraCtrl::TypeInfoProvider> g_typeInfoProvider{nullptr};

}  // namespace

// Dispatch ids 1 to 20 are the positions in this table; AboutBox has the standard id.
BEGIN_DISPATCH_MAP(CVelmoraCtrl, COleControl)
DISP_FUNCTION_ID(CVelmoraCtrl, "CloseCapture", 1, CloseCapture, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CVelmoraCtrl, "InitCapture", 2, InitCapture, VT_BOOL, VTS_I2)
DISP_FUNCTION_ID(CVelmoraCtrl, "SendVideo", 3, SendVideo, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CVelmoraCtrl, "StopSend", 4, StopSend, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CVelmoraCtrl, "RecvVideo", 5, RecvVideo, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CVelmoraCtrl, "StopRecv", 6, StopRecv, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CVelmoraCtrl, "GetErrorMessage", 7, GetErrorMessage, VT_EMPTY, VTS_I2)
DISP_FUNCTION_ID(CVelmoraCtrl, "GetErrorID", 8, GetErrorID, VT_I2, VTS_NONE)
DISP_FUNCTION_ID(CVelmoraCtrl, "SetLocalIPAddress", 9, SetLocalIPAddress, VT_BOOL, VTS_BSTR VTS_I2)
DISP_FUNCTION_ID(CVelmoraCtrl, "SetBandwidth", 10, SetBandwidth, VT_EMPTY, VTS_I4 VTS_I4)
DISP_FUNCTION_ID(CVelmoraCtrl, "SetRemoteIPAddress", 11, SetRemoteIPAddress, VT_I4,
                 VTS_BSTR VTS_I2 VTS_I4)
DISP_FUNCTION_ID(CVelmoraCtrl, "SetUserName", 12, SetUserName, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CVelmoraCtrl, "SetLanguageVersion", 13, SetLanguageVersion, VT_BOOL, VTS_I2)
DISP_FUNCTION_ID(CVelmoraCtrl, "HaveVideoCapture", 14, HaveVideoCapture, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CVelmoraCtrl, "ShowFullScreen", 15, ShowFullScreen, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CVelmoraCtrl, "SetSendFrameRate", 16, SetSendFrameRate, VT_BOOL, VTS_I2)
DISP_FUNCTION_ID(CVelmoraCtrl, "SetVideoInFormat", 17, SetVideoInFormat, VT_I2, VTS_BSTR)
DISP_FUNCTION_ID(CVelmoraCtrl, "SetVideoOutFormat", 18, SetVideoOutFormat, VT_I2, VTS_BSTR)
DISP_FUNCTION_ID(CVelmoraCtrl, "SetMulticastIPAddress", 19, SetMulticastIPAddress, VT_BOOL,
                 VTS_BSTR VTS_I2)
DISP_FUNCTION_ID(CVelmoraCtrl, "SetCompressType", 20, SetCompressType, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CVelmoraCtrl, "AboutBox", DISPID_ABOUTBOX, AboutBox, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

// _DVelmoraEvents has no events.
BEGIN_EVENT_MAP(CVelmoraCtrl, COleControl)
END_EVENT_MAP()

CVelmoraCtrl::CVelmoraCtrl() : m_dlgAbout(nullptr) {
  InitializeIIDs(&control::IID_DVelmora, &control::IID_DVelmoraEvents);

  state::ProcessVideoState& state = state::VideoState();
  // The process-wide resets cut off a running sender or receiver, so they wait until
  // every instance of the process is idle; an idle process gets them all.
  const bool idle = !control::AnyInstanceActive();

  if (idle) {
    state.nFrameRate.store(10);
    state.strCodecLabel = state::kDefaultCodecLabel;
    state.bSending.store(0);
    state.encCreate = {};
    state.encFrame = {};
    state.encStats = {};
  }
  // m_bCaptureConnected, m_hCaptureWnd, m_nErrorID, m_bReceiving, m_decCreate and
  // m_decFrame start at zero by their initialisers.

  const control::CodecCheck check = control::CheckCodecLibrary();
  if (const char* text = control::CodecCheckMessage(check)) {
    MessageBoxA(nullptr, text, "Error", MB_OK);
  }

  // A receive socket that an idle instance opened stays known: forgetting it would leave
  // it open for good, and its owner would later close whatever socket the field then holds.
  if (idle && !control::AnyInstanceOwnsRecvSocket()) state.hRecvSocket = state::kNoSocket;
  // The role, the ownership flags and the multicast fields start at their initial values.

  if (check == control::CodecCheck::kReady) {
    // The buffers start zeroed. One that cannot be had throws std::bad_alloc out of the
    // constructor; the members built so far are destroyed.
    if (!m_pDatagramBuf.Allocate(kDatagramBufBytes) ||
        !m_pDecodedImage.Allocate(kDecodedImageBytes) ||
        !m_pFrameBuf.Allocate(kReassemblyBufBytes)) {
      throw std::bad_alloc();
    }
    counts = receiving::MakeReceiveCounters();
    m_bCodecReady = true;
  }
  control::RegisterInstance(this);
}

CVelmoraCtrl::~CVelmoraCtrl() {
  if (m_bCaptureConnected) {
    if (state::VideoState().bSending.load()) StopSend();
    DisconnectCapture();
    m_bCaptureConnected = 0;
  }
  if (m_bReceiving) StopRecv();
  CloseOwnedSockets();
  control::UnregisterInstance(this);
  if (countsWindow != nullptr) platform::WithdrawCounters(countsWindow, receiving::kCounterGroup);
  if (sendCountsWindow != nullptr) {
    platform::WithdrawCounters(sendCountsWindow, platform::kSendCounterGroup);
  }
  m_pDatagramBuf.reset();
  m_pDecodedImage.reset();
  m_pFrameBuf.reset();
  // m_dlgAbout and the base class go with the members.
}

BOOL CVelmoraCtrl::Refuse(int32_t errorId) {
  m_nErrorID = errorId;
  return FALSE;
}

void CVelmoraCtrl::SetTypeInfoProvider(TypeInfoProvider provider) {
  g_typeInfoProvider.store(provider);
}

HRESULT CVelmoraCtrl::GetPrimaryTypeInfo(LCID lcid, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  const TypeInfoProvider provider = g_typeInfoProvider.load();
  if (provider == nullptr) return COleControl::GetPrimaryTypeInfo(lcid, ppTInfo);
  return provider(lcid, ppTInfo);
}

HRESULT CVelmoraCtrl::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

HRESULT CVelmoraCtrl::GetControlClassID(CLSID* pClsid) {
  if (pClsid == nullptr) return E_POINTER;
  *pClsid = control::CLSID_Velmora;
  return S_OK;
}

DWORD CVelmoraCtrl::GetControlMiscStatus() {
  return control::kMiscStatus;
}

void CVelmoraCtrl::DoPropExchange(CPropExchange* pPX) {
  // The control has no properties of its own: only its version, converting others.
  ExchangeVersion(pPX, kControlVersion, TRUE);
  COleControl::DoPropExchange(pPX);
}
