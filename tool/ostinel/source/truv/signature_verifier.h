#pragma once
// The check of a manifest file's embedded GOST R 34.10-2012 signature against the key registries
// built into the program, and the holder of the library's parameter lists it builds.

#include "truv/gost2012.h"

#include <component/uvo/types/vector.h>

#include <signature_library/truv.h>

#include <memory>
#include <string_view>

namespace ostinel {

class ISignatureVerifier {
 public:
  virtual ~ISignatureVerifier() = default;
  // Throws on every failure, a signature that does not hold included. `content`, when given,
  // receives the file's bytes before the signature.
  virtual void Verify(std::u16string_view path, uvo::types::byte_vector_t* content) = 0;
};

}  // namespace ostinel

namespace ostinel::truv {

// One plain parameter list of the library for the length of a scope.
class ParamsList {
 public:
  // Throws ostinel::truv::Exception "Can't create TRUV parameters list".
  ParamsList();
  ParamsList(const ParamsList&) = delete;
  ParamsList& operator=(const ParamsList&) = delete;
  ~ParamsList();

  TRUV_PARLIST* Get() const noexcept { return list_; }

  // Adds `data` as one buffer object, named by `name` (UTF-16 code units, the terminator included)
  // when that is not empty; the name is chained into the object's signed digest. The object only
  // references `data`, which must outlive the list. Throws ostinel::truv::Exception.
  void AddObject(const uvo::types::byte_vector_t& data, std::u16string_view name);

 private:
  TRUV_PARLIST* list_ = nullptr;
};

class Gost2012SignatureVerifier : public ISignatureVerifier {
 public:
  // `gost` is required (std::invalid_argument otherwise).
  Gost2012SignatureVerifier(std::shared_ptr<Gost2012> gost, uvo::types::byte_vector_t firstRegistry,
                            uvo::types::byte_vector_t secondRegistry);

  void Verify(std::u16string_view path, uvo::types::byte_vector_t* content) override;

 private:
  std::shared_ptr<Gost2012> gost_;
  uvo::types::byte_vector_t firstRegistry_;
  uvo::types::byte_vector_t secondRegistry_;
};

}  // namespace ostinel::truv
