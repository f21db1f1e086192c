/*
 * Checks the in-memory property bag: values are stored under names that ignore case, and a read
 * converts to the type the caller has put in the output variant. An empty output variant receives
 * the stored type as it is.
 */
#include "platform/com/propertybag.h"

#include <gtest/gtest.h>

namespace {

TEST(ComPropertyBag, WritesAndReadsByNameWithoutCase) {
  auto bag = platform::MemoryPropertyBag::Create();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 0x30000;
  ASSERT_EQ(bag->Write(u"_Version", &v), S_OK);

  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(bag->Read(u"_VERSION", &out, nullptr), S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 0x30000);

  v.lVal = 0x20000;
  ASSERT_EQ(bag->Write(u"_version", &v), S_OK);
  EXPECT_EQ(bag->Count(), 1u) << "same name, one property";
  // Resets the type to empty, so the next read asks for no conversion.
  VariantInit(&out);
  ASSERT_EQ(bag->Read(u"_Version", &out, nullptr), S_OK);
  EXPECT_EQ(out.lVal, 0x20000);
}

TEST(ComPropertyBag, ReadCoercesToTheAskedType) {
  auto bag = platform::MemoryPropertyBag::Create();
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = platform::BstrFromU16(u"196608");
  ASSERT_EQ(bag->Write(u"_Version", &text), S_OK);
  // Frees the caller's string before the bag is read, so the reads below work only if the bag kept
  // its own copy.
  VariantClear(&text);

  VARIANT out;
  VariantInit(&out);
  // The type set here is the request: the text "196608" comes back as a number, equal to 0x30000.
  out.vt = VT_I4;
  ASSERT_EQ(bag->Read(u"_Version", &out, nullptr), S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 196608);

  out.vt = VT_BOOL;
  EXPECT_EQ(bag->Read(u"_Version", &out, nullptr), S_OK);
  // Any non-zero number counts as true, and true is stored as VARIANT_TRUE, which is -1 and not 1.
  EXPECT_EQ(out.boolVal, VARIANT_TRUE);
}

TEST(ComPropertyBag, MissingNamesAndNullsAreRefused) {
  auto bag = platform::MemoryPropertyBag::Create();
  VARIANT out;
  VariantInit(&out);
  // An absent name gives E_INVALIDARG, which lets a caller tell it from the E_POINTER of a null
  // argument.
  EXPECT_EQ(bag->Read(u"nothing", &out, nullptr), E_INVALIDARG);
  EXPECT_EQ(bag->Read(nullptr, &out, nullptr), E_POINTER);
  EXPECT_EQ(bag->Read(u"x", nullptr, nullptr), E_POINTER);
  EXPECT_EQ(bag->Write(u"x", nullptr), E_POINTER);
}

}  // namespace
