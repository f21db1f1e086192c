// The stream-setting methods. Apart from the role, every value lives in the process-wide
// state, so a setting made through one instance holds for all of them.
#include <string_view>

#include "control/velmora_ctrl.h"
#include "state/process_state.h"
#include "state/stream_settings.h"
#include "state/text_field.h"

// The bandwidth only picks a tier, whose bitrate, frame rate and key interval are stored, so a
// call made after SetSendFrameRate replaces that rate. The role steers the address methods (1
// sender, 2 receiver), so it must be set before they are called.
void CVelmoraCtrl::SetBandwidth(LONG lBandwidth, LONG lCodeOrDecode) {
  const state::BandwidthTier tier = state::TierForBandwidth(lBandwidth);
  state::ProcessVideoState& state = state::VideoState();
  state.lTargetBitrate.store(tier.lTargetBitrate);
  state.nFrameRate.store(tier.nFrameRate);
  state.nKeyInterval.store(tier.nKeyInterval);
  m_lCodeOrDecode = lCodeOrDecode;
}

BOOL CVelmoraCtrl::SetSendFrameRate(short sFrameRate) {
  if (!state::IsValidSendFrameRate(sFrameRate)) return FALSE;
  state::VideoState().nFrameRate.store(sFrameRate);
  return TRUE;
}

// Answers 0 whether or not the name is known; an unknown name leaves the stored size unchanged.
short CVelmoraCtrl::SetVideoInFormat(LPCTSTR szVideoIn) {
  if (const auto size = state::PictureSizeByName(state::BoundedText(szVideoIn))) {
    state::ProcessVideoState& state = state::VideoState();
    state.nVideoInWidth.store(size->width);
    state.nVideoInHeight.store(size->height);
  }
  return 0;
}

short CVelmoraCtrl::SetVideoOutFormat(LPCTSTR szVideoOut) {
  if (const auto size = state::PictureSizeByName(state::BoundedText(szVideoOut))) {
    state::ProcessVideoState& state = state::VideoState();
    state.nVideoOutWidth = size->width;
    state.nVideoOutHeight = size->height;
  }
  return 0;
}

BOOL CVelmoraCtrl::SetCompressType(LPCTSTR szCompressType) {
  // A null pointer becomes empty text first, because building a string_view from null is undefined
  // behaviour.
  const std::string_view text = szCompressType ? std::string_view(szCompressType) : "";
  const auto label = state::CodecLabelFor(text);
  if (!label) return FALSE;
  // Stores the label found by the lookup, not the caller's own text.
  state::VideoState().strCodecLabel = std::string(*label);
  return TRUE;
}

BOOL CVelmoraCtrl::SetUserName(LPCTSTR szUserName) {
  state::VideoState().szUserName.Set(szUserName);
  return TRUE;
}

BOOL CVelmoraCtrl::SetLanguageVersion(short nLanguageVersion) {
  // A refused number keeps the current language, which GetErrorMessage uses to choose its texts.
  if (!state::IsValidLanguage(nLanguageVersion)) return FALSE;
  state::VideoState().nLanguage.store(nLanguageVersion);
  return TRUE;
}
