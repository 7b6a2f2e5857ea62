// The GUI's crypto helper (65001, 58053): a reversible protected form of a text, ours. Each UTF-16
// unit is mixed with a key stream and written as four hexadecimal digits behind a tag, so any text
// (lone surrogates too) comes back unit for unit.
#include "internal.h"

#include <quindle/crypto_helper.h>
#include <quindle/exports.h>
#include <quindle/type_ids.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/text/digits.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quindle::core {

namespace {

constexpr std::u16string_view kTag = u"QLC1:";
constexpr std::size_t kDigitsPerUnit = 4;

// The key starts at 0xA5C3 and grows by 0x9E37 a unit, cut to 16 bits: index 1 gives 0x143FA, kept
// as 0x43FA. It depends on the position alone, so both directions compute the same key.
char16_t KeyUnit(std::size_t index) noexcept {
  return static_cast<char16_t>(0xA5C3u + 0x9E37u * static_cast<std::uint32_t>(index));
}

std::u16string Protect(std::u16string_view plain) {
  std::u16string out(kTag);
  out.reserve(kTag.size() + plain.size() * kDigitsPerUnit);
  // "A" (0x0041) at index 0 is mixed with 0xA5C3 to 0xA582, giving "QLC1:A582". An empty text
  // gives the tag alone.
  for (std::size_t i = 0; i < plain.size(); ++i) {
    uvo::text::AppendHex(out, static_cast<std::uint16_t>(plain[i] ^ KeyUnit(i)), uvo::text::HexCase::Upper,
                         kDigitsPerUnit);
  }
  return out;
}

// False for a text not in the protected form.
bool Unprotect(std::u16string_view text, std::u16string& plain) {
  // A text shorter than the tag fails here as well, which keeps the next substr within range.
  if (text.substr(0, kTag.size()) != kTag) return false;
  const std::u16string_view digits = text.substr(kTag.size());
  if (digits.size() % kDigitsPerUnit != 0) return false;
  plain.clear();
  plain.reserve(digits.size() / kDigitsPerUnit);
  for (std::size_t at = 0; at < digits.size(); at += kDigitsPerUnit) {
    std::uint32_t unit = 0;
    for (std::size_t d = 0; d < kDigitsPerUnit; ++d) {
      const int value = uvo::text::HexDigitValue(digits[at + d]);
      // Units decoded so far stay in plain after a failure, so callers must not use it when the
      // answer is false.
      if (value < 0) return false;
      unit = (unit << 4) | static_cast<std::uint32_t>(value);
    }
    // The size before the push is the index of this unit, the same one that Protect used.
    plain.push_back(static_cast<char16_t>(unit ^ KeyUnit(plain.size())));
  }
  return true;
}

// The text field of a cSerString, found through the class's descriptor.
QlWString* TextOf(cSerializable* object) {
  // Classes derived from the string class are accepted too; the field is then looked up in the
  // string class's own descriptor.
  if (object == nullptr || !object->IsBasedOn(kSerStringId)) return nullptr;
  Root* const root = Root::Current();
  const cSerDescriptor* const descriptor = root != nullptr ? root->Descriptor(kSerStringId) : nullptr;
  if (descriptor == nullptr) return nullptr;
  // The table ends at the entry whose flags are kFieldsEnd; the first plain wide string field is
  // taken.
  for (const cSerDescField* field = descriptor->fields; field != nullptr && field->flags != kFieldsEnd; ++field) {
    if (field->type == kTypeWString && (field->flags & (kFieldVector | kFieldPointer)) == 0) {
      return reinterpret_cast<QlWString*>(reinterpret_cast<unsigned char*>(object) + field->offset);
    }
  }
  return nullptr;
}

class CryptoHelper final : public BuiltinObject<IQuindleCryptoHelper> {
 public:
  tERROR Crypt(cSerializable* text, tDWORD flags) override {
    // Unknown flag bits are refused before the text is touched. kCryptProduct is accepted but does
    // not change the result.
    if ((flags & ~(kCryptDecrypt | kCryptProduct)) != 0) return kErrInvalidArgument;
    return uvo::Guarded([&]() -> tERROR {
      QlWString* const string = TextOf(text);
      if (string == nullptr) return kErrInvalidArgument;
      // A string without a buffer counts as empty, whatever its length field says.
      const std::u16string_view current(string->buffer != nullptr ? string->buffer : u"",
                                        string->buffer != nullptr ? string->length : 0);
      std::u16string converted;
      if ((flags & kCryptDecrypt) != 0) {
        if (!Unprotect(current, converted)) return kErrInvalidArgument;
      } else {
        converted = Protect(current);
      }
      // The result is built apart, because current still views the buffer that is replaced here. A
      // text that fails to decode returns earlier and stays unchanged. The size is given in bytes,
      // two a unit.
      return StringImport(string, 0, kStringToEnd, converted.c_str(),
                          static_cast<tDWORD>(converted.size() * sizeof(char16_t)), kCodePageUtf16);
    });
  }

#define QL_DEFINE_UNUSED(n) \
  tERROR Unused##n() override { return kErrNotImplemented; }
  // Fills the interface's remaining slots, so that each of them answers kErrNotImplemented.
  QL_CRYPTO_HELPER_UNUSED_SLOTS(QL_DEFINE_UNUSED)
#undef QL_DEFINE_UNUSED
};

}  // namespace

const BuiltinClass& CryptoHelperClass() {
  static const BuiltinClassFor<CryptoHelper> instance(kIidCryptoHelper, kPidCryptoHelper);
  return instance;
}

}  // namespace quindle::core
