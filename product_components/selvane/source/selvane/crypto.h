#pragma once
// One cipher object: a cipher of the cipher-name table with its key and initialisation vector, for
// one-shot encryption and decryption.

#include <selvane/crypto.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/security/secret_bytes.h>
#include <component/uvo/tracer/tracer.h>

#include <openssl/types.h>

#include <cstdint>

namespace encryption {

// One direction of a cipher object. The context lives from one call to the next so that a failed
// call leaves nothing half-freed; the next call or the object's end frees it.
class CipherState {
 public:
  // The key and IV live in blocks of `allocator`, wiped before they go back.
  CipherState(bool encrypt, uvo::IAllocator* allocator)
      : iv_(uvo::abi_v1_allocator(allocator)), key_(uvo::abi_v1_allocator(allocator)), encrypt_(encrypt) {}
  ~CipherState() { FreeContext(); }
  CipherState(const CipherState&) = delete;
  CipherState& operator=(const CipherState&) = delete;

  // Back to a fresh state for `cipher`, with its key, IV and block sizes.
  void Reset(const EVP_CIPHER* cipher);
  uvo::result_t SetKey(const uvo::types::byte_vector_t& key);
  uvo::result_t SetIv(const uvo::types::byte_vector_t& iv);
  // The whole input through the cipher; `output` is assigned only on success.
  uvo::result_t Transform(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& output);

 private:
  void FreeContext() noexcept;
  uvo::result_t Update(const uvo::types::byte_vector_t& input);
  uvo::result_t Finish();

  const EVP_CIPHER* cipher_ = nullptr;
  uvo::SecretBytes iv_;
  uvo::SecretBytes key_;
  uvo::types::byte_vector_t output_;
  std::int32_t keyLength_ = -1;
  std::int32_t ivLength_ = -1;
  bool encrypt_;
  std::int32_t blockSize_ = 0;
  bool started_ = false;
  bool finished_ = false;
  EVP_CIPHER_CTX* context_ = nullptr;
  bool contextCreated_ = false;
};

class Crypto : public ICrypto {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, ICrypto>, uvo::InterfaceEntry<ICrypto::Iid, ICrypto>>;

  // Throws uvo::GetInterfaceException without an allocator or a tracer.
  explicit Crypto(uvo::IServiceLocator* locator);

  uvo::result_t Encrypt(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& output) override;
  uvo::result_t Decrypt(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& output) override;

  // Called once by the factory. eInvalidArgument for an unknown name, eBufferTooSmall for a key or
  // IV shorter than the cipher's; longer ones are cut to its lengths.
  uvo::result_t Init(const uvo::types::string_t& cipherName, const uvo::types::byte_vector_t& iv,
                     const uvo::types::byte_vector_t& key);

 protected:
  ~Crypto() = default;

 private:
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::CriticalSection lock_;
  CipherState encrypting_ TSA_GUARDED_BY(lock_){true, allocator_.get()};
  CipherState decrypting_ TSA_GUARDED_BY(lock_){false, allocator_.get()};
};

}  // namespace encryption
