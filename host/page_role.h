// One control's job on a run's page (host/page_run.h): a sender or a receiver. The run
// sites the control, calls the role at each step on the page's thread, and puts the pieces
// the role returns (progress text, summary, failures) together; the role makes the method
// calls and keeps the counts of its own job.
#pragma once

#include <string>

#include "host/conclude.h"
#include "host/control_driver.h"
#include "host/page.h"
#include "host/result.h"
#include "host/summary.h"
#include "host/values.h"

namespace host {

class PageRole {
 public:
  virtual ~PageRole() = default;

  // Its summary's key on a page of several ("sender"), and the word before its progress
  // there ("sent").
  virtual const char* key() const = 0;
  virtual const char* progressLabel() const = 0;
  // The size of its control on the page; it may change when the role is attended.
  virtual PictureSize size() const = 0;
  // A role that starts before the others (a receiver, up before the first picture is sent).
  virtual bool startsFirst() const { return false; }

  // The control is on page, in its window.
  virtual void Sited(const Page& page, const SitedControl& control) = 0;
  // The method calls that start the job.
  virtual Status Start(ControlDriver& control) = 0;
  // Once a second: "frames 30 datagrams 120 384.0 kbit/s", the rate over the seconds since
  // the last call.
  virtual std::string Progress(double secondsSinceLast) = 0;
  // Whether it has something to do on the page's thread between two messages, and doing
  // it. After Attend, the page is laid out again for the roles' sizes.
  virtual bool NeedsAttention() const { return false; }
  virtual Status Attend(ControlDriver& control) {
    (void)control;
    return {};
  }
  // At the end, before the picture of the page is taken: stops what would change the
  // picture but leaves it shown (StopSend keeps the last preview).
  virtual void Pause(ControlDriver& control) { (void)control; }
  // After the picture: the rest of stopping.
  virtual void Finish(ControlDriver& control) = 0;

  // Once finished: its part of the summary, and what went wrong with its job (nothing sent,
  // nothing shown, a file not written).
  virtual Json Summary(double seconds) const = 0;
  virtual Failures Verdict() const = 0;
};

}  // namespace host
