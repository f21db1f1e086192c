/*
 * Builds a live window from a parsed document and drives it until it is unloaded. Load measures
 * the items, lays them out, then goes through them again in document order, making widgets and
 * controls and running scripts. From then on PageProc receives the window's messages: timer ticks
 * go to OnTick, which runs due work, and clicks go to OnCommand, which calls the element's
 * onclick. Script values are reached by string keys into engine_. Controls are reached through
 * slots shared by controls_ and the script objects, so Unload can release a control that a script
 * still refers to.
 */
#include "host/html/html_page.h"

#include <mujs.h>

#include <cstdio>

#include "control/velmora_ids.h"
#include "host/activation.h"
#include "host/full_screen.h"
#include "host/hresult_text.h"
#include "host/html/activex_object.h"
#include "host/html/class_safety.h"
#include "host/html/page_elements.h"
#include "host/html/page_globals.h"
#include "host/html/page_layout.h"
#include "platform/afx/dialog.h"
#include "platform/com/activation.h"
#include "platform/gdi/gdi.h"
#include "platform/win/codepage.h"
#include "platform/win/msgbox.h"
#include "platform/win/window.h"

namespace host::html {
namespace {

constexpr UINT_PTR kTickTimerId = 0x7A6E;
constexpr UINT kTickMs = 10;
constexpr int kFirstButtonId = 1000;
constexpr int kTextHolderWidth = 360;  // room for what a script writes there
constexpr auto kEscapeEvery = std::chrono::milliseconds(100);
constexpr char kAlertCaption[] = "Message from webpage";
constexpr COLORREF kFaceColour = 0x00F0F0F0;

Box BoxOf(const PageItem& item, const PageFont& font) {
  Box box;
  switch (item.kind) {
    case ItemKind::kObject:
      box.width = item.width;
      box.height = item.height;
      break;
    case ItemKind::kButton:
      box.width = ButtonWidth(font, platform::Utf8ToAnsi(item.text));
      box.height = ButtonHeight(font);
      break;
    case ItemKind::kTextField:
      box.width = TextFieldWidth();
      box.height = TextFieldHeight(font);
      break;
    case ItemKind::kText:
      // Measured in the same ANSI form that BuildItem gives the widget, so that the box fits what
      // is drawn.
      box.width = font.TextWidth(platform::Utf8ToAnsi(item.text));
      // A script can find this text by its id and replace it: a text 50 wide gets 360, one 500
      // wide keeps 500.
      if (!item.id.empty()) box.width = std::max(box.width, kTextHolderWidth);
      box.height = font.lineHeight();
      break;
    case ItemKind::kLineBreak:
      box.lineBreak = true;
      box.hard = item.hard;
      break;
    // Load skips scripts before it asks for a box; the case only completes the switch.
    case ItemKind::kScript:
      break;
  }
  return box;
}

}  // namespace

std::map<HWND, HtmlPage*> HtmlPage::pages_;

// engine_ is built from settings_, not from the moved parameter; this works because settings_ is
// declared before engine_ in the class.
HtmlPage::HtmlPage(PageDocument document, PageSettings settings, const Console& console)
    : document_(std::move(document)),
      settings_(std::move(settings)),
      console_(console),
      engine_(settings_.fileName,
              [this](const std::string& line) { console_.Say("%s", line.c_str()); }) {
  InstallGlobals(this, document_.title);
}

HtmlPage::~HtmlPage() {
  Unload();
}

void HtmlPage::Load() {
  if (loaded_) return;
  loaded_ = true;
  for (const auto& line : document_.skipped) console_.Say("%s", line.c_str());

  std::vector<Box> boxes;
  // Maps an item to its box. A text, a script and a button give 0, SIZE_MAX and 1, since a script
  // takes no box.
  std::vector<size_t> boxOf(document_.items.size(), SIZE_MAX);
  for (size_t i = 0; i < document_.items.size(); ++i) {
    if (document_.items[i].kind == ItemKind::kScript) continue;
    boxOf[i] = boxes.size();
    boxes.push_back(BoxOf(document_.items[i], font_));
  }
  LayoutRules rules;
  rules.emptyLineHeight = font_.lineHeight();
  const Layout layout = LayOut(boxes, rules);
  const std::string title = platform::Utf8ToAnsi(
      document_.title.empty() ? "velmora page " + settings_.fileName : document_.title);
  page_ = std::make_unique<Page>(layout.width, layout.height, title.c_str());
  if (page_->hwnd() != nullptr) {
    // Entered before the window procedure is replaced, because PageProc finds its page through
    // this map.
    pages_[page_->hwnd()] = this;
    pageProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        page_->hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HtmlPage::PageProc)));
    SetTimer(page_->hwnd(), kTickTimerId, kTickMs, nullptr);
  }

  // A second pass is needed because the layout had to know all sizes first. The order matters: a
  // script sees only the elements built before it.
  for (size_t i = 0; i < document_.items.size(); ++i) {
    const PageItem& item = document_.items[i];
    const RECT rect = boxOf[i] == SIZE_MAX ? RECT{} : layout.rects[boxOf[i]];
    BuildItem(item, rect);
  }
  RunHandler(document_.onload, "onload");
}

// Source from the document wins, and the global function is then not looked at. The compiled
// handler is held under a key for this one call; an empty key skips it.
void HtmlPage::RunHandler(const Handler& handler, const char* globalName) {
  if (!handler.source.empty()) {
    const std::string key = engine_.CompileHandler(handler.source, handler.line);
    if (!key.empty()) {
      engine_.Call(key);
      engine_.Forget(key);
    }
    return;
  }
  // window.onload = function () { ... }, as older pages set it.
  engine_.CallMember({}, globalName);
}

void HtmlPage::BuildItem(const PageItem& item, const RECT& rect) {
  const HWND pageWindow = hwnd();
  switch (item.kind) {
    case ItemKind::kScript:
      engine_.Run(item.text, item.line);
      return;
    case ItemKind::kLineBreak:
      return;
    case ItemKind::kObject:
      AddObject(item, rect);
      return;
    case ItemKind::kText: {
      HWND text = CreateStaticText(pageWindow, rect, platform::Utf8ToAnsi(item.text), font_);
      if (!item.id.empty()) AddElement(text, static_cast<int>(ElementKind::kText), item, {});
      return;
    }
    case ItemKind::kTextField: {
      HWND field = CreateTextField(pageWindow, rect, platform::Utf8ToAnsi(item.text), font_);
      AddElement(field, static_cast<int>(ElementKind::kTextField), item, {});
      return;
    }
    case ItemKind::kButton: {
      // The id is 1000 plus the button's index. AddElement appends exactly one entry to buttons_
      // for it, which lets OnCommand subtract its way back.
      const int id = kFirstButtonId + static_cast<int>(buttons_.size());
      HWND button = CreateButton(pageWindow, id, rect, platform::Utf8ToAnsi(item.text), font_);
      std::string handler;
      if (!item.onclick.empty()) handler = engine_.CompileHandler(item.onclick, item.onclickLine);
      AddElement(button, static_cast<int>(ElementKind::kButton), item, handler);
      // The element's onclick property refers to the function by now, so the key is no longer
      // needed.
      if (!handler.empty()) engine_.Forget(handler);
      return;
    }
  }
}

// Leaves the new script object on the mujs stack until DefineElement at the end, so the steps
// between must keep the stack balanced.
void HtmlPage::AddElement(HWND widget, int kind, const PageItem& item,
                          const std::string& handlerKey) {
  js_State* J = engine_.state();
  PushElement(J, widget, static_cast<ElementKind>(kind), item.id);
  if (!handlerKey.empty()) {
    js_getregistry(J, handlerKey.c_str());
    js_setproperty(J, -2, "onclick");
  }
  if (static_cast<ElementKind>(kind) == ElementKind::kButton) {
    // The copy is for Hold, whose key leads OnCommand back to this object; the original stays for
    // DefineElement.
    js_copy(J, -1);
    buttons_.push_back({widget, item.id, engine_.Hold()});
  }
  DefineElement(engine_, item.id);
}

platform::ComPtr<IUnknown> HtmlPage::Create(const CLSID& clsid, std::string* why) {
  platform::ComPtr<IUnknown> object;
  // The control's own class: its module is registered first when it is not yet.
  if (clsid == control::CLSID_Velmora && !ControlClass(console_)) {
    *why = "its module could not be registered";
    return object;
  }
  if (!settings_.trust) {
    const std::string unsafe = WhyUnsafeForPages(clsid);
    if (!unsafe.empty()) {
      *why = unsafe + " (--trust creates it anyway)";
      return object;
    }
  }
  const HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid());
  if (hr != S_OK) {
    char text[160];
    std::snprintf(text, sizeof text, "0x%08X %s", static_cast<unsigned>(hr),
                  HresultText(hr).c_str());
    *why = text;
    // Callers test the pointer alone, so it must be null for any code but S_OK.
    object.Reset();
  }
  return object;
}

void HtmlPage::AddObject(const PageItem& item, const RECT& rect) {
  const std::string what = item.id.empty() ? "the object at line " + std::to_string(item.line)
                                           : "the object '" + item.id + "'";
  std::string why;
  std::shared_ptr<ControlSlot> slot;
  if (const auto clsid = platform::ParseGuid(item.classId)) {
    const auto object = Create(*clsid, &why);
    if (object) {
      if (SitedControl* sited = page_->Site(object, rect, console_)) {
        slot = ControlSlot::Make(platform::ComPtr<IDispatch>(sited->dispatch()),
                                 item.id.empty() ? item.classId : item.id);
      } else {
        why = "it could not be placed on the page";
      }
    }
  } else {
    why = "'" + item.classId + "' is not a class id";
  }
  js_State* J = engine_.state();
  if (!slot) {
    console_.Say("%s: %s is not created: %s", settings_.fileName.c_str(), what.c_str(),
                 why.c_str());
    failed_ = true;
    // A failed object still gets an element under its id, so that the page goes on loading and
    // scripts find something by that name.
    PushElement(J, nullptr, ElementKind::kOther, item.id);
  } else {
    // The page and the script object share this slot, so the release in Unload is seen by both.
    controls_.push_back(slot);
    PushControlObject(J, slot);
  }
  DefineElement(engine_, item.id);
}

// Makes a control for a script without siting it on the page. A failure sets failed_ even if the
// script handles the refusal.
std::shared_ptr<ControlSlot> HtmlPage::CreateByProgId(const std::string& progId, std::string* why) {
  const std::u16string wide = platform::Utf8ToUtf16(progId);
  CLSID clsid{};
  if (CLSIDFromProgID(wide.c_str(), &clsid) != S_OK) {
    std::optional<CLSID> known;
    // Only the program's own ProgID has this second chance: ControlClass can supply its class when
    // the registry does not know it yet.
    if (progId == control::kProgId) known = ControlClass(console_);
    if (!known) {
      *why = "the ProgID is not registered";
      failed_ = true;
      return nullptr;
    }
    clsid = *known;
  }
  const auto object = Create(clsid, why);
  platform::ComPtr<IDispatch> dispatch;
  // The test of object comes first so that the reason Create gave is not overwritten.
  if (object && object.As(IID_IDispatch, &dispatch) != S_OK) *why = "it has no IDispatch";
  if (!dispatch) {
    failed_ = true;
    return nullptr;
  }
  auto slot = ControlSlot::Make(std::move(dispatch), progId);
  controls_.push_back(slot);
  return slot;
}

void HtmlPage::Unload() {
  if (!loaded_ || unloaded_) return;
  // Set before any script runs, so a second call, such as the destructor's, does nothing.
  unloaded_ = true;
  timers_.ClearAll();
  RunHandler(document_.onunload, "onunload");
  // Cleared again because the onunload handler may have started timers. The controls are released
  // only after it, so that it can still call them.
  timers_.ClearAll();
  for (auto& control : controls_) control->Release();
  controls_.clear();
  if (page_ && page_->hwnd() != nullptr) {
    KillTimer(page_->hwnd(), kTickTimerId);
    // Messages that arrive while the window is being destroyed then find no page and go to
    // DefWindowProcA.
    pages_.erase(page_->hwnd());
  }
  page_.reset();  // closes the sited controls; the widgets go with the window
}

bool HtmlPage::Press(const std::string& id, std::string* why) {
  for (const Button& button : buttons_) {
    if (button.id != id) continue;
    if (!IsWindow(button.hwnd)) break;
    // Sent, not posted: the click comes back as WM_COMMAND through PageProc, so the onclick
    // handler has run when this returns.
    SendMessageA(button.hwnd, BM_CLICK, 0, 0);
    return true;
  }
  *why = "the page has no button '" + id + "'";
  return false;
}

void HtmlPage::PressLater(const std::string& id, double seconds) {
  const auto delay = std::chrono::duration_cast<TimerQueue::Clock::duration>(
      std::chrono::duration<double>(seconds));
  timers_.Add(TimerQueue::Clock::now(), delay, [this, id] {
    std::string why;
    if (!Press(id, &why)) {
      console_.Say("--click %s: %s", id.c_str(), why.c_str());
      failed_ = true;
    }
  });
}

void HtmlPage::Alert(const std::string& utf8) {
  MessageBoxA(hwnd(), platform::Utf8ToAnsi(utf8).c_str(), kAlertCaption, MB_OK | MB_ICONWARNING);
}

void HtmlPage::Log(const std::string& utf8) {
  if (settings_.log) {
    settings_.log(utf8);
    return;
  }
  std::printf("%s\n", utf8.c_str());
  // Without the flush, lines would wait in the buffer when standard output is a pipe or a file.
  std::fflush(stdout);
}

// The first run comes after ms, and later ones at the period: a repeating timer of 0 ms is due at
// once and then every 10 ms.
int HtmlPage::StartTimer(const std::string& key, double ms, bool repeat) {
  const auto delay = std::chrono::duration_cast<TimerQueue::Clock::duration>(
      std::chrono::duration<double, std::milli>(ms));
  std::optional<TimerQueue::Clock::duration> period;
  // An interval of nothing would spin: at least one tick.
  if (repeat)
    period = std::max<TimerQueue::Clock::duration>(delay, std::chrono::milliseconds(kTickMs));
  return timers_.Add(
      TimerQueue::Clock::now(), delay,
      [this, key, repeat] {
        engine_.Call(key);
        // A repeating timer needs its function again, so only a single run gives up the key.
        if (!repeat) engine_.Forget(key);
      },
      period);
}

void HtmlPage::StopTimer(int id) {
  timers_.Clear(id);
}

// Also runs while a call into a control has not returned, because a modal loop dispatches the
// page's WM_TIMER too; that is how such a call can be ended.
void HtmlPage::OnTick() {
  timers_.RunDue(TimerQueue::Clock::now());
  if (!over_ || !page_ || !over_()) return;
  const auto now = std::chrono::steady_clock::now();
  // Ticks come every 10 ms, but a round of Escapes goes out at most every 100 ms, which gives a
  // window time to close.
  if (now - lastEscape_ < kEscapeEvery) return;
  lastEscape_ = now;
  // What a call showed modally (the full-screen view, a dialog) ends as a person ends it.
  for (HWND window : platform::TopLevelWindows()) {
    // Limited to visible windows of this thread other than the page, so that other programs get no
    // keys.
    if (window != page_->hwnd() && IsWindowVisible(window) &&
        platform::IsWindowOfThisThread(window))
      PressEscape(window);
  }
}

void HtmlPage::OnCommand(int id) {
  // With two buttons, 1000 and 1001 give 0 and 1, while 1002 is out of range. An id below 1000
  // would wrap to a huge index, and is refused by the first test.
  const size_t index = static_cast<size_t>(id - kFirstButtonId);
  if (id < kFirstButtonId || index >= buttons_.size()) return;
  // A copy: the handler may add buttons' objects meanwhile.
  const std::string key = buttons_[index].key;
  // The property is looked up at each click, so a handler that a script assigned later is the one
  // that runs.
  engine_.CallMember(key, "onclick");
}

// A window procedure has no object of its own, so the page is looked up by its handle. What is not
// handled here goes on to the procedure that Load replaced.
LRESULT CALLBACK HtmlPage::PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto it = pages_.find(hwnd);
  if (it == pages_.end()) return DefWindowProcA(hwnd, msg, wParam, lParam);
  HtmlPage* self = it->second;
  if (msg == WM_TIMER && wParam == kTickTimerId) {
    self->OnTick();
    return 0;
  }
  if (msg == WM_PAINT) {
    // The page's face, the colour its widgets are drawn on.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{};
    GetClientRect(hwnd, &r);
    HBRUSH face = CreateSolidBrush(kFaceColour);
    FillRect(dc, &r, face);
    DeleteObject(face);
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    self->OnCommand(LOWORD(wParam));
    return 0;
  }
  return CallWindowProcA(self->pageProc_, hwnd, msg, wParam, lParam);
}

}  // namespace host::html
