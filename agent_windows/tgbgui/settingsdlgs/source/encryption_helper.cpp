/*
 * Encrypts settings text with a cipher whose key comes from the settings key text.
 * EncryptSettingsText has CreateSettingsCipher make a new cipher for each call, and the key bytes
 * live only while that cipher is being created. Both functions report failure through their
 * result.
 */
#include <settingsdlgs/encryption_helper.h>

#include <product/common/settings_key_text.h>
#include <selvane/crypto.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>

#include <openssl/crypto.h>

namespace product::encryption {
namespace {

constexpr char kSourceFile[] = "encryption_helper";

// The key text's bytes, wiped when they go.
struct KeyMaterial {
  // The constructor makes a second copy of the key text, as bytes for the factory, so the
  // destructor has to wipe both.
  KeyMaterial() : text(ReadSettingsKeyText()) {
    bytes.append(reinterpret_cast<const unsigned char*>(text.data()),
                 reinterpret_cast<const unsigned char*>(text.data()) + text.size());
  }
  ~KeyMaterial() {
    OPENSSL_cleanse(text.data(), text.size());
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
  // Not copyable, so that the key is not duplicated by accident.
  KeyMaterial(const KeyMaterial&) = delete;
  KeyMaterial& operator=(const KeyMaterial&) = delete;

  std::string text;
  uvo::types::byte_vector_t bytes;
};

}  // namespace

uvo::result_t CreateSettingsCipher(uvo::IServiceLocator* locator, ::encryption::ICrypto** out) noexcept {
  // The whole body runs inside the guard, because an exception leaving a noexcept function would
  // end the process.
  return uvo::GuardedWithTrace(locator, "ADM\t", [&] {
    UVO_CHECK_AT(locator != nullptr && out != nullptr, kSourceFile, 24);
    uvo::iface_ptr_t<::encryption::ICryptoFactory> factory;
    UVO_CHECK_RESULT_AT(locator->GetInterface(::encryption::ICryptoFactory::Iid, 0, factory.put_void()), kSourceFile,
                        26);
    const KeyMaterial key;
    const uvo::types::string_t name(kSettingsCipherName);
    ::encryption::ICrypto* cipher = nullptr;
    UVO_CHECK_RESULT_AT(factory->CreateCrypto(name, key.bytes, key.bytes, &cipher), kSourceFile, 28);
    *out = cipher;
    return uvo::sOk;
  });
}

uvo::result_t EncryptSettingsText(uvo::IServiceLocator* locator, const void* data, std::size_t size,
                                  std::string& out) noexcept {
  return uvo::GuardedWithTrace(locator, "ADM\t", [&] {
    // Null data is accepted only with size 0, which encrypts an empty input.
    UVO_CHECK_AT(data != nullptr || size == 0, kSourceFile, 45);
    uvo::iface_ptr_t<::encryption::ICrypto> cipher;
    UVO_CHECK_RESULT_AT(CreateSettingsCipher(locator, cipher.put()), kSourceFile, 47);
    const auto* bytes = static_cast<const unsigned char*>(data);
    uvo::types::byte_vector_t input;
    if (size != 0) input.append(bytes, bytes + size);
    uvo::types::byte_vector_t output;
    UVO_CHECK_RESULT_AT(cipher->Encrypt(input, output), kSourceFile, 51);
    // Written only after encryption succeeded, so an earlier failure leaves the caller's string as
    // it was.
    out.assign(reinterpret_cast<const char*>(output.data()), output.size());
    return uvo::sOk;
  });
}

}  // namespace product::encryption
