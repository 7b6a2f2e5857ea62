/*
 * Builds the message of a signature library failure from the caller's text and the library's text
 * for the code, and keeps the code.
 */
#include "truv/exception.h"

#include <boost/format.hpp>

namespace ostinel::truv {

namespace {

// Substitutes a fixed text when the library returns null, so the formatter gets a real string.
const char* TextOf(TRUV_RESULT code) noexcept {
  const char* text = TRUV_GetResultText(code);
  return text != nullptr ? text : "Unknown TRUV error code";
}

}  // namespace

Exception::Exception(int line, TRUV_RESULT code, const std::string& text)
    : ExceptionBase("gost2012", line, (boost::format("%1%: %2%") % text % TextOf(code)).str()), code_(code) {}

}  // namespace ostinel::truv
