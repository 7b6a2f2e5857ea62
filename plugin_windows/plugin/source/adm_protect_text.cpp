/*
 * Protects a text for storage and turns it back. Protecting takes the UTF-16LE bytes through
 * AES-256-CBC and Base64, then gives the result to the helper's Crypt; reading back runs the
 * helper first, then Base64 and AES. The key is the SHA-256 digest of the settings key text, read
 * anew for each call, so a text can be read back only under the key text it was protected with. On
 * failure the caller's string keeps its old value.
 */
#include <plugin/adm_protect_text.h>

#include <product/common/scan_settings.h>
#include <product/common/settings_key_text.h>
#include <product/common/wstring.h>

#include <component/uvo/text/base64.h>

#include <quindle/crypto_helper.h>

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace plugin {
namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};

// The setting as it stands now: a changed setting applies from the next text on.
bool KeyFromKeyText(unsigned char (&key)[32]) {
  std::string text = product::ReadSettingsKeyText();
  unsigned int written = 0;
  // The digest must fill all 32 bytes, the key length AES-256 takes.
  const bool done = EVP_Digest(text.data(), text.size(), key, &written, EVP_sha256(), nullptr) == 1 &&
                    written == sizeof key;
  OPENSSL_cleanse(text.data(), text.size());
  return done;
}

// Low byte first whatever the machine's own order, so U+0416 becomes 16 04. A surrogate pair is
// simply two units and gives four bytes.
std::vector<std::uint8_t> Utf16LeBytes(const cWString& text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(text.Length()) * 2);
  for (tDWORD i = 0; i < text.Length(); ++i) {
    const char16_t unit = text.At(i);
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// An odd last byte is no code unit and is dropped.
std::u16string FromUtf16LeBytes(const std::vector<std::uint8_t>& bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return text;
}

// The Base64 of the text's cipher, into `encoded`.
bool EncryptToBase64(const cWString& plain, cWString& encoded) {
  std::vector<std::uint8_t> cipher;
  if (!AesCryptBytes(Utf16LeBytes(plain), cipher, false)) return false;
  const uvo::types::string_t base64 = uvo::text::EncodeBase64(cipher.data(), cipher.size());
  return encoded.Assign(base64.c_str(), quindle::kCodePageUtf8, 0) >= 0;
}

// The plain text behind the Base64 of a cipher, into `plain`.
bool DecryptFromBase64(const cWString& encoded, cWString& plain) {
  std::string narrow;
  if (encoded.ToUtf8String(narrow) < 0) return false;
  std::vector<std::uint8_t> bytes;
  try {
    // Malformed Base64 is reported by an exception, which the handler below turns into a plain
    // false.
    const uvo::types::byte_vector_t cipher = uvo::text::DecodeBase64(narrow, uvo::text::Base64Decoding::Lenient);
    // The empty text was protected without the AES step.
    if (cipher.size() == 0) {
      plain.Clear();
      return true;
    }
    if (!AesCryptBytes(std::vector<std::uint8_t>(cipher.data(), cipher.data() + cipher.size()), bytes, true)) {
      return false;
    }
  } catch (const uvo::text::Base64Error&) {
    return false;
  }
  const std::u16string text = FromUtf16LeBytes(bytes);
  cWString result;
  // Assign is skipped for an empty text, leaving `result` empty. The length it takes is in bytes:
  // three units are passed as 6.
  if (!text.empty() &&
      result.Assign(text.data(), quindle::kCodePageUtf16, static_cast<tDWORD>(text.size() * sizeof(char16_t))) < 0) {
    return false;
  }
  plain.Swap(result);
  return true;
}

}  // namespace

// `input` and `output` must be different vectors, because the output is cleared before the input
// is read. After a failure the output is empty.
bool AesCryptBytes(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output, bool decrypt) {
  output.clear();
  unsigned char key[32];
  if (!KeyFromKeyText(key)) return false;
  const unsigned char vector[16] = {};
  const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  bool done = context != nullptr &&
              EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, vector, decrypt ? 0 : 1) == 1;
  // Wiped before the outcome is looked at, so the failure path leaves no key on the stack either.
  OPENSSL_cleanse(key, sizeof key);
  // OpenSSL takes lengths as int, and the sum with the 16 extra bytes must fit as well.
  if (!done || input.size() > static_cast<std::size_t>(INT32_MAX) - 16) return false;
  // Padding adds 1 to 16 bytes: 5 bytes encrypt to 16, and 16 encrypt to 32. The surplus is cut
  // off once both lengths are known.
  std::vector<std::uint8_t> result(input.size() + 16);
  int written = 0;
  int last = 0;
  done = EVP_CipherUpdate(context.get(), result.data(), &written, input.data(), static_cast<int>(input.size())) == 1 &&
         EVP_CipherFinal_ex(context.get(), result.data() + written, &last) == 1;
  if (!done) {
    // A decryption that fails at the final padding check may already have written plain text here.
    OPENSSL_cleanse(result.data(), result.size());
    return false;
  }
  result.resize(static_cast<std::size_t>(written + last));
  output.swap(result);
  return true;
}

tERROR AdmProtectText(hOBJECT helper, cSerString* string, tDWORD flags) {
  if (helper == nullptr) return quindle::kErrInvalidArgument;
  const bool decrypt = (flags & kProtectDecrypt) != 0;
  cWString working;
  if (string != nullptr) working = string->Value;
  // An empty text goes to the helper as it is, and DecryptFromBase64 accepts the empty result on
  // the way back.
  if (!decrypt && string != nullptr && !working.IsEmpty()) {
    cWString encoded;
    if (!EncryptToBase64(working, encoded)) return quindle::kErrUnexpected;
    working.Swap(encoded);
  }
  tERROR answer = quindle::kOk;
  {
    // The wrapper gives the helper's text back to `working` when it goes.
    cSerString wrapper(working);
    answer = reinterpret_cast<IQuindleCryptoHelper*>(helper)->Crypt(&wrapper, flags);
  }
  // Without a string the helper still runs on an empty text, and its answer is all the caller
  // gets.
  if (answer < 0 || string == nullptr) return answer;
  if (decrypt) {
    cWString plain;
    if (!DecryptFromBase64(working, plain)) return quindle::kErrUnexpected;
    working.Swap(plain);
  }
  string->Value.Swap(working);
  return answer;
}

}  // namespace plugin
