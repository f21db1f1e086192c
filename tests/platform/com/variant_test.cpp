/*
 * Checks how VARIANT values are converted, copied and cleared. The table tests build Case rows and
 * hand them to the fixture's Run, which converts the input into an empty destination, compares
 * result code, type and value, then clears both variants. The standalone tests cover what a row
 * cannot express: flags, references, a shared source and destination, reference counts and null
 * pointers. A failed conversion must leave the destination as it was, and this is checked both in
 * Run and in the tests that start from a filled destination.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "platform/com/propertybag.h"
#include "tests/support/variants.h"

namespace {

using velmora::test::Bool;
using velmora::test::I1;
using velmora::test::I2;
using velmora::test::I4;
using velmora::test::Int;
using velmora::test::Make;
using velmora::test::R8;
using velmora::test::Str;
using velmora::test::UI1;
using velmora::test::UI2;
using velmora::test::UI4;
using velmora::test::UInt;

// The value of an integer, boolean or real variant as a 64-bit integer (reals truncated).
std::optional<int64_t> AsInteger(const VARIANT& v) {
  // The member read must match the tag, because signed and unsigned members widen differently: UI4
  // 0xFFFFFFFF comes back as 4294967295, not -1. VT_BOOL gives -1 for true, so the tables expect
  // VARIANT_TRUE and not 1. A tag without a case yields nullopt, which equals no number and so
  // fails the comparison in Run.
  switch (v.vt) {
    case VT_I1:
      return v.cVal;
    case VT_UI1:
      return v.bVal;
    case VT_I2:
      return v.iVal;
    case VT_UI2:
      return v.uiVal;
    case VT_I4:
      return v.lVal;
    case VT_UI4:
      return v.ulVal;
    case VT_INT:
      return v.intVal;
    case VT_UINT:
      return v.uintVal;
    case VT_BOOL:
      return v.boolVal;
    default:
      return std::nullopt;
  }
}

// The row owns whatever `in` holds until Run clears it. With a failing hr neither number nor text
// is looked at, so such rows just carry 0. text is last and has a default, which lets the integer
// rows leave it out.
struct Case {
  const char* name;
  VARIANT in;
  VARTYPE to;
  HRESULT hr;
  int64_t number;            // for integer and boolean targets
  std::u16string text = {};  // for VT_BSTR targets
};

class ComCoercionTable : public ::testing::Test {
 protected:
  // The row comes by non-const reference because its input is cleared at the end; a row is
  // therefore good for one run.
  void Run(Case& c) {
    SCOPED_TRACE(c.name);
    // Starting from VT_EMPTY lets the failure branch tell an untouched destination from one that
    // was written to.
    VARIANT out = Make(VT_EMPTY);
    EXPECT_EQ(VariantChangeType(&out, &c.in, 0, c.to), c.hr);
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(out.vt, c.to);
      if (c.to == VT_BSTR) {
        EXPECT_EQ(platform::BstrView(out.bstrVal), c.text);
      } else {
        EXPECT_EQ(AsInteger(out), c.number);
      }
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY) << "a failed conversion leaves dest alone";
    }
    VariantClear(&out);
    VariantClear(&c.in);
  }
};

// Range is judged by value, not by bit pattern. -25536 has the same 16 bits as 40000 (40000 -
// 65536), so widening it to I4 must keep the sign, while 40000 itself is refused for I2. The
// limits are tried from both sides: -32768 fits and -32769 does not.
TEST_F(ComCoercionTable, IntegersOfOtherWidths) {
  Case cases[] = {
      {"I4 32767 fits I2", I4(32767), VT_I2, S_OK, 32767},
      {"I4 -32768 fits I2", I4(-32768), VT_I2, S_OK, -32768},
      {"I4 40000 overflows I2", I4(40000), VT_I2, DISP_E_OVERFLOW, 0},
      {"I4 -32769 overflows I2", I4(-32769), VT_I2, DISP_E_OVERFLOW, 0},
      {"negative I2 widens to I4", I2(-25536), VT_I4, S_OK, -25536},
      {"negative I2 does not fit UI2", I2(-1), VT_UI2, DISP_E_OVERFLOW, 0},
      {"UI2 65535 to I4", UI2(65535), VT_I4, S_OK, 65535},
      {"UI2 65535 overflows I2", UI2(65535), VT_I2, DISP_E_OVERFLOW, 0},
      {"UI4 max overflows I4", UI4(0xFFFFFFFFu), VT_I4, DISP_E_OVERFLOW, 0},
      {"UI4 max fits UINT", UI4(0xFFFFFFFFu), VT_UINT, S_OK, 0xFFFFFFFFll},
      {"I1 -128 to I2", I1(-128), VT_I2, S_OK, -128},
      {"UI1 255 to I1", UI1(255), VT_I1, DISP_E_OVERFLOW, 0},
      {"INT to UI1", Int(200), VT_UI1, S_OK, 200},
      {"UINT to I2", UInt(7), VT_I2, S_OK, 7},
      {"I4 min stays", I4(std::numeric_limits<LONG>::min()), VT_INT, S_OK,
       std::numeric_limits<LONG>::min()},
  };
  for (Case& c : cases) Run(c);
}

// Rounding comes before the range check: 32767.4 becomes 32767 and fits I2, 32767.6 becomes 32768
// and overflows. Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. NaN and infinity
// count as overflow, not as a type mismatch.
TEST_F(ComCoercionTable, RealsRoundHalfToEven) {
  Case cases[] = {
      {"2.5 to 2", R8(2.5), VT_I4, S_OK, 2},
      {"3.5 to 4", R8(3.5), VT_I4, S_OK, 4},
      {"-2.5 to -2", R8(-2.5), VT_I4, S_OK, -2},
      {"2.4 to 2", R8(2.4), VT_I2, S_OK, 2},
      {"32767.4 fits I2", R8(32767.4), VT_I2, S_OK, 32767},
      {"32767.6 overflows I2", R8(32767.6), VT_I2, DISP_E_OVERFLOW, 0},
      {"1e10 overflows I4", R8(1e10), VT_I4, DISP_E_OVERFLOW, 0},
      {"NaN overflows", R8(std::nan("")), VT_I4, DISP_E_OVERFLOW, 0},
      {"infinity overflows", R8(std::numeric_limits<double>::infinity()), VT_I2, DISP_E_OVERFLOW,
       0},
  };
  for (Case& c : cases) Run(c);
}

// Whitespace is dropped at both ends only, and everything left must be part of one number, so
// "12abc" and "1 2" fail. Text that is no number is a type mismatch; a well-formed number that is
// too large is an overflow, even with 23 digits. Fractions round as reals do: "1.5" gives 2.
TEST_F(ComCoercionTable, NumericText) {
  Case cases[] = {
      {"plain", Str(u"6000"), VT_I2, S_OK, 6000},
      {"blanks trimmed", Str(u" 12 "), VT_I4, S_OK, 12},
      {"tabs and newline trimmed", Str(u"\t7\r\n"), VT_I4, S_OK, 7},
      {"negative", Str(u"-7"), VT_I4, S_OK, -7},
      {"explicit plus", Str(u"+7"), VT_I4, S_OK, 7},
      {"fraction rounds", Str(u"1.5"), VT_I4, S_OK, 2},
      {"exponent", Str(u"1e3"), VT_I4, S_OK, 1000},
      {"40000 overflows I2", Str(u"40000"), VT_I2, DISP_E_OVERFLOW, 0},
      {"too many digits", Str(u"99999999999999999999999"), VT_I4, DISP_E_OVERFLOW, 0},
      {"letters", Str(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"empty", Str(u""), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"only blanks", Str(u"   "), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"trailing letters", Str(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"blank inside", Str(u"1 2"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"hex prefix", Str(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"sign alone", Str(u"-"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"inf is no number", Str(u"inf"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"full-width digits", Str(u"\uFF11\uFF12"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"null BSTR is empty text", Make(VT_BSTR), VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (Case& c : cases) Run(c);
}

// True is -1 as a number, which is why it overflows UI1. Toward VT_BOOL a real is compared with
// zero before any rounding: 0.25 is true, though rounded it would be 0. Text may be a number or
// the words true and false in either case; other words are a mismatch.
TEST_F(ComCoercionTable, Booleans) {
  Case cases[] = {
      {"true is -1", Bool(true), VT_I4, S_OK, -1},
      {"false is 0", Bool(false), VT_I2, S_OK, 0},
      {"true does not fit unsigned", Bool(true), VT_UI1, DISP_E_OVERFLOW, 0},
      {"nonzero is true", I4(5), VT_BOOL, S_OK, VARIANT_TRUE},
      {"zero is false", I4(0), VT_BOOL, S_OK, VARIANT_FALSE},
      {"real nonzero", R8(0.25), VT_BOOL, S_OK, VARIANT_TRUE},
      {"text true", Str(u"True"), VT_BOOL, S_OK, VARIANT_TRUE},
      {"text FALSE", Str(u" FALSE "), VT_BOOL, S_OK, VARIANT_FALSE},
      {"text number", Str(u"1"), VT_BOOL, S_OK, VARIANT_TRUE},
      {"text zero", Str(u"0"), VT_BOOL, S_OK, VARIANT_FALSE},
      {"text yes", Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, 0},
  };
  for (Case& c : cases) Run(c);
}

// number stays 0 in these rows because Run compares only text for VT_BSTR. Without flags a boolean
// becomes its number, "-1"; the word form is tested in AlphaBoolGivesWords.
TEST_F(ComCoercionTable, NumbersToText) {
  Case cases[] = {
      {"negative I4", I4(-123), VT_BSTR, S_OK, 0, u"-123"},
      {"big UI4", UI4(4000000000u), VT_BSTR, S_OK, 0, u"4000000000"},
      {"negative I2", I2(-25536), VT_BSTR, S_OK, 0, u"-25536"},
      {"real", R8(2.5), VT_BSTR, S_OK, 0, u"2.5"},
      {"bool as number", Bool(true), VT_BSTR, S_OK, 0, u"-1"},
      {"empty", Make(VT_EMPTY), VT_BSTR, S_OK, 0, u""},
      {"text copied", Str(u"x\u4E2D"), VT_BSTR, S_OK, 0, u"x\u4E2D"},
  };
  for (Case& c : cases) Run(c);
}

TEST_F(ComCoercionTable, ValuesWithoutANumber) {
  // The table takes a copy of this struct, so scode has to be set before the rows are built.
  VARIANT error = Make(VT_ERROR);
  error.scode = DISP_E_PARAMNOTFOUND;
  Case cases[] = {
      {"empty is 0", Make(VT_EMPTY), VT_I4, S_OK, 0},
      {"empty is false", Make(VT_EMPTY), VT_BOOL, S_OK, VARIANT_FALSE},
      {"null", Make(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"error", error, VT_I2, DISP_E_TYPEMISMATCH, 0},
      {"unknown source type", Make(0x99), VT_I4, DISP_E_BADVARTYPE, 0},
      {"unknown target type", I4(1), 0x99, DISP_E_BADVARTYPE, 0},
  };
  for (Case& c : cases) Run(c);
}

TEST(ComVariant, AlphaBoolGivesWords) {
  VARIANT in = Bool(true);
  VARIANT out = Make(VT_EMPTY);
  ASSERT_EQ(VariantChangeType(&out, &in, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(platform::BstrView(out.bstrVal), u"True");
  VariantClear(&out);
}

// Neither reference owns its target: port lives on the stack, and inner has to be cleared here by
// the test. out is reused on purpose, so the last check can show that the 42 from the second
// conversion survives the failed third one.
TEST(ComVariant, ByReferenceSourcesAreRead) {
  SHORT port = -25536;
  VARIANT ref = Make(VT_BYREF | VT_I2);
  ref.piVal = &port;
  VARIANT out = Make(VT_EMPTY);
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, -25536);

  VARIANT inner = Str(u"42");
  VARIANT outer = Make(VT_BYREF | VT_VARIANT);
  outer.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&out, &outer, 0, VT_I2), S_OK);
  EXPECT_EQ(out.vt, VT_I2);
  EXPECT_EQ(out.iVal, 42);
  VariantClear(&inner);

  VARIANT dangling = Make(VT_BYREF | VT_I4);
  dangling.plVal = nullptr;
  EXPECT_EQ(VariantChangeType(&out, &dangling, 0, VT_I2), E_INVALIDARG);
  EXPECT_EQ(out.iVal, 42) << "dest kept";
}

// a points to b and b back to a, so no value is ever reached. If the cycle were followed without a
// limit, this test would hang or crash instead of failing an expectation.
TEST(ComVariant, ReferenceCycleIsRefusedNotFollowedForever) {
  VARIANT a = Make(VT_BYREF | VT_VARIANT);
  VARIANT b = Make(VT_BYREF | VT_VARIANT);
  a.pvarVal = &b;
  b.pvarVal = &a;
  VARIANT out = Make(VT_EMPTY);
  EXPECT_EQ(VariantChangeType(&out, &a, 0, VT_I4), DISP_E_BADVARTYPE);
}

// With one variant as both source and destination, the string has to be parsed before it is freed,
// and freed only once the conversion has succeeded. The "abc" half shows the second rule: after
// the mismatch the text can still be read.
TEST(ComVariant, ChangeInPlaceReplacesTheString) {
  VARIANT v = Str(u"77");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 77);  // the string was freed: the leak checker would say otherwise

  VARIANT s = Str(u"abc");
  EXPECT_EQ(VariantChangeType(&s, &s, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(platform::BstrView(s.bstrVal), u"abc");
  VariantClear(&s);
}

// The destination already has the target type, so the type alone could not reveal a stray write;
// the 5 has to be checked too.
TEST(ComVariant, FailureLeavesTheDestinationValue) {
  VARIANT dest = I4(5);
  VARIANT src = Str(u"abc");
  EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(dest.vt, VT_I4);
  EXPECT_EQ(dest.lVal, 5);
  VariantClear(&src);
}

TEST(ComVariant, CopyIsDeepForStringsAndCountedForInterfaces) {
  // The explicit length 3 keeps the zero in the middle; built from the bare literal, the string
  // would end after "a". The copy must therefore go by the stored length and not stop at a
  // terminator.
  VARIANT src = Str(std::u16string(u"a\0b", 3));
  VARIANT copy = Make(VT_EMPTY);
  ASSERT_EQ(VariantCopy(&copy, &src), S_OK);
  EXPECT_NE(copy.bstrVal, src.bstrVal);
  EXPECT_EQ(platform::BstrView(copy.bstrVal), platform::BstrView(src.bstrVal));
  VariantClear(&src);
  EXPECT_EQ(SysStringLen(copy.bstrVal), 3u) << "the copy outlives its source";
  VariantClear(&copy);
  EXPECT_EQ(copy.vt, VT_EMPTY);

  auto bag = platform::MemoryPropertyBag::Create();
  // unk borrows the pointer without adding a reference, so it must not be cleared; doing so would
  // release the reference that bag holds.
  VARIANT unk = Make(VT_UNKNOWN);
  unk.punkVal = bag.Get();
  VARIANT held = Make(VT_EMPTY);
  ASSERT_EQ(VariantCopy(&held, &unk), S_OK);
  // AddRef serves as a probe of the count, so it is paired with a Release. bag holds one reference
  // and held a second, which makes this the third; once held is cleared the same probe gives 2.
  EXPECT_EQ(bag->AddRef(), 3u) << "the test, the copy, and this AddRef";
  bag->Release();
  ASSERT_EQ(VariantClear(&held), S_OK);
  EXPECT_EQ(bag->AddRef(), 2u);
  bag->Release();
}

TEST(ComVariant, CopyIndReadsThroughTheReference) {
  LONG value = 9;
  VARIANT ref = Make(VT_BYREF | VT_I4);
  ref.plVal = &value;
  VARIANT plain = Make(VT_EMPTY);
  ASSERT_EQ(VariantCopyInd(&plain, &ref), S_OK);
  EXPECT_EQ(plain.vt, VT_I4);
  EXPECT_EQ(plain.lVal, 9);
}

TEST(ComVariant, NullAndUnknownTypesAreRefused) {
  VARIANT v = I4(1);
  EXPECT_EQ(VariantChangeType(nullptr, &v, 0, VT_I2), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&v, nullptr, 0, VT_I2), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(nullptr, &v), E_INVALIDARG);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
  VARIANT odd = Make(0x77);
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(odd.vt, 0x77);
  // There is no result to compare; returning from the call at all is the test.
  VariantInit(nullptr);
}

}  // namespace
