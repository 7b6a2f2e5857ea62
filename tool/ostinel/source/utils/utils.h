#pragma once
// Small helpers that every part of the tool uses: base64 (RFC 4648, standard alphabet, "=" fill),
// narrow text, and framework memory streams.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/io/io.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace ostinel::utils {

// Throws ostinel::Exception for a character outside the alphabet (a "=" before the fill at the
// end, white space and line breaks included), for more fill characters than the last group can
// take, and for a last group of one character, which holds no whole byte.
uvo::types::byte_vector_t DecodeBase64(const char* text, std::size_t length);
inline uvo::types::byte_vector_t DecodeBase64(std::string_view text) {
  return DecodeBase64(text.data(), text.size());
}

// Padded with "=" to a multiple of four characters, no line breaks.
uvo::types::string_t EncodeBase64(const unsigned char* bytes, std::size_t count);
inline uvo::types::string_t EncodeBase64(const uvo::types::byte_vector_t& bytes) {
  return EncodeBase64(bytes.data(), bytes.size());
}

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
