#include "codec/bgr24_conversion.h"

#include <libyuv/convert_argb.h>

#include "codec/limits.h"

namespace codec {

bool ConvertToBottomUpBgr24(const PlanarPicture& picture, std::span<uint8_t> bgr) {
  if (!IsWholePicture(picture)) return false;
  const int32_t width = picture.width, height = picture.height;
  if (bgr.size() < PictureBytes24(width, height)) return false;
  // libyuv's RGB24 is B, G, R in memory; a negative height writes the rows bottom-up.
  return libyuv::I420ToRGB24(picture.y.data(), picture.strideY, picture.u.data(), picture.strideU,
                             picture.v.data(), picture.strideV, bgr.data(), width * 3, width,
                             -height) == 0;
}

}  // namespace codec
