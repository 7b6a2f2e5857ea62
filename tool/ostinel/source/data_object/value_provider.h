#pragma once
// What a check compares: the digest of a data object, its raw bytes, or nothing.

#include "hash_ahead.h"
#include "ihash.h"
#include "ivalue_provider.h"

#include <memory>

namespace ostinel::value_provider {

class Hash : public IValueProvider {
 public:
  explicit Hash(std::shared_ptr<IHash> hash);
  // A file's digest comes from `ahead` when it was requested there under `type`.
  Hash(std::shared_ptr<IHash> hash, std::shared_ptr<HashAhead> ahead, manifest::CheckType type);
  void GetValue(const std::shared_ptr<IDataObject>& object, uvo::types::byte_vector_t& value) override;

 private:
  const std::shared_ptr<IHash> m_hash;
  const std::shared_ptr<HashAhead> m_ahead;
  const manifest::CheckType m_type = manifest::CheckType::Gost2012;
};

class Raw : public IValueProvider {
 public:
  void GetValue(const std::shared_ptr<IDataObject>& object, uvo::types::byte_vector_t& value) override;
};

class Empty : public IValueProvider {
 public:
  void GetValue(const std::shared_ptr<IDataObject>& object, uvo::types::byte_vector_t& value) override;
};

}  // namespace ostinel::value_provider
