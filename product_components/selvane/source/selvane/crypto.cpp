#include "crypto.h"

#include "cipher_table.h"
#include "crypto_library.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace encryption {

namespace {

// The library takes lengths as int.
constexpr std::uint32_t kLongestInput = 0x7FFFFFFF;

// The first `length` bytes of `source` into `target`; eBufferTooSmall when it has fewer.
uvo::result_t TakeFirst(uvo::SecretBytes& target, const uvo::types::byte_vector_t& source, std::int32_t length) {
  if (length < 0 || source.size() < static_cast<std::uint32_t>(length)) return uvo::eBufferTooSmall;
  if (length != 0) target.Assign(source.data(), source.data() + length);
  return uvo::sOk;
}

// The C library serves blocks this large from a fresh mapping every time, so each call would fault
// in its output a small page at a time; huge pages, asked for before the first touch, spare most of
// those faults.
constexpr std::uint32_t kFreshMappingSize = 32u << 20;
constexpr std::uintptr_t kHugePageSize = 2u << 20;

void AdviseHugePages(unsigned char* block, std::uint32_t size) noexcept {
  if (size < kFreshMappingSize) return;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePageSize - 1);
  // Only a hint: without huge pages the output is the same.
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void CipherState::FreeContext() noexcept {
  if (!contextCreated_) return;
  selvane::crypto::EVP_CIPHER_CTX_reset(context_);
  selvane::crypto::EVP_CIPHER_CTX_free(context_);
  context_ = nullptr;
  contextCreated_ = false;
}

void CipherState::Reset(const EVP_CIPHER* cipher) {
  FreeContext();
  cipher_ = cipher;
  iv_.Wipe();
  key_.Wipe();
  output_.clear();
  keyLength_ = selvane::crypto::EVP_CIPHER_get_key_length(cipher);
  ivLength_ = selvane::crypto::EVP_CIPHER_get_iv_length(cipher);
  blockSize_ = selvane::crypto::EVP_CIPHER_get_block_size(cipher);
  started_ = false;
  finished_ = false;
}

uvo::result_t CipherState::SetKey(const uvo::types::byte_vector_t& key) {
  return TakeFirst(key_, key, keyLength_);
}

uvo::result_t CipherState::SetIv(const uvo::types::byte_vector_t& iv) {
  return TakeFirst(iv_, iv, ivLength_);
}

uvo::result_t CipherState::Update(const uvo::types::byte_vector_t& input) {
  namespace c = selvane::crypto;
  context_ = c::EVP_CIPHER_CTX_new();
  if (context_ == nullptr) return uvo::eUnspecified;
  c::EVP_CIPHER_CTX_reset(context_);
  contextCreated_ = true;
  const unsigned char* iv = iv_.value.empty() ? nullptr : iv_.value.data();
  const unsigned char* key = key_.value.data();
  const int initialised = encrypt_ ? c::EVP_EncryptInit_ex(context_, cipher_, nullptr, key, iv)
                                   : c::EVP_DecryptInit_ex(context_, cipher_, nullptr, key, iv);
  if (initialised == 0) return uvo::eUnspecified;
  started_ = true;
  if (input.empty()) return uvo::sOk;
  if (input.size() > kLongestInput) return uvo::eUnspecified;

  // The output grows in place rather than through a buffer of its own: large messages are copied
  // once less.
  const std::uint32_t room = static_cast<std::uint32_t>(blockSize_) + input.size() + 1;
  output_.reserve(room);
  AdviseHugePages(output_.data(), room);
  output_.resize(room);
  int written = 0;
  const int length = static_cast<int>(input.size());
  const int updated = encrypt_ ? c::EVP_EncryptUpdate(context_, output_.data(), &written, input.data(), length)
                               : c::EVP_DecryptUpdate(context_, output_.data(), &written, input.data(), length);
  output_.resize(updated == 0 ? 0 : static_cast<std::uint32_t>(written));
  return updated == 0 ? uvo::eUnspecified : uvo::sOk;
}

uvo::result_t CipherState::Finish() {
  namespace c = selvane::crypto;
  // The final step writes at most one block.
  unsigned char buffer[EVP_MAX_BLOCK_LENGTH] = {};
  if (blockSize_ > EVP_MAX_BLOCK_LENGTH) return uvo::eUnspecified;
  int written = 0;
  const int finished = encrypt_ ? c::EVP_EncryptFinal_ex(context_, buffer, &written)
                                : c::EVP_DecryptFinal_ex(context_, buffer, &written);
  if (finished == 0) return uvo::eUnspecified;
  output_.append(buffer, buffer + written);
  finished_ = true;
  return uvo::sOk;
}

uvo::result_t CipherState::Transform(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& output) {
  FreeContext();
  output_.clear();
  started_ = false;
  finished_ = false;
  uvo::result_t result = Update(input);
  if (UVO_SUCCEEDED(result)) result = Finish();
  if (UVO_FAILED(result)) {
    selvane::crypto::ERR_clear_error();
    return result;
  }
  // The state's output is not read again before the next call empties it.
  output = std::move(output_);
  return result;
}

Crypto::Crypto(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

uvo::result_t Crypto::Init(const uvo::types::string_t& cipherName, const uvo::types::byte_vector_t& iv,
                           const uvo::types::byte_vector_t& key) {
  const EVP_CIPHER* cipher = CipherNameTable::Instance().Find(cipherName.view());
  if (cipher == nullptr) return uvo::eInvalidArgument;
  uvo::CriticalSectionLock lock(lock_);
  encrypting_.Reset(cipher);
  decrypting_.Reset(cipher);
  for (CipherState* state : {&encrypting_, &decrypting_}) {
    if (const uvo::result_t result = state->SetKey(key); UVO_FAILED(result)) return result;
    if (const uvo::result_t result = state->SetIv(iv); UVO_FAILED(result)) return result;
  }
  return uvo::sOk;
}

uvo::result_t Crypto::Encrypt(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& output) {
  return uvo::Guarded([&] {
    uvo::CriticalSectionLock lock(lock_);
    return encrypting_.Transform(input, output);
  });
}

uvo::result_t Crypto::Decrypt(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& output) {
  return uvo::Guarded([&] {
    uvo::CriticalSectionLock lock(lock_);
    return decrypting_.Transform(input, output);
  });
}

}  // namespace encryption
