/*
 * Hashes a stream with OpenSSL's EVP interface in pieces of at most 4096 bytes, so memory use does
 * not grow with the stream. The hasher has no data members and each calculation makes its own
 * context, so callers can share one object through the weak pointer.
 */
#include "openssl/sha256.h"

#include "exception.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/iface_ptr.h>

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <new>

namespace ostinel::openssl {

namespace {

constexpr std::uint32_t kReadSize = 4096;

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

std::weak_ptr<Sha256> g_current;

}  // namespace

uvo::types::byte_vector_t Sha256::Calculate(uvo::IIO& stream) {
  const uvo::iface_ptr_t<uvo::IIO> held(&stream);
  const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  if (!context) throw std::bad_alloc();
  if (EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    throw Exception(UVO_SOURCE_FILE, __LINE__, "Can't start SHA-256");
  std::array<unsigned char, kReadSize> buffer{};
  for (;;) {
    std::uint32_t read = 0;
    // Short reads are fine, only 0 ends the loop: 10000 bytes may arrive as 4096, 4096, 1808, then
    // 0.
    UVO_CHECK_RESULT(stream.Read(buffer.data(), kReadSize, &read));
    if (read == 0) break;
    // The size is tested first, so that OpenSSL is not sent past the end of the buffer.
    if (read > kReadSize || EVP_DigestUpdate(context.get(), buffer.data(), read) != 1)
      throw Exception(UVO_SOURCE_FILE, __LINE__, "Can't calculate SHA-256 hash");
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1 || size != kDigestSize)
    throw Exception(UVO_SOURCE_FILE, __LINE__, "Can't finish SHA-256");
  return uvo::types::byte_vector_t(digest.data(), digest.data() + size);
}

std::shared_ptr<Sha256> GetSha256() {
  if (std::shared_ptr<Sha256> current = g_current.lock()) return current;
  // The local pointer keeps the new object alive; the weak one alone would expire at once.
  auto created = std::make_shared<Sha256>();
  g_current = created;
  return created;
}

}  // namespace ostinel::openssl
