/*
 * Holds the process's single session, constructed on the first call.
 */
#include "capture/send_session.h"

namespace capture {

SendSession& Session() {
  static SendSession session;
  return session;
}

}  // namespace capture
