#pragma once
// The module's cipher names and the crypto library's cipher objects they stand for.

#include <openssl/types.h>

#include <zenhal_loader/loader.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace encryption {

class CipherNameTable {
 public:
  // Built on the first call, under the once of a function-local static, so that every slot
  // registration of the module has run whatever the order of static initialisation; a failed
  // build throws the loader's exception and the next call tries again. The table keeps the crypto
  // library loaded until the module (or the program) goes.
  static const CipherNameTable& Instance();

  // Null unless `name` is exactly one of the names (case-sensitive, whole name).
  const EVP_CIPHER* Find(std::string_view name) const noexcept;
  std::size_t size() const noexcept { return ciphers_.size(); }

  CipherNameTable(const CipherNameTable&) = delete;
  CipherNameTable& operator=(const CipherNameTable&) = delete;

 private:
  // The legacy provider, loaded by the table and given back when it goes, while the library is
  // still held: the library frees no provider that is still loaded.
  class LegacyProvider {
   public:
    LegacyProvider();
    ~LegacyProvider();
    LegacyProvider(const LegacyProvider&) = delete;
    LegacyProvider& operator=(const LegacyProvider&) = delete;

   private:
    OSSL_PROVIDER* provider_ = nullptr;
  };

  CipherNameTable();
  ~CipherNameTable() = default;

  uvo_for_zenhal_loader::ZenhalLoadGuard library_;
  LegacyProvider legacyProvider_;
  std::map<std::string, const EVP_CIPHER*, std::less<>> ciphers_;
};

}  // namespace encryption
