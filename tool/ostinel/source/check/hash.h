#pragma once
// Passes when the provider's digest of the object equals the expected one; digests are shown in
// base64.

#include "factory.h"
#include "ichecker.h"
#include "ivalue_provider.h"

#include <memory>

namespace ostinel::check {

class Hash : public IFileChecker, public IRegistryChecker, public uvo::TracerProvider {
 public:
  // `type` names the checker in the mismatch message: Gost2012 or Sha256.
  Hash(uvo::ITracer* tracer, std::shared_ptr<IFactory> factory, std::shared_ptr<IValueProvider> provider,
       manifest::CheckType type, uvo::types::byte_vector_t expected);
  void Check(const manifest::Text& path) override;
  void Check(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type) override;

 private:
  std::shared_ptr<IFactory> factory_;
  std::shared_ptr<IValueProvider> provider_;
  manifest::CheckType type_;
  uvo::types::byte_vector_t expected_;
};

}  // namespace ostinel::check
