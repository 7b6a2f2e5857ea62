// The GUI's crypto helper: texts carried by a string serializable, protected and restored in
// place.
#include <quindle/core.h>
#include <quindle/crypto_helper.h>
#include <quindle/serializable.h>
#include <quindle/type_ids.h>

#include "loaded_root.h"
#include "serializable_classes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quindle;

// The string serializable as the settings model lays it out: one text field.
struct TestSerString : cSerializable {
  tDWORD GetSerId() const override { return kSerStringId; }
  // Answers for its own id and for the wildcard, so a check against another class's id fails.
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerStringId || serId == kAnyClass; }
  QlWString value{};
};

class CryptoHelperTest : public test::LoadedRoot {
 protected:
  void SetUp() override {
    LoadedRoot::SetUp();
    qltest::SetRoot(root_);
    ASSERT_EQ(RootSystem().CreateObjectQuick(&object_, kIidCryptoHelper, kPidCryptoHelper, 0), kOk);
    ASSERT_NE(object_, nullptr);
  }
  void TearDown() override {
    // The text buffers are freed through the root's system, so this has to run before the base
    // class unloads the root.
    for (TestSerString* string : {&text_, &other_}) {
      if (string->value.buffer != nullptr) RootSystem().Free(string->value.buffer);
    }
    qltest::SetRoot(nullptr);
    LoadedRoot::TearDown();
  }

  // Describes the one text field by its offset inside the object, measured on a probe. The tables
  // are static, so the pointers given to the root stay valid after this returns. A test that needs
  // the conversion calls this itself, because the last test relies on the class being
  // unregistered.
  void RegisterStringClass() {
    const TestSerString probe;
    static const cSerDescField fields[] = {
        {kTypeWString, "Value", 0,
         static_cast<tDWORD>(reinterpret_cast<const char*>(&probe.value) - reinterpret_cast<const char*>(&probe)),
         sizeof(QlWString), nullptr, nullptr, nullptr, 0},
        {0, nullptr, kFieldsEnd, 0, 0, nullptr, nullptr, nullptr, 0},
    };
    static const cSerDescriptor descriptor{kSerStringId, "cSerString", sizeof(TestSerString), fields,
                                           QuindleSerObjDescriptorImpl<TestSerString>::Instance()};
    ASSERT_EQ(root_->RegisterDescriptor(&descriptor), kOk);
  }

  IQuindleCryptoHelper& Helper() { return *reinterpret_cast<IQuindleCryptoHelper*>(object_); }
  // Returns a copy, since Crypt rewrites the text in place and the tests compare before and after.
  std::u16string Text() const { return std::u16string(qltest::TextOf(text_.value)); }

  hOBJECT object_ = nullptr;
  TestSerString text_;
  TestSerString other_;
};

TEST_F(CryptoHelperTest, ProtectsAndRestoresAnyText) {
  RegisterStringClass();
  // The last text is a lone high surrogate followed by x. It is not valid UTF-16 but must still
  // come back unchanged.
  const std::u16string texts[] = {u"", u"secret", u"p\u00e4ss w\u00f6rd \U0001F511", std::u16string(u"\xD800x", 2)};
  for (const std::u16string& plain : texts) {
    for (const tDWORD product : {tDWORD{0}, kCryptProduct}) {
      qltest::SetText(text_.value, plain);
      ASSERT_EQ(Helper().Crypt(&text_, product), kOk);
      const std::u16string protectedText = Text();
      EXPECT_NE(protectedText, plain);
      // An empty string is found at position 0 of any text, so for the empty plain text a control
      // character is searched for instead.
      EXPECT_EQ(protectedText.find(plain.empty() ? u"\x1" : plain), std::u16string::npos) << "plain text shows";
      ASSERT_EQ(Helper().Crypt(&text_, product | kCryptDecrypt), kOk);
      EXPECT_EQ(Text(), plain);
    }
  }
  // Another text protects differently, and the same text the same way.
  qltest::SetText(text_.value, u"secret");
  qltest::SetText(other_.value, u"secreT");
  ASSERT_EQ(Helper().Crypt(&text_, 0), kOk);
  ASSERT_EQ(Helper().Crypt(&other_, 0), kOk);
  EXPECT_NE(Text(), qltest::TextOf(other_.value));
  qltest::SetText(other_.value, u"secret");
  // Here one text was protected without the product flag and the other with it; equal results show
  // that the flag does not change the output for this text.
  ASSERT_EQ(Helper().Crypt(&other_, kCryptProduct), kOk);
  EXPECT_EQ(Text(), qltest::TextOf(other_.value));
}

TEST_F(CryptoHelperTest, RefusesWhatItCannotConvertAndLeavesTheText) {
  RegisterStringClass();
  qltest::SetText(other_.value, u"ab");
  ASSERT_EQ(Helper().Crypt(&other_, 0), kOk);
  const std::u16string valid(qltest::TextOf(other_.value));
  struct Case {
    std::u16string text;
    tDWORD flags;
  };
  // The damaged inputs derive from a valid protected text, so each differs from it in one respect.
  // Replacing the last four characters by 12G4 keeps the length and breaks just the digits.
  const Case cases[] = {
      {u"secret", kCryptDecrypt | kCryptProduct},  // never protected
      {u"", kCryptDecrypt},
      {valid.substr(0, valid.size() - 1), kCryptDecrypt},  // cut short
      {valid.substr(0, valid.size() - 4) + u"12G4", kCryptDecrypt},  // not a digit
      {u"qlc1:" + valid.substr(5), kCryptDecrypt},                   // the tag's case
      {u"secret", 0x2},                                              // flags no caller passes
      {u"secret", kCryptProduct | 0x10},
  };
  for (const Case& c : cases) {
    qltest::SetText(text_.value, c.text);
    EXPECT_EQ(Helper().Crypt(&text_, c.flags), kErrInvalidArgument) << c.flags;
    // A refusal must leave the text as it was, since the caller has no other copy after an
    // in-place call.
    EXPECT_EQ(Text(), c.text);
  }
  // Not a string serializable at all.
  EXPECT_EQ(Helper().Crypt(nullptr, 0), kErrInvalidArgument);
  // A serializable object of another class is refused as well, not just a null pointer.
  qltest::TestLeaf leaf;
  EXPECT_EQ(Helper().Crypt(&leaf, 0), kErrInvalidArgument);
}

TEST_F(CryptoHelperTest, NeedsTheStringClassesDescriptor) {
  qltest::SetText(text_.value, u"secret");
  EXPECT_EQ(Helper().Crypt(&text_, 0), kErrInvalidArgument);
  EXPECT_EQ(Text(), u"secret");
}

}  // namespace
