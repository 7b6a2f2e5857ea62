// Reading string values through the registry helpers, against a store of the test's own.

#include <component/uvo/rtl/error_handling/registry_read.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using uvo::types::u16string_t;

// The path has no root: the fixture creates it under HKEY_LOCAL_MACHINE, and the tests pass the
// same text to OpenRegistryKeyForRead, which must look under that root too.
constexpr const char16_t* kKeyPath = u"SOFTWARE\\PlovexLab\\RegistryReadTest";

class RegistryReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    // The 64-bit view is named explicitly, so writes land where the read helper looks whatever the
    // bitness of the test. If creation fails, the test body is skipped but TearDown still runs and
    // finds writable_ null.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    writable_ = key;
  }
  void TearDown() override {
    if (writable_ != nullptr) RegCloseKey(writable_);
  }

  // Stores `bytes` as they are, so a value may lack its terminator.
  void SetRaw(const char16_t* name, DWORD type, const void* bytes, DWORD size) {
    ASSERT_EQ(RegSetValueExW(writable_, name, 0, type, static_cast<const BYTE*>(bytes), size), ERROR_SUCCESS);
  }
  void SetString(const char16_t* name, const std::u16string& text) {
    // The size is in bytes and counts the terminator: 63 characters give (63 + 1) * 2 = 128.
    SetRaw(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  }

  pal::test::ScopedRegistryStore store_;
  HKEY writable_ = nullptr;
};

// The letters repeat after 26, so a text that is cut short, shifted or has a character replaced
// compares unequal. Length 0 gives an empty text.
std::u16string Text(std::size_t length) {
  std::u16string text;
  for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
  return text;
}

TEST_F(RegistryReadTest, StringsOfEverySizeAreReadWhole) {
  // 63 characters and the terminator fill the first buffer exactly; 64 and 100 need a second query.
  for (std::size_t length : {0u, 1u, 63u, 64u, 100u, 5000u}) {
    SCOPED_TRACE(length);
    const std::u16string text = Text(length);
    SetString(u"Value", text);
    uvo::RegistryKey key;
    ASSERT_EQ(uvo::OpenRegistryKeyForRead(kKeyPath, key.Put()), 0u);
    // The old text must be replaced, not appended to. Length 0 shows this best, since there the
    // read has no characters to copy.
    u16string_t read(u"left over from before");
    EXPECT_EQ(uvo::ReadRegistryString(key.Get(), u"Value", read), 0);
    EXPECT_EQ(std::u16string(read.view()), text);
  }
}

TEST_F(RegistryReadTest, ValueWithoutTerminatorKeepsEveryCharacter) {
  // 64 bare characters take 128 bytes, the same as 63 characters with a terminator. The reader
  // therefore has to look at the last character before dropping it, as the size alone cannot tell
  // the two apart.
  for (std::size_t length : {5u, 64u, 100u}) {
    SCOPED_TRACE(length);
    const std::u16string text = Text(length);
    SetRaw(u"Bare", REG_SZ, text.data(), static_cast<DWORD>(text.size() * sizeof(char16_t)));
    uvo::RegistryKey key;
    ASSERT_EQ(uvo::OpenRegistryKeyForRead(kKeyPath, key.Put()), 0u);
    u16string_t read;
    EXPECT_EQ(uvo::ReadRegistryString(key.Get(), u"Bare", read), 0);
    EXPECT_EQ(std::u16string(read.view()), text);
  }
}

TEST_F(RegistryReadTest, WrongTypeAndMissingValueLeaveTheTextEmpty) {
  const DWORD number = 7;
  SetRaw(u"Number", REG_DWORD, &number, sizeof(number));
  const std::u16string longText = Text(80);
  // 81 units make 162 bytes, more than the 128 of the first buffer, so the wrong type must also be
  // refused when the data does not fit at once.
  SetRaw(u"Expandable", REG_EXPAND_SZ, longText.c_str(), static_cast<DWORD>((longText.size() + 1) * 2));
  uvo::RegistryKey key;
  ASSERT_EQ(uvo::OpenRegistryKeyForRead(kKeyPath, key.Put()), 0u);
  struct Case {
    const char16_t* name;
    std::int32_t answer;
  };
  for (const Case& c : {Case{u"Number", 1629}, Case{u"Expandable", 1629}, Case{u"Missing", ERROR_FILE_NOT_FOUND}}) {
    u16string_t read(u"stale");
    EXPECT_EQ(uvo::ReadRegistryString(key.Get(), c.name, read), c.answer);
    EXPECT_TRUE(read.empty());
  }
}

TEST_F(RegistryReadTest, OpenAndCloseAnswerWindowsErrors) {
  // The fixture's address is just a recognizable non-null marker; it is never used as a handle.
  HKEY key = reinterpret_cast<HKEY>(this);
  EXPECT_EQ(uvo::OpenRegistryKeyForRead(u"SOFTWARE\\PlovexLab\\NoSuchKey", &key), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key, reinterpret_cast<HKEY>(this)) << "written only on success";
  ASSERT_EQ(uvo::OpenRegistryKeyForRead(kKeyPath, &key), 0u);
  EXPECT_EQ(uvo::CloseRegistryKey(key), uvo::sOk);
  EXPECT_EQ(uvo::CloseRegistryKey(nullptr), uvo::eInvalidHandle);
}

// The 64-bit view: a value written to the 32-bit view's own tree is not seen.
TEST_F(RegistryReadTest, ReadsTheSixtyFourBitView) {
  HKEY key32 = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlovexLab\\Only32", 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key32, nullptr),
            ERROR_SUCCESS);
  // The key's existence in the 32-bit view is all that matters, so the handle is closed before the
  // lookup.
  RegCloseKey(key32);
  HKEY key = nullptr;
  EXPECT_EQ(uvo::OpenRegistryKeyForRead(u"SOFTWARE\\PlovexLab\\Only32", &key), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
