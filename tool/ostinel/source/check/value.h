#pragma once
// Passes when the provider's bytes of the object equal the expected ones exactly (a prefix fails).

#include "factory.h"
#include "ichecker.h"
#include "ivalue_provider.h"

#include <memory>

namespace ostinel::check {

bool SameBytes(const uvo::types::byte_vector_t& left, const uvo::types::byte_vector_t& right) noexcept;

class Value : public IFileChecker, public IRegistryChecker, public uvo::TracerProvider {
 public:
  Value(uvo::ITracer* tracer, std::shared_ptr<IFactory> factory, std::shared_ptr<IValueProvider> provider,
        uvo::types::byte_vector_t expected);
  void Check(const manifest::Text& path) override;
  void Check(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type) override;

 private:
  std::shared_ptr<IFactory> factory_;
  std::shared_ptr<IValueProvider> provider_;
  uvo::types::byte_vector_t expected_;
};

}  // namespace ostinel::check
