/*
 * Turns an HRESULT into bracketed text by a linear search of a fixed table, with a bare success or
 * failure wording for codes the table does not hold.
 */
#include "host/hresult_text.h"

namespace host {

namespace {

// The name and meaning point to string literals, so an entry owns nothing and the table can be
// constexpr.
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
  {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", "no such member"},
  {DISP_E_UNKNOWNNAME,   "DISP_E_UNKNOWNNAME",   "no member of that name"},
  {DISP_E_TYPEMISMATCH,  "DISP_E_TYPEMISMATCH",  "an argument has the wrong type"},
  {DISP_E_OVERFLOW,      "DISP_E_OVERFLOW",      "an argument does not fit its parameter"},
  {DISP_E_BADVARTYPE,    "DISP_E_BADVARTYPE",    "an argument has a type that cannot be passed"},
  {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT", "the wrong number of arguments"},
  {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL", "an argument is missing"},
  {DISP_E_EXCEPTION,     "DISP_E_EXCEPTION",     "the member raised an exception"},
};
// clang-format on

}  // namespace

std::string HresultText(HRESULT hr) {
  // The whole value is compared, so S_FALSE gets its own text although it is a success code too;
  // E_FAIL gives "(E_FAIL: unspecified failure)".
  for (const auto& k : kKnown) {
    if (k.hr == hr) return std::string("(") + k.name + ": " + k.meaning + ")";
  }
  // FAILED tests the sign bit: 0x80004001, which the table does not list, gives "(failure)", and
  // 0x00000002 gives "(success)".
  return FAILED(hr) ? "(failure)" : "(success)";
}

}  // namespace host
