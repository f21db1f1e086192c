/*
 * Builds a live window from a parsed page and runs its scripts, timers and controls until it is
 * unloaded. Load walks the items in document order, places each in the flow and hands it to
 * BuildItem, which runs a script, makes a widget or creates a control; then it attaches event
 * scripts and runs onload. After that PageProc drives the page: ticks run due timers and clicks
 * reach onclick. Compiled handlers and held script values are known by string keys that the engine
 * keeps until Forget. Unload stops the timers, runs onunload, then releases the controls and the
 * window. A call into script can come back into the page's own methods, so state is settled before
 * such calls.
 */
#include "host/html/html_page.h"

#include <mujs.h>
#include <strings.h>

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
#include "host/html/param_bag.h"
#include "host/html/permission_dialog.h"
#include "platform/afx/dialog.h"
#include "platform/com/activation.h"
#include "platform/com/persist.h"
#include "platform/gdi/gdi.h"
#include "platform/win/codepage.h"
#include "platform/win/msgbox.h"
#include "platform/win/window.h"

namespace host::html {
namespace {

// PageProc acts on WM_TIMER with this id alone; other timers go on to the window's own procedure.
constexpr UINT_PTR kTickTimerId = 0x7A6E;
// The grain of all page timers: a shorter delay still waits for the next tick.
constexpr UINT kTickMs = 10;
// Button n has the command id 1000 + n, n being its index in buttons_; OnCommand subtracts it
// again.
constexpr int kFirstButtonId = 1000;
constexpr int kTextHolderWidth = 360;  // room for what a script writes there
// The least time between two rounds of Escape from OnTick.
constexpr auto kEscapeEvery = std::chrono::milliseconds(100);
constexpr char kAlertCaption[] = "Message from webpage";
constexpr char kCameraMark[] = "\xE2\x97\x8F ";  // "● ", UTF-8

// The file's URL, as location.href reads it.
std::string FileUrl(const std::string& path) {
  // A relative path is joined to the current directory; it stays relative if that cannot be read.
  std::string absolute = path;
  if (absolute.empty() || absolute.front() != '/') {
    // Given a null buffer, getcwd allocates one, so it is freed below.
    char* cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) {
      absolute = std::string(cwd) + "/" + absolute;
      std::free(cwd);
    }
  }
  std::string url = "file://";
  for (unsigned char c : absolute) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

// For messages: the id, else the name, else the source line, so that an unnamed object can still
// be found.
std::string Named(const PageItem& item) {
  if (!item.id.empty()) return "'" + item.id + "'";
  if (!item.name.empty()) return "'" + item.name + "'";
  return "at line " + std::to_string(item.line);
}

// EVENT="click" and EVENT="onclick" both name the onclick handler.
std::string HandlerProperty(std::string event) {
  // Lower case first, so that "OnClick" is seen to have its prefix and does not become
  // "ononclick".
  for (char& c : event) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  if (event.rfind("on", 0) != 0) event = "on" + event;
  return event;
}

}  // namespace

// A window procedure gets only a handle; this leads back to the page. An entry lasts from Load to
// Unload.
std::map<HWND, HtmlPage*> HtmlPage::pages_;

// The callbacks keep this, so a page must stay at its address. Without askOnScreen the permissions
// get an empty function, hence no dialog to ask with. There is no window yet, but the globals and
// the DOM are in place before Load runs the first script.
HtmlPage::HtmlPage(PageDocument document, PageSettings settings, const Console& console)
    : document_(std::move(document)),
      settings_(std::move(settings)),
      console_(console),
      permissions_(settings_.grants, settings_.trust,
                   settings_.askOnScreen
                       ? std::function<bool(const std::string&)>(
                             [this](const std::string& q) { return AskPermission(hwnd(), q); })
                       : std::function<bool(const std::string&)>(),
                   console_),
      gate_(permissions_, console_, [this](bool on) { CameraChanged(on); }),
      engine_(
          settings_.fileName, [this](const std::string& line) { console_.Say("%s", line.c_str()); },
          settings_.limits.scriptBytes),
      dom_(engine_, document_) {
  PageIdentity identity;
  identity.title = document_.title;
  identity.url = settings_.url.empty() ? FileUrl(settings_.fileName) : settings_.url;
  identity.path = identity.url.rfind("file://", 0) == 0 ? identity.url.substr(7) : identity.url;
  InstallGlobals(this, identity);
  dom_.Install();
}

HtmlPage::~HtmlPage() {
  Unload();
}

// The room an item asks of the flow, measured with the same fonts its widget is created with. A
// script asks for none.
Box HtmlPage::BoxOf(const PageItem& item) {
  Box box;
  switch (item.kind) {
    case ItemKind::kObject:
      box.width = item.width;
      box.height = item.height;
      break;
    case ItemKind::kButton:
      box.width = ButtonWidth(font_, platform::Utf8ToAnsi(item.text));
      box.height = ButtonHeight(font_);
      break;
    case ItemKind::kTextField:
      box.width = TextFieldWidth();
      box.height = TextFieldHeight(font_);
      break;
    case ItemKind::kText: {
      const SIZE size = MeasureRuns(fonts_, item.runs);
      box.width = size.cx;
      // Only a text with an id is widened: one of 50 pixels becomes 360, one of 400 stays, and one
      // without an id keeps its measured width.
      if (!item.id.empty()) box.width = std::max<int>(box.width, kTextHolderWidth);
      // Even an empty text takes a full line, so what a script puts there later has height.
      box.height = std::max<int>(size.cy, font_.lineHeight());
      break;
    }
    case ItemKind::kLineBreak:
      box.lineBreak = true;
      box.hard = item.hard;
      break;
    case ItemKind::kScript:
      break;
  }
  return box;
}

void HtmlPage::Load() {
  if (loaded_) return;
  loaded_ = true;
  for (const auto& line : document_.skipped) console_.Say("%s", line.c_str());
  // What was skipped in parsing has just been told; entries from here on come from document.write
  // and are told after the loop.
  const size_t toldSkipped = document_.skipped.size();

  LayoutRules rules;
  rules.emptyLineHeight = font_.lineHeight();
  Flow flow(rules);
  title_ = platform::Utf8ToAnsi(document_.title.empty() ? "velmora page " + settings_.fileName
                                                        : document_.title);
  // Sized to what it holds once it is built; scripts run meanwhile.
  page_ = std::make_unique<Page>(rules.pageWidth, 2 * rules.margin, title_.c_str());
  if (page_->hwnd() != nullptr) {
    // Entered before the procedure is replaced, because PageProc looks the window up here. The old
    // procedure is kept for the messages PageProc leaves alone.
    pages_[page_->hwnd()] = this;
    pageProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        page_->hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HtmlPage::PageProc)));
    // Started before any script runs, so a modal loop opened by one gets the ticks through which
    // OnTick can end it.
    SetTimer(page_->hwnd(), kTickTimerId, kTickMs, nullptr);
  }

  // By index: a script's document.write adds items after it.
  for (size_t i = 0; i < document_.items.size(); ++i) {
    dom_.Reach(i);
    // A copy: a script may insert items and so move the vector's storage, which would leave a
    // reference dangling.
    const PageItem item = document_.items[i];
    const RECT rect = item.kind == ItemKind::kScript ? RECT{} : flow.Place(BoxOf(item));
    BuildItem(item, rect, i);
  }
  dom_.Reach(SIZE_MAX);
  for (size_t i = toldSkipped; i < document_.skipped.size(); ++i)
    console_.Say("%s", document_.skipped[i].c_str());
  if (page_->hwnd() != nullptr) {
    const SIZE size = flow.Size();
    // The window began only two margins high; the flow now knows the full extent.
    SetWindowPos(page_->hwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(page_->hwnd(), nullptr, TRUE);
  }
  // All elements exist by now, so a <script for> may name one further down the page, and its
  // handler is set before onload runs.
  AttachEventScripts();
  RunHandlers(document_.onload, "onload", "onload");
}

// A source in the document wins over a function assigned to the global of that name. event is
// compared with what HandlerProperty returns, so it must be lower case and begin with "on".
void HtmlPage::RunHandlers(const Handler& handler, const char* globalName, const char* event) {
  if (!handler.source.empty()) {
    const std::string key = engine_.CompileHandler(handler.source, handler.line);
    // An empty key means there is nothing to call and nothing to forget.
    if (!key.empty()) {
      engine_.Call(key, {}, std::string("the ") + globalName + " handler");
      engine_.Forget(key);
    }
  } else {
    // window.onload = function () { ... }, as older pages set it.
    engine_.CallMember({}, globalName, std::string("the ") + globalName + " handler");
  }
  // <script for="window" event="onload">, after the body's own.
  for (const EventScript& script : document_.events) {
    if (!EqualsWindow(script.target) || HandlerProperty(script.event) != event) continue;
    const std::string key = engine_.CompileHandler(script.source, script.line);
    if (key.empty()) continue;
    engine_.Call(key, {},
                 "the " + std::string(event) + " script at " + settings_.fileName + ":" +
                     std::to_string(script.line));
    engine_.Forget(key);
  }
}

bool HtmlPage::EqualsWindow(const std::string& target) {
  return strcasecmp(target.c_str(), "window") == 0;
}

// Each script becomes a property of its target: for="b1" event="click" sets b1.onclick, in place
// of a handler set there earlier. Targets that cannot fire are reported and passed over.
void HtmlPage::AttachEventScripts() {
  js_State* J = engine_.state();
  for (const EventScript& script : document_.events) {
    const std::string property = HandlerProperty(script.event);
    if (EqualsWindow(script.target)) {
      if (property == "onload" || property == "onunload") continue;  // run with the page's own
    }
    const std::string where = settings_.fileName + ":" + std::to_string(script.line);
    // -1 stands for the window; anything else is an index into the DOM.
    int element = -1;
    if (!EqualsWindow(script.target)) {
      element = dom_.Find(script.target);
      if (element < 0) {
        console_.Say("%s: the handler for '%s' never runs: the page has no element of that name",
                     where.c_str(), script.target.c_str());
        continue;
      }
      if (dom_.element(element).tag == "object") {
        console_.Say("%s: the handler for %s of '%s' never runs: the control fires no events",
                     where.c_str(), script.event.c_str(), script.target.c_str());
        continue;
      }
    }
    const std::string key = engine_.CompileHandler(script.source, script.line);
    if (key.empty()) continue;
    // The target goes on the stack first and the handler above it, hence the -2 in js_setproperty.
    if (element >= 0) {
      dom_.Push(element);
    } else {
      js_pushglobal(J);
    }
    // Setting a property may run script that throws; without a try around it the error could end
    // in mujs's panic handler.
    if (PAGE_SCRIPT_TRY(J)) {
      engine_.ReportTop();  // a page's setter of that handler refused it
      js_pop(J, 1);
    } else {
      js_getregistry(J, key.c_str());
      js_setproperty(J, -2, property.c_str());
      js_endtry(J);
      // js_setproperty has taken the function off the stack; the target is left.
      js_pop(J, 1);
    }
    // The property keeps the function alive from here on.
    engine_.Forget(key);
  }
}

void HtmlPage::BuildItem(const PageItem& item, const RECT& rect, size_t index) {
  const HWND pageWindow = hwnd();
  switch (item.kind) {
    case ItemKind::kScript:
      // Write collects text only while this is set, that is, while an inline script runs.
      writing_ = true;
      written_.clear();
      engine_.Run(item.text, item.line);
      writing_ = false;
      if (!written_.empty()) {
        // Inserted in one piece after the script has ended, so a tag written over several calls
        // arrives whole. Load's loop reaches the new items next.
        InsertWritten(document_, index, written_, settings_.limits);
        written_.clear();
      }
      return;
    case ItemKind::kLineBreak:
      return;
    case ItemKind::kObject:
      AddObject(item, rect);
      return;
    case ItemKind::kText: {
      HWND text = CreateStyledText(pageWindow, rect, item.runs, fonts_);
      // A text without a DOM element needs no script object; the widget alone will do.
      if (item.element >= 0) AddElement(text, static_cast<int>(ElementKind::kText), item, {});
      return;
    }
    case ItemKind::kTextField: {
      HWND field = CreateTextField(pageWindow, rect, platform::Utf8ToAnsi(item.text), font_);
      AddElement(field, static_cast<int>(ElementKind::kTextField), item, {});
      return;
    }
    case ItemKind::kButton: {
      // Taken before AddElement grows buttons_, so the id matches the index this button is about
      // to get.
      const int id = kFirstButtonId + static_cast<int>(buttons_.size());
      HWND button = CreateButton(pageWindow, id, rect, platform::Utf8ToAnsi(item.text), font_);
      std::string handler;
      if (!item.onclick.empty()) handler = engine_.CompileHandler(item.onclick, item.onclickLine);
      AddElement(button, static_cast<int>(ElementKind::kButton), item, handler);
      // The element's onclick now holds the function.
      if (!handler.empty()) engine_.Forget(handler);
      return;
    }
  }
}

// Makes the widget's script object, sets its onclick if there is a handler, and leaves the object
// on top of the stack for dom_.Define. For a button it also keeps what Press and OnCommand need.
void HtmlPage::AddElement(HWND widget, int kind, const PageItem& item,
                          const std::string& handlerKey) {
  js_State* J = engine_.state();
  ElementInfo info;
  info.id = item.id;
  info.name = item.name;
  if (item.element >= 0) info.tag = dom_.element(item.element).tag;
  info.style = item.style;
  info.htmlBudget = settings_.limits.parserBytes;
  PushElement(J, widget, static_cast<ElementKind>(kind), std::move(info));
  if (!handlerKey.empty()) {
    js_getregistry(J, handlerKey.c_str());
    js_setproperty(J, -2, "onclick");
  }
  if (static_cast<ElementKind>(kind) == ElementKind::kButton) {
    // Hold works on this copy, so the object itself is still there for Define.
    js_copy(J, -1);
    buttons_.push_back({widget, item.id.empty() ? item.name : item.id, engine_.Hold()});
  }
  dom_.Define(item.element);
}

// Returns null with the reason in *why. Siting and wrapping in a slot are left to the callers.
platform::ComPtr<IUnknown> HtmlPage::Create(const CLSID& clsid, std::string* why) {
  platform::ComPtr<IUnknown> object;
  // controls_ keeps a slot until Unload, so a control whose object the script has dropped still
  // counts.
  if (controls_.size() >= settings_.limits.controls) {
    *why =
        "the page has " + std::to_string(controls_.size()) + " controls, the most a page may have";
    return object;
  }
  // The control's own class: its module is registered first when it is not yet.
  if (clsid == control::CLSID_Velmora && !ControlClass(console_)) {
    *why = "its module could not be registered";
    return object;
  }
  if (!settings_.trust) {
    // Asked before CoCreateInstance, which would already load the module and run its code.
    const std::string unsafe = WhyUnsafeForPages(clsid);
    if (!unsafe.empty()) {
      *why = unsafe + " (--trust creates it anyway)";
      return object;
    }
  }
  const HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid());
  // Success codes other than S_OK count as failure too, so a reference that came with one is
  // dropped.
  if (hr != S_OK) {
    char text[160];
    std::snprintf(text, sizeof text, "0x%08X %s", static_cast<unsigned>(hr),
                  HresultText(hr).c_str());
    *why = text;
    object.Reset();
  }
  return object;
}

// Only controls of our class get the gate; for others it stays null and CallMethod goes straight
// to Invoke. Added also resets the shared receive socket, so it is called just once for each
// control.
std::shared_ptr<ControlSlot> HtmlPage::Slot(platform::ComPtr<IDispatch> dispatch,
                                            const CLSID& clsid, std::string name) {
  auto slot = ControlSlot::Make(std::move(dispatch), std::move(name));
  if (clsid == control::CLSID_Velmora) {
    slot->gate = &gate_;
    slot->gateNumber = gate_.Added();
  }
  controls_.push_back(slot);
  return slot;
}

void HtmlPage::LoadParams(const platform::ComPtr<IUnknown>& object, const PageItem& item,
                          const std::string& what) {
  platform::ComPtr<IPersistPropertyBag> persist;
  if (object.As(IID_IPersistPropertyBag, &persist) != S_OK) {
    if (!item.params.empty())
      console_.Say(
          "%s: %s takes no parameters (it loads no property bag); its <param>s are not "
          "used",
          settings_.fileName.c_str(), what.c_str());
    return;
  }
  // A control that takes a property bag is initialised one way or the other: InitNew without
  // parameters, Load with them, not both.
  if (item.params.empty()) {
    persist->InitNew();
    return;
  }
  const auto bag = ParamBag::Create(item.params);
  const HRESULT hr = persist->Load(bag.Get(), nullptr);
  if (hr != S_OK) {
    console_.Say("%s: %s did not load its <param>s: 0x%08X %s", settings_.fileName.c_str(),
                 what.c_str(), static_cast<unsigned>(hr), HresultText(hr).c_str());
    return;
  }
  // The bag notes which names the control asks for during Load, so this check can only come after
  // it. A misspelt name shows up here.
  for (const auto& [name, value] : item.params) {
    if (!bag->Asked(name))
      console_.Say("%s: %s takes no parameter '%s'; <param name=\"%s\"> is not used",
                   settings_.fileName.c_str(), what.c_str(), name.c_str(), name.c_str());
  }
}

// A failure does not stop the page: the element still gets a script object, with readyState 0,
// which a script can test. The parameters are loaded before the control is sited.
void HtmlPage::AddObject(const PageItem& item, const RECT& rect) {
  const std::string what = "the object " + Named(item);
  std::string why;
  std::shared_ptr<ControlSlot> slot;
  ObjectElement element{item.id, item.name, item.classIdText, item.width, item.height};
  if (const auto clsid = platform::ParseGuid(item.classId)) {
    const auto object = Create(*clsid, &why);
    if (object) {
      LoadParams(object, item, what);
      if (SitedControl* sited = page_->Site(object, rect, console_)) {
        slot = Slot(platform::ComPtr<IDispatch>(sited->dispatch()), *clsid,
                    !item.id.empty()     ? item.id
                    : !item.name.empty() ? item.name
                                         : item.classId);
        // Only a sited control has this; it is what makes Has answer with the element's own
        // members.
        slot->element = element;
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
    PushFailedObject(J, element);
  } else {
    PushControlObject(J, slot);
  }
  // Either branch has left one object on the stack for Define.
  dom_.Define(item.element);
}

// For a control that a script creates by name: it is not sited, so its slot has no element.
std::shared_ptr<ControlSlot> HtmlPage::CreateByProgId(const std::string& progId, std::string* why) {
  const std::u16string wide = platform::Utf8ToUtf16(progId);
  CLSID clsid{};
  if (CLSIDFromProgID(wide.c_str(), &clsid) != S_OK) {
    std::optional<CLSID> known;
    // Our own ProgID works even before it is registered, since ControlClass supplies the class id.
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
  // When object is null, Create has given the reason already; this covers only an object that
  // scripts cannot call.
  if (object && object.As(IID_IDispatch, &dispatch) != S_OK) *why = "it has no IDispatch";
  if (!dispatch) {
    failed_ = true;
    return nullptr;
  }
  return Slot(std::move(dispatch), clsid, progId);
}

// Drops the clicks waiting from PressLater as well, since they share the queue. The script
// callbacks are also held by the engine and have to be forgotten one by one.
void HtmlPage::ClearTimers() {
  timers_.ClearAll();
  for (const auto& [id, key] : scriptTimers_) engine_.Forget(key);
  scriptTimers_.clear();
}

void HtmlPage::Unload() {
  if (!loaded_ || unloaded_) return;
  // Set before onunload runs, so that an Unload reached from that handler returns at once.
  unloaded_ = true;
  ClearTimers();
  RunHandlers(document_.onunload, "onunload", "onunload");
  // Again, because onunload may have started new timers.
  ClearTimers();
  for (auto& control : controls_) {
    // The gate is told while the window still exists, so the camera mark can be taken off its
    // title.
    if (control->gate != nullptr) control->gate->Released(control->gateNumber);
    control->Release();
  }
  controls_.clear();
  if (page_ && page_->hwnd() != nullptr) {
    KillTimer(page_->hwnd(), kTickTimerId);
    // Out of the map before the window goes, so its last messages reach DefWindowProcA and not a
    // page half taken down.
    pages_.erase(page_->hwnd());
  }
  page_.reset();  // closes the sited controls; the widgets go with the window
}

// Takes the first button with that id. The click is sent, not posted, so its handler has run on
// return; true says that the button was clicked, not that the handler succeeded.
bool HtmlPage::Press(const std::string& id, std::string* why) {
  for (const Button& button : buttons_) {
    if (button.id != id) continue;
    if (!IsWindow(button.hwnd)) break;
    SendMessageA(button.hwnd, BM_CLICK, 0, 0);
    return true;
  }
  *why = "the page has no button '" + id + "'";
  return false;
}

// The button is looked up when the time comes, so it need not exist yet.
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
  const ScriptEngine::Outside waiting(engine_);  // the person reads it
  // The box runs a message loop of its own: ticks go on, timer callbacks may run meanwhile, and
  // OnTick can close it.
  MessageBoxA(hwnd(), platform::Utf8ToAnsi(utf8).c_str(), kAlertCaption, MB_OK | MB_ICONWARNING);
}

void HtmlPage::Log(const std::string& utf8) {
  if (settings_.log) {
    settings_.log(utf8);
    return;
  }
  std::printf("%s\n", utf8.c_str());
  // Shown at once even when the output is a pipe, which is otherwise buffered in blocks.
  std::fflush(stdout);
}

void HtmlPage::Write(const std::string& utf8) {
  if (!writing_) {
    // A browser would replace the whole page; this host keeps it.
    console_.Say("document.write once the page is parsed is ignored: the page stays as it is");
    return;
  }
  if (written_.size() + utf8.size() > settings_.limits.pageBytes) return;  // told when inserted
  written_ += utf8;
}

// Takes charge of key: it is forgotten here on refusal, after a timeout has run, or when the timer
// is stopped. Returns 0 with the reason in error when the page has too many timers.
int HtmlPage::StartTimer(const std::string& key, double ms, bool repeat, char* error,
                         size_t errorSize) {
  if (scriptTimers_.size() >= settings_.limits.timers) {
    std::snprintf(error, errorSize, "%s: the page has %zu timers waiting, the most it may have",
                  repeat ? "setInterval" : "setTimeout", scriptTimers_.size());
    engine_.Forget(key);
    return 0;
  }
  const auto delay = std::chrono::duration_cast<TimerQueue::Clock::duration>(
      std::chrono::duration<double, std::milli>(ms));
  std::optional<TimerQueue::Clock::duration> period;
  // An interval of nothing would spin: at least one tick.
  if (repeat)
    period = std::max<TimerQueue::Clock::duration>(delay, std::chrono::milliseconds(kTickMs));
  // The callback needs the number that Add returns only later, so both share this int, filled in
  // before a tick can run the callback.
  auto id = std::make_shared<int>(0);
  *id = timers_.Add(
      TimerQueue::Clock::now(), delay,
      [this, key, repeat, id] {
        const std::string what = std::string("the ") + (repeat ? "setInterval" : "setTimeout") +
                                 " callback of timer " + std::to_string(*id);
        // Each timer holds its callback under a key of its own: a function given to
        // several timers runs for each of them.
        if (!repeat) scriptTimers_.erase(*id);
        // A timeout has left scriptTimers_ by now: a clearTimeout of itself finds nothing there,
        // its key is forgotten once, below, and its place is free for a new timer.
        engine_.Call(key, {}, what);
        if (!repeat) engine_.Forget(key);
      },
      period);
  scriptTimers_[*id] = key;
  return *id;
}

// An unknown or finished id is ignored, as clearTimeout does in a browser.
void HtmlPage::StopTimer(int id) {
  timers_.Clear(id);
  const auto it = scriptTimers_.find(id);
  if (it == scriptTimers_.end()) return;
  engine_.Forget(it->second);
  scriptTimers_.erase(it);
}

void HtmlPage::CameraChanged(bool on) {
  console_.Say(on ? "the page has turned your camera on" : "the page's camera is off");
  if (page_ && page_->hwnd() != nullptr) {
    // Built from title_ each time, so marks do not pile up.
    const std::string title = on ? platform::Utf8ToAnsi(kCameraMark) + title_ : title_;
    SetWindowTextA(page_->hwnd(), title.c_str());
  }
}

// Also runs inside the modal loops that scripts and controls open, since WM_TIMER is dispatched
// there too.
void HtmlPage::OnTick() {
  timers_.RunDue(TimerQueue::Clock::now());
  // page_ is looked at after RunDue, because a callback may have unloaded the page. With no over_
  // set, nothing is ever ended from here.
  if (!over_ || !page_ || !over_()) return;
  const auto now = std::chrono::steady_clock::now();
  // A view needs a moment to close; without the wait each tick of 10 ms would press again.
  if (now - lastEscape_ < kEscapeEvery) return;
  lastEscape_ = now;
  // What a call showed modally (the full-screen view, a dialog) ends as a person ends it.
  for (HWND window : platform::TopLevelWindows()) {
    if (window != page_->hwnd() && IsWindowVisible(window) &&
        platform::IsWindowOfThisThread(window))
      PressEscape(window);
  }
}

void HtmlPage::OnCommand(int id) {
  const size_t index = static_cast<size_t>(id - kFirstButtonId);
  // Ids below 1000 or past the last button belong to other widgets. For id 1002 the index is 2.
  if (id < kFirstButtonId || index >= buttons_.size()) return;
  // A copy: the handler may add buttons' objects meanwhile.
  const std::string key = buttons_[index].key;
  // onclick is looked up at the click, so a handler that a script has assigned since the page was
  // built is the one that runs.
  engine_.CallMember(key, "onclick", "the onclick of '" + buttons_[index].id + "'");
}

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
    // BeginPaint marks the area as painted; without the pair WM_PAINT would keep coming.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{};
    GetClientRect(hwnd, &r);
    HBRUSH face = CreateSolidBrush(kPageFace);
    FillRect(dc, &r, face);
    DeleteObject(face);
    EndPaint(hwnd, &ps);
    return 0;
  }
  // Other notifications of the widgets go on to the old procedure.
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    self->OnCommand(LOWORD(wParam));
    return 0;
  }
  // Through CallWindowProcA, since the value SetWindowLongPtrA returned need not be a plain
  // function pointer.
  return CallWindowProcA(self->pageProc_, hwnd, msg, wParam, lParam);
}

}  // namespace host::html
