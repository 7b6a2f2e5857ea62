#pragma once
// A registry value that a check reads, as the ANSI query returns it.

#include "exception.h"
#include "idata_object.h"
#include "manifest/manifest.h"
#include "manifest/types.h"

#include <component/uvo/types/vector.h>

#include <string>

namespace ostinel {

// A value that cannot be read, a key path with no known root, or a value of another type.
class RegistryException : public uvo::ExceptionBase<RegistryException, Exception> {
 public:
  RegistryException(int line, const std::string& message);
};

class Registry : public IDataObject {
 public:
  // `keyPath` starts with a root prefix such as "HKLM\" (leading backslashes are skipped); an
  // empty `valueName` is the key's default value.
  Registry(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type);
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // A missing key or value answers false; a value of another type throws.
  bool Exists() override;
  // Reads the value again each time; the stream reads the bytes this object holds, so the object
  // must outlive it.
  uvo::iface_ptr_t<uvo::IIO> Open() override;

 private:
  // Windows errors come back as the code (0 when read); an unknown prefix or type throws.
  long ReadValue(uvo::types::byte_vector_t& bytes) const;
  [[noreturn]] void ThrowReadError(int line, long error) const;

  const std::string m_keyPath;
  const std::string m_valueName;
  const manifest::RegistryType m_type;
  uvo::types::byte_vector_t m_value;
};

}  // namespace ostinel
