#include "host/hresult_text.h"

namespace host {

namespace {

struct Known {
  HRESULT hr;
  const char* name;
  const char* meaning;
};

// clang-format off
constexpr Known kKnown[] = {
  {S_OK,                 "S_OK",                 "success"},
  {S_FALSE,              "S_FALSE",              "success, with nothing done"},
  {SELFREG_E_TYPELIB,    "SELFREG_E_TYPELIB",    "the type library could not be registered"},
  {SELFREG_E_CLASS,      "SELFREG_E_CLASS",      "the classes could not be registered"},
  {CO_E_DLLNOTFOUND,     "CO_E_DLLNOTFOUND",     "the module could not be loaded"},
  {CO_E_ERRORINDLL,      "CO_E_ERRORINDLL",      "the module lacks the entry point"},
  {REGDB_E_CLASSNOTREG,  "REGDB_E_CLASSNOTREG",  "the class is not registered"},
  {CO_E_CLASSSTRING,     "CO_E_CLASSSTRING",     "the ProgID or class text is not registered or malformed"},
  {E_OUTOFMEMORY,        "E_OUTOFMEMORY",        "out of memory"},
  {E_INVALIDARG,         "E_INVALIDARG",         "an argument is invalid"},
  {E_FAIL,               "E_FAIL",               "unspecified failure"},
  {E_UNEXPECTED,         "E_UNEXPECTED",         "unexpected failure"},
};
// clang-format on

}  // namespace

std::string HresultText(HRESULT hr) {
  for (const auto& k : kKnown) {
    if (k.hr == hr) return std::string("(") + k.name + ": " + k.meaning + ")";
  }
  return FAILED(hr) ? "(failure)" : "(success)";
}

}  // namespace host
