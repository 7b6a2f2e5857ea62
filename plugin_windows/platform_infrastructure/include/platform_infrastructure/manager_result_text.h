#pragma once
// Short English texts of the application core managers' result codes (task manager, task
// scheduler, settings manager, service manager); other facilities are the framework's.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <string_view>

namespace marlet {

// The service manager's text of the code; a view with a null data pointer where it has none.
std::string_view GetServiceManagerResultText(uvo::result_t code) noexcept;

// Appends the text of a code of any facility: a manager's own text, or for a framework code its
// hexadecimal form followed by " (text)" when the framework has a text for it.
void GetManagerResultText(uvo::types::u16string_t& out, uvo::result_t code);

}  // namespace marlet
