// The host-name encoder of tovrin.so, over libidn2.

#include "host_name_encoder.h"

#include <tovrin/host_name_encoder.h>

#include <component/uvo/net/url.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/object_impl.h>

#include <idn2.h>

#include <memory>
#include <string>
#include <string_view>

namespace tovrin {
namespace {

// libidn2 allocates its output itself, so the text has to go back through idn2_free rather than
// delete.
struct Idn2Free {
  void operator()(char* text) const noexcept { idn2_free(text); }
};

// The byte length of the UTF-8 sequence of `extra` that `text` begins with, or 0.
std::size_t ExtraCharacterAt(std::string_view text, std::string_view extra) noexcept {
  // Steps through `extra` by whole characters, so `text` is not compared with the tail of a
  // sequence. For an `extra` of "*" and "ü" the steps are 1 byte, then 2.
  std::size_t at = 0;
  while (at < extra.size()) {
    std::size_t length = 1;
    while (at + length < extra.size() && (static_cast<unsigned char>(extra[at + length]) & 0xC0) == 0x80) ++length;
    if (text.substr(0, length) == extra.substr(at, length)) return length;
    at += length;
  }
  return 0;
}

bool StaysAsWritten(std::string_view label, std::string_view extra) noexcept {
  while (!label.empty()) {
    // An ASCII byte passes without a look at `extra`; one other character that `extra` lacks is
    // enough to send the whole label to IDNA.
    std::size_t length = static_cast<unsigned char>(label.front()) < 0x80 ? 1 : ExtraCharacterAt(label, extra);
    if (length == 0) return false;
    label.remove_prefix(length);
  }
  return true;
}

bool IsKnownMode(const std::uint32_t* mode) noexcept {
  return mode != nullptr && (*mode == kEncodeUrlMask || *mode == kEncodeUrl);
}

class HostNameEncoder : public IHostNameEncoder {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IHostNameEncoder>,
                                          uvo::InterfaceEntry<IHostNameEncoder::Iid, IHostNameEncoder>>;

  uvo::result_t EncodeUrl(const uvo::types::string_t& url, const std::uint32_t* mode,
                          uvo::types::string_t& encoded) noexcept override {
    if (!IsKnownMode(mode)) return uvo::eInvalidArgument;
    return uvo::Guarded([&] {
      std::string result;
      if (!EncodeUrlHost(url.view(), result)) return uvo::eInvalidArgument;
      encoded.assign(std::string_view(result));
      return uvo::sOk;
    });
  }

  uvo::result_t EncodeHostName(const uvo::types::string_t& host, const uvo::types::string_t& extra,
                               const std::uint32_t* mode, uvo::types::string_t& encoded) noexcept override {
    if (!IsKnownMode(mode)) return uvo::eInvalidArgument;
    return uvo::Guarded([&] {
      std::string result;
      if (!EncodeHost(host.view(), extra.view(), result)) return uvo::eInvalidArgument;
      encoded.assign(std::string_view(result));
      return uvo::sOk;
    });
  }

 protected:
  ~HostNameEncoder() = default;
};

}  // namespace

// Empty labels pass StaysAsWritten, so consecutive and trailing dots survive: "a.." comes back as
// "a..". On false, `encoded` holds the labels done so far, which is why the callers here pass a
// scratch string.
bool EncodeHost(std::string_view host, std::string_view extra, std::string& encoded) {
  encoded.clear();
  for (;;) {
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (StaysAsWritten(label, extra)) {
      encoded += label;
    } else {
      // Non-transitional UTS #46 mapping folds capitals before the IDNA2008 rules refuse anything.
      const std::string input(label);
      char* output = nullptr;
      // Only labels with a character outside ASCII and `extra` get here. So "-A_b-" does not meet
      // the hyphen and underscore rules, while "bücher-" is refused for its last character.
      if (idn2_to_ascii_8z(input.c_str(), &output, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) {
        idn2_free(output);
        return false;
      }
      const std::unique_ptr<char, Idn2Free> owned(output);
      encoded += output;
    }
    if (dot == std::string_view::npos) return true;
    encoded += '.';
    host.remove_prefix(dot + 1);
  }
}

bool EncodeUrlHost(std::string_view url, std::string& encoded) {
  uvo::network::UrlParts parts;
  try {
    uvo::network::ParseUrl(url, parts);
  } catch (const uvo::network::UrlSyntaxError&) {
    return false;
  }
  if (parts.host.empty()) {
    encoded.assign(url);
    return true;
  }
  std::string host;
  if (!EncodeHost(parts.host.view(), {}, host)) return false;
  const std::size_t hostStart = static_cast<std::size_t>(parts.host.begin - url.data());
  const std::size_t hostEnd = static_cast<std::size_t>(parts.host.end - url.data());
  encoded.assign(url.substr(0, hostStart));
  encoded += host;
  encoded += url.substr(hostEnd);
  return true;
}

namespace {

constexpr uvo::ModuleClassEntry kClasses[] = {
    uvo::ModuleClass<HostNameEncoder, uvo::SimpleObjectFactory>(kHostNameEncoderClassId),
};

}  // namespace

UVO_DEFINE_MODULE_DISPATCH(GetTovrinObjectFactory, kClasses)

}  // namespace tovrin
