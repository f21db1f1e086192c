/*
 * Sets up the global names a page script uses and connects them to the ScriptHost. InstallGlobals
 * stores the host as the mujs context, where the native functions find it through HostOf, and
 * creates the registry table of elements. DefineElement fills that table and getElementById reads
 * it, so InstallGlobals has to run first.
 */
#include "host/html/page_globals.h"

#include <mujs.h>

#include <cmath>
#include <memory>

#include "host/html/activex_object.h"
#include "host/html/script_engine.h"

namespace host::html {
namespace {

constexpr char kElements[] = "velmora.elements";

ScriptHost* HostOf(js_State* J) {
  return static_cast<ScriptHost*>(js_getcontext(J));
}

// The arguments 1..n as strings in place (this may run script, which may throw).
int ArgumentsAsText(js_State* J) {
  // Index 0 holds this, so the arguments start at 1 and their count is one less than the stack's.
  const int n = js_gettop(J) - 1;
  for (int i = 1; i <= n; ++i) {
    if (!js_isstring(J, i)) {
      js_pushstring(J, js_tostring(J, i));
      js_replace(J, i);
    }
  }
  return n;
}

void Alert(js_State* J) {
  const char* text = js_isundefined(J, 1) ? "" : js_tostring(J, 1);
  HostOf(J)->Alert(text);
  js_pushundefined(J);
}

void Log(js_State* J) {
  // Done before the std::string below exists: mujs throws with longjmp, which skips destructors.
  // Once the arguments are strings, reading them again runs no script.
  const int n = ArgumentsAsText(J);
  {
    std::string line;
    for (int i = 1; i <= n; ++i) {
      if (i > 1) line += ' ';
      line += js_tostring(J, i);
    }
    HostOf(J)->Log(line);
  }
  js_pushundefined(J);
}

// setTimeout(function or code, ms) and setInterval.
void StartTimer(js_State* J, bool repeat) {
  if (!js_iscallable(J, 1)) {
    // Code as text becomes a function, as browsers take it.
    const char* code = js_isundefined(J, 1) ? "" : js_tostring(J, 1);
    // Same as new Function(code). The result replaces argument 1, so both forms go on from here as
    // a callable.
    js_getglobal(J, "Function");
    js_pushstring(J, code);
    js_construct(J, 1);
    js_replace(J, 1);
  }
  double ms = js_isdefined(J, 2) ? js_tonumber(J, 2) : 0;
  // NaN, the infinities and negative delays all become 0.
  if (!std::isfinite(ms) || ms < 0) ms = 0;
  // Puts the callable on top of the stack for Hold, whose key is what the host's timer gets.
  js_copy(J, 1);
  int id;
  {
    ScriptHost* host = HostOf(J);
    const std::string key = host->engine().Hold();
    id = host->StartTimer(key, ms, repeat);
  }
  js_pushnumber(J, id);
}

void SetTimeout(js_State* J) {
  StartTimer(J, false);
}
void SetInterval(js_State* J) {
  StartTimer(J, true);
}
void ClearTimer(js_State* J) {
  if (js_isnumber(J, 1)) HostOf(J)->StopTimer(js_toint32(J, 1));
  js_pushundefined(J);
}

void GetElementById(js_State* J) {
  const char* id = js_tostring(J, 1);
  js_getregistry(J, kElements);
  js_getproperty(J, -1, id);
  // An unknown id answers null, as in a browser, and not undefined.
  if (js_isundefined(J, -1)) js_pushnull(J);
}

void NewActiveXObject(js_State* J) {
  const char* progId = js_isundefined(J, 1) ? "" : js_tostring(J, 1);
  // A plain array outside the inner block, so the message survives while the strings and the slot
  // are destroyed before the throw. A longer message is cut to fit.
  char error[384] = {};
  {
    std::string why;
    auto slot = HostOf(J)->CreateByProgId(progId, &why);
    if (slot) {
      PushControlObject(J, std::move(slot));
      return;
    }
    std::snprintf(error, sizeof error, "ActiveXObject: cannot create %s: %s", progId, why.c_str());
  }
  ThrowScriptError(J, error);
}

void Function(js_State* J, const char* name, js_CFunction fn, int length) {
  js_newcfunction(J, fn, name, length);
  js_setproperty(J, -2, name);
}

}  // namespace

void InstallGlobals(ScriptHost* host, const std::string& title) {
  js_State* J = host->engine().state();
  // HostOf reads this pointer without a check, so the host must outlive every script call.
  js_setcontext(J, host);
  js_newobject(J);
  js_setregistry(J, kElements);

  js_pushglobal(J);
  js_pushglobal(J);
  js_setproperty(J, -2, "window");
  Function(J, "alert", &Alert, 1);
  Function(J, "setTimeout", &SetTimeout, 2);
  Function(J, "setInterval", &SetInterval, 2);
  Function(J, "clearTimeout", &ClearTimer, 1);
  Function(J, "clearInterval", &ClearTimer, 1);
  js_newobject(J);  // the constructor's prototype
  // The same function serves both the plain call and new, so ActiveXObject(...) works either way.
  js_newcconstructor(J, &NewActiveXObject, &NewActiveXObject, "ActiveXObject", 1);
  js_setproperty(J, -2, "ActiveXObject");

  js_newobject(J);
  Function(J, "log", &Log, 1);
  Function(J, "info", &Log, 1);
  js_setproperty(J, -2, "console");

  js_newobject(J);
  Function(J, "getElementById", &GetElementById, 1);
  js_pushstring(J, title.c_str());
  js_setproperty(J, -2, "title");
  js_setproperty(J, -2, "document");
  js_pop(J, 1);
}

void DefineElement(ScriptEngine& engine, const std::string& id) {
  js_State* const J = engine.state();
  if (id.empty()) {
    js_pop(J, 1);
    return;
  }
  const char* const name = id.c_str();
  // Setting a global can run a setter of the page, which may throw. The stack is then back to its
  // height at this point with the error on top, so two values are popped.
  if (PAGE_SCRIPT_TRY(J)) {
    // A page's setter of that global refused it: the element is known by
    // getElementById alone.
    js_pop(J, 2);  // what it threw, and the element
    return;
  }
  // The table is written before the global, so a refused global still leaves the element in it. A
  // repeated id replaces the earlier element.
  js_getregistry(J, kElements);
  js_copy(J, -2);
  js_setproperty(J, -2, name);
  js_pop(J, 1);
  js_setglobal(J, name);
  js_endtry(J);
}

}  // namespace host::html
