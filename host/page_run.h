// The one skeleton of every command that runs controls on a page of its own (send, recv,
// loopback): the console and the on-screen view, COM, the controls (all made before any
// starts, since a new control resets values of the process that a running one relies on),
// the page with the controls side by side, the roles started (receivers first), the
// session with its progress line, the picture of the page, the roles stopped, the
// recording, and one JSON summary on standard output. What failed comes back as Failures
// for the command to conclude with.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/conclude.h"
#include "host/console.h"
#include "host/page_role.h"
#include "host/session.h"

namespace host {

struct PageRunSpec {
  std::string command;  // "send"
  SessionOptions session;
  // --record FILE.m4v when the command offers it: the summary then has "record" (null
  // when not asked).
  std::optional<std::string> record;
  // The role whose control is shown full screen first (ShowFullScreen), until the session
  // ends or Escape is pressed on the view.
  std::optional<size_t> fullScreenRole;
  // The role whose window --snapshot takes (the full-screen view while it is shown); the
  // whole page when none.
  std::optional<size_t> snapshotRole;
  // Told after the summary, before the failures: a line of figures.
  std::function<void(const Json& summary, const Console& console)> epilogue;
};

// Runs roles (in page order, left to right) until the session ends. The summary: the one
// role's own, or {"sender": ..., "receiver": ..., "seconds"}; then "module", "snapshot"
// and "record". Only the first role whose job failed is told (what follows from it, a
// receiver with nothing to receive, is not).
Failures RunOnPage(const PageRunSpec& spec, const std::vector<PageRole*>& roles);

}  // namespace host
