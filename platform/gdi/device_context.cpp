#include "platform/gdi/device_context.h"

#include <cctype>
#include <string_view>
#include <unordered_map>

#include "platform/gdi/gdi.h"

namespace platform::gdi {
namespace {

struct DcTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<DeviceContext>> dcs;
  uintptr_t nextId = 0x20000;
};

DcTable& GetDcTable() {
  static DcTable* table = new DcTable;  // lives to process exit, like the object table
  return *table;
}

// A fresh DC's selections: the stock font and brush, and for memory DCs the stock bitmap.
void SelectDefaults(DeviceContext& dc) {
  dc.fontHandle = StockFont();
  dc.font = FindObjectAs<FontObject>(dc.fontHandle, ObjectKind::kFont);
  dc.brushHandle = StockBrush(WHITE_BRUSH);
  dc.brush = FindObjectAs<BrushObject>(dc.brushHandle, ObjectKind::kBrush);
  if (dc.kind == DcKind::kMemory) {
    dc.bitmapHandle = StockBitmap();
    dc.bitmap = FindObjectAs<BitmapObject>(dc.bitmapHandle, ObjectKind::kBitmap);
  }
  AcquireSelection(dc.font);
  AcquireSelection(dc.brush);
  AcquireSelection(dc.bitmap);
}

HDC NewDc(DcKind kind, HWND hwnd) {
  auto dc = std::make_shared<DeviceContext>(kind, hwnd);
  SelectDefaults(*dc);
  return AddDc(std::move(dc));
}

bool FreeDc(HDC hdc) {
  auto dc = RemoveDc(hdc);
  if (!dc) return false;
  std::lock_guard lock(dc->mutex);
  ReleaseSelection(dc->font);
  ReleaseSelection(dc->brush);
  ReleaseSelection(dc->bitmap);
  dc->font.reset();
  dc->brush.reset();
  dc->bitmap.reset();
  return true;
}

// Puts object into a DC slot and returns the handle it replaces; null when an exclusive
// object is selected elsewhere.
template <typename T>
HGDIOBJ Swap(std::shared_ptr<T>& slot, HGDIOBJ& slotHandle, std::shared_ptr<GdiObject> object,
             HGDIOBJ handle, bool exclusive = false) {
  if (handle == slotHandle) return handle;
  if (!AcquireSelection(object, exclusive)) return nullptr;
  ReleaseSelection(slot);
  HGDIOBJ previous = slotHandle;
  slot = std::static_pointer_cast<T>(std::move(object));
  slotHandle = handle;
  return previous;
}

}  // namespace

HDC AddDc(std::shared_ptr<DeviceContext> dc) {
  DcTable& t = GetDcTable();
  std::lock_guard lock(t.mutex);
  const uintptr_t id = t.nextId;
  t.nextId += 4;
  t.dcs.emplace(id, std::move(dc));
  return reinterpret_cast<HDC>(id);
}

std::shared_ptr<DeviceContext> FindDc(HDC hdc) {
  DcTable& t = GetDcTable();
  std::lock_guard lock(t.mutex);
  auto it = t.dcs.find(reinterpret_cast<uintptr_t>(hdc));
  return it == t.dcs.end() ? nullptr : it->second;
}

std::shared_ptr<DeviceContext> RemoveDc(HDC hdc) {
  DcTable& t = GetDcTable();
  std::lock_guard lock(t.mutex);
  auto it = t.dcs.find(reinterpret_cast<uintptr_t>(hdc));
  if (it == t.dcs.end()) return nullptr;
  auto dc = std::move(it->second);
  t.dcs.erase(it);
  return dc;
}

size_t LiveDcCount() {
  DcTable& t = GetDcTable();
  std::lock_guard lock(t.mutex);
  return t.dcs.size();
}

DcTarget::DcTarget(HDC hdc) : dc_(FindDc(hdc)) {
  if (!dc_) return;
  dcLock_ = std::unique_lock(dc_->mutex);
  switch (dc_->kind) {
    case DcKind::kMemory:
      bitmap_ = dc_->bitmap;
      if (bitmap_) {
        bitmapLock_ = std::unique_lock(bitmap_->mutex);
        view_ = {bitmap_->pixels.data(), bitmap_->width, bitmap_->height, bitmap_->width};
      }
      break;
    case DcKind::kWindow:
      surfaceLock_.emplace(dc_->hwnd);
      view_ = surfaceLock_->view();
      break;
    case DcKind::kDisplay:
      break;
  }
}

DcTarget::~DcTarget() = default;

}  // namespace platform::gdi

using platform::gdi::DcKind;
using platform::gdi::FindDc;

// GetDC: a DC on the window's client surface; the display DC for no window.
HDC GetDC(HWND hwnd) {
  if (hwnd == nullptr) return platform::gdi::NewDc(DcKind::kDisplay, nullptr);
  if (!IsWindow(hwnd)) return nullptr;
  return platform::gdi::NewDc(DcKind::kWindow, hwnd);
}

// ReleaseDC: gives back a DC from GetDC or BeginPaint.
int ReleaseDC(HWND hwnd, HDC hdc) {
  auto dc = FindDc(hdc);
  if (!dc || dc->kind == DcKind::kMemory || dc->hwnd != hwnd) return 0;
  return platform::gdi::FreeDc(hdc) ? 1 : 0;
}

// CreateDCA: the display DC; no other driver exists here.
HDC CreateDCA(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
  if (driver == nullptr) return nullptr;
  constexpr std::string_view kDisplay = "DISPLAY";
  const std::string_view name(driver);
  if (name.size() != kDisplay.size()) return nullptr;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != kDisplay[i]) return nullptr;
  return platform::gdi::NewDc(DcKind::kDisplay, nullptr);
}

// CreateCompatibleDC: a memory DC in the display's format.
HDC CreateCompatibleDC(HDC hdc) {
  if (hdc != nullptr && !FindDc(hdc)) return nullptr;
  return platform::gdi::NewDc(DcKind::kMemory, nullptr);
}

// DeleteDC: frees a display or memory DC; window DCs are released instead.
BOOL DeleteDC(HDC hdc) {
  auto dc = FindDc(hdc);
  if (!dc || dc->kind == DcKind::kWindow) return FALSE;
  return platform::gdi::FreeDc(hdc) ? TRUE : FALSE;
}

// GetDeviceCaps: depth and size of the display.
int GetDeviceCaps(HDC hdc, int index) {
  if (!FindDc(hdc)) return 0;
  switch (index) {
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case HORZRES:
      return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
      return GetSystemMetrics(SM_CYSCREEN);
    default:
      return 0;
  }
}

// SelectObject: puts a bitmap, font or brush into a DC; returns the one it replaces.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
  using namespace platform::gdi;
  auto dc = FindDc(hdc);
  auto object = FindObject(handle);
  if (!dc || !object) return nullptr;
  std::lock_guard lock(dc->mutex);
  switch (object->kind) {
    case ObjectKind::kBitmap:
      // Only memory DCs take bitmaps, and a bitmap sits in one DC at a time.
      if (dc->kind != DcKind::kMemory) return nullptr;
      return Swap(dc->bitmap, dc->bitmapHandle, std::move(object), handle, true);
    case ObjectKind::kFont:
      return Swap(dc->font, dc->fontHandle, std::move(object), handle);
    case ObjectKind::kBrush:
      return Swap(dc->brush, dc->brushHandle, std::move(object), handle);
  }
  return nullptr;
}

namespace {

using platform::gdi::DeviceContext;

// Replaces one field of a DC's state and returns what it held; bad for an unknown DC.
template <typename T>
T Exchange(HDC hdc, T DeviceContext::*field, T value, T bad) {
  auto dc = FindDc(hdc);
  if (!dc) return bad;
  std::lock_guard lock(dc->mutex);
  T previous = (*dc).*field;
  (*dc).*field = value;
  return previous;
}

template <typename T>
T Read(HDC hdc, T DeviceContext::*field, T bad) {
  auto dc = FindDc(hdc);
  if (!dc) return bad;
  std::lock_guard lock(dc->mutex);
  return (*dc).*field;
}

}  // namespace

// SetBkColor: the colour behind opaque text.
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  return Exchange(hdc, &DeviceContext::bkColor, color, static_cast<COLORREF>(CLR_INVALID));
}
COLORREF GetBkColor(HDC hdc) {
  return Read(hdc, &DeviceContext::bkColor, static_cast<COLORREF>(CLR_INVALID));
}

// SetTextColor: the colour of text.
COLORREF SetTextColor(HDC hdc, COLORREF color) {
  return Exchange(hdc, &DeviceContext::textColor, color, static_cast<COLORREF>(CLR_INVALID));
}
COLORREF GetTextColor(HDC hdc) {
  return Read(hdc, &DeviceContext::textColor, static_cast<COLORREF>(CLR_INVALID));
}

// SetTextAlign: where text stands relative to its reference point.
UINT SetTextAlign(HDC hdc, UINT align) {
  return Exchange(hdc, &DeviceContext::textAlign, align, static_cast<UINT>(GDI_ERROR));
}
UINT GetTextAlign(HDC hdc) {
  return Read(hdc, &DeviceContext::textAlign, static_cast<UINT>(GDI_ERROR));
}

// SetBkMode: opaque or transparent text background; other modes are refused.
int SetBkMode(HDC hdc, int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  std::lock_guard lock(dc->mutex);
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

// GetBkMode: the background mode in force.
int GetBkMode(HDC hdc) {
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  std::lock_guard lock(dc->mutex);
  return dc->bkMode;
}

namespace {

// BeginPaint and EndPaint take their DCs from here.
HDC PaintDcForWindow(HWND hwnd) {
  return GetDC(hwnd);
}
void ReleasePaintDc(HWND hwnd, HDC hdc) {
  ReleaseDC(hwnd, hdc);
}

[[maybe_unused]] const bool kPaintDcProviderInstalled = [] {
  platform::SetWindowDcProvider(PaintDcForWindow, ReleasePaintDc);
  return true;
}();

}  // namespace
