/*
 * Keeps one process-wide table from handle ids to shared objects, including the stock objects made
 * with it. Once the table is built, lookups, additions, deletions and selection counts go through
 * its mutex. The table holds one reference and FindObject hands out another, so a deleted handle
 * stops resolving while an object still in use lives on. AcquireSelection and ReleaseSelection
 * must be paired, because a count above zero blocks deletion.
 */
#include "platform/gdi/gdi_objects.h"

#include <unordered_map>

#include "platform/gdi/gdi.h"

namespace platform::gdi {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
  uintptr_t nextId = 0x10000;
  HGDIOBJ stockBitmap = nullptr;
  HGDIOBJ stockFont = nullptr;
  HGDIOBJ whiteBrush = nullptr;
  HGDIOBJ blackBrush = nullptr;
};

HGDIOBJ AddLocked(Table& t, std::shared_ptr<GdiObject> object) {
  // Ids start above zero and step by 4, so the stock objects take 0x10000 to 0x1000C and the first
  // AddObject returns 0x10010.
  const uintptr_t id = t.nextId;
  t.nextId += 4;
  t.objects.emplace(id, std::move(object));
  return reinterpret_cast<HGDIOBJ>(id);
}

HGDIOBJ AddStock(Table& t, std::shared_ptr<GdiObject> object) {
  object->stock = true;
  return AddLocked(t, std::move(object));
}

Table& GetTable() {
  // A local static is initialised once even when threads race here, so the lambda can use
  // AddLocked without the mutex.
  static Table* table = [] {
    auto* t = new Table;  // lives to process exit: DCs may be freed from static destructors
    t->stockBitmap = AddStock(*t, std::make_shared<BitmapObject>(1, 1));
    LogicalFont system;
    system.height = 16;
    system.weight = FW_BOLD;
    system.face = "System";
    t->stockFont = AddStock(*t, std::make_shared<FontObject>(system));
    t->whiteBrush = AddStock(*t, std::make_shared<BrushObject>(RGB(255, 255, 255)));
    t->blackBrush = AddStock(*t, std::make_shared<BrushObject>(RGB(0, 0, 0)));
    return t;
  }();
  return *table;
}

}  // namespace

HGDIOBJ AddObject(std::shared_ptr<GdiObject> object) {
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  return AddLocked(t, std::move(object));
}

std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle) {
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool AcquireSelection(const std::shared_ptr<GdiObject>& object, bool exclusive) {
  if (!object) return true;
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  // Test and increment share one lock, so two threads cannot both win an exclusive selection.
  if (exclusive && !object->stock && object->selections > 0) return false;
  ++object->selections;
  return true;
}

void ReleaseSelection(const std::shared_ptr<GdiObject>& object) {
  if (!object) return;
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  --object->selections;
}

HGDIOBJ StockBitmap() {
  return GetTable().stockBitmap;
}
HGDIOBJ StockFont() {
  return GetTable().stockFont;
}
HGDIOBJ StockBrush(int index) {
  return index == BLACK_BRUSH ? GetTable().blackBrush : GetTable().whiteBrush;
}

size_t LiveObjectCount() {
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  size_t n = 0;
  for (const auto& [id, object] : t.objects) n += object->stock ? 0 : 1;
  return n;
}

// Stands in for DeleteObject: frees an object unless it is stock, unknown or selected.
BOOL DeleteObjectImpl(HGDIOBJ handle) {
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return FALSE;
  // Deleting a stock object reports success but leaves it in the table, so its handle stays valid.
  if (it->second->stock) return TRUE;
  if (it->second->selections > 0) return FALSE;
  // Drops only the table's reference; other holders keep the object alive.
  t.objects.erase(it);
  return TRUE;
}

}  // namespace platform::gdi

// DeleteObject: frees a GDI object that no DC holds.
BOOL DeleteObject(HGDIOBJ object) {
  return platform::gdi::DeleteObjectImpl(object);
}

// GetStockObject: the white and black brushes and the system font.
HGDIOBJ GetStockObject(int index) {
  switch (index) {
    case WHITE_BRUSH:
    case BLACK_BRUSH:
      return platform::gdi::StockBrush(index);
    case SYSTEM_FONT:
      return platform::gdi::StockFont();
    default:
      return nullptr;
  }
}
