/*
 * Explicitly instantiates the string template for char and char16_t.
 */
#include <component/uvo/types/basic_string.h>

namespace uvo::types {

template class basic_string_t<char>;
template class basic_string_t<char16_t>;

}  // namespace uvo::types
