// The GDI object table behind HGDIOBJ handles: bitmaps, fonts and brushes.
// Objects are shared: a DC keeps what it has selected alive, and drawing never touches
// an object that another thread deleted. A handle is an id that is never reused.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace platform::gdi {

enum class ObjectKind { kBitmap, kFont, kBrush };

struct GdiObject {
  explicit GdiObject(ObjectKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  const ObjectKind kind;
  bool stock = false;
  // How many DCs hold it selected; guarded by the table's lock.
  int selections = 0;
};

// A device-dependent bitmap: 32-bit XRGB, top-down. Lock `mutex` to touch pixels.
struct BitmapObject final : GdiObject {
  BitmapObject(int w, int h)
      : GdiObject(ObjectKind::kBitmap),
        width(w),
        height(h),
        pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0) {}
  const int width;
  const int height;
  std::mutex mutex;
  std::vector<uint32_t> pixels;
};

// A logical font: what CreateFontA asked for, face as UTF-8.
struct LogicalFont {
  int height = 0;
  int weight = 0;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int charSet = 0;
  std::string face;
  bool operator==(const LogicalFont&) const = default;
};

struct FontObject final : GdiObject {
  explicit FontObject(LogicalFont f) : GdiObject(ObjectKind::kFont), font(std::move(f)) {}
  const LogicalFont font;
};

struct BrushObject final : GdiObject {
  explicit BrushObject(COLORREF c) : GdiObject(ObjectKind::kBrush), color(c) {}
  const COLORREF color;
};

// Largest side of a bitmap this platform makes; larger requests are refused.
inline constexpr int kMaxBitmapSide = 16384;

HGDIOBJ AddObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle);
template <typename T>
std::shared_ptr<T> FindObjectAs(HGDIOBJ handle, ObjectKind kind) {
  auto object = FindObject(handle);
  if (!object || object->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}

// Counts a selection in, under the table's lock; false (nothing counted) when exclusive
// is asked and the object is already selected somewhere. Stock objects are never exclusive.
bool AcquireSelection(const std::shared_ptr<GdiObject>& object, bool exclusive = false);
void ReleaseSelection(const std::shared_ptr<GdiObject>& object);

// Stock objects a fresh DC starts with.
HGDIOBJ StockBitmap();
HGDIOBJ StockFont();
HGDIOBJ StockBrush(int index);

// Live (non-stock) objects in the table, for leak checks in tests.
size_t LiveObjectCount();

}  // namespace platform::gdi
