#include <tgbgui/base_gui_calls.h>

#include <tgbgui/node_value.h>

#include <product/common/field_descriptor.h>
#include <product/common/wstring.h>

#include <ornwick/base_gui.h>
#include <ornwick/product_calls.h>

#include <quindle/root.h>
#include <quindle/type_ids.h>

#include <component/uvo/text/digits.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace tgbgui {

namespace {

using ornwick::FieldPlace;

const cSerDescField& FieldOf(const FieldPlace& place) noexcept {
  return *static_cast<const cSerDescField*>(place.field);
}

// The byte size of an integer field's type; 0 for any other type (texts, holders, times and
// 8-byte binaries have other sizes or ids).
tDWORD IntegerSize(tDWORD type) noexcept {
  if (type == quindle::kTypeUInt64) return 8;
  const tDWORD size = quindle::PrimitiveTypeSize(type);
  return size == 1 || size == 2 || size == 4 ? size : 0;
}

bool IsBoolean(tDWORD type) noexcept { return type == quindle::kTypeBool32 || type == quindle::kTypeBoolByte; }

// Whether the number fits the integer field: booleans take 0 and 1, four bytes take signed and
// unsigned numbers alike, other sizes unsigned ones.
bool FitsInteger(tDWORD type, tDWORD size, std::int64_t number) noexcept {
  if (IsBoolean(type)) return number == 0 || number == 1;
  if (number < 0) return size == 4 && number >= std::numeric_limits<std::int32_t>::min();
  if (size == 8) return true;
  return static_cast<std::uint64_t>(number) >> (8 * size) == 0;
}

// Whether a four-byte integer of the type reads back signed: the converter's 32-bit ids other than
// the plain unsigned one and the boolean.
bool IsSigned32(tDWORD type) noexcept { return type != quindle::kTypeUInt32 && type != quindle::kTypeBool32; }

std::int64_t ReadInteger(const void* address, tDWORD type, tDWORD size) noexcept {
  switch (size) {
    case 1: {
      std::uint8_t narrow = 0;
      std::memcpy(&narrow, address, sizeof narrow);
      return narrow;
    }
    case 2: {
      std::uint16_t narrow = 0;
      std::memcpy(&narrow, address, sizeof narrow);
      return narrow;
    }
    case 4: {
      std::uint32_t narrow = 0;
      std::memcpy(&narrow, address, sizeof narrow);
      return IsSigned32(type) ? static_cast<std::int32_t>(narrow) : static_cast<std::int64_t>(narrow);
    }
    default: {
      std::uint64_t wide = 0;
      std::memcpy(&wide, address, sizeof wide);
      return static_cast<std::int64_t>(wide);
    }
  }
}

void WriteInteger(void* address, tDWORD size, std::int64_t number) noexcept {
  switch (size) {
    case 1: {
      const auto narrow = static_cast<std::uint8_t>(number);
      std::memcpy(address, &narrow, sizeof narrow);
      break;
    }
    case 2: {
      const auto narrow = static_cast<std::uint16_t>(number);
      std::memcpy(address, &narrow, sizeof narrow);
      break;
    }
    case 4: {
      const auto narrow = static_cast<std::uint32_t>(number);
      std::memcpy(address, &narrow, sizeof narrow);
      break;
    }
    default: {
      const auto wide = static_cast<std::uint64_t>(number);
      std::memcpy(address, &wide, sizeof wide);
      break;
    }
  }
}

cNodeValue* NewValue() { return new cNodeValue(); }

void DeleteValue(cNodeValue* value) { delete value; }

void CopyValue(cNodeValue& target, const cNodeValue& source) { target = source; }

bool FindField(cSerializable* object, const char* path, std::size_t length, FieldPlace& place) {
  FieldAtPath found;
  if (!FindFieldAtPath(object, std::string_view(path, length), found)) return false;
  place = {found.holder, found.field, found.address};
  return true;
}

// Integers as numbers (four-byte ids other than the unsigned one and the boolean signed),
// booleans 0 or 1, texts as text.
bool ReadField(const FieldPlace& place, cNodeValue& value) {
  const tDWORD type = FieldOf(place).type;
  if (type == quindle::kTypeWString) {
    const auto& text = *static_cast<const cWString*>(place.address);
    value.Clear();
    value.SetWString(text.Text(), static_cast<std::int32_t>(text.Length()));
    return true;
  }
  const tDWORD size = IntegerSize(type);
  if (size == 0) return false;
  const std::int64_t number = ReadInteger(place.address, type, size);
  if (IsBoolean(type)) {
    value.SetBool(number != 0);
  } else {
    value.SetInt64(number);
  }
  return true;
}

bool ReadCheck(const FieldPlace& place, tDWORD& check) {
  cNodeValue value;
  if (!ReadField(place, value) || !value.IsNumeric()) return false;
  check = value.ToInt64() != 0 ? 1 : 0;
  return true;
}

// Texts go to text fields only; integer fields take a number that fits, or a text in strict
// decimal.
bool TakeValue(const FieldPlace& place, const cNodeValue* value, std::int64_t number, cNodeValue& written) {
  const tDWORD type = FieldOf(place).type;
  const bool text = value != nullptr && value->GetKind() == cNodeValue::kText;
  if (type == quindle::kTypeWString) {
    if (!text) return false;
    written = *value;
    return true;
  }
  const tDWORD size = IntegerSize(type);
  if (size == 0) return false;
  if (text) {
    const char* const digits = value->GetText();
    if (digits == nullptr || !uvo::text::ParseDecimal(std::string_view(digits), number)) return false;
  } else if (value != nullptr) {
    if (!value->IsNumeric()) return false;
    number = value->ToInt64();
  }
  if (!FitsInteger(type, size, number)) return false;
  written.SetInt64(number);
  return true;
}

void WriteField(const FieldPlace& place, const cNodeValue& written) {
  const tDWORD size = IntegerSize(FieldOf(place).type);
  if (size != 0) {
    WriteInteger(place.address, size, written.ToInt64());
  } else {
    written.ToWString(*static_cast<cWString*>(place.address));
  }
}

constexpr ornwick::ProductCalls kCalls{
    &NewValue, &DeleteValue, &CopyValue, &FindField, &ReadField, &ReadCheck, &TakeValue, &WriteField,
};

}  // namespace

tERROR PublishBaseGuiCalls(IQuindleRoot& root) noexcept {
  tPROPID id = 0;
  const tERROR registered = root.RegisterCustomPropId(&id, ornwick::kProductCallsProperty, ornwick::kBaseGuiPropertyFlags);
  if (registered < 0) return registered;
  return root.System()->SetPropPtr(id, const_cast<ornwick::ProductCalls*>(&kCalls));
}

}  // namespace tgbgui
