/*
 * Checks the value that expression nodes exchange, which can be empty or hold an integer, a
 * boolean, text, a data reference or a counted object. Reading it as a number, a truth value or
 * text into a caller's string leaves it as it is, while AsString turns the value itself into text
 * and lets go of what it held. The tests without a root cover conversions and UTF-8; the fixture
 * at the end makes an object through the root and follows its reference count.
 */
#include <tgbgui/node_value.h>

#include <product/common/wstring.h>

#include "root_fixture.h"
#include "ser_test_classes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using product::test::kOtherId;
using product::test::kPlainId;
using product::test::TestPlain;

cNodeValue TextValue(const char* text) { return cNodeValue(text); }

// The scan skips leading blanks, takes the base from the prefix and stops at the first character
// that does not fit. So "010" is octal 8, "12abc" is 12, and text without digits gives 0.
TEST(NodeValue, ReadsTextAsTheIntegerScanDoes) {
  struct Case {
    const char* text;
    std::int64_t value;
  };
  const Case cases[] = {{"42", 42}, {" -7", -7}, {"0x1F", 31}, {"010", 8}, {"12abc", 12}, {"abc", 0}, {"", 0}};
  for (const Case& c : cases) {
    const cNodeValue value = TextValue(c.text);
    EXPECT_EQ(value.ToInt64(), c.value) << c.text;
    // Reading converts nothing.
    EXPECT_STREQ(value.GetText(), c.text);
  }
  EXPECT_EQ(cNodeValue(7u).ToInt64(), 7);
  EXPECT_EQ(cNodeValue().ToInt64(), 0);
}

// Text is true as soon as it is not empty, so "0" and "false" are true while the integer 0 is
// false. A data reference is false even when it points to something.
TEST(NodeValue, TruthByKind) {
  int somewhere = 0;
  cNodeValue reference;
  reference.SetDataRef({&somewhere, 5, 0});
  cNodeValue falseBool;
  falseBool.SetBool(false);
  cNodeValue trueBool;
  trueBool.SetBool(true);
  cNodeValue noObject;
  noObject.SetObject(nullptr);
  struct Case {
    const char* what;
    // The cases refer to the values and do not copy them, so the values are declared outside the
    // table and outlive it.
    const cNodeValue& value;
    bool truth;
  };
  const cNodeValue empty;
  const cNodeValue emptyText = TextValue("");
  const cNodeValue zeroText = TextValue("0");
  const cNodeValue falseText = TextValue("false");
  const cNodeValue zero(0u);
  const Case cases[] = {
      {"empty", empty, false},           {"empty text", emptyText, false}, {"text 0", zeroText, true},
      {"text false", falseText, true},   {"integer 0", zero, false},       {"false", falseBool, false},
      {"true", trueBool, true},          {"data reference", reference, false},
      {"object value without object", noObject, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.ToBool(), c.truth) << c.what;
}

TEST(NodeValue, IntegersBecomeDecimalText) {
  cNodeValue value(0xFFFFFFFFu);
  std::string out = "stale";
  // ToString replaces the stale text in the target and leaves the value an integer. AsString below
  // changes the kind to text for good.
  EXPECT_EQ(value.ToString(out), "4294967295");
  value.SetBool(true);
  EXPECT_EQ(value.AsString(), "1");
  EXPECT_EQ(value.GetKind(), cNodeValue::kText);
  value.SetInt64(-1);
  EXPECT_EQ(value.ToInt64(), -1);
  EXPECT_EQ(value.AsString(), "-1");
  // The value is text by now, so this reads "-1" back through the integer scan.
  EXPECT_EQ(value.ToInt64(), -1);

  std::string text;
  // The smallest value has no positive counterpart in 64 bits, so formatting by plain negation
  // would overflow.
  FormatInt64Text(text, INT64_MIN);
  EXPECT_EQ(text, "-9223372036854775808");

  cNodeValue reference;
  reference.SetDataRef({&text, 56, 0});
  out = "stale";
  EXPECT_EQ(reference.ToString(out), "");
  EXPECT_EQ(reference.AsString(), "");
  EXPECT_EQ(reference.GetKind(), cNodeValue::kText);
  // The value's own string as the target stays.
  cNodeValue self = TextValue("same");
  // Source and target are the same string here; emptying the target before reading the source
  // would lose the text.
  EXPECT_EQ(self.ToString(self.AsString()), "same");
}

TEST(NodeValue, DataReferencesCopyTheThreeWords) {
  int data = 0;
  cNodeValue value;
  // An empty reference still makes the value a data reference, and its type id defaults to 1.
  value.SetDataRef({});
  ASSERT_NE(value.GetDataRef(), nullptr);
  EXPECT_EQ(value.GetDataRef()->typeId, 1u);
  value.SetDataRef({&data, 67, 0x10});
  const cNodeValue copy(value);
  ASSERT_NE(copy.GetDataRef(), nullptr);
  EXPECT_EQ(copy.GetDataRef()->data, &data);
  EXPECT_EQ(copy.GetDataRef()->typeId, 67u);
  EXPECT_EQ(copy.GetDataRef()->flags, 0x10u);
  // Asking for another kind gives null and does not convert.
  EXPECT_EQ(copy.GetText(), nullptr);
  EXPECT_EQ(copy.GetObject(quindle::kAnyClass), nullptr);
}

// The bits are split into groups of six from the right: 0x20AC gives 0xE2, 0x82, 0xAC. A surrogate
// such as 0xD800 is encoded like any three-byte value, and a number above 0x10FFFF gives length 0.
TEST(NodeValue, Utf8CodePoints) {
  struct Case {
    std::uint32_t codePoint;
    std::string bytes;
  };
  const Case cases[] = {
      {0x41, "A"},
      {0xE9, "\xC3\xA9"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xD800, "\xED\xA0\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, ""},
  };
  for (const Case& c : cases) {
    // The buffer holds the longest form of four bytes and gets no terminator, so the text is built
    // with the returned length.
    char out[4] = {};
    const std::uint32_t length = EncodeUtf8CodePoint(c.codePoint, out);
    EXPECT_EQ(std::string(out, length), c.bytes) << std::hex << c.codePoint;
  }
}

TEST(NodeValue, Utf16TextBecomesUtf8) {
  EXPECT_STREQ(cNodeValue(u"a\u20AC").GetText(), "a\xE2\x82\xAC");
  EXPECT_STREQ(cNodeValue(static_cast<const char16_t*>(nullptr)).GetText(), "");
  EXPECT_STREQ(cNodeValue(static_cast<const char*>(nullptr)).GetText(), "");
  std::string out = "stale";
  // Length -1 means up to the terminator. Unlike the encoder for single code points, this
  // conversion replaces a lone surrogate with U+FFFD, the bytes EF BF BD.
  WideToUtf8(u"x\xD800y", -1, out);
  EXPECT_EQ(out, "x\xEF\xBF\xBDy");
  WideToUtf8(u"abc", 2, out);
  EXPECT_EQ(out, "ab");
  WideToUtf8(u"", -1, out);
  EXPECT_EQ(out, "");
  cNodeValue value(5u);
  // The length counts UTF-16 units: two of the three are taken, which makes three bytes, as U+00E9
  // needs two.
  value.SetWString(u"\u00E9t\u00E9", 2);
  EXPECT_STREQ(value.GetText(), "\xC3\xA9t");
  // Without a text the value is text, and what it held stays.
  value.SetWString(nullptr);
  EXPECT_STREQ(value.GetText(), "\xC3\xA9t");
}

class NodeValueOnRoot : public product::test::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(product::test::RegisterTestDescriptors(), quindle::kOk);
    cSerializable* made = nullptr;
    ASSERT_EQ(g_QuindleRoot->CreateSerializable(kPlainId, &made), quindle::kOk);
    object_ = static_cast<TestPlain*>(made);
    // The start count is moved past the object while a test runs and put back in the tear-down
    // once the object is destroyed, so the object itself does not look like a leak.
    objectBlocks_ = blocksAtStart_;
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    // Just the reference from the creation may be left. A higher count means that some value did
    // not release the object, a lower one that a value released too much.
    EXPECT_EQ(object_->references, 1u);
    g_QuindleRoot->DestroySerializable(object_);
    blocksAtStart_ = objectBlocks_;
    RootFixture::TearDown();
  }

  TestPlain* object_ = nullptr;
  // Blocks before the object was made.
  std::size_t objectBlocks_ = 0;
};

TEST_F(NodeValueOnRoot, CopiesOfObjectValuesHoldTheirOwnReferences) {
  {
    cNodeValue held;
    held.SetObject(object_);
    EXPECT_EQ(object_->references, 2u);
    cNodeValue copy(held);
    EXPECT_EQ(object_->references, 3u);
    cNodeValue assigned;
    assigned = copy;
    EXPECT_EQ(object_->references, 4u);
    // Assigning a value to itself keeps its reference.
    const cNodeValue& same = assigned;
    assigned = same;
    EXPECT_EQ(object_->references, 4u);
    // Setting the object that is already held leaves the count at 4: the new reference is balanced
    // by the release of the old.
    held.SetObject(object_);
    EXPECT_EQ(object_->references, 4u);
    held.Clear();
    copy.Clear();
    EXPECT_EQ(object_->references, 2u);
    // The class id acts as a filter: the object's own id and the any-class id give the object,
    // another id gives null.
    EXPECT_EQ(assigned.GetObject(kPlainId), object_);
    EXPECT_EQ(assigned.GetObject(quindle::kAnyClass), object_);
    EXPECT_EQ(assigned.GetObject(kOtherId), nullptr);
    EXPECT_TRUE(assigned.ToBool());
    EXPECT_EQ(assigned.ToInt64(), 0);
  }
  // The last value went out of scope and released its reference, which leaves the one from the
  // creation.
  EXPECT_EQ(object_->references, 1u);
}

// An object has no text, so the result is empty. As the value becomes text it drops its reference,
// and the count goes from 2 back to 1.
TEST_F(NodeValueOnRoot, AsStringReleasesTheObject) {
  cNodeValue value;
  value.SetObject(object_);
  EXPECT_EQ(object_->references, 2u);
  EXPECT_EQ(value.AsString(), "");
  EXPECT_EQ(object_->references, 1u);
  EXPECT_EQ(value.GetObject(quindle::kAnyClass), nullptr);
}

TEST_F(NodeValueOnRoot, WideTextOfEachKind) {
  cWString out;
  // The target starts with old text and is reused for all kinds, so a conversion that yields
  // nothing must still empty it.
  ASSERT_EQ(out.Assign(u"stale", quindle::kCodePageUtf16), quindle::kOk);
  cNodeValue integer;
  integer.SetInt64(-5);
  EXPECT_EQ(integer.ToWString(out).ToStdString(), u"-5");
  EXPECT_EQ(TextValue("-5").ToWString(out).ToStdString(), u"-5");
  // Malformed UTF-8 converts with replacement characters.
  EXPECT_EQ(TextValue("a\xFF" "b\xE2\x82").ToWString(out).ToStdString(), u"a\uFFFDb\uFFFD");
  EXPECT_EQ(TextValue("").ToWString(out).ToStdString(), u"");
  int data = 0;
  cNodeValue reference;
  reference.SetDataRef({&data, 5, 0});
  EXPECT_EQ(reference.ToWString(out).ToStdString(), u"");
  EXPECT_EQ(cNodeValue().ToWString(out).ToStdString(), u"");
}

}  // namespace
