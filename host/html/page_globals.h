// The globals a page script expects: window (the global object itself), document
// (getElementById, title), alert, console.log, setTimeout, setInterval, clearTimeout,
// clearInterval and the ActiveXObject constructor; and the page's elements, each a global
// by its id and found by document.getElementById.
#pragma once

#include <string>

#include "host/html/script_host.h"

namespace host::html {

void InstallGlobals(ScriptHost* host, const std::string& title);

// Makes the object on top of the engine's stack (popped) the element id: a global of that
// name and what getElementById(id) answers. An empty id only pops it.
void DefineElement(ScriptEngine& engine, const std::string& id);

}  // namespace host::html
