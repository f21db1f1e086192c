#include "host/page_run.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "host/activation.h"
#include "host/full_screen.h"
#include "host/recorder.h"

namespace host {
namespace {

constexpr int kMargin = 8;

// The controls side by side, kMargin around and between them.
struct Layout {
  std::vector<RECT> rects;
  int width = kMargin;
  int height = 0;
};

Layout LayOut(const std::vector<PageRole*>& roles) {
  Layout layout;
  int tallest = 0;
  for (const PageRole* role : roles) {
    const PictureSize size = role->size();
    layout.rects.push_back(
        {layout.width, kMargin, layout.width + size.width, kMargin + size.height});
    layout.width += size.width + kMargin;
    tallest = std::max(tallest, size.height);
  }
  layout.height = tallest + 2 * kMargin;
  return layout;
}

std::string ProgressLine(const std::vector<PageRole*>& roles, double elapsed, double sinceLast) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.0fs", elapsed);
  std::string line = seconds;
  for (size_t i = 0; i < roles.size(); ++i) {
    line += i == 0 ? " " : ", ";
    if (roles.size() > 1) line += std::string(roles[i]->progressLabel()) + " ";
    line += roles[i]->Progress(sinceLast);
  }
  return line;
}

}  // namespace

Failures RunOnPage(const PageRunSpec& spec, const std::vector<PageRole*>& roles) {
  Failures failures;
  const Console console(spec.command, PrefersProgress(spec.session.progress));
  ShowOnScreenIfAsked(spec.session, console);
  ComScope com;
  Session run(spec.session.seconds);

  std::unique_ptr<Recorder> recorder;
  if (spec.record && !spec.record->empty()) {
    std::string why;
    recorder = Recorder::Open(*spec.record, &why);
    if (!recorder) {
      failures.Add(Failed("cannot write the recording " + *spec.record + ": " + why));
      return failures;
    }
  }

  // Every control exists before any starts: a new control resets values of the process
  // that a running one relies on.
  std::vector<Control> controls;
  for (size_t i = 0; i < roles.size(); ++i) {
    auto made = CreateControl(console);
    if (!made) {
      failures.Add(made.failure());
      return failures;
    }
    controls.push_back(std::move(*made));
  }
  Layout layout = LayOut(roles);
  Page page(layout.width, layout.height, ("velmora " + spec.command).c_str());
  std::vector<SitedControl*> sited;
  std::vector<std::unique_ptr<ControlDriver>> drivers;
  for (size_t i = 0; i < roles.size(); ++i) {
    SitedControl* placed = page.Site(controls[i].object, layout.rects[i], console);
    if (placed == nullptr) {
      failures.Add(Failed({}));  // Site has told why
      return failures;
    }
    sited.push_back(placed);
    roles[i]->Sited(page, *placed);
    drivers.push_back(std::make_unique<ControlDriver>(placed->dispatch(), console));
  }

  // Receivers first: they are up for the first picture, and a receiver's SetBandwidth would
  // overwrite the sender's frame rate.
  std::vector<size_t> order(roles.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_partition(order.begin(), order.end(),
                        [&](size_t i) { return roles[i]->startsFirst(); });
  std::vector<size_t> started;
  const auto stopStarted = [&] {
    for (auto it = started.rbegin(); it != started.rend(); ++it) roles[*it]->Pause(*drivers[*it]);
  };
  const auto finishStarted = [&] {
    for (auto it = started.rbegin(); it != started.rend(); ++it) roles[*it]->Finish(*drivers[*it]);
  };
  for (size_t i : order) {
    if (Status up = roles[i]->Start(*drivers[i]); !up) {
      failures.Add(up);
      stopStarted();
      finishStarted();
      return failures;
    }
    started.push_back(i);
  }

  double lastTick = 0;
  Ticks ticks;
  ticks.everySecond = [&](double elapsed) {
    console.Progress("%s", ProgressLine(roles, elapsed, elapsed - lastTick).c_str());
    lastTick = elapsed;
  };
  ticks.wanted = [&] {
    return std::any_of(roles.begin(), roles.end(),
                       [](const PageRole* r) { return r->NeedsAttention(); });
  };
  ticks.attend = [&] {
    for (size_t i = 0; i < roles.size(); ++i) {
      if (roles[i]->NeedsAttention()) failures.Add(roles[i]->Attend(*drivers[i]));
    }
    Layout now = LayOut(roles);
    if (now.width == layout.width && now.height == layout.height) return;
    layout = std::move(now);
    page.Resize(layout.width, layout.height);
    for (size_t i = 0; i < sited.size(); ++i) sited[i]->Move(layout.rects[i]);
  };

  // The picture at the end is the view's when the session ends while it is shown.
  std::optional<Status> snapshot;
  if (spec.fullScreenRole) {
    ControlDriver& shown = *drivers[*spec.fullScreenRole];
    run.RunModal(
        page, ticks,
        [&] {
          if (auto called = shown.Call("ShowFullScreen"); !called) failures.Add(called.failure());
        },
        [&] {
          const HWND view = FindFullScreenView(page);
          if (view == nullptr) return;
          if (!snapshot) snapshot = TakeSnapshot(spec.session, view);
          PressEscape(view);
        });
  }
  const double seconds = run.Run(page, ticks);
  stopStarted();
  if (!snapshot) {
    snapshot = TakeSnapshot(spec.session,
                            spec.snapshotRole ? sited[*spec.snapshotRole]->hwnd() : page.hwnd());
  }
  failures.Add(*snapshot);
  finishStarted();
  const bool recorded = FinishRecording(recorder.get(), console);
  if (!recorded) failures.Add(Failed({}));  // FinishRecording has told why

  Json summary;
  if (roles.size() == 1) {
    summary = roles.front()->Summary(seconds);
  } else {
    for (const PageRole* role : roles) summary[role->key()] = role->Summary(seconds);
    summary["seconds"] = summary[roles.front()->key()]["seconds"];
  }
  summary["module"] = controls.front().module;
  summary["snapshot"] =
      spec.session.snapshot.empty() || !*snapshot ? Json() : Json(spec.session.snapshot);
  if (spec.record) summary["record"] = recorder ? recorder->Summary() : Json();
  console.EndProgress();
  PrintSummary(summary);
  if (spec.epilogue) spec.epilogue(summary, console);

  for (const PageRole* role : roles) {
    const Failures verdict = role->Verdict();
    if (verdict.empty()) continue;
    for (const Failure& f : verdict.list()) failures.Add(f);
    break;
  }
  return failures;
}

}  // namespace host
