#pragma once
// The host's host-name encoder: host names and URLs typed by an administrator turned into the
// ASCII form that the product's checks and policies keep.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>

namespace tovrin {

// Encoding modes: both encode alike here; the caller says what the text is.
inline constexpr std::uint32_t kEncodeUrlMask = 1;
inline constexpr std::uint32_t kEncodeUrl = 2;

struct IHostNameEncoder : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x7916923B;

  // A whole UTF-8 URL: its host encoded as EncodeHostName encodes it (no extra characters), every
  // other character as written. eInvalidArgument for a text that is not a URL, a host that cannot
  // be encoded, a null or unknown mode; `encoded` is then left as it was.
  virtual uvo::result_t EncodeUrl(const uvo::types::string_t& url, const std::uint32_t* mode,
                                  uvo::types::string_t& encoded) = 0;
  // A UTF-8 host name, label by label (labels end at "."): a label made only of ASCII characters and
  // the characters of `extra` (UTF-8) stays as written, any other becomes its IDNA2008 "xn--" form.
  // eInvalidArgument for a label that has none, text that is not UTF-8, a null or unknown mode
  // (kEncodeUrlMask, kEncodeUrl); `encoded` is then left as it was.
  virtual uvo::result_t EncodeHostName(const uvo::types::string_t& host, const uvo::types::string_t& extra,
                                       const std::uint32_t* mode, uvo::types::string_t& encoded) = 0;

 protected:
  ~IHostNameEncoder() = default;
};

// The class of tovrin.so that answers IHostNameEncoder.
inline constexpr uvo::clsid_t kHostNameEncoderClassId = 0x4E2C81D7;

}  // namespace tovrin
