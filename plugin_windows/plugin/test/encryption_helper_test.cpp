// Settings text encryption through the encryption module's factory: the cipher equals AES-256-CBC
// keyed with the settings key text's bytes, the setting replaces the default, and failures give
// the failing call's code with the output left alone.
#include <settingsdlgs/encryption_helper.h>

#include <product/common/settings_key_text.h>

#include "crypto_factory.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <support/test_services.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <openssl/evp.h>

#include "settings_key_text_setting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using product::encryption::EncryptSettingsText;

// AES-256-CBC with the first 32 bytes of the key text as key and its first 16 as vector.
std::string Expected(const std::string& keyText, const std::string& plain) {
  // The smart pointer frees the context on every way out, since the EXPECT checks below do not
  // leave the function when they fail.
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
  // The characters of the text are used directly, with no derivation step, so it must hold at
  // least 32 bytes. A GUID text in braces has 38.
  const auto* key = reinterpret_cast<const unsigned char*>(keyText.data());
  // Padding adds between 1 and 16 bytes, so 16 spare bytes are enough for any length.
  std::string out(plain.size() + 16, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  int first = 0;
  int last = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, key), 1);
  // Only whole blocks come out here: for 11 bytes of input "first" stays 0 and the one block is
  // written by the final call.
  EXPECT_EQ(EVP_EncryptUpdate(context.get(), bytes, &first, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())),
            1);
  EXPECT_EQ(EVP_EncryptFinal_ex(context.get(), bytes + first, &last), 1);
  // Cuts the spare room off: 11 bytes of input reserve 27 and leave 16.
  out.resize(static_cast<std::size_t>(first + last));
  return out;
}

// A factory that refuses every cipher with its own code.
class RefusingFactory final : public encryption::ICryptoFactory {
 public:
  // The counts are constants because the object lives on the test's stack; Release must not delete
  // it.
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  uvo::result_t QueryInterface(uvo::iid_t, void** out) override {
    *out = nullptr;
    return uvo::eNoInterface;
  }
  uvo::result_t CreateCrypto(const uvo::types::string_t&, const uvo::types::byte_vector_t&,
                             const uvo::types::byte_vector_t&, encryption::ICrypto**) override {
    return kCode;
  }
  static constexpr uvo::result_t kCode = static_cast<uvo::result_t>(0x8000020Bu);
};

class EncryptionHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The allocator and the tracer are registered first, so that they can be found through the
    // locator while the factory is being made.
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    ASSERT_EQ((uvo::CreateObjectInstance<encryption::CryptoFactory, uvo::LocatorObjectFactory>(&locator_, factory_)),
              uvo::sOk);
    locator_.Set(encryption::ICryptoFactory::Iid, factory_.get());
  }
  void TearDown() override {
    // The entry goes before the reference is dropped, so the locator does not go on naming a
    // released factory.
    locator_.Remove(encryption::ICryptoFactory::Iid);
    factory_.reset();
  }


  pal::test::ScopedRegistryStore store_;
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  // Declared last and so destroyed first: the locator, tracer and allocator outlive whatever this
  // still holds.
  uvo::iface_ptr_t<encryption::ICryptoFactory> factory_;
};

TEST_F(EncryptionHelperTest, CipherOfTheKeyTextsBytes) {
  // The length is given because of the zero byte in the middle; a cipher that stopped there would
  // see 6 bytes instead of 11.
  const std::string plain("secret\0text", 11);
  for (const std::string& input : {plain, std::string()}) {
    std::string out = "before";
    ASSERT_EQ(EncryptSettingsText(&locator_, input.data(), input.size(), out), uvo::sOk);
    EXPECT_EQ(out, Expected(product::kDefaultSettingsKeyText, input));
    // Both inputs give 16: 11 / 16 is 0 in whole numbers, leaving the one padded block.
    EXPECT_EQ(out.size(), input.size() / 16 * 16 + 16) << "an empty input still gives a padding block";
  }

  // Locator and factory stay the same, so the new key text has to take effect on the very next
  // call.
  plugin::test::SetSettingsKeyText(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  std::string out;
  ASSERT_EQ(EncryptSettingsText(&locator_, plain.data(), plain.size(), out), uvo::sOk);
  EXPECT_EQ(out, Expected("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", plain));
}

TEST_F(EncryptionHelperTest, FailuresGiveTheFailingCallsCode) {
  const std::string plain = "secret";
  std::string out = "kept";
  // With no factory registered the lookup itself fails, and its code is returned from both entry
  // points.
  locator_.Remove(encryption::ICryptoFactory::Iid);
  EXPECT_EQ(EncryptSettingsText(&locator_, plain.data(), plain.size(), out), uvo::eNoInterface);
  EXPECT_EQ(out, "kept");
  encryption::ICrypto* cipher = nullptr;
  EXPECT_EQ(product::encryption::CreateSettingsCipher(&locator_, &cipher), uvo::eNoInterface);
  EXPECT_EQ(cipher, nullptr);

  RefusingFactory refusing;
  locator_.Set(encryption::ICryptoFactory::Iid, static_cast<encryption::ICryptoFactory*>(&refusing));
  // Here the factory is found and its CreateCrypto fails; the code must come through unchanged
  // rather than as a general one.
  EXPECT_EQ(EncryptSettingsText(&locator_, plain.data(), plain.size(), out), RefusingFactory::kCode);
  EXPECT_EQ(out, "kept");
}

}  // namespace
