/*
 * Turns a failed metainfo lookup into an exception and into readable text. The lookup throws the
 * error with the record id and the result code. Its description is then built piece by piece into
 * the caller's string: the quoted exception text, the id in hex, and the result code in words and
 * hex. The write functions append, while GetDescription clears the string first.
 */
#include <platform_infrastructure/serializable_object_error.h>

#include <platform_infrastructure/manager_result_text.h>

#include <component/uvo/text/digits.h>

namespace marlet::helpers {
namespace {

using uvo::types::u16string_t;

void AppendHex(u16string_t& out, std::uint32_t value) {
  out.append(u"0x");
  uvo::text::AppendHex32(out, value, uvo::text::HexCase::Lower);
}

}  // namespace

SerializableObjectError::SerializableObjectError(std::uint32_t serializationId, uvo::result_t code, const char* file,
                                                 std::int32_t line)
    : ExceptionBase(file, line, code, u16string_t(u"Can't get metainfo")), serializationId_(serializationId) {}

const char* SerializableObjectError::what() const noexcept { return "SerializableObjectError"; }

u16string_t& SerializableObjectError::GetDescription(u16string_t& out) const {
  out.clear();
  WriteSerializableObjectError(*this, out);
  return out;
}

void WriteSerializableObjectError(const SerializableObjectError& error, u16string_t& out) {
  out.append(u"\"");
  out.append(error.Description());
  out.append(u"\" {serid:");
  AppendHex(out, error.SerializationId());
  out.append(u"}: ");
  WriteResultDescription(out, error.ResultCode());
}

const uvo::SerObjDescriptor& GetStructDescriptor(uvo::IMetaInfoProvider& provider, std::uint32_t serializationId) {
  const uvo::SerObjDescriptor* descriptor = nullptr;
  uvo::result_t code = provider.GetMetaInfo(serializationId, &descriptor);
  // Success with a null descriptor is treated as eNotFound, so the failure path covers it and the
  // return never dereferences null.
  if (code >= 0 && descriptor == nullptr) code = uvo::eNotFound;
  if (code < 0) throw SerializableObjectError(serializationId, code);
  return *descriptor;
}

void WriteResultDescription(u16string_t& out, uvo::result_t code) {
  out.append(code < 0 ? u"failed" : u"succeeded");
  out.append(u", ");
  marlet::GetManagerResultText(out, code);
  out.append(u" (");
  // The cast keeps the bit pattern, so a negative code prints as unsigned hex, for example
  // 0xa6430001.
  AppendHex(out, static_cast<std::uint32_t>(code));
  out.append(u")");
}

}  // namespace marlet::helpers
