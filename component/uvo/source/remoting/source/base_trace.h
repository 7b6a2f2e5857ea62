#pragma once
// Trace pieces the proxy base and the stub base share.

#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/trace/trace_stream.h>

#include <cstdint>

namespace uvo::remoting::base_trace {

inline constexpr const char kAssignExpression[] = "reader.Assign(in, stream_ids::RequestData)";
inline constexpr const char kSucceededExpression[] = "UVO_SUCCEEDED(_result)";

// Codes without a text of their own are printed as the number alone.
inline trace::ResultCodeItem Code(result_t code) noexcept {
  return trace::ResultCode(code, &GetOwnResultCodeText);
}

// A failed check, traced as the check macros of `sourceFile` trace it.
inline void TraceCheckFailure(ITracer* tracer, const char* sourceFile, std::uint32_t line, const char* expression,
                              result_t code, const char* text) noexcept {
  UVO_TRACE(tracer, trace::LevelError,
            (trace::CheckLocation{sourceFile, line, expression, kSucceededExpression})
                << "result = " << Code(code) << text);
}

}  // namespace uvo::remoting::base_trace
