// Names and meanings of the HRESULTs a host reports to its user.
#pragma once

#include <string>

#include "platform/com/hresult.h"

namespace host {

// "(S_OK: success)"-style text; unknown codes say whether they are a failure.
std::string HresultText(HRESULT hr);

}  // namespace host
