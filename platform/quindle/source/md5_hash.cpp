// The MD5 hash object (0xE294, 0xE294) over OpenSSL's digest.
#include "internal.h"

#include <quindle/md5_hash.h>

#include <openssl/evp.h>

#include <memory>

namespace quindle::core {
namespace {

// Computes an MD5 digest incrementally through an OpenSSL context that the object owns and reuses.
// Add feeds data, Finish reads the digest so far without ending it, and Restart begins anew. The
// first Add or Finish starts the digest itself, so calling Restart beforehand is optional.
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

class Md5Hash final : public BuiltinObject<IQuindleMd5Hash> {
 public:
  tERROR Restart() override {
    if (!context_) context_.reset(EVP_MD_CTX_new());
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1) return kErrOutOfMemory;
    started_ = true;
    return kOk;
  }
  tERROR Add(const void* data, tDWORD size) override {
    // Tested before the pointer, so a null pointer with size zero is accepted.
    if (size == 0) return kOk;
    if (data == nullptr) return kErrInvalidArgument;
    if (!started_) {
      if (const tERROR restarted = Restart(); restarted < 0) return restarted;
    }
    return EVP_DigestUpdate(context_.get(), data, size) == 1 ? kOk : kErrUnexpected;
  }
  tERROR Finish(void* digest, tDWORD size) override {
    if (digest == nullptr) return kErrInvalidArgument;
    if (size < kMd5DigestSize) return kErrBufferTooSmall;
    // With nothing added, this yields the digest of empty input.
    if (!started_) {
      if (const tERROR restarted = Restart(); restarted < 0) return restarted;
    }
    // The digest so far, from a copy: later adds continue the same digest.
    const std::unique_ptr<EVP_MD_CTX, ContextFree> snapshot(EVP_MD_CTX_new());
    if (!snapshot || EVP_MD_CTX_copy_ex(snapshot.get(), context_.get()) != 1) return kErrOutOfMemory;
    unsigned int written = 0;
    const bool done = EVP_DigestFinal_ex(snapshot.get(), static_cast<unsigned char*>(digest), &written) == 1;
    return done && written == kMd5DigestSize ? kOk : kErrUnexpected;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
  // Once true, context_ is non-null, which Add and Finish rely on.
  bool started_ = false;
};

}  // namespace

const BuiltinClass& Md5HashClass() {
  // Built on the first call and shared by all later ones.
  static const BuiltinClassFor<Md5Hash> instance(kIidMd5Hash, kPidMd5Hash);
  return instance;
}

}  // namespace quindle::core
