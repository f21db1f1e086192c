// A page of HTML and JavaScript hosting controls, as a browser hosts them. Load builds the
// page's items in document order on one page window (placed by page_layout.h's flow),
// sites a control for each <object> (loaded from its <param>s), makes the widgets, and
// runs each script as the page reaches it (what it writes with document.write comes
// right after it), then the onload handlers. Button presses, timers and the --click
// presses run on the page's message loop, which the caller pumps. Unload runs the
// onunload handlers, stops the timers and releases every control, then takes the window
// down. The camera and network are the person's to give (page_permissions.h), and a page
// is held to its limits (page_limits.h). Use it on the thread that made it, one at a time.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/html/control_gate.h"
#include "host/html/page_document.h"
#include "host/html/page_dom.h"
#include "host/html/page_layout.h"
#include "host/html/page_limits.h"
#include "host/html/page_permissions.h"
#include "host/html/page_widgets.h"
#include "host/html/script_engine.h"
#include "host/html/script_host.h"
#include "host/html/timer_queue.h"
#include "host/page.h"

namespace host::html {

struct PageSettings {
  std::string fileName = "page.html";  // in error lines
  std::string url;                     // location.href; from fileName when empty
  bool trust = false;  // create classes that are not safe for pages, and allow everything
  std::vector<PageRequest> grants;  // what --allow gave
  bool askOnScreen = false;         // ask the person with a dialog; else refuse what was not given
  PageLimits limits;
  // Where console.log lines go; standard output when unset.
  std::function<void(const std::string&)> log;
};

class HtmlPage final : public ScriptHost {
 public:
  HtmlPage(PageDocument document, PageSettings settings, const Console& console);
  ~HtmlPage();
  HtmlPage(const HtmlPage&) = delete;
  HtmlPage& operator=(const HtmlPage&) = delete;

  void Load();
  void Unload();

  // The page window; null before Load and after Unload.
  const Page* page() const { return page_.get(); }
  HWND hwnd() const { return page_ ? page_->hwnd() : nullptr; }
  // Whether a control of the page could not be created.
  bool failed() const { return failed_; }
  const PagePermissions& permissions() const { return permissions_; }
  const ScriptEngine& scripts() const { return engine_; }
  const PageDocument& document() const { return document_; }

  // Presses the button id as a person does (a disabled one does nothing); false with the
  // reason when the page has no such button.
  bool Press(const std::string& id, std::string* why);
  // Presses it seconds from now, on the page's loop; a missing button is told then.
  void PressLater(const std::string& id, double seconds);
  // Asked on every tick of the page's loop: while it answers true, a modal view or box
  // that a call into a control shows is ended (Escape), so that the page can stop.
  void EndModalWhen(std::function<bool()> over) { over_ = std::move(over); }

  // ScriptHost
  ScriptEngine& engine() override { return engine_; }
  PageDom& dom() override { return dom_; }
  void Alert(const std::string& utf8) override;
  void Log(const std::string& utf8) override;
  void Write(const std::string& utf8) override;
  int StartTimer(const std::string& key, double ms, bool repeat, char* error,
                 size_t errorSize) override;
  void StopTimer(int id) override;
  std::shared_ptr<ControlSlot> CreateByProgId(const std::string& progId, std::string* why) override;

 private:
  struct Button {
    HWND hwnd;
    std::string id;
    std::string key;  // its script object
  };

  static LRESULT CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void OnTick();
  void OnCommand(int id);
  Box BoxOf(const PageItem& item);
  void BuildItem(const PageItem& item, const RECT& rect, size_t index);
  void AddObject(const PageItem& item, const RECT& rect);
  void LoadParams(const platform::ComPtr<IUnknown>& object, const PageItem& item,
                  const std::string& what);
  void AddElement(HWND hwnd, int kind, const PageItem& item, const std::string& handlerKey);
  void AttachEventScripts();
  // An object of clsid, checked for safety first; null with the reason when not.
  platform::ComPtr<IUnknown> Create(const CLSID& clsid, std::string* why);
  std::shared_ptr<ControlSlot> Slot(platform::ComPtr<IDispatch> dispatch, const CLSID& clsid,
                                    std::string name);
  void RunHandlers(const Handler& handler, const char* globalName, const char* event);
  void CameraChanged(bool on);
  static bool EqualsWindow(const std::string& target);
  void ClearTimers();

  PageDocument document_;
  PageSettings settings_;
  const Console& console_;
  PagePermissions permissions_;
  ControlGate gate_;
  PageFont font_;
  PageFonts fonts_;
  ScriptEngine engine_;
  PageDom dom_;
  TimerQueue timers_;
  std::map<int, std::string> scriptTimers_;  // timer id → its callback's key
  std::unique_ptr<Page> page_;
  std::string title_;  // ANSI
  WNDPROC pageProc_ = nullptr;
  std::vector<Button> buttons_;
  std::vector<std::shared_ptr<ControlSlot>> controls_;
  std::function<bool()> over_;
  std::chrono::steady_clock::time_point lastEscape_{};
  bool writing_ = false;  // a script the page reached runs: document.write adds to the page
  std::string written_;
  bool loaded_ = false;
  bool unloaded_ = false;
  bool failed_ = false;

  static std::map<HWND, HtmlPage*> pages_;
};

}  // namespace host::html
