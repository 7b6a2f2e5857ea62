// The small helpers beside the settings classes: path separators and presence, equality through
// the root, the file-writing properties, the UTF-8 form of a wide string and the date-time value.
#include <product/common/date_time_value.h>
#include <product/common/path.h>
#include <product/common/settings_helpers.h>
#include <product/common/wstring.h>

#include <component/uvo/types/basic_string.h>

#include <pal/windows.h>
#include <quindle/io.h>

#include "root_fixture.h"
#include "ser_test_classes.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace product::test {
namespace {

using quindle::kOk;

// --- separators ---------------------------------------------------------------------------------

TEST(PathSeparators, OnlyBackslashAndSlashSeparate) {
  EXPECT_TRUE(IsPathSeparator(u'\\'));
  EXPECT_TRUE(IsPathSeparator(u'/'));
  // 0x5C00 and 0x2F00 carry the codes of the two separators in their upper byte, so a comparison
  // of single bytes would wrongly accept them. 0xFF3C is the full-width backslash, which only
  // looks like one.
  for (const char16_t c : {u':', u'|', u'\0', u'.', char16_t{0xFF3C}, char16_t{0x5C00}, char16_t{0x2F00}})
    EXPECT_FALSE(IsPathSeparator(c)) << static_cast<unsigned>(c);
}

TEST(PathSeparators, TrailingSeparatorIsAppendedOnlyWhenMissing) {
  struct Case {
    std::u16string path;
    bool endsWithSeparator;
    std::u16string appended;
  };
  // An empty path also gets a separator and so becomes "\". A slash at the end counts as one and
  // is neither doubled nor turned into a backslash.
  const Case cases[] = {
      {u"", false, u"\\"},
      {u"C:", false, u"C:\\"},
      {u"C:\\dir", false, u"C:\\dir\\"},
      {u"C:\\dir\\", true, u"C:\\dir\\"},
      {u"a/b/", true, u"a/b/"},
      {u"/", true, u"/"},
      {u"dir\\.", false, u"dir\\.\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EndsWithPathSeparator(c.path), c.endsWithSeparator) << std::string(c.path.begin(), c.path.end());
    std::u16string path = c.path;
    // The helper changes its argument and returns that same string, hence the working copy of the
    // constant case.
    EXPECT_EQ(&AppendTrailingSeparator(path), &path);
    EXPECT_EQ(path, c.appended);
    // The framework's own strings take the same helper.
    uvo::types::u16string_t framework(c.path.c_str());
    AppendTrailingSeparator(framework);
    EXPECT_EQ(std::u16string(framework.c_str()), c.appended);
  }
}

// --- presence -----------------------------------------------------------------------------------

class PathPresence : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before the test body runs.
  void SetUp() override { std::ofstream(folder_.File("file.txt")) << "x"; }

  uvo::test::TempDirectory folder_;
};

TEST_F(PathPresence, ExistingIsZeroMissingIsOne) {
  struct Case {
    std::u16string path;
    tERROR presence;
    tERROR attributes;
  };
  // A missing file and a missing parent folder have different attribute errors, but both count as
  // plain absence, which is the positive value 1 and not a failure.
  const Case cases[] = {
      {folder_.WideFile("file.txt"), kOk, kOk},
      {folder_.WideFile(""), kOk, kOk},
      {folder_.WideFile("missing.txt"), 1, static_cast<tERROR>(0x80010102u)},
      {folder_.WideFile("missing\\file.txt"), 1, static_cast<tERROR>(0x80010103u)},
  };
  for (const Case& c : cases) {
    const std::string shown(c.path.begin(), c.path.end());
    EXPECT_EQ(CheckPathPresence(c.path.c_str()), c.presence) << shown;
    EXPECT_EQ(GetPathAttributes(c.path.c_str()), c.attributes) << shown;
  }
}

TEST_F(PathPresence, AttributesTellAFileFromAFolder) {
  std::uint32_t attributes = 0;
  ASSERT_EQ(GetPathAttributes(folder_.WideFile("").c_str(), &attributes), kOk);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  ASSERT_EQ(GetPathAttributes(folder_.WideFile("file.txt").c_str(), &attributes), kOk);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // A marker value, so that a write to the out-parameter on the failing path would show.
  attributes = 0x1234;
  EXPECT_LT(GetPathAttributes(folder_.WideFile("missing").c_str(), &attributes), 0);
  EXPECT_EQ(attributes, 0x1234u) << "untouched on failure";
}

TEST_F(PathPresence, OtherFailuresAreNoAnswerOfPresence) {
  // A null path is neither present nor absent: the negative error is passed on as it is, so
  // callers have to test for below zero as well as for 0 and 1.
  const tERROR result = CheckPathPresence(nullptr);
  EXPECT_LT(result, 0);
  EXPECT_EQ(result, GetPathAttributes(nullptr));
}

// --- on the root ----------------------------------------------------------------------------------

class SettingsHelpersTest : public RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    // Equality goes through the root, which needs the descriptors to know the fields.
    ASSERT_EQ(RegisterTestDescriptors(), kOk);
  }
};

TEST_F(SettingsHelpersTest, EqualityComparesEveryFieldThroughTheRoot) {
  TestNamed a;
  TestNamed b;
  ASSERT_EQ(a.name.AssignNarrow("same"), kOk);
  ASSERT_EQ(b.name.AssignNarrow("same"), kOk);
  EXPECT_TRUE(IsSerializableEqual(&a, &b));
  // The texts have equal length and differ only in the case of the last letter, so neither a
  // length check nor a case-blind comparison would notice.
  ASSERT_EQ(b.name.AssignNarrow("samE"), kOk);
  EXPECT_FALSE(IsSerializableEqual(&a, &b)) << "one character differs";
  // Makes the names equal again, so that number, 2 against 1, is the only difference left.
  b.name = a.name;
  b.number = 2;
  EXPECT_FALSE(IsSerializableEqual(&a, &b));
  const TestOther other;
  EXPECT_FALSE(IsSerializableEqual(&a, &other)) << "another class";
  EXPECT_FALSE(IsSerializableEqual(&a, nullptr));
}

TEST_F(SettingsHelpersTest, EqualityWithoutRootIsFalse) {
  const TestPlain a;
  const TestPlain b;
  // Shows first that the two are equal with a root, so the false below can only come from its
  // absence.
  ASSERT_TRUE(IsSerializableEqual(&a, &b));
  g_QuindleRoot = nullptr;
  EXPECT_FALSE(IsSerializableEqual(&a, &b));
  // The fixture still needs the root for its teardown. The check above is an EXPECT, which does
  // not return early, so this line is reached even when it fails.
  g_QuindleRoot = root_;
}

TEST_F(SettingsHelpersTest, TheTwoPropertiesMakeAFileObjectWriteItsFile) {
  uvo::test::TempDirectory folder;
  const std::u16string name = folder.WideFile("written.bin");
  hOBJECT file = nullptr;
  ASSERT_EQ(g_QuindleRoot->CreateObject(&file, quindle::kIidIO, quindle::kPidFileIO, 0), kOk);
  // The name, the mode and the access are set between CreateObject and CreateObjectDone, since the
  // latter is the call that opens the file.
  ASSERT_EQ(cWString(name.c_str()).CopyTo(file, quindle::kPropIoName), kOk);
  EXPECT_EQ(SetCreateOrReplaceMode(file), kOk);
  EXPECT_EQ(SetWriteAccess(file), kOk);
  // Reads both properties back from the object, so a helper that reports success without storing
  // its value is caught.
  for (const auto& [property, expected] : {std::pair{quindle::kPropIoOpenMode, 103u}, {quindle::kPropIoAccess, 2u}}) {
    tDWORD value = 0;
    tDWORD size = 0;
    ASSERT_EQ(file->system->GetProperty(&size, property, &value, sizeof value), kOk);
    EXPECT_EQ(value, expected) << std::hex << property;
  }
  ASSERT_EQ(file->system->CreateObjectDone(), kOk) << "a missing file opens: created";
  tDWORD written = 0;
  EXPECT_EQ(reinterpret_cast<IQuindleIO*>(file)->WriteAt(&written, 0, "abc", 3), kOk);
  // The object is closed before the file is read back through a separate stream.
  file->system->CloseObject();
  std::string contents;
  std::getline(std::ifstream(folder.File("written.bin")), contents);
  EXPECT_EQ(contents, "abc");

  EXPECT_EQ(SetCreateOrReplaceMode(nullptr), quindle::kErrInvalidArgument);
  EXPECT_EQ(SetWriteAccess(nullptr), quindle::kErrInvalidArgument);
}

TEST_F(SettingsHelpersTest, Utf8FormKeepsCharactersOutsideTheBasicPlane) {
  struct Case {
    std::u16string text;
    std::string utf8;
  };
  // Characters beyond the basic plane are surrogate pairs in UTF-16 and must become one sequence
  // of four bytes, not two of three. The second literal is split before "b" because that letter
  // would otherwise be read as part of the hexadecimal escape.
  const Case cases[] = {
      {u"", ""},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"a\U00010348b\u20AC", "a\xF0\x90\x8D\x88" "b\xE2\x82\xAC"},
      // Past the inline 256 bytes: the heap block is given back (the fixture counts blocks).
      {std::u16string(100, u'\u20AC'), [] {
         // Each euro sign takes three bytes, so the result is 300 bytes long.
         std::string euros;
         for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";
         return euros;
       }()},
  };
  for (const Case& c : cases) {
    // Earlier contents show that the result replaces the string and is not appended to it; the
    // empty text has to clear it as well.
    std::string out = "previous";
    ASSERT_EQ(cWString(c.text.c_str()).ToUtf8String(out), kOk);
    EXPECT_EQ(out, c.utf8);
  }
}

// --- the date-time value ------------------------------------------------------------------------

TEST(DateTimeValue, ComparesItsHalvesUnsigned) {
  EXPECT_EQ(cDateTime().Value(), 0u);
  struct Case {
    std::uint64_t lower;
    std::uint64_t higher;
  };
  // Each pair would order the other way if a half were compared signed.
  const Case cases[] = {
      {0x0000000000000001ull, 0x0000000080000000ull},
      {0x000000007FFFFFFFull, 0x00000000FFFFFFFFull},
      {0x00000000FFFFFFFFull, 0x0000000100000000ull},
      {0x7FFFFFFF00000000ull, 0x8000000000000000ull},
      {0x00000001FFFFFFFFull, 0xFFFFFFFF00000000ull},
  };
  // The upper half decides first: 0x00000000FFFFFFFF is below 0x0000000100000000 although its
  // lower half is larger. Both directions are checked, and a value is never below itself.
  for (const Case& c : cases) {
    const cDateTime lower(c.lower);
    const cDateTime higher(c.higher);
    EXPECT_TRUE(lower < higher) << std::hex << c.lower << " < " << c.higher;
    EXPECT_FALSE(higher < lower) << std::hex << c.higher << " < " << c.lower;
    EXPECT_FALSE(lower < lower);
    EXPECT_TRUE(lower != higher);
    EXPECT_FALSE(lower == higher);
    EXPECT_TRUE(higher == cDateTime(c.higher));
  }
  // Equal in one half only is not equal.
  EXPECT_NE(cDateTime(0x0000000100000002ull), cDateTime(0x0000000200000002ull));
  // The pair above differs only in the upper half, this one only in the lower.
  EXPECT_NE(cDateTime(0x0000000100000002ull), cDateTime(0x0000000100000003ull));
}

TEST_F(SettingsHelpersTest, AdvanceHandsTheValueToTheRootsExportResolvedOnce) {
  // Seconds times 100,000,000 units; the product, 6.3 * 10^18, still fits into 64 bits.
  constexpr std::uint64_t kStart = 63'000'000'000ull * 100'000'000ull;
  constexpr std::uint64_t kThreeSeconds = 3ull * 100'000'000ull;
  cDateTime value(kStart);
  EXPECT_EQ(value.Advance(), kStart + kThreeSeconds);
  EXPECT_EQ(value.Value(), kStart + kThreeSeconds);
  // Resolved already: a refusing resolution is not asked.
  QuindleTestHooks()->FailOperation("ResolveExport", quindle::kErrNotFound);
  // The failure armed above stays pending, because this call uses the entry it already has and
  // resolves nothing.
  EXPECT_EQ(value.Advance(), kStart + 2 * kThreeSeconds);
  // Forgets the resolved entry, so the next Advance has to resolve again and meets the pending
  // failure. That failure is used up by one call and is not remembered, so the Advance after it
  // succeeds and reaches nine seconds past the start.
  ResetDateTimeEntry();
  EXPECT_EQ(value.Advance(), kStart + 2 * kThreeSeconds) << "the export could not be had: unchanged";
  EXPECT_EQ(value.Advance(), kStart + 3 * kThreeSeconds) << "asked for again";
  // The export refuses a result past 64 bits: the value stays.
  cDateTime last(~std::uint64_t{0});
  EXPECT_EQ(last.Advance(), ~std::uint64_t{0});
}

TEST(DateTimeValueWithoutRoot, AdvanceChangesNothing) {
  ASSERT_EQ(g_QuindleRoot, nullptr);
  cDateTime value(42);
  // Without a root there is no export to resolve, so the value comes back as it was.
  EXPECT_EQ(value.Advance(), 42u);
}

}  // namespace
}  // namespace product::test
