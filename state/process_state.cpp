#include "state/process_state.h"

namespace state {

ProcessVideoState& VideoState() {
  // Lives until the module is unloaded; a new load starts again from the values at load.
  static ProcessVideoState state;
  return state;
}

}  // namespace state
