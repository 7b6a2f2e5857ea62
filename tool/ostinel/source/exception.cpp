#include "exception.h"

#include <component/uvo/text/conversion.h>

namespace ostinel {

Exception::Exception(const char* file, int line, const std::string& message)
    : ExceptionBase(file, line, uvo::text::MultiByteToWide(message)) {}

}  // namespace ostinel
