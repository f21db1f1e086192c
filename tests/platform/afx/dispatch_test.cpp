// The dispatch map as a script host drives it: ids and names, argument order and
// coercion, and every refusal as an HRESULT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "tests/platform/afx/test_control.h"
#include "tests/support/variants.h"

namespace velmora::test {
namespace {

// COM's usual form for an argument the caller left out: an error VARIANT holding
// DISP_E_PARAMNOTFOUND.
VARIANT Omitted() {
  VARIANT v = Make(VT_ERROR);
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

// What one Invoke gave back. argErr starts at 0xFFFF, which is no index into the short argument
// lists used here, so a test can tell a written index 0 from an untouched slot.
struct Outcome {
  HRESULT hr = E_UNEXPECTED;
  VARIANT result{};
  UINT argErr = 0xFFFF;
};

// Gives each test a fresh control. disp_ holds the only reference; ctrl_ is a plain pointer for
// looking at the fields the members set, and is valid only as long as disp_ is.
class AfxDispatchTest : public ::testing::Test {
 protected:
  AfxDispatchTest() : ctrl_(new CTestCtrl()) {
    // Must come before the Release: the count goes 1, 2, 1. The other way round it would reach 0
    // and delete the control.
    ctrl_->QueryInterface(IID_IDispatch, disp_.PutVoid());
    ctrl_->Release();  // the dispatch reference keeps it
  }

  // Calls id with args given in parameter order; they are passed last-first as COM does.
  Outcome Call(DISPID id, std::vector<VARIANT> args, WORD flags = DISPATCH_METHOD) {
    // A shallow copy: both vectors hold the same BSTR pointers.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    Outcome out;
    VariantInit(&out.result);
    out.hr = disp_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.result, nullptr,
                           &out.argErr);
    // Only args is cleared, since clearing reversed too would free each BSTR twice. A VARIANT
    // given to Call is therefore used up, and the caller must neither clear it nor pass it again.
    for (VARIANT& v : args) VariantClear(&v);
    return out;
  }

  // The HRESULT is dropped; callers judge by the id. 12345 would show that GetIDsOfNames wrote
  // nothing.
  DISPID IdOf(const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 12345;
    disp_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
  }

  CTestCtrl* ctrl_;
  platform::ComPtr<IDispatch> disp_;
};

TEST_F(AfxDispatchTest, ResultsReachTheHostInTheirAutomationTypes) {
  ctrl_->ready = TRUE;
  struct Case {
    const char* what;
    DISPID id;
    std::vector<VARIANT> args;
    VARTYPE vt;
    LONG value;
  };
  std::vector<Case> cases;
  cases.push_back({"long result", 1, {I4(2), I4(40)}, VT_I4, 42});
  // VARIANT_TRUE is -1 while TRUE is 1, so handing the BOOL over unconverted would fail this case.
  cases.push_back({"BOOL result is VARIANT_TRUE", 6, {}, VT_BOOL, VARIANT_TRUE});
  cases.push_back({"short result", 3, {Str(u"abcd")}, VT_I2, 4});
  cases.push_back({"no result", 5, {}, VT_EMPTY, 0});
  // The tenth entry in the map, after ids 1 to 8 and the about box, hence id 10.
  cases.push_back({"id by table position", 10, {}, VT_I2, 99});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out = Call(c.id, c.args);
    ASSERT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.result.vt, c.vt);
    // vt decides which union member may be read. The VT_EMPTY case has no value, so its type alone
    // is checked.
    if (c.vt == VT_I4) {
      EXPECT_EQ(out.result.lVal, c.value);
    } else if (c.vt == VT_I2) {
      EXPECT_EQ(out.result.iVal, c.value);
    } else if (c.vt == VT_BOOL) {
      EXPECT_EQ(out.result.boolVal, c.value);
    }
  }
  ctrl_->ready = FALSE;
  Outcome out = Call(6, {});
  EXPECT_EQ(out.result.boolVal, VARIANT_FALSE);
}

TEST_F(AfxDispatchTest, ArgumentsArriveInParameterOrderFromReversedArray) {
  // Built by hand as a host does: rgvarg[0] is the last parameter.
  VARIANT rgvarg[3] = {I4(77), I2(6000), Str(u"10.0.0.1")};
  DISPPARAMS params{rgvarg, nullptr, 3, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(disp_->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(ctrl_->text, "10.0.0.1");
  EXPECT_EQ(ctrl_->port, 6000);
  EXPECT_EQ(ctrl_->sock, 77);
  EXPECT_EQ(result.lVal, 154);
  // Arguments remain the caller's property after Invoke, so the text in rgvarg[2] is freed here.
  for (VARIANT& v : rgvarg) VariantClear(&v);
}

// A short parameter accepts the signed and the unsigned 16-bit range together, -32768 to 65535,
// and keeps the bit pattern. The member reads it back as unsigned: -25536 + 65536 = 40000. The
// first values outside on either side, 65536 and -32769, overflow.
TEST_F(AfxDispatchTest, ShortParameterTakesSixteenBitsFromAnyNumericForm) {
  struct Case {
    const char* what;
    VARIANT arg;
    HRESULT hr;
    USHORT port;
  };
  std::vector<Case> cases;
  cases.push_back({"port above 32767 as negative VT_I2", I2(-25536), S_OK, 40000});
  cases.push_back({"VT_I4 where VT_I2 is declared", I4(40000), S_OK, 40000});
  cases.push_back({"VT_I4 65535", I4(65535), S_OK, 65535});
  cases.push_back({"VT_I4 -32768", I4(-32768), S_OK, 32768});
  cases.push_back({"VT_UI2 50000", UI2(50000), S_OK, 50000});
  cases.push_back({"VT_R8 integral", R8(8080.0), S_OK, 8080});
  cases.push_back({"numeric VT_BSTR", Str(u"6000"), S_OK, 6000});
  cases.push_back({"numeric VT_BSTR with blanks", Str(u" 12 "), S_OK, 12});
  cases.push_back({"VT_BSTR above 32767", Str(u"40000"), S_OK, 40000});
  // VT_EMPTY counts as zero, whereas VT_NULL below has no numeric value and is a type mismatch.
  cases.push_back({"VT_EMPTY is 0", Make(VT_EMPTY), S_OK, 0});
  cases.push_back({"VT_I4 65536 overflows", I4(65536), DISP_E_OVERFLOW, 0});
  cases.push_back({"VT_I4 -32769 overflows", I4(-32769), DISP_E_OVERFLOW, 0});
  cases.push_back({"VT_BSTR 70000 overflows", Str(u"70000"), DISP_E_OVERFLOW, 0});
  cases.push_back({"VT_BSTR letters", Str(u"abc"), DISP_E_TYPEMISMATCH, 0});
  cases.push_back({"VT_NULL", Make(VT_NULL), DISP_E_TYPEMISMATCH, 0});
  // Passed as VT_ERROR, yet answered with its own code rather than as a type mismatch.
  cases.push_back({"omitted", Omitted(), DISP_E_PARAMNOTOPTIONAL, 0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No accepted case expects 1, so a port still at 1 proves that the member did not run, even
    // where a failed conversion might have yielded 0.
    ctrl_->port = 1;
    Outcome out = Call(2, {c.arg});
    EXPECT_EQ(out.hr, c.hr);
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(ctrl_->port, c.port);
      EXPECT_EQ(out.result.boolVal, VARIANT_TRUE);
    } else {
      EXPECT_EQ(ctrl_->port, 1) << "the member does not run";
      EXPECT_EQ(out.argErr, 0u);
      EXPECT_EQ(out.result.vt, VT_EMPTY);
    }
  }
}

TEST_F(AfxDispatchTest, ByReferenceArgumentsAreReadThroughTheirReference) {
  SHORT port = -1;
  // The VARIANT holds only the address of port, so port must outlive the call. VariantClear in
  // Call leaves the referenced value alone. The -1 arrives as 65535, as it would by value.
  VARIANT ref = Make(VT_BYREF | VT_I2);
  ref.piVal = &port;
  Outcome out = Call(2, {ref});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(ctrl_->port, 65535);
}

TEST_F(AfxDispatchTest, LongAndBoolParameters) {
  EXPECT_EQ(Call(1, {Str(u"-5"), I2(-3)}).result.lVal, -8);
  EXPECT_EQ(Call(1, {I4(1), R8(2.0)}).result.lVal, 3);
  // 3e9 is above 2147483647, the largest LONG, so it is refused rather than wrapped.
  EXPECT_EQ(Call(1, {I4(1), R8(3e9)}).hr, DISP_E_OVERFLOW);
  ASSERT_EQ(Call(7, {Bool(true)}).hr, S_OK);
  EXPECT_EQ(ctrl_->flag, TRUE) << "VARIANT_TRUE arrives as TRUE";
  // Going back to FALSE between the two TRUE checks shows that the text "True" really set the flag
  // again.
  ASSERT_EQ(Call(7, {I4(0)}).hr, S_OK);
  EXPECT_EQ(ctrl_->flag, FALSE);
  ASSERT_EQ(Call(7, {Str(u"True")}).hr, S_OK);
  EXPECT_EQ(ctrl_->flag, TRUE);
}

// Member 3 stores its text and returns the length in bytes, not characters: the two Chinese
// characters become four bytes, so the result is 4.
TEST_F(AfxDispatchTest, TextArrivesInTheAnsiCodePage) {
  struct Case {
    const char* what;
    VARIANT arg;
    std::string ansi;
  };
  std::vector<Case> cases;
  cases.push_back({"ASCII", Str(u"239.1.2.3"), "239.1.2.3"});
  cases.push_back({"Chinese as GB2312", Str(u"\u5F20\u4E09"), "\xD5\xC5\xC8\xFD"});
  cases.push_back({"null BSTR is empty", Make(VT_BSTR), ""});
  // The explicit length 5 keeps the zero and "cd" inside the BSTR; without it the literal would
  // already end at "ab" and the case would prove nothing.
  cases.push_back({"stops at an embedded zero", Str(std::u16string(u"ab\0cd", 5)), "ab"});
  cases.push_back({"number as text", I4(6000), "6000"});
  // U+0E01 is a Thai letter that GB2312 lacks, so a question mark takes its place and the call
  // still succeeds.
  cases.push_back({"unconvertible character", Str(u"a\u0E01b"), "a?b"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out = Call(3, {c.arg});
    ASSERT_EQ(out.hr, S_OK);
    EXPECT_EQ(ctrl_->text, c.ansi);
    EXPECT_EQ(out.result.iVal, static_cast<SHORT>(c.ansi.size()));
  }
}

// rgvarg runs backwards, so of three parameters the first has index 2, the second 1 and the third
// 0. Each case has just one bad argument, which leaves no doubt about the index expected.
TEST_F(AfxDispatchTest, FaultyArgumentIsNamedByItsIndexInRgvarg) {
  struct Case {
    const char* what;
    std::vector<VARIANT> args;  // parameter order
    HRESULT hr;
    UINT argErr;
  };
  std::vector<Case> cases;
  cases.push_back({"first parameter", {Make(VT_NULL), I2(1), I4(1)}, DISP_E_TYPEMISMATCH, 2});
  cases.push_back({"second parameter", {Str(u"h"), Str(u"x"), I4(1)}, DISP_E_TYPEMISMATCH, 1});
  // The text is a valid number but far beyond a LONG, hence overflow and not a type mismatch.
  cases.push_back({"third parameter", {Str(u"h"), I2(1), Str(u"1e20")}, DISP_E_OVERFLOW, 0});
  cases.push_back({"second overflows", {Str(u"h"), I4(99999), I4(1)}, DISP_E_OVERFLOW, 1});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out = Call(4, c.args);
    EXPECT_EQ(out.hr, c.hr);
    EXPECT_EQ(out.argErr, c.argErr);
  }
  EXPECT_EQ(ctrl_->sock, 0) << "the member never ran";
}

// The map holds methods only, so a property get or put finds no member. Method and get together
// are accepted, because a caller such as VB may not know which of the two it is making.
TEST_F(AfxDispatchTest, CallsThatCannotBeMadeAreRefused) {
  struct Case {
    const char* what;
    DISPID id;
    std::vector<VARIANT> args;
    WORD flags;
    HRESULT hr;
  };
  std::vector<Case> cases;
  cases.push_back({"too few arguments", 1, {I4(1)}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT});
  cases.push_back(
      {"too many arguments", 1, {I4(1), I4(2), I4(3)}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT});
  cases.push_back(
      {"argument to a method without", 5, {I4(1)}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT});
  cases.push_back({"unknown id", 999, {}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND});
  cases.push_back({"id 0", 0, {}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND});
  cases.push_back({"property get alone", 6, {}, DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND});
  cases.push_back({"property put", 7, {I4(1)}, DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND});
  cases.push_back({"method and property get, as VB calls",
                   5,
                   {},
                   DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                   S_OK});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(c.id, c.args, c.flags).hr, c.hr);
  }
  // Id 5 is called twice in the table; the call with a surplus argument must not have counted.
  EXPECT_EQ(ctrl_->resets, 1) << "only the VB-style call ran";
}

// Member 7 takes one argument and I4 is a form it accepts, so the naming is the only ground for
// refusal.
TEST_F(AfxDispatchTest, NamedArgumentsAreRefused) {
  VARIANT arg = I4(1);
  DISPID named = 0;
  DISPPARAMS params{&arg, &named, 1, 1};
  EXPECT_EQ(disp_->Invoke(7, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
}

TEST_F(AfxDispatchTest, NullPointersAreAnswered) {
  EXPECT_EQ(disp_->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  // Claims two arguments but has no array. Member 1 takes two, so the count is right and only the
  // null pointer can be at fault.
  DISPPARAMS missing{nullptr, nullptr, 2, 0};
  EXPECT_EQ(disp_->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &missing, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  // No result wanted, no argErr slot: the member runs, errors are still returned.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(disp_->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(ctrl_->resets, 1);
  VARIANT bad = Str(u"abc");
  DISPPARAMS one{&bad, nullptr, 1, 0};
  EXPECT_EQ(disp_->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
            DISP_E_TYPEMISMATCH);
  VariantClear(&bad);
}

// The interface id argument is reserved in IDispatch and must be IID_NULL. Both calls are
// otherwise valid, with an existing id and an existing name.
TEST_F(AfxDispatchTest, OnlyTheNullInterfaceIdIsAccepted) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(disp_->Invoke(5, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Reset")};
  DISPID id = 0;
  EXPECT_EQ(disp_->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

// A C++ exception must not cross the COM boundary. It is turned into DISP_E_EXCEPTION, with the
// member's name as source and the message as description.
TEST_F(AfxDispatchTest, ExceptionFromTheMemberBecomesDispException) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXCEPINFO info{};
  EXPECT_EQ(disp_->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &info, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, E_FAIL);
  EXPECT_EQ(platform::BstrView(info.bstrSource), u"Throw");
  EXPECT_EQ(platform::BstrView(info.bstrDescription), u"member failed");
  // The strings in EXCEPINFO belong to the caller, who has to free them.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  // With no EXCEPINFO to fill, the code returned is the same and the details are lost.
  EXPECT_EQ(disp_->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_EXCEPTION);
}

// Case is ignored but the whole name must match: "Ad" is not taken as a prefix, nor is the blank
// in "Add " trimmed.
TEST_F(AfxDispatchTest, NamesResolveWithoutRegardToCase) {
  struct Case {
    const char16_t* name;
    DISPID id;
  };
  const Case cases[] = {
      {u"Add", 1},
      {u"add", 1},
      {u"ADD", 1},
      {u"setport", 2},
      {u"Configure", 4},
      {u"aboutbox", DISPID_ABOUTBOX},
      {u"Positional", 10},
      {u"Nope", DISPID_UNKNOWN},
      {u"Ad", DISPID_UNKNOWN},
      {u"Add ", DISPID_UNKNOWN},
      {u"", DISPID_UNKNOWN},
  };
  for (const Case& c : cases) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    DISPID id = 12345;
    const HRESULT hr = disp_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    // The first code unit is printed as a number, 65 for "Add", as a char16_t cannot be streamed
    // as text.
    EXPECT_EQ(id, c.id) << static_cast<int>(c.name[0]);
    EXPECT_EQ(hr, c.id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK);
  }
}

// Resolves the name first and then invokes the id, so the ids from GetIDsOfNames are shown to be
// the ones Invoke understands.
TEST_F(AfxDispatchTest, InvokeByNameAsAScriptHostDoes) {
  const DISPID id = IdOf(u"SETPORT");
  ASSERT_EQ(id, 2);
  EXPECT_EQ(Call(id, {I2(-1)}).hr, S_OK);
  EXPECT_EQ(ctrl_->port, 65535);
  EXPECT_EQ(Call(IdOf(u"aboutBox"), {}).hr, S_OK);
  EXPECT_EQ(ctrl_->abouts, 1);
}

// In GetIDsOfNames the first name is the member and the rest are its parameters. One unknown name
// fails the whole call, yet each slot is still filled.
TEST_F(AfxDispatchTest, ParameterNamesAreUnknown) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"SetPort"), const_cast<LPOLESTR>(u"usPort")};
  DISPID ids[2] = {0, 0};
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 2) << "the member is still found";
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST_F(AfxDispatchTest, GetIDsOfNamesRefusesNulls) {
  DISPID id = 0;
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id), E_POINTER);
  LPOLESTR names[] = {nullptr};
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 1, 0, nullptr), E_POINTER);
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 0, 0, &id), E_INVALIDARG);
  // A null entry in a valid array is not a pointer error; it counts as a name that matches
  // nothing.
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST(AfxDispatchMapTable, ListsTheClassEntriesWithResolvedIds) {
  // The control is a temporary that is gone after this line, so the map must belong to the class
  // and not to the object.
  const platform::afx::DispatchMap* map = CTestCtrl(nullptr).GetDispatchMap();
  ASSERT_NE(map, nullptr);
  std::vector<DISPID> ids;
  for (const auto& e : map->entries()) ids.push_back(e.dispid);
  EXPECT_EQ(ids, (std::vector<DISPID>{1, 2, 3, 4, 5, 6, 7, 8, DISPID_ABOUTBOX, 10}));
  EXPECT_EQ(map->FindById(4)->ParamCount(), 3u);
}

}  // namespace
}  // namespace velmora::test
