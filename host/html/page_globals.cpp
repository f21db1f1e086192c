#include "host/html/page_globals.h"

#include <mujs.h>

#include <cmath>
#include <memory>

#include "host/html/activex_object.h"
#include "host/html/script_engine.h"

namespace host::html {
namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; velmora page)";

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
    js_getglobal(J, "Function");
    js_pushstring(J, code);
    js_construct(J, 1);
    js_replace(J, 1);
  }
  double ms = js_isdefined(J, 2) ? js_tonumber(J, 2) : 0;
  if (!std::isfinite(ms) || ms < 0) ms = 0;
  js_copy(J, 1);
  int id;
  char error[160] = {};
  {
    ScriptHost* host = HostOf(J);
    const std::string key = host->engine().Hold();
    id = host->StartTimer(key, ms, repeat, error, sizeof error);
  }
  if (id == 0) ThrowScriptError(J, error);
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

void InstallGlobals(ScriptHost* host, const PageIdentity& identity) {
  js_State* J = host->engine().state();
  js_setcontext(J, host);

  js_pushglobal(J);
  js_pushglobal(J);
  js_setproperty(J, -2, "window");
  js_pushglobal(J);
  js_setproperty(J, -2, "self");
  Function(J, "alert", &Alert, 1);
  Function(J, "setTimeout", &SetTimeout, 2);
  Function(J, "setInterval", &SetInterval, 2);
  Function(J, "clearTimeout", &ClearTimer, 1);
  Function(J, "clearInterval", &ClearTimer, 1);
  js_newobject(J);  // the constructor's prototype
  js_newcconstructor(J, &NewActiveXObject, &NewActiveXObject, "ActiveXObject", 1);
  js_setproperty(J, -2, "ActiveXObject");
  // The status bar's text: kept for the page to read back; there is no bar to show it.
  js_pushstring(J, "");
  js_setproperty(J, -2, "status");
  js_pushstring(J, "");
  js_setproperty(J, -2, "defaultStatus");

  js_newobject(J);
  Function(J, "log", &Log, 1);
  Function(J, "info", &Log, 1);
  js_setproperty(J, -2, "console");

  // The browser pages of the control's time looked for before they wrote an <object>.
  js_newobject(J);
  js_pushstring(J, kUserAgent);
  js_setproperty(J, -2, "userAgent");
  js_pushstring(J, "Microsoft Internet Explorer");
  js_setproperty(J, -2, "appName");
  js_pushstring(J, "4.0 (compatible; MSIE 6.0; Windows NT 5.1; velmora page)");
  js_setproperty(J, -2, "appVersion");
  js_pushstring(J, "Win32");
  js_setproperty(J, -2, "platform");
  js_pushboolean(J, 0);
  js_setproperty(J, -2, "cookieEnabled");
  js_setproperty(J, -2, "navigator");

  js_newobject(J);
  js_pushstring(J, identity.url.c_str());
  js_setproperty(J, -2, "href");
  js_pushstring(J, "file:");
  js_setproperty(J, -2, "protocol");
  js_pushstring(J, identity.path.c_str());
  js_setproperty(J, -2, "pathname");
  js_pushstring(J, "");
  js_setproperty(J, -2, "host");
  js_pushstring(J, "");
  js_setproperty(J, -2, "search");
  js_pushstring(J, "");
  js_setproperty(J, -2, "hash");
  js_copy(J, -1);
  js_setproperty(J, -3, "location");

  js_newobject(J);
  js_rot2(J);
  js_setproperty(J, -2, "location");
  js_pushstring(J, identity.url.c_str());
  js_setproperty(J, -2, "URL");
  js_pushstring(J, identity.title.c_str());
  js_setproperty(J, -2, "title");
  js_setproperty(J, -2, "document");
  js_pop(J, 1);
  // location.toString() is its href, as scripts that write it out expect.
  js_dostring(J, "location.toString = function () { return this.href; };");
}

}  // namespace host::html
