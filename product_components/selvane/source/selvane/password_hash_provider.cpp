#include "password_hash_provider.h"

#include "crypto_library.h"
#include "md5.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/system/security/secret_bytes.h>
#include <component/uvo/text/digits.h>


#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace product::encryption {

namespace {

// The source that failed crypto-library checks name.
constexpr const char* kHashSource = "include/product_components/helpers/password_hash";

constexpr std::size_t kMd5TextLength = 2 * Md5::kDigestSize;

// The UTF-16LE bytes of `text` into the MD5, a block at a time through a buffer wiped after.
void UpdateWithCodeUnits(Md5& md5, const uvo::types::u16string_t& text) noexcept {
  uvo::Secret<std::uint8_t[64]> chunk;
  std::size_t filled = 0;
  for (const char16_t unit : text) {
    chunk.value[filled++] = static_cast<std::uint8_t>(unit & 0xFF);
    chunk.value[filled++] = static_cast<std::uint8_t>(unit >> 8);
    if (filled == sizeof chunk.value) {
      md5.Update(chunk.value, filled);
      filled = 0;
    }
  }
  md5.Update(chunk.value, filled);
}

void AppendCodeUnit(uvo::types::byte_vector_t& bytes, char16_t unit) {
  bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// The hexadecimal text of the password's MD5 followed by the salt, as UTF-16LE bytes; reserved at
// its full size at once so that no copy of it is freed unwiped.
void BuildHashInput(const uvo::types::u16string_t& password, const uvo::types::u16string_t& salt,
                    uvo::types::byte_vector_t& bytes) {
  uvo::Secret<std::uint8_t[Md5::kDigestSize]> digest;
  {
    Md5 md5;
    UpdateWithCodeUnits(md5, password);
    md5.Final(digest.value);
  }
  const std::size_t units = kMd5TextLength + static_cast<std::size_t>(salt.size());
  if (units > std::numeric_limits<std::uint32_t>::max() / 2) throw std::length_error("password hash input");
  bytes.reserve(static_cast<std::uint32_t>(2 * units));
  for (const std::uint8_t byte : digest.value) {
    AppendCodeUnit(bytes, static_cast<char16_t>(uvo::text::kHexDigitsUpper[byte >> 4]));
    AppendCodeUnit(bytes, static_cast<char16_t>(uvo::text::kHexDigitsUpper[byte & 0x0F]));
  }
  for (const char16_t unit : salt) AppendCodeUnit(bytes, unit);
}

void ComputeHash(uvo::IAllocator* allocator, const uvo::types::u16string_t& password,
                 const uvo::types::u16string_t& salt, uvo::types::u16string_t& hash) {
  uvo::SecretBytes input{uvo::abi_v1_allocator(allocator)};
  BuildHashInput(password, salt, input.value);

  uvo::Secret<SHA256_CTX> context;
  uvo::Secret<std::uint8_t[SHA256_DIGEST_LENGTH]> digest;
  UVO_CHECK_AT(selvane::crypto::SHA256_Init(&context.value) != 0, kHashSource, __LINE__);
  UVO_CHECK_AT(selvane::crypto::SHA256_Update(&context.value, input.value.data(), input.value.size()) != 0,
               kHashSource, __LINE__);
  UVO_CHECK_AT(selvane::crypto::SHA256_Final(digest.value, &context.value) != 0, kHashSource, __LINE__);
  // Reserves all 64 digits first, so a failure leaves the caller's text as it was.
  uvo::text::AppendHexBytes(hash, digest.value, digest.value + sizeof digest.value);
}

}  // namespace

PasswordHashProvider::PasswordHashProvider(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

uvo::result_t PasswordHashProvider::GetPasswordHash(const uvo::types::u16string_t& password,
                                                    const uvo::types::u16string_t& salt,
                                                    uvo::types::u16string_t& hash) {
  // The computation's failures become a code untraced; only the code is traced, never the secret.
  const uvo::result_t computed = uvo::Guarded([&] {
    ComputeHash(allocator_.get(), password, salt, hash);
    return uvo::sOk;
  });
  if (UVO_SUCCEEDED(computed)) return computed;
  return uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    UVO_CHECK_RESULT(computed);
    return computed;
  });
}

}  // namespace product::encryption
