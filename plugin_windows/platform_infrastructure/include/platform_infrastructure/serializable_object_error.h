#pragma once
// The application-core helpers' error for a structure whose metainfo cannot be found.

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/system/metainfo.h>

#include <cstdint>

namespace marlet::helpers {

// The application core's exceptions; nothing beyond the framework's own base.
template <class Concrete, class Base>
class ExceptionBase : public uvo::ExceptionBase<Concrete, Base> {
 public:
  using uvo::ExceptionBase<Concrete, Base>::ExceptionBase;
};

class SerializableObjectError : public ExceptionBase<SerializableObjectError, uvo::ResultCodeException> {
 public:
  // Where the descriptor lookup raises it.
  static constexpr const char* kFile = "marlet/helpers/common/get_struct_descriptor";
  static constexpr std::int32_t kLine = 40;

  // "Can't get metainfo" with 0x8000004B, unless the failing lookup's code replaces it.
  explicit SerializableObjectError(std::uint32_t serializationId, uvo::result_t code = uvo::eUnspecified,
                                   const char* file = kFile, std::int32_t line = kLine);

  const char* what() const noexcept override;
  // "\"Can't get metainfo\" {serid:0x0000abcd}: failed, 0x8000004c (Not found) (0x8000004c)"
  uvo::types::u16string_t& GetDescription(uvo::types::u16string_t& out) const override;

  std::uint32_t SerializationId() const noexcept { return serializationId_; }

 private:
  std::uint32_t serializationId_;
};

// The descriptor the provider holds for `serializationId`; a failed lookup throws
// SerializableObjectError with the lookup's code (an empty answer counts as not found).
const uvo::SerObjDescriptor& GetStructDescriptor(uvo::IMetaInfoProvider& provider, std::uint32_t serializationId);

// Appends "\"message\" {serid:0x0000abcd}: " and the description of the error's code.
void WriteSerializableObjectError(const SerializableObjectError& error, uvo::types::u16string_t& out);

// Appends "failed" or "succeeded", ", ", the code's text (marlet::GetManagerResultText) and
// " (0x8000004c)".
void WriteResultDescription(uvo::types::u16string_t& out, uvo::result_t code);

}  // namespace marlet::helpers
