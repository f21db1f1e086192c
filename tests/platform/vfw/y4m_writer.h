// Writes small YUV4MPEG2 files for the capture tests, and the BT.601 colour maths that
// tells which RGB a test picture should come out as.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velmora::test {

struct Yuv {
  uint8_t y, u, v;
};

// Limited-range BT.601 of an RGB colour.
inline Yuv ToYuv(int r, int g, int b) {
  auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
  return {clamp(16 + 0.257 * r + 0.504 * g + 0.098 * b),
          clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b),
          clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b)};
}

// One picture: each 2 x 2 block of one colour, chosen by colourAt(block x, block y).
template <typename ColourAt>
std::vector<uint8_t> MakePicture(int width, int height, ColourAt colourAt) {
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height + 2 * cw * ch);
  uint8_t* yp = out.data();
  uint8_t* up = yp + width * height;
  uint8_t* vp = up + cw * ch;
  for (int by = 0; by < ch; ++by)
    for (int bx = 0; bx < cw; ++bx) {
      const Yuv c = colourAt(bx, by);
      up[by * cw + bx] = c.u;
      vp[by * cw + bx] = c.v;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int x = bx * 2 + dx, y = by * 2 + dy;
          if (x < width && y < height) yp[y * width + x] = c.y;
        }
    }
  return out;
}

enum class Chroma { k420, k422, k444 };

// One picture of the given chroma layout: each pixel's colour from colourAt(x, y); a chroma
// sample takes the colour of the first pixel it covers.
template <typename ColourAt>
std::vector<uint8_t> MakePlanes(int width, int height, Chroma chroma, ColourAt colourAt) {
  const int cw = chroma == Chroma::k444 ? width : (width + 1) / 2;
  const int ch = chroma == Chroma::k420 ? (height + 1) / 2 : height;
  const int sx = width / cw > 1 ? 2 : 1, sy = height / ch > 1 ? 2 : 1;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height + 2 * cw * ch);
  uint8_t* up = out.data() + width * height;
  uint8_t* vp = up + cw * ch;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out[y * width + x] = colourAt(x, y).y;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      const Yuv c = colourAt(x * sx, y * sy);
      up[y * cw + x] = c.u;
      vp[y * cw + x] = c.v;
    }
  return out;
}

// A file in the test's temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir ? dir : "/tmp") + "/velmora-" + std::to_string(getpid()) + "-" + name;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  void Write(const std::string& bytes) const {
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

 private:
  std::string path_;
};

inline std::string Y4mFile(const std::string& header,
                           const std::vector<std::vector<uint8_t>>& pictures) {
  std::string out = header + "\n";
  for (const auto& p : pictures) {
    out += "FRAME\n";
    out.append(reinterpret_cast<const char*>(p.data()), p.size());
  }
  return out;
}

}  // namespace velmora::test
