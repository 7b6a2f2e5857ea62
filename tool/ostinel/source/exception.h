#pragma once
// The base of every exception of the tool: a source location and a message, which becomes the
// exception's description. And the one routine that turns whatever is being handled into the text
// the program reports.

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/source_file.h>

#include <string>

namespace ostinel {

class Exception : public uvo::ExceptionBase<Exception, uvo::Exception> {
 public:
  // `file` must be a static text (UVO_SOURCE_FILE); the message is narrow text of the locale.
  Exception(const char* file, int line, const std::string& message);

  // The message lives in the description; the standard part carries none, so a trace line shows
  // the description alone.
  const char* what() const noexcept override;
};

// Call only inside a handler. Narrow text of the exception being handled: for framework and tool
// exceptions the description of the innermost nested one, for result-code exceptions the code's
// text, for boost exceptions boost's diagnostic text, for standard ones `what`.
std::string GetCurrentExceptionText();

}  // namespace ostinel
