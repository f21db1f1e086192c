// The platform's VARIANT makers (platform/com/variant_makers.h) under the tests' namespace.
#pragma once

#include "platform/com/variant_makers.h"

namespace velmora::test {
using namespace platform::variants;
}  // namespace velmora::test
