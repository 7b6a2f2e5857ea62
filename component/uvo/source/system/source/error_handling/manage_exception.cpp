/*
 * Turns the exception being handled into a result code and can write an error line about it to a
 * tracer. ManageCurrentException rethrows the current exception and sorts it by type, so it has to
 * be called while a catch block is active. The other two entry points differ only in where the
 * tracer comes from, and tracing does not change the code that is returned.
 */
#include <component/uvo/rtl/error_handling/manage_exception.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/trace/trace_stream.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>

namespace uvo {
namespace {

// An exception always means failure, so a code that reads as success is not passed on.
result_t FailureCode(const ResultCodeException& exception) noexcept {
  const result_t code = exception.ResultCode();
  return UVO_FAILED(code) ? code : eUnexpected;
}

void WriteDisplayText(trace::TraceStream& stream, const Exception& exception) noexcept {
  stream << GetNarrowDisplayText(exception).view();
}

// One error line: the prefix (may be null), then what `write` puts on the stream.
template <class Write>
void TraceErrorLine(ITracer* tracer, const char* prefix, Write write) noexcept {
  if (tracer == nullptr) return;
  BufferHolder holder;
  // Nothing is written when the buffer cannot be set up for the error level. From here on `write`
  // runs inside a noexcept function and must not let an exception out.
  if (!holder.Init(tracer, trace::LevelError)) return;
  trace::TraceStream stream(holder);
  // Building a string_view from a null pointer is undefined, so a null prefix becomes an empty
  // one.
  stream << std::string_view(prefix != nullptr ? prefix : "");
  write(stream);
  stream.Commit();
}

// "<prefix><display text>;<display text of the nested>;..."
void TraceFrameworkException(ITracer* tracer, const char* prefix, const Exception& exception) noexcept {
  TraceErrorLine(tracer, prefix, [&exception](trace::TraceStream& stream) {
    WriteDisplayText(stream, exception);
    for (const Exception* nested = exception.Nested(); nested != nullptr; nested = nested->Nested()) {
      stream << std::string_view(";");
      WriteDisplayText(stream, *nested);
    }
  });
}

// "<prefix><what()>"
void TraceStandardException(ITracer* tracer, const char* prefix, const std::exception& exception) noexcept {
  TraceErrorLine(tracer, prefix, [&exception](trace::TraceStream& stream) { stream.WriteCString(exception.what()); });
}

}  // namespace

result_t ManageCurrentException(ITracer* tracer, const char* prefix) noexcept {
  // A bare throw with no exception being handled calls std::terminate, so that case is answered
  // first.
  if (!std::current_exception()) return eUnexpected;
  try {
    // Handlers are tried in order, so derived types stand before their bases: ResultCodeException
    // before Exception, and bad_alloc and length_error before std::exception. Moving a base up
    // would lose the more specific code.
    throw;
  } catch (const ResultCodeException& exception) {
    TraceFrameworkException(tracer, prefix, exception);
    return FailureCode(exception);
  } catch (const Exception& exception) {
    TraceFrameworkException(tracer, prefix, exception);
    return eUnknownException;
  } catch (const std::bad_alloc& exception) {
    TraceStandardException(tracer, prefix, exception);
    return eOutOfMemory;
  } catch (const std::length_error& exception) {
    TraceStandardException(tracer, prefix, exception);
    return eOutOfMemory;
  } catch (const std::exception& exception) {
    TraceStandardException(tracer, prefix, exception);
    return eUnknownException;
  } catch (...) {
    // The type is unknown here, so there is no text to trace.
    return eUnknownException;
  }
}

result_t ManageException() noexcept { return ManageCurrentException(nullptr, nullptr); }

result_t ManageExceptionWithTrace(IServiceLocator* locator, const char* prefix) noexcept {
  if (locator == nullptr) return ManageException();
  iface_ptr_t<ITracer> tracer;
  const result_t found = locator->GetInterface(ITracer::Iid, 0, tracer.put_void());
  // Without a tracer the exception is still mapped, and the caller gets the same code as with one.
  if (UVO_FAILED(found) || tracer == nullptr) return ManageException();
  return ManageCurrentException(tracer.get(), prefix);
}

}  // namespace uvo
