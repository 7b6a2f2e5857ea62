/*
 * Produces the bytes a check compares. A digest is taken from the hash-ahead results when one is
 * there, and otherwise computed from the object's stream.
 */
#include "data_object/value_provider.h"

#include "data_object/file.h"
#include "utils/utils.h"

#include <utility>

namespace ostinel::value_provider {

Hash::Hash(std::shared_ptr<IHash> hash) : m_hash(std::move(hash)) {}

Hash::Hash(std::shared_ptr<IHash> hash, std::shared_ptr<HashAhead> ahead, manifest::CheckType type)
    : m_hash(std::move(hash)), m_ahead(std::move(ahead)), m_type(type) {}

void Hash::GetValue(const std::shared_ptr<IDataObject>& object, uvo::types::byte_vector_t& value) {
  if (m_ahead) {
    // Results computed ahead are looked up by path, so only a File can have one. A registry value
    // fails the cast and, like a file whose Take answers false, is opened and hashed below.
    if (const auto* file = dynamic_cast<const File*>(object.get());
        file != nullptr && m_ahead->Take(file->Path(), m_type, value))
      return;
  }
  const uvo::iface_ptr_t<uvo::IIO> stream = object->Open();
  value = m_hash->Calculate(*stream);
}

void Raw::GetValue(const std::shared_ptr<IDataObject>& object, uvo::types::byte_vector_t& value) {
  const uvo::iface_ptr_t<uvo::IIO> stream = object->Open();
  value = utils::ReadAll(*stream);
}

void Empty::GetValue(const std::shared_ptr<IDataObject>& /*object*/, uvo::types::byte_vector_t& value) {
  value.clear();
}

}  // namespace ostinel::value_provider
