#pragma once
// A failure of the signature library: the caller's text, ": " and the library's text for the code.

#include "../exception.h"

#include <signature_library/truv.h>

#include <string>

namespace ostinel::truv {

class Exception : public ostinel::Exception {
 public:
  Exception(int line, TRUV_RESULT code, const std::string& text);
  Exception(const Exception&) = default;

  TRUV_RESULT Code() const noexcept { return code_; }

 private:
  TRUV_RESULT code_;
};

// The code's text from the library's table, "Unknown TRUV error code" when it has none.
const char* GetResultText(TRUV_RESULT code) noexcept;

}  // namespace ostinel::truv
