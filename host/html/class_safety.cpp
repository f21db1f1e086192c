/*
 * Looks up in the registry whether a class carries both component categories, and words the
 * refusal when it does not. WhyUnsafeForPages asks Implements once for each category; nothing is
 * cached, so a later call sees later registrations.
 */
#include "host/html/class_safety.h"

#include "platform/com/registry.h"

namespace host::html {
namespace {

constexpr GUID kSafeForScripting =
    platform::GuidFromLiteral("{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
constexpr GUID kSafeForInitialising =
    platform::GuidFromLiteral("{7DD95802-9882-11CF-9FA9-00AA006C42C4}");

bool Implements(const CLSID& clsid, const GUID& category) {
  const std::string key = "CLSID\\" + platform::GuidToString(clsid) + "\\Implemented Categories\\" +
                          platform::GuidToString(category);
  HKEY opened = nullptr;
  // The presence of the key is the whole answer, so it is closed unread.
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, key.c_str(), &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

}  // namespace

std::string WhyUnsafeForPages(const CLSID& clsid) {
  const bool scripting = Implements(clsid, kSafeForScripting);
  const bool initialising = Implements(clsid, kSafeForInitialising);
  if (scripting && initialising) return {};
  // When just the first category is present, missing becomes "initialising".
  const char* missing = !scripting && !initialising ? "scripting or for initialising"
                        : !scripting                ? "scripting"
                                                    : "initialising";
  return "the class " + platform::GuidToString(clsid) + " is not registered as safe for " + missing;
}

}  // namespace host::html
