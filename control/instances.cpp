/*
 * Keeps a process-wide list of live controls and scans it to answer questions about their flags.
 * One mutex guards the list, but not the flags read through it. The list holds plain pointers, so
 * a control must be unregistered before it is destroyed.
 */
#include "control/instances.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "control/velmora_ctrl.h"
#include "state/process_state.h"

namespace control {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<const CVelmoraCtrl*> live;
};

Registry& Instances() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterInstance(const CVelmoraCtrl* ctrl) {
  Registry& r = Instances();
  std::lock_guard lock(r.mutex);
  r.live.push_back(ctrl);
}

void UnregisterInstance(const CVelmoraCtrl* ctrl) {
  Registry& r = Instances();
  std::lock_guard lock(r.mutex);
  std::erase(r.live, ctrl);
}

bool AnyInstanceReceiving() {
  Registry& r = Instances();
  std::lock_guard lock(r.mutex);
  return std::any_of(r.live.begin(), r.live.end(),
                     [](const CVelmoraCtrl* c) { return c->m_bReceiving != 0; });
}

bool AnyInstanceOwnsRecvSocket() {
  Registry& r = Instances();
  std::lock_guard lock(r.mutex);
  return std::any_of(r.live.begin(), r.live.end(),
                     [](const CVelmoraCtrl* c) { return c->m_bOwnsRecvSocket != 0; });
}

bool AnyInstanceActive() {
  // AnyInstanceReceiving locks the registry's mutex, which is not recursive, so this must not be
  // called with that mutex held.
  return state::VideoState().bSending.load() != 0 || AnyInstanceReceiving();
}

}  // namespace control
