/*
 * Turns the named counts of a control into summary figures and into one sentence that explains a
 * missing picture. ReadReceiveDrops takes the counts as a list of names and values, and the other
 * functions look names up in that copy. A name not listed in kNotDrops is taken for a drop, so a
 * new drop reason reaches the summary without a change here, while a new count that is no drop
 * must be added to the list.
 */
#include "host/receive_drops.h"

#include "platform/observe/window_counters.h"

namespace host {
namespace {

// The counts that are no drops.
constexpr std::string_view kNotDrops[] = {"datagrams",
                                          "frames_completed",
                                          "frames_shown",
                                          "parity_received",
                                          "datagrams_rebuilt",
                                          "frames_repaired",
                                          "key_frame_requests_sent",
                                          "key_frame_requests_received"};
// Of those, the figures of loss repair, shown beside frames_completed.
constexpr std::string_view kRepairFigures[] = {"parity_received", "datagrams_rebuilt",
                                               "frames_repaired", "key_frame_requests_sent"};

bool IsDrop(std::string_view name) {
  for (std::string_view n : kNotDrops) {
    if (n == name) return false;
  }
  return true;
}

uint64_t InvalidDatagrams(const ReceiveDrops& d) {
  uint64_t n = 0;
  for (const auto& [name, value] : d.counts) {
    // The underscore keeps "datagrams" and "datagrams_rebuilt" out of the sum.
    if (name.starts_with("datagram_")) n += value;
  }
  return n;
}

}  // namespace

uint64_t ReceiveDrops::Of(std::string_view name) const {
  for (const auto& [n, value] : counts) {
    if (n == name) return value;
  }
  // A name that is not in the list reads as zero, so a misspelt one goes unnoticed.
  return 0;
}

ReceiveDrops ReadReceiveDrops(HWND control) {
  return {platform::ReadCounters(control, platform::kReceiveCounterGroup)};
}

void AddReceiveDrops(Json& summary, const ReceiveDrops& drops) {
  summary["frames_completed"] = drops.Of("frames_completed");
  for (std::string_view name : kRepairFigures) summary[std::string(name)] = drops.Of(name);
  Json dropped = Json::object();
  for (const auto& [name, value] : drops.counts) {
    if (IsDrop(name)) dropped[name] = value;
  }
  summary["dropped"] = dropped;
}

// The tests run from the most telling cause to the vaguest, and the first that holds gives the
// answer.
std::string NoPictureReason(const ReceiveDrops& d, const char* sizeName) {
  const uint64_t completed = d.Of("frames_completed");
  const std::string size = sizeName;
  if (d.Of("frame_of_another_size") > 0) {
    return "the video is of another size than " + size + " (--size)";
  }
  // With 3 frames completed and 3 undecodable this holds; with 2 undecodable, one frame did decode
  // and the search goes on.
  if (completed > 0 && d.Of("frame_undecodable") >= completed) {
    return "every frame that came whole failed to decode: is the video " + size + " (--size " +
           size + ")?";
  }
  if (completed == 0 && d.Of("waiting_for_key_frame") + d.Of("frame_after_lost_frame") > 0) {
    return "no key frame came whole (" + std::to_string(d.Of("frame_abandoned_incomplete")) +
           " frames given up incomplete, " + std::to_string(d.Of("waiting_for_key_frame")) +
           " datagrams waited for a key frame): datagrams are being lost on the way";
  }
  if (InvalidDatagrams(d) > 0 && completed == 0) {
    return std::to_string(InvalidDatagrams(d)) +
           " datagrams were not video of this format and were dropped";
  }
  if (d.Of("frame_not_shown") > 0) return "the pictures had nowhere to be drawn";
  return "is the video " + size + " (--size " + size + ")?";
}

}  // namespace host
