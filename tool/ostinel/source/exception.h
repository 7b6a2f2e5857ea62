#pragma once
// The base of every exception of the tool: a source location and a message, which becomes the
// exception's description.

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <string>

namespace ostinel {

class Exception : public uvo::ExceptionBase<Exception, uvo::Exception> {
 public:
  // `file` must be a static text (UVO_SOURCE_FILE); the message is narrow text of the locale.
  Exception(const char* file, int line, const std::string& message);
};

}  // namespace ostinel
