// Reference pictures for the GStreamer driver's tests: the same source run to its end into
// a file by GStreamer alone (BGR, top-down), and the check of a driver's bottom-up frame
// against it through the centred crop the driver promises.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/vfw/capture_driver.h"
#include "platform/vfw/picture_converter.h"
#include "tests/platform/vfw/y4m_writer.h"

namespace velmora::test {

struct BgrPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;  // rows top-down, 3 bytes a pixel, no gaps (width*3 % 4 == 0)

  const uint8_t* At(int x, int y) const {
    return bytes.data() + (static_cast<size_t>(y) * width + x) * 3;
  }
};

// Runs a pipeline description to its end (EOS); false on an error or after 20 s.
inline bool RunPipeline(const std::string& description) {
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error != nullptr) {
    ADD_FAILURE() << description << ": " << error->message;
    g_error_free(error);
    if (pipeline != nullptr) gst_object_unref(pipeline);
    return false;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* msg = gst_bus_timed_pop_filtered(
      bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = msg != nullptr && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
  if (msg != nullptr) gst_message_unref(msg);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok;
}

// The first picture of videotestsrc with the given properties, at width x height, BGR.
inline BgrPicture TestSourcePicture(const std::string& properties, int width, int height) {
  TempFile file("reference-" + std::to_string(width) + "x" + std::to_string(height) + ".bgr");
  BgrPicture p{width, height, {}};
  if (!RunPipeline("videotestsrc num-buffers=1 " + properties +
                   " ! video/x-raw,format=BGR,width=" + std::to_string(width) +
                   ",height=" + std::to_string(height) + " ! filesink location=" + file.path()))
    return p;
  std::ifstream in(file.path(), std::ios::binary);
  p.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return p;
}

// The colour of a bottom-up frame's pixel (x, y counted from the top), as 8-bit BGR.
inline void FramePixel(const std::vector<uint8_t>& frame, const platform::capture::FrameFormat& f,
                       int x, int y, int bgr[3]) {
  const size_t row = static_cast<size_t>(f.height - 1 - y) * f.RowBytes();
  if (f.bitCount == 24) {
    const uint8_t* p = frame.data() + row + static_cast<size_t>(x) * 3;
    bgr[0] = p[0], bgr[1] = p[1], bgr[2] = p[2];
  } else {
    const uint8_t* p = frame.data() + row + static_cast<size_t>(x) * 2;
    const int v = p[0] | (p[1] << 8);
    bgr[0] = (v & 31) << 3, bgr[1] = ((v >> 5) & 31) << 3, bgr[2] = ((v >> 10) & 31) << 3;
  }
}

// Checks frame against the reference on a grid: each grid point maps through the centred
// crop into the reference; where the reference is one colour around that point (away from
// edges, where scaling and chroma blend), the frame has that colour. Returns how many
// points were compared.
inline int ExpectMatchesReference(const std::vector<uint8_t>& frame,
                                  const platform::capture::FrameFormat& f, const BgrPicture& ref,
                                  const std::string& what) {
  const auto crop = platform::capture::CenteredCrop(ref.width, ref.height, f.width, f.height);
  const double sx = static_cast<double>(crop.width) / f.width;
  const double sy = static_cast<double>(crop.height) / f.height;
  const int reach = 3 + static_cast<int>(3 * std::max(sx, sy));
  const int tolerance = f.bitCount == 24 ? 10 : 14;
  int compared = 0, wrong = 0;
  for (int y = 2; y < f.height; y += std::max(2, f.height / 24)) {
    for (int x = 2; x < f.width; x += std::max(2, f.width / 32)) {
      const int rx = crop.x + static_cast<int>((x + 0.5) * sx);
      const int ry = crop.y + static_cast<int>((y + 0.5) * sy);
      if (rx < reach || ry < reach || rx + reach >= ref.width || ry + reach >= ref.height) continue;
      bool uniform = true;
      for (int dy = -reach; dy <= reach && uniform; ++dy)
        for (int dx = -reach; dx <= reach && uniform; ++dx)
          for (int c = 0; c < 3; ++c)
            uniform = uniform && std::abs(ref.At(rx + dx, ry + dy)[c] - ref.At(rx, ry)[c]) <= 2;
      if (!uniform) continue;
      int got[3];
      FramePixel(frame, f, x, y, got);
      ++compared;
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && std::abs(got[c] - ref.At(rx, ry)[c]) <= tolerance;
      if (!near && ++wrong <= 3) {
        ADD_FAILURE() << what << ": at " << x << "," << y << " BGR " << got[0] << "," << got[1]
                      << "," << got[2] << ", the source has " << int{ref.At(rx, ry)[0]} << ","
                      << int{ref.At(rx, ry)[1]} << "," << int{ref.At(rx, ry)[2]};
      }
    }
  }
  EXPECT_EQ(wrong, 0) << what;
  return compared;
}

}  // namespace velmora::test
