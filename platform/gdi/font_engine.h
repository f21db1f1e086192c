// Faces and glyphs for text output: fontconfig picks a face for a logical font (with the
// project's alias file, loaded once at start from beside this library: share/velmora/ of
// the prefix it is installed in, or of the build tree), FreeType renders its glyphs.
// Faces, sizes and rendered glyphs are cached, since the name overlay is drawn on every
// frame. Characters the chosen face lacks come from the next face fontconfig lists that
// has them; a face name that matches nothing gives fontconfig's default face.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi_objects.h"

namespace platform::gdi {

// The face a glyph was drawn with.
struct FaceInfo {
  std::string family;
  std::string file;
  bool emboldened = false;
};

// A rendered glyph: 8-bit coverage, rows top-down, placed relative to the pen position
// on the baseline (left to the right, top above the baseline).
struct Glyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  int advance = 0;
  std::vector<uint8_t> coverage;  // width x rows
};

struct PlacedGlyph {
  std::shared_ptr<const Glyph> glyph;
  std::shared_ptr<const FaceInfo> face;
  char32_t codepoint = 0;
  int penX = 0;  // from the start of the line
};

// One line of text: glyphs along the baseline, and the cell's metrics in pixels.
struct TextLayout {
  std::vector<PlacedGlyph> glyphs;
  int width = 0;            // sum of advances
  int ascent = 0;           // cell top above the baseline
  int descent = 0;          // cell bottom below the baseline
  int underlineOffset = 0;  // top of the underline below the baseline
  int underlineThickness = 1;
  int strikeOffset = 0;  // top of the strike-out line above the baseline
};

// Lays out text in the face that font resolves to. Thread-safe.
TextLayout LayoutText(const LogicalFont& font, std::u32string_view text);

// The family that font resolves to (the face of its first glyphs).
std::string ResolvedFamily(const LogicalFont& font);

// The alias file loaded at start (an absolute path); empty when it was missing or did not
// load, which the start reports once on standard error.
std::string FontAliasFile();

}  // namespace platform::gdi
