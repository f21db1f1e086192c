// The stream-setting methods. Apart from the role, every value lives in the process-wide
// state, so a setting made through one instance holds for all of them.
#include <string_view>

#include "control/process_state.h"
#include "control/stream_settings.h"
#include "control/text_field.h"
#include "control/velmora_ctrl.h"

void CVelmoraCtrl::SetBandwidth(LONG lBandwidth, LONG lCodeOrDecode) {
  const control::BandwidthTier tier = control::TierForBandwidth(lBandwidth);
  control::ProcessVideoState& state = control::VideoState();
  state.lTargetBitrate.store(tier.lTargetBitrate);
  state.nFrameRate.store(tier.nFrameRate);
  state.nKeyInterval.store(tier.nKeyInterval);
  m_lCodeOrDecode = lCodeOrDecode;
}

BOOL CVelmoraCtrl::SetSendFrameRate(short sFrameRate) {
  if (!control::IsValidSendFrameRate(sFrameRate)) return FALSE;
  control::VideoState().nFrameRate.store(sFrameRate);
  return TRUE;
}

short CVelmoraCtrl::SetVideoInFormat(LPCTSTR szVideoIn) {
  if (const auto size = control::PictureSizeByName(control::BoundedText(szVideoIn))) {
    control::ProcessVideoState& state = control::VideoState();
    state.nVideoInWidth.store(size->width);
    state.nVideoInHeight.store(size->height);
  }
  return 0;
}

short CVelmoraCtrl::SetVideoOutFormat(LPCTSTR szVideoOut) {
  if (const auto size = control::PictureSizeByName(control::BoundedText(szVideoOut))) {
    control::ProcessVideoState& state = control::VideoState();
    state.nVideoOutWidth = size->width;
    state.nVideoOutHeight = size->height;
  }
  return 0;
}

BOOL CVelmoraCtrl::SetCompressType(LPCTSTR szCompressType) {
  const std::string_view text = szCompressType ? std::string_view(szCompressType) : "";
  const auto label = control::CodecLabelFor(text);
  if (!label) return FALSE;
  control::VideoState().strCodecLabel = std::string(*label);
  return TRUE;
}

BOOL CVelmoraCtrl::SetUserName(LPCTSTR szUserName) {
  control::VideoState().szUserName.Set(szUserName);
  return TRUE;
}

BOOL CVelmoraCtrl::SetLanguageVersion(short nLanguageVersion) {
  if (!control::IsValidLanguage(nLanguageVersion)) return FALSE;
  control::VideoState().nLanguage.store(nLanguageVersion);
  return TRUE;
}
