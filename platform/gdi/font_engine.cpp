/*
 * Turns a logical font and a string into positioned grey-scale glyphs: fontconfig orders the
 * candidate faces, FreeType opens, sizes and renders them. Layout asks Resolve for the font's
 * primary face, then sends each character through FaceFor and Render. One process-wide engine
 * keeps caches of open files, sized faces and resolved fonts; resolved fonts point into the sized
 * faces and those into the files, so they must be torn down in the reverse order. One mutex covers
 * lookups, rendering and shutdown, because FreeType faces carry a current size and glyph slot that
 * every user of the face shares.
 */
#include "platform/gdi/font_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_SIZES_H

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#ifndef VELMORA_FONT_ALIAS_FROM_LIBRARY
#error "VELMORA_FONT_ALIAS_FROM_LIBRARY must name the alias file relative to the library"
#endif

namespace platform::gdi {
namespace {

// The alias file where it belongs beside this library, as loaded (installed, or in the build
// tree laid out alike); empty when the library's own path cannot be had.
std::string AliasFileBesideLibrary() {
  Dl_info info{};
  // The address of this very function identifies the shared object that contains it, wherever that
  // was loaded from.
  if (dladdr(reinterpret_cast<const void*>(&AliasFileBesideLibrary), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  char real[PATH_MAX];
  // Symbolic links are resolved first, so the relative alias path starts from the directory where
  // the library really lies.
  if (realpath(info.dli_fname, real) == nullptr) return {};
  const std::filesystem::path library(real);
  return (library.parent_path() / VELMORA_FONT_ALIAS_FROM_LIBRARY).lexically_normal().string();
}

constexpr int kDefaultCellHeight = 16;
// Reaching this count empties that size's whole glyph map; there is no eviction of single glyphs.
constexpr size_t kMaxGlyphsPerSize = 4096;
// Reaching this count flushes all resolved fonts and sizes before the next one is added.
constexpr size_t kMaxFonts = 128;

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;

// One face file opened once.
struct FaceFile {
  // Stays open until Shutdown, since sized faces of many heights share it.
  FT_Face face = nullptr;
  // Cell of the face in font units, as the usual cell-height rule measures it.
  int cellAscent = 0;
  // Positive below the baseline, so ascent plus descent is the cell height.
  int cellDescent = 0;
};

// A face at one pixel size with its synthesis, and the glyphs rendered at that size.
struct SizedFace {
  // Borrowed from files_, whose entries outlive every sized face.
  FaceFile* file = nullptr;
  // Belongs to the shared FT_Face and must be activated before loading glyphs, as another size may
  // have been used last.
  FT_Size size = nullptr;
  bool embolden = false;
  bool oblique = false;
  // Shared with the layouts handed out, so it survives a Flush.
  std::shared_ptr<const FaceInfo> info;
  int ascent = 0;
  int descent = 0;
  // Pixels below the baseline, while strikeOffset counts upwards from it.
  int underlineOffset = 0;
  int underlineThickness = 1;
  int strikeOffset = 0;
  std::unordered_map<FT_UInt, std::shared_ptr<const Glyph>> glyphs;
};

// What a logical font resolved to: its face, and the faces found for other characters.
struct ResolvedFont {
  // Points into sizes_, as the fallback entries do; dropping sizes_ alone would leave them
  // dangling.
  SizedFace* primary = nullptr;
  // Kept after the sort because Prepare needs it again whenever a fallback face is opened later.
  PatternPtr pattern;
  FontSetPtr candidates;
  std::unordered_map<char32_t, SizedFace*> fallback;
};

using SizeKey = std::tuple<std::string, int, long, bool, bool>;  // file, index, 26.6, bold, oblique
using FontKey =
    std::tuple<int, int, bool, int, std::string>;  // height, weight, italic, charset, face

class FontEngine {
 public:
  FontEngine() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    // This loads the rules without scanning fonts, so the alias file can be added before
    // FcConfigBuildFonts builds the font list. If the configuration or FreeType fails to start,
    // its pointer stays null and Resolve finds nothing.
    config_ = FcInitLoadConfig();
    if (config_ != nullptr) {
      LoadAliases();
      FcConfigBuildFonts(config_);
    }
  }

  std::string AliasFile() {
    std::lock_guard lock(mutex_);
    return aliasFile_;
  }

  // Releases every face and the fontconfig configuration at process exit, so that leak
  // checkers see fontconfig's memory (whose patterns hold offsets, not pointers) returned.
  // Text asked for afterwards comes out empty.
  void Shutdown() {
    std::lock_guard lock(mutex_);
    // Sizes go before their faces, because FT_Done_Face also frees the sizes attached to it and a
    // later FT_Done_Size would free them twice. The flush also returns the patterns before FcFini.
    Flush();
    for (auto& [key, file] : files_) FT_Done_Face(file->face);
    files_.clear();
    if (library_ != nullptr) FT_Done_FreeType(library_);
    library_ = nullptr;
    if (config_ != nullptr) {
      FcConfigDestroy(config_);
      FcFini();
    }
    // The null pointers make later calls to Resolve return null, which is how text comes out empty
    // after shutdown.
    config_ = nullptr;
  }

  TextLayout Layout(const LogicalFont& font, std::u32string_view text) {
    std::lock_guard lock(mutex_);
    TextLayout layout;
    ResolvedFont* resolved = Resolve(font);
    if (resolved == nullptr || resolved->primary == nullptr) return layout;
    const SizedFace& primary = *resolved->primary;
    // Line metrics come from the primary face alone, so a fallback glyph never changes the line's
    // height.
    layout.ascent = primary.ascent;
    layout.descent = primary.descent;
    layout.underlineOffset = primary.underlineOffset;
    layout.underlineThickness = primary.underlineThickness;
    layout.strikeOffset = primary.strikeOffset;
    int pen = 0;
    for (char32_t c : text) {
      if (c < 0x20) continue;  // control characters draw nothing
      SizedFace* face = FaceFor(*resolved, c);
      const FT_UInt index = FT_Get_Char_Index(face->file->face, c);
      auto glyph = Render(*face, index);
      // A glyph that fails to render is left out and takes no width.
      if (!glyph) continue;
      layout.glyphs.push_back({glyph, face->info, c, pen});
      // Advances are whole pixels: 8 and then 9 place the glyphs at 0 and 8 and give a width of
      // 17.
      pen += glyph->advance;
    }
    layout.width = pen;
    return layout;
  }

  std::string Family(const LogicalFont& font) {
    std::lock_guard lock(mutex_);
    ResolvedFont* resolved = Resolve(font);
    // Names the family of the face actually chosen, which can differ from the one asked for.
    return resolved && resolved->primary ? resolved->primary->info->family : std::string();
  }

 private:
  // Once per process, at start: without the file, face names such as 楷体_GB2312 resolve
  // to fontconfig's defaults, so its absence is said once on standard error.
  void LoadAliases() {
    const std::string path = AliasFileBesideLibrary();
    if (!path.empty() && access(path.c_str(), R_OK) == 0 &&
        FcConfigParseAndLoad(config_, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue)) {
      aliasFile_ = path;
      return;
    }
    std::fprintf(stderr,
                 "velmora: cannot load the font alias file %s; Chinese and Windows face names "
                 "fall back to fontconfig's defaults\n",
                 path.empty() ? "(the platform library's path is unknown)" : path.c_str());
  }

  // The returned pointer lasts only until the next Flush, so callers use it while still holding
  // the mutex. A font for which no candidate opens is cached too, with a null primary, and is not
  // searched for again.
  ResolvedFont* Resolve(const LogicalFont& font) {
    if (library_ == nullptr || config_ == nullptr) return nullptr;
    FontKey key{font.height, font.weight, font.italic, font.charSet, font.face};
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second.get();
    // Flushing comes before anything is built, so the new entry cannot hold pointers to sizes just
    // freed.
    if (fonts_.size() >= kMaxFonts) Flush();

    auto resolved = std::make_unique<ResolvedFont>();
    PatternPtr pattern(FcPatternCreate());
    const std::string family = font.face.empty() ? std::string("System") : font.face;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Zero or less means normal weight. Fontconfig has its own scale, so the value is converted:
    // 400 becomes 80 and 700 becomes 200.
    const int weight = font.weight <= 0 ? 400 : std::clamp(font.weight, 1, 1000);
    FcPatternAddDouble(pattern.get(), FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
    FcPatternAddInteger(pattern.get(), FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Asks for Simplified Chinese coverage, which moves faces that have it up the sorted list.
    if (font.charSet == 134)
      FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    // The configuration's rules, aliases included, act on the pattern here; both substitutions
    // must come before the sort.
    FcConfigSubstitute(config_, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // FcTrue trims the list, dropping faces that add no characters beyond those sorted before
    // them.
    resolved->candidates.reset(FcFontSort(config_, pattern.get(), FcTrue, nullptr, &result));
    resolved->pattern = std::move(pattern);
    if (resolved->candidates) {
      for (int i = 0; i < resolved->candidates->nfont && resolved->primary == nullptr; ++i)
        resolved->primary = Prepare(*resolved, resolved->candidates->fonts[i], font);
    }
    ResolvedFont* raw = resolved.get();
    fonts_.emplace(std::move(key), std::move(resolved));
    return raw;
  }

  // Opens a candidate at the logical font's size; null when its file does not load.
  SizedFace* Prepare(ResolvedFont& resolved, FcPattern* candidate, const LogicalFont& font) {
    // Merges the request with the candidate and applies the font rules, which may ask for
    // emboldening. The file string belongs to this pattern, so it is copied into the key and the
    // info before return.
    PatternPtr prepared(FcFontRenderPrepare(config_, resolved.pattern.get(), candidate));
    if (!prepared) return nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    FcBool embolden = FcFalse;
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetString(prepared.get(), FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    FcPatternGetInteger(prepared.get(), FC_INDEX, 0, &index);
    FcPatternGetBool(prepared.get(), FC_EMBOLDEN, 0, &embolden);
    // Read from the candidate itself, to learn whether the face is really upright and needs
    // slanting.
    FcPatternGetInteger(candidate, FC_SLANT, 0, &slant);
    FcChar8* familyName = nullptr;
    FcPatternGetString(candidate, FC_FAMILY, 0, &familyName);

    FaceFile* faceFile = OpenFile(reinterpret_cast<const char*>(file), index);
    if (faceFile == nullptr) return nullptr;
    const int upem = std::max<int>(1, faceFile->face->units_per_EM);
    const int cell = std::max(1, faceFile->cellAscent + faceFile->cellDescent);
    // A negative height is the em size in pixels; a positive one is the whole cell and is scaled
    // down to an em. Height 20 with 2048 units per em and a cell of 2500 gives 20 * 2048 / 2500 =
    // 16.384.
    double ppem;
    if (font.height < 0)
      ppem = -static_cast<double>(font.height);
    else
      ppem = static_cast<double>(font.height == 0 ? kDefaultCellHeight : font.height) * upem / cell;
    ppem = std::clamp(ppem, 1.0, 2048.0);
    // FreeType counts in 64ths: 16.384 becomes 1049. At 72 dpi, as set below, a point equals a
    // pixel.
    const long size26 = std::lround(ppem * 64);
    const bool oblique = font.italic && slant == FC_SLANT_ROMAN;
    SizeKey key{reinterpret_cast<const char*>(file), index, size26, embolden == FcTrue, oblique};
    if (auto it = sizes_.find(key); it != sizes_.end()) return it->second.get();

    auto sized = std::make_unique<SizedFace>();
    sized->file = faceFile;
    if (FT_New_Size(faceFile->face, &sized->size) != 0) return nullptr;
    // FT_Set_Char_Size changes the face's active size, so without this it would resize another
    // cached entry.
    FT_Activate_Size(sized->size);
    if (FT_Set_Char_Size(faceFile->face, 0, size26, 72, 72) != 0) {
      FT_Done_Size(sized->size);
      return nullptr;
    }
    sized->embolden = embolden == FcTrue;
    sized->oblique = oblique;
    auto info = std::make_shared<FaceInfo>();
    info->family = familyName ? reinterpret_cast<const char*>(familyName) : "";
    info->file = reinterpret_cast<const char*>(file);
    info->emboldened = sized->embolden;
    sized->info = std::move(info);
    const double scale = ppem / upem;
    sized->ascent = static_cast<int>(std::lround(faceFile->cellAscent * scale));
    // For a cell height, descent takes what rounding leaves: height 20 with ascent 16 gives 4, so
    // the sum stays 20.
    sized->descent = font.height > 0 ? font.height - sized->ascent
                                     : static_cast<int>(std::lround(faceFile->cellDescent * scale));
    const FT_Face face = faceFile->face;
    sized->underlineThickness =
        std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
    // FreeType gives the stroke's centre, negative below the baseline. Half the thickness is taken
    // off to reach its top edge: centre 4 and thickness 2 give 3.
    sized->underlineOffset =
        std::max(1, static_cast<int>(std::lround(-face->underline_position * scale)) -
                        sized->underlineThickness / 2);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Without a usable strikeout position in the OS/2 table, a third of the ascent stands in.
    sized->strikeOffset = os2 && os2->yStrikeoutPosition > 0
                              ? static_cast<int>(std::lround(os2->yStrikeoutPosition * scale))
                              : sized->ascent / 3;
    SizedFace* raw = sized.get();
    sizes_.emplace(std::move(key), std::move(sized));
    return raw;
  }

  FaceFile* OpenFile(const std::string& path, int index) {
    // One file can hold several faces, so the index is part of the key.
    auto key = std::make_pair(path, index);
    if (auto it = files_.find(key); it != files_.end()) return it->second.get();
    FT_Face face = nullptr;
    if (FT_New_Face(library_, path.c_str(), index, &face) != 0) return nullptr;
    // Bitmap-only faces are refused, as they cannot be set to an arbitrary size.
    if (!FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      return nullptr;
    }
    auto file = std::make_unique<FaceFile>();
    file->face = face;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
      file->cellAscent = os2->usWinAscent;
      file->cellDescent = os2->usWinDescent;
    } else {
      file->cellAscent = face->ascender;
      // FreeType's descender is normally negative; the sign is turned to match usWinDescent.
      file->cellDescent = -face->descender;
    }
    FaceFile* raw = file.get();
    files_.emplace(std::move(key), std::move(file));
    return raw;
  }

  SizedFace* FaceFor(ResolvedFont& resolved, char32_t c) {
    // Index 0 is the missing-glyph box, so any other value means the primary face has c.
    if (FT_Get_Char_Index(resolved.primary->file->face, c) != 0) return resolved.primary;
    if (auto it = resolved.fallback.find(c); it != resolved.fallback.end()) return it->second;
    SizedFace* found = resolved.primary;  // its missing-glyph box when no face has c
    if (resolved.candidates) {
      // Candidate 0 was already tried by Resolve: it is the primary or did not open.
      for (int i = 1; i < resolved.candidates->nfont; ++i) {
        FcPattern* candidate = resolved.candidates->fonts[i];
        FcCharSet* charset = nullptr;
        // The charset is known from the pattern, so faces lacking c are passed over without
        // opening their files.
        if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &charset) != FcResultMatch ||
            !FcCharSetHasChar(charset, c))
          continue;
        // Fallback faces are sized by the logical font's rule on their own metrics.
        LogicalFont like;
        // Being positive, this follows the cell rule, so the fallback's cell fills the same line
        // height as the primary's.
        like.height = resolved.primary->ascent + resolved.primary->descent;
        like.italic = resolved.primary->oblique;
        SizedFace* face = Prepare(resolved, candidate, like);
        if (face != nullptr && FT_Get_Char_Index(face->file->face, c) != 0) {
          found = face;
          break;
        }
      }
    }
    // Misses are stored as well, so the candidate walk runs once per character for each resolved
    // font.
    resolved.fallback.emplace(c, found);
    return found;
  }

  std::shared_ptr<const Glyph> Render(SizedFace& sized, FT_UInt index) {
    if (auto it = sized.glyphs.find(index); it != sized.glyphs.end()) return it->second;
    // Layouts share ownership of their glyphs, so clearing the map does not take glyphs away from
    // them.
    if (sized.glyphs.size() >= kMaxGlyphsPerSize) sized.glyphs.clear();
    FT_Face face = sized.file->face;
    FT_Activate_Size(sized.size);
    // Embedded bitmaps are skipped because the synthesis below works on outlines; it must also
    // come before rendering, which replaces the outline with pixels.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) return nullptr;
    FT_GlyphSlot slot = face->glyph;
    if (sized.embolden) FT_GlyphSlot_Embolden(slot);
    if (sized.oblique) FT_GlyphSlot_Oblique(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
    auto glyph = std::make_shared<Glyph>();
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    glyph->width = static_cast<int>(bitmap.width);
    glyph->rows = static_cast<int>(bitmap.rows);
    // Rounds 64ths to the nearest pixel: 8.5 pixels is 544, and (544 + 32) >> 6 is 9.
    glyph->advance = static_cast<int>((slot->advance.x + 32) >> 6);
    glyph->coverage.resize(static_cast<size_t>(glyph->width) * glyph->rows);
    for (int y = 0; y < glyph->rows; ++y) {
      // Rows are copied top-down without padding. With a negative pitch the buffer starts at the
      // bottom row, so the top row is the last one in memory.
      const unsigned char* row =
          bitmap.pitch >= 0
              ? bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch
              : bitmap.buffer + static_cast<ptrdiff_t>(glyph->rows - 1 - y) * -bitmap.pitch;
      std::copy(row, row + glyph->width,
                glyph->coverage.begin() + static_cast<ptrdiff_t>(y) * glyph->width);
    }
    sized.glyphs.emplace(index, glyph);
    return glyph;
  }

  // Forgets every resolved font and size; faces stay open. Layouts already handed out
  // keep their glyphs.
  void Flush() {
    // Resolved fonts go first, as they point into sizes_. The faces must still be open when their
    // sizes are released.
    fonts_.clear();
    for (auto& [key, sized] : sizes_) FT_Done_Size(sized->size);
    sizes_.clear();
  }

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  FcConfig* config_ = nullptr;
  std::string aliasFile_;  // loaded at start; empty when it could not be
  std::map<std::pair<std::string, int>, std::unique_ptr<FaceFile>> files_;
  std::map<SizeKey, std::unique_ptr<SizedFace>> sizes_;
  std::map<FontKey, std::unique_ptr<ResolvedFont>> fonts_;
};

FontEngine& Engine() {
  static FontEngine* engine = [] {
    auto* e = new FontEngine;  // never deleted: other threads may still ask at exit
    // Registered once, inside the static's initialiser; the handler itself runs at exit, when the
    // engine is already built.
    std::atexit([] { Engine().Shutdown(); });
    return e;
  }();
  return *engine;
}

}  // namespace

// The first call of any of these functions builds the engine and loads the font configuration, so
// it can take much longer than later ones.
TextLayout LayoutText(const LogicalFont& font, std::u32string_view text) {
  return Engine().Layout(font, text);
}

std::string ResolvedFamily(const LogicalFont& font) {
  return Engine().Family(font);
}

std::string FontAliasFile() {
  return Engine().AliasFile();
}

}  // namespace platform::gdi
