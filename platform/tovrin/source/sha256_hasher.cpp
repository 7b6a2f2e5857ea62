// The SHA-256 hasher of tovrin.so, over OpenSSL's digest functions.

#include "sha256_hasher.h"

#include <tovrin/sha256_hasher.h>

#include <component/uvo/rtl/object_impl.h>

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace tovrin {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

class Sha256Hasher : public ISha256Hasher {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, ISha256Hasher>,
                                          uvo::InterfaceEntry<ISha256Hasher::Iid, ISha256Hasher>>;

  // Context and buffer are made anew for each call and the class has no fields, so nothing carries
  // over from one stream to the next.
  uvo::result_t HashStream(uvo::IIO* stream, std::uint8_t (&digest)[32]) noexcept override {
    if (stream == nullptr) return uvo::eInvalidArgument;
    // The stream has to support seeking: one that refuses fails here, before anything is read.
    if (const uvo::result_t sought = stream->Seek(uvo::kIoSeekBegin, 0, nullptr); UVO_FAILED(sought)) return sought;
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return uvo::eOutOfMemory;
    static constexpr std::uint32_t kChunk = 64 * 1024;
    const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kChunk]);
    if (!buffer) return uvo::eOutOfMemory;
    for (;;) {
      std::uint32_t read = 0;
      if (const uvo::result_t result = stream->Read(buffer.get(), kChunk, &read); UVO_FAILED(result)) return result;
      // Only a read of zero bytes ends the loop. A short read is hashed like a full one, and an
      // empty stream ends here at once with the digest of no data.
      if (read == 0) break;
      if (EVP_DigestUpdate(context.get(), buffer.get(), read) != 1) return uvo::eUnexpected;
    }
    std::uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finished into a local buffer and copied only once the length is confirmed as 32, so the
    // earlier returns leave the caller's bytes alone.
    if (EVP_DigestFinal_ex(context.get(), out, &length) != 1 || length != sizeof(digest)) return uvo::eUnexpected;
    std::memcpy(digest, out, sizeof(digest));
    return uvo::sOk;
  }

 protected:
  ~Sha256Hasher() = default;
};

constexpr uvo::ModuleClassEntry kClasses[] = {
    uvo::ModuleClass<Sha256Hasher, uvo::SimpleObjectFactory>(kSha256HasherClassId),
};

}  // namespace

UVO_DEFINE_MODULE_DISPATCH(GetTovrinHasherFactory, kClasses)

}  // namespace tovrin
