#include "codec/bgr24_conversion.h"

#include <libyuv/convert_argb.h>

#include "codec/limits.h"

namespace codec {

bool ConvertToBottomUpBgr24(const PlanarPicture& picture, int32_t width, int32_t height,
                            std::span<uint8_t> bgr) {
  const size_t bytes = PictureBytes24(width, height);
  if (bytes == 0 || bgr.size() < bytes) return false;
  if (picture.y == nullptr || picture.u == nullptr || picture.v == nullptr) return false;
  const int32_t chromaWidth = (width + 1) / 2;
  if (picture.strideY < width || picture.strideU < chromaWidth || picture.strideV < chromaWidth) {
    return false;
  }
  // libyuv's RGB24 is B, G, R in memory; a negative height writes the rows bottom-up.
  return libyuv::I420ToRGB24(picture.y, picture.strideY, picture.u, picture.strideU, picture.v,
                             picture.strideV, bgr.data(), width * 3, width, -height) == 0;
}

}  // namespace codec
