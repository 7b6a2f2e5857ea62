/*
 * Checks counted strings and the per-thread error object of the automation calls. The string tests
 * allocate, inspect and free within one test. The error test builds an object through its creation
 * interface, sets it on the thread, looks for it from a second thread and then takes it back. Each
 * interface pointer it obtains is released once, so the object has to outlive those releases while
 * the thread still holds it.
 */
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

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
  // Runs up to and including index 3, the terminator after the three requested characters.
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

// The thread's error object: set, handed over once, cleared by null; another thread has its own.
TEST(ErrorInfo, IsTheThreadsAndHandedOverOnce) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  EXPECT_EQ(create->SetDescription(const_cast<LPOLESTR>(u"went nowhere")), S_OK);
  EXPECT_EQ(create->SetSource(nullptr), S_OK);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  create->Release();
  EXPECT_EQ(SetErrorInfo(0, info), S_OK);
  EXPECT_EQ(SetErrorInfo(1, info), E_INVALIDARG);
  // From here the test holds no reference, so the text read back below shows that the thread's
  // slot kept the object alive.
  info->Release();

  std::thread([] {
    // A non-null start value makes the null check below prove that the call writes the pointer
    // even when it has nothing to hand over.
    IErrorInfo* other = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);
    EXPECT_EQ(other, nullptr);
  }).join();

  IErrorInfo* taken = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  ASSERT_NE(taken, nullptr);
  BSTR text = nullptr;
  ASSERT_EQ(taken->GetDescription(&text), S_OK);
  EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"went nowhere");
  SysFreeString(text);
  ASSERT_EQ(taken->GetSource(&text), S_OK);
  EXPECT_EQ(SysStringLen(text), 0u);
  SysFreeString(text);
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  EXPECT_EQ(info, nullptr);

  EXPECT_EQ(SetErrorInfo(0, taken), S_OK);
  taken->Release();
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
}

}  // namespace
