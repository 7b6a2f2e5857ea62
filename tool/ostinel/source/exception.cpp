#include "exception.h"

#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/utf8.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include <exception>
#include <typeinfo>
#include <string_view>

namespace ostinel {
namespace {

// The locale's form; text it cannot represent still reaches the user, as UTF-8.
std::string Narrow(std::u16string_view text) {
  std::string narrow;
  if (UVO_SUCCEEDED(uvo::text::Utf16ToMultiByte(text, narrow))) return narrow;
  narrow.clear();
  uvo::text::Utf16ToUtf8(text, narrow);
  return narrow;
}

std::string InnermostDescription(const uvo::Exception& exception) {
  const uvo::Exception* innermost = &exception;
  while (innermost->Nested() != nullptr) innermost = innermost->Nested();
  uvo::types::u16string_t description;
  innermost->GetDescription(description);
  return Narrow(description.view());
}

}  // namespace

Exception::Exception(const char* file, int line, const std::string& message)
    : ExceptionBase(file, line, uvo::text::MultiByteToWide(message)) {}

const char* Exception::what() const noexcept {
  return "";
}

std::string GetCurrentExceptionText() {
  // A rethrow outside a handler would end the process.
  if (!std::current_exception()) return "Unknown exception";
  try {
    throw;
  } catch (const Exception& exception) {
    return InnermostDescription(exception);
  } catch (const uvo::ResultCodeException& exception) {
    return Narrow(uvo::FormatResultCode(exception.ResultCode()).view());
  } catch (const uvo::Exception& exception) {
    return InnermostDescription(exception);
  } catch (const boost::exception& exception) {
    return boost::diagnostic_information(exception);
  } catch (const std::bad_cast&) {
    // Thrown by the text conversions: the bare type name would leave the user guessing.
    return "Text that is not valid UTF-8";
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "Unknown exception";
  }
}

}  // namespace ostinel
