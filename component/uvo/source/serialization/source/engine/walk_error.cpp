/*
 * Traces one error line for a failed walk and returns the error code, so that callers can report
 * and fail in one return statement. The public functions choose the code and the quoted text;
 * Report adds the path and the result text. The code comes back the same whether or not a tracer
 * takes the line.
 */
#include <component/uvo/serialization/engine/walk_error.h>

#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/trace/trace_stream.h>

namespace uvo::serialization::engine {

namespace {

constexpr std::string_view kTypeIdPrefix = "typeid:";
constexpr std::string_view kRootName = "`user-defined value`";

// Passes the length along, as a string_view need not end in a zero.
void WriteText(trace::TraceStream& s, std::string_view text) noexcept {
  s.WriteRaw(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Innermost element first, ending with the root.
void WritePath(trace::TraceStream& s, const SerPathElement* element) noexcept {
  for (; element != nullptr; element = element->parent) {
    WriteText(s, "`");
    s.WriteCString(element->name);
    WriteText(s, "` of ");
  }
  WriteText(s, kRootName);
}

template <class WriteCase>
result_t Report(const SerWalkContext& context, result_t code, WriteCase&& writeCase) noexcept {
  BufferHolder holder;
  // No buffer means that nothing is traced; `writeCase` is then not called at all.
  if (holder.Init(context.tracer, trace::LevelError) == nullptr) return code;
  trace::TraceStream s(holder);
  WriteText(s, "Error: `");
  writeCase(s);
  WriteText(s, "` while working on ");
  WritePath(s, context.path);
  WriteText(s, ": ");
  s << trace::ResultCode(code, &GetResultCodeText);
  s.Commit();
  return code;
}

}  // namespace

result_t ReportWalkError(const SerWalkContext& context, std::string_view text, result_t code) noexcept {
  return Report(context, code, [text](trace::TraceStream& s) noexcept { WriteText(s, text); });
}

result_t ReportUnknownType(const SerWalkContext& context) noexcept {
  return ReportWalkError(context, kUnknownTypeText, eInvalidType);
}

// The flag tells which side holds the value: true when the stream has one and the object is null,
// false for the reverse.
result_t ReportInvalidIndirection(const SerWalkContext& context, bool streamSaysValid) noexcept {
  return ReportWalkError(context, streamSaysValid ? kStreamValidObjectNullText : kStreamNullObjectValidText,
                         eInvalidType);
}

result_t ReportUnresolvedTypeId(const SerWalkContext& context, std::uint32_t typeId) noexcept {
  return Report(context, eInvalidType, [typeId](trace::TraceStream& s) noexcept {
    WriteText(s, kTypeIdPrefix);
    s << text::MakeHexField(typeId);
  });
}

result_t ReportMissingObjectRefHandler(const SerWalkContext& context, std::uint32_t identifier) noexcept {
  // The identifier is printed in decimal, unlike the type id above, which is in hexadecimal.
  return Report(context, eNotImplemented,
                [identifier](trace::TraceStream& s) noexcept { s.WriteUnsigned64(10, identifier, nullptr, 0); });
}

}  // namespace uvo::serialization::engine
