#pragma once
// The GOST R 34.11-2012 (256-bit) hasher over the signature library: one process-wide object,
// built on first demand and kept alive by its users.

#include "ihash.h"
#include "truv/library_init.h"

#include <component/uvo/tracer/tracer_provider.h>

#include <component/uvo/types/vector.h>

#include <memory>
#include <string_view>

namespace ostinel::truv {

class Gost2012 : public IHash, public uvo::TracerProvider {
 public:
  static constexpr std::size_t kDigestSize = 32;

  // The tracer may be null. Installs the library's hooks; throws ostinel::truv::Exception when
  // that fails.
  explicit Gost2012(uvo::ITracer* tracer);

  // The digest bytes as the library writes them (least significant first). A read failure or a
  // library failure throws ostinel::truv::Exception "Can't calculate hash".
  uvo::types::byte_vector_t Calculate(uvo::IIO& stream) override;

  // Checks the signature embedded in the file at `path` against the two key registries, the file's
  // name chained into the signed digest; `content`, when given, receives the bytes before the
  // signature. A file that cannot be read throws the framework's result-code exception, every
  // library failure ostinel::truv::Exception.
  void VerifySignature(std::u16string_view path, const uvo::types::byte_vector_t& firstRegistry,
                       const uvo::types::byte_vector_t& secondRegistry, uvo::types::byte_vector_t* content);

 private:
  LibraryInit init_;
};

// The live hasher, or a new one with this tracer when none is alive.
std::shared_ptr<Gost2012> GetGost2012(uvo::ITracer* tracer);

}  // namespace ostinel::truv
