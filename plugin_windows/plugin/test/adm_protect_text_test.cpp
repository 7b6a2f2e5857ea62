/*
 * Runs AdmProtectText in both directions and compares the results with fixed cipher texts.
 * Encrypting turns the string into AES cipher bytes, writes them as Base64 and hands that to the
 * crypto helper; decrypting goes the other way, with the helper first. A double stands in for the
 * helper: it records the texts and flags it gets, puts a mark before the text unless it passes
 * texts through, and can be told to fail. A test that changes the key text must do so before its
 * first run.
 */
#include <plugin/adm_protect_text.h>

#include <product/common/scan_settings.h>
#include <product/common/settings_key_text.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include "crypto_helper_double.h"
#include "root_fixture.h"

#include "settings_key_text_setting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plugin::AdmProtectText;
using plugin::kProtectDecrypt;
using plugin::test::CryptoHelperDouble;

// Expected when the helper succeeds but the Base64 or AES step cannot use what it gave; the
// helper's own errors come back unchanged instead.
constexpr tERROR kErrLayer = static_cast<tERROR>(0x8000004Bu);

// "Password" in UTF-16LE under AES-256-CBC, a zero vector and the key text's SHA-256, as
//   openssl enc -aes-256-cbc -K <sha256 of the key text> -iv 0 | base64
// writes it.
constexpr char16_t kPasswordCipher[] = u"P7v0FGUaX3w4jtKnPrOBOyA7j58EBRyhTJVU7PMQODP=";
// The same under the key text "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}".
constexpr char16_t kPasswordCipherOtherKey[] = u"PaVM4+WK67iEJrp4WCNG0v7ZPsU041xJ3XEHdCZalML=";

class AdmProtectTextTest : public product::test::SettingsCatalogueFixture {
 protected:
  // The text after one run of the layer in the direction of the flags.
  tERROR Run(cWString& text, tDWORD flags) {
    // The wrapper works on the caller's string, so the result of the run is read from text
    // afterwards.
    cSerString wrapper(text);
    return AdmProtectText(helper_.Object(), &wrapper, flags);
  }

  pal::test::ScopedRegistryStore store_;
  // gtest builds a new fixture for each test, so recorded texts, a set answer or passThrough do
  // not carry over.
  CryptoHelperDouble helper_;
};

TEST_F(AdmProtectTextTest, EncryptingPutsTheBase64OfTheAesCipherBeforeTheHelper) {
  cWString text(u"Password");
  ASSERT_EQ(Run(text, 0), quindle::kOk);
  ASSERT_EQ(helper_.textsSeen.size(), 1u);
  const std::u16string& encoded = helper_.textsSeen[0];
  EXPECT_EQ(encoded, kPasswordCipher);
  // Eight UTF-16 units are 16 bytes, padding makes them 32, and Base64 writes 32 bytes as 11
  // groups of 4 characters, 44 in all.
  EXPECT_EQ(encoded.size(), 44u);
  std::vector<std::uint8_t> cipher;
  ASSERT_TRUE(plugin::AesCryptBytes(std::vector<std::uint8_t>(16, 0x41), cipher, false));
  EXPECT_EQ(cipher.size(), 32u) << "a whole padding block after 16 bytes";
  EXPECT_EQ(text.ToStdString(), CryptoHelperDouble::kMark + kPasswordCipher);
  EXPECT_EQ(helper_.flagsSeen, std::vector<tDWORD>{0});
}

TEST_F(AdmProtectTextTest, TextsComeBackWhole) {
  // The lengths vary the padding: "x" is 2 bytes and gets 14 more, while "Password" fills one
  // block and gets a whole second one. The accented text also carries a surrogate pair.
  const char16_t* const texts[] = {u"Password", u"x", u"sixteen bytes!!", u"P\u00e4ss w\u00f6rd \U0001F600",
                                   u"a longer text that spans several cipher blocks of sixteen bytes"};
  for (const char16_t* plain : texts) {
    cWString text(plain);
    ASSERT_EQ(Run(text, 0), quindle::kOk);
    EXPECT_NE(text.ToStdString(), plain);
    ASSERT_EQ(Run(text, kProtectDecrypt), quindle::kOk);
    EXPECT_EQ(text.ToStdString(), plain);
  }
  EXPECT_EQ(helper_.flagsSeen.back(), kProtectDecrypt);
}

TEST_F(AdmProtectTextTest, TheEmptyTextSkipsTheAesStep) {
  cWString text;
  ASSERT_EQ(Run(text, 0), quindle::kOk);
  ASSERT_EQ(helper_.textsSeen.size(), 1u);
  // Padding alone would give one block, 24 Base64 characters, so an empty text here shows that AES
  // did not run.
  EXPECT_EQ(helper_.textsSeen[0], u"");
  EXPECT_EQ(text.ToStdString(), CryptoHelperDouble::kMark);
  ASSERT_EQ(Run(text, kProtectDecrypt), quindle::kOk);
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(AdmProtectTextTest, FailuresLeaveTheTextAsItWas) {
  struct Case {
    const char* name;
    std::u16string stored;
    tERROR helperAnswer;
    tERROR result;
  };
  const std::u16string mark = CryptoHelperDouble::kMark;
  // The cases fail one step later each time: in the helper, at a character outside the Base64
  // alphabet, at 10 decoded bytes that fill no block, and at 16 bytes that decrypt to wrong
  // padding.
  const Case cases[] = {
      {"the helper refuses", mark + kPasswordCipher, static_cast<tERROR>(0x80000050u),
       static_cast<tERROR>(0x80000050u)},
      {"not the helper's form", kPasswordCipher, quindle::kOk, quindle::kErrInvalidArgument},
      {"broken Base64", mark + u"P7m2TERiT3s4iy*bOqHYFoI0d35IZIybORDM8NIEWVA=", quindle::kOk, kErrLayer},
      {"no whole block", mark + u"QUJDREVGR0hJSg==", quindle::kOk, kErrLayer},
      {"bad padding", mark + u"QUJDREVGR0hJSktMTU5PUA==", quindle::kOk, kErrLayer},
  };
  for (const Case& c : cases) {
    helper_.answer = c.helperAnswer;
    cWString text(c.stored.c_str());
    EXPECT_EQ(Run(text, kProtectDecrypt), c.result) << c.name;
    EXPECT_EQ(text.ToStdString(), c.stored) << c.name;
  }
  // When encrypting, the helper comes last, so the AES step is already done when it refuses. The
  // string must still hold the plain text, which means it is written only after success.
  helper_.answer = static_cast<tERROR>(0x80000050u);
  cWString plain(u"Password");
  EXPECT_EQ(Run(plain, 0), static_cast<tERROR>(0x80000050u));
  EXPECT_EQ(plain.ToStdString(), u"Password");
}

TEST_F(AdmProtectTextTest, WithoutHelperOrStringNothingHappens) {
  cWString text(u"Password");
  cSerString wrapper(text);
  EXPECT_EQ(AdmProtectText(nullptr, &wrapper, 0), quindle::kErrInvalidArgument);
  EXPECT_TRUE(helper_.textsSeen.empty());
  // No string: the helper still runs, on an empty text.
  EXPECT_EQ(AdmProtectText(helper_.Object(), nullptr, 0), quindle::kOk);
  EXPECT_EQ(helper_.textsSeen, std::vector<std::u16string>{u""});
}

TEST_F(AdmProtectTextTest, TheKeyTextSettingChangesTheCipher) {
  plugin::test::SetSettingsKeyText(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  // With no mark added, the string holds the bare Base64 and can be compared directly with the
  // constant for this key text.
  helper_.passThrough = true;
  cWString text(u"Password");
  ASSERT_EQ(Run(text, 0), quindle::kOk);
  EXPECT_EQ(text.ToStdString(), kPasswordCipherOtherKey);
  ASSERT_EQ(Run(text, kProtectDecrypt), quindle::kOk);
  EXPECT_EQ(text.ToStdString(), u"Password");
}

}  // namespace
