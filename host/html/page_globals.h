// The globals a page script expects: window (the global object itself, also self),
// document (title, location, URL; page_dom.h adds what needs the elements), alert,
// console.log, setTimeout, setInterval, clearTimeout, clearInterval, the ActiveXObject
// constructor, window.status, navigator (an Internet Explorer's, which pages of the
// control's time looked for before they wrote an <object>) and location (the file's URL).
#pragma once

#include <string>

#include "host/html/script_host.h"

namespace host::html {

struct PageIdentity {
  std::string title;
  std::string url;   // file:///...
  std::string path;  // the URL's path
};

void InstallGlobals(ScriptHost* host, const PageIdentity& identity);

}  // namespace host::html
