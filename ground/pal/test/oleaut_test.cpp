#include <pal/windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Bstr, KeepsItsLengthAndZerosInside) {
  const char16_t text[] = {u'a', u'\0', u'b', u'c'};
  BSTR copy = SysAllocStringLen(text, 4);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SysStringLen(copy), 4u);
  EXPECT_EQ(std::memcmp(copy, text, sizeof text), 0);
  EXPECT_EQ(copy[4], u'\0');
  // The length in bytes sits in the 32 bits before the text.
  DWORD bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const char*>(copy) - sizeof(DWORD), sizeof bytes);
  EXPECT_EQ(bytes, 8u);
  SysFreeString(copy);
}

TEST(Bstr, NullTextGivesZerosAndNullIsAccepted) {
  BSTR blank = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 3u);
  for (UINT i = 0; i <= 3; ++i) EXPECT_EQ(blank[i], u'\0');
  SysFreeString(blank);
  BSTR empty = SysAllocStringLen(u"", 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
  SysFreeString(nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // A length whose byte count cannot be stored.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

}  // namespace
