#pragma once
// Small helpers that every part of the tool uses: narrow text and framework memory streams.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/io/io.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <string>
#include <string_view>

namespace ostinel::utils {

// The first character upper-cased by the global locale; the rest unchanged.
std::string Capitalize(const std::string& text);

// UTF-16 to the narrow text of the current locale. Throws std::bad_alloc when memory runs out and
// std::bad_cast for text the locale cannot represent.
std::string ToNarrow(std::u16string_view text);

// A stream reading `bytes` in place: the vector must outlive it.
uvo::iface_ptr_t<uvo::IIO> MakeMemoryReader(const uvo::types::byte_vector_t& bytes);

// The whole content of `source`, read from its start.
uvo::types::byte_vector_t ReadAll(uvo::IIO& source);

// Replaces the content of `destination` with that of `source`. Returns the failing call's code, or
// eUnspecified when a write takes fewer bytes than it was given.
uvo::result_t CopyStream(uvo::IIO& source, uvo::IIO& destination);

}  // namespace ostinel::utils
