#pragma once
// A failure of the signature library: the caller's text, ": " and the library's text for the code.

#include "../exception.h"

#include <signature_library/truv.h>

#include <string>

namespace ostinel::truv {

class Exception : public uvo::ExceptionBase<Exception, ostinel::Exception> {
 public:
  Exception(int line, TRUV_RESULT code, const std::string& text);
  Exception(const Exception&) = default;

  TRUV_RESULT Code() const noexcept { return code_; }

 private:
  TRUV_RESULT code_;
};

}  // namespace ostinel::truv
