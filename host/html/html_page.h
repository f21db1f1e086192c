// A page of HTML and JavaScript hosting controls, as a browser hosts them. Load lays the
// page's items out on one page window (page_layout.h), sites a control for each <object>,
// makes the widgets, and runs each script once the elements above it exist, then the
// body's onload. Button presses, timers and the --click presses run on the page's message
// loop, which the caller pumps. Unload runs onunload, stops the timers and releases every
// control, then takes the window down. Use it on the thread that made it, one at a time.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/html/page_document.h"
#include "host/html/page_widgets.h"
#include "host/html/script_engine.h"
#include "host/html/script_host.h"
#include "host/html/timer_queue.h"
#include "host/page.h"

namespace host::html {

struct PageSettings {
  std::string fileName = "page.html";  // in error lines
  bool trust = false;                  // create classes that are not safe for pages too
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
  void Alert(const std::string& utf8) override;
  void Log(const std::string& utf8) override;
  int StartTimer(const std::string& key, double ms, bool repeat) override;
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
  void BuildItem(const PageItem& item, const RECT& rect);
  void AddObject(const PageItem& item, const RECT& rect);
  void AddElement(HWND hwnd, int kind, const PageItem& item, const std::string& handlerKey);
  // An object of clsid, checked for safety first; null with the reason when not.
  platform::ComPtr<IUnknown> Create(const CLSID& clsid, std::string* why);
  void RunHandler(const Handler& handler, const char* globalName);

  PageDocument document_;
  PageSettings settings_;
  const Console& console_;
  PageFont font_;
  ScriptEngine engine_;
  TimerQueue timers_;
  std::unique_ptr<Page> page_;
  WNDPROC pageProc_ = nullptr;
  std::vector<Button> buttons_;
  std::vector<std::shared_ptr<ControlSlot>> controls_;
  std::function<bool()> over_;
  std::chrono::steady_clock::time_point lastEscape_{};
  bool loaded_ = false;
  bool unloaded_ = false;
  bool failed_ = false;

  static std::map<HWND, HtmlPage*> pages_;
};

}  // namespace host::html
