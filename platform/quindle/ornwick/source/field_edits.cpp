// Items that edit the settings field their description names, as the GUI library's controls do
// when the user (or the automation server) changes them.
#include "internal.h"

#include <ornwick/test_api.h>

#include <tgbgui/node_value.h>

#include <product/common/serializable.h>
#include <product/common/wstring.h>

#include <quindle/serializable.h>
#include <quindle/type_ids.h>

#include <component/uvo/text/digits.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace ornwick {

namespace {

// The change record's type: a field's value changed.
constexpr tDWORD kChangeFieldValue = 0x21;

constexpr tDWORD kFieldShapes = quindle::kFieldPointer | quindle::kFieldVector | quindle::kFieldStreamVector;

// The field an edit goes to.
struct EditTarget {
  cSerializable* bound = nullptr;   // the bound object the path starts from
  cSerializable* source = nullptr;  // the object the field belongs to (bound, or embedded in it)
  const cSerDescField* field = nullptr;
  void* address = nullptr;
  std::string name;  // the last part of the path
};

// The field of that name in the class, its base parts searched in place, with its offset from the
// object's start; fields behind pointers and in vectors are not edited in place.
const cSerDescField* FindFieldNamed(const cSerDescriptor* descriptor, std::string_view name, tDWORD& offset) {
  const cSerDescField* found = nullptr;
  quindle::VisitFields(descriptor, GetDescriptor, [&](const cSerDescField& field, tDWORD at) {
    if ((field.flags & kFieldShapes) != 0 || field.name == nullptr || name != field.name) return false;
    found = &field;
    offset = at;
    return true;
  });
  return found;
}

// The field at the path in the object: every part but the last names an embedded object.
bool ResolvePath(cSerializable* object, std::string_view path, EditTarget& target) {
  cSerializable* at = object;
  const cSerDescriptor* descriptor = GetDescriptor(object->GetSerId());
  for (;;) {
    const std::size_t dot = path.find('.');
    const std::string_view part = path.substr(0, dot);
    tDWORD offset = 0;
    const cSerDescField* const field = FindFieldNamed(descriptor, part, offset);
    if (field == nullptr) return false;
    char* const address = reinterpret_cast<char*>(at) + offset;
    if (dot == std::string_view::npos) {
      target = {object, at, field, address, std::string(part)};
      return true;
    }
    if (field->type < quindle::kFirstClassTypeId) return false;
    at = reinterpret_cast<cSerializable*>(address);
    descriptor = GetDescriptor(field->type);
    path.remove_prefix(dot + 1);
  }
}

// The nearest bound object (the item's own first, then its parents') that has the path's field.
bool FindTarget(CItemBase& item, std::string_view path, EditTarget& target) {
  for (cSerializable* const object : BoundObjects(&item)) {
    if (ResolvePath(object, path, target)) return true;
  }
  return false;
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

// The change an edit made, as the item answers it to its sinks while it is reported.
class FieldChange final : public CDataChange {
 public:
  FieldChange(const EditTarget& target, const cNodeValue& value) : target_(target), value_(value) {}

  tDWORD GetType() override { return kChangeFieldValue; }
  const char* GetFieldName() override { return target_.name.c_str(); }
  bool GetValue(cNodeValue& value) override {
    value = value_;
    return true;
  }
  cSerializable* GetSource() override { return target_.source; }
  bool IsSourceIn(CItemDataRoot* root) override { return IsBoundAtOrAbove(root, target_.bound); }
  // The stand-in knows no record kinds.
  cSerializable* FindRecord(tDWORD, tDWORD) override { return nullptr; }

 private:
  const EditTarget& target_;
  const cNodeValue& value_;
};

// A value set on the item.
struct EditValue {
  enum Kind { kInteger, kText, kOther } kind = kOther;
  std::int64_t number = 0;
  const cNodeValue* text = nullptr;  // for kText
};

// The value as the field takes it (`written` for the change record, `number` for an integer
// field); false when it does not fit the field.
bool TakeValue(tDWORD type, tDWORD size, const EditValue& value, cNodeValue& written, std::int64_t& number) {
  if (type == quindle::kTypeWString) {
    if (value.kind != EditValue::kText) return false;
    written = *value.text;
    return true;
  }
  if (size == 0) return false;
  number = value.number;
  if (value.kind == EditValue::kOther) return false;
  if (value.kind == EditValue::kText) {
    const char* const text = value.text->GetText();
    if (text == nullptr || !uvo::text::ParseDecimal(std::string_view(text), number)) return false;
  }
  if (!FitsInteger(type, size, number)) return false;
  written.SetInt64(number);
  return true;
}

// Writes the value into the item's field between the sinks' question and their reports; an edit
// that cannot be made writes nothing and tells no sink.
void Edit(CItemBase& item, const EditValue& value) {
  std::string path;
  if (!pages::Property(item, "field", path)) return;
  EditTarget target;
  cNodeValue written;
  std::int64_t number = 0;
  const bool found = FindTarget(item, path, target);
  const tDWORD size = found ? IntegerSize(target.field->type) : 0;
  const bool fits = found && TakeValue(target.field->type, size, value, written, number);
  if (!fits) {
    RecordItemCall("EditRefused", &item, nullptr, 0, 0, path);
    return;
  }

  // The sinks may remove the item while they hear of the change: its memory stays until the end.
  item.Lock();
  struct Unlock {
    CItemBase& item;
    ~Unlock() { item.Unlock(); }
  } unlock{item};
  CItemSink* const nearest = NearestSink(&item);
  if (nearest != nullptr && !sinks::OnChangingData(nearest, &item)) {
    RecordItemCall("EditRefused", &item, nullptr, 0, 0, path);
    return;
  }
  if (size != 0) {
    WriteInteger(target.address, size, number);
  } else {
    written.ToWString(*static_cast<cWString*>(target.address));
  }
  RecordItemCall("EditField", &item, target.source, 0, 0, path);

  FieldChange change(target, written);
  test::ItemData& data = test::DataOf(&item);
  struct Restore {
    CDataChange*& answer;
    CDataChange* before;
    ~Restore() { answer = before; }
  } restore{data.change, data.change};
  data.change = &change;
  for (CItemBase* asked = &item; asked != nullptr && item.GetDataChange() == &change; asked = asked->GetParent()) {
    if (asked->m_pSink != nullptr && sinks::OnChangedData(asked->m_pSink, &item)) break;
  }
  test::NotifyItemChanged(&item);
}

}  // namespace

namespace edits {

void SetValue(CItemBase& item, const cNodeValue& value) {
  EditValue edit;
  if (value.GetKind() == cNodeValue::kText) {
    edit = {EditValue::kText, 0, &value};
  } else if (value.IsNumeric()) {
    edit = {EditValue::kInteger, value.ToInt64(), nullptr};
  }
  Edit(item, edit);
}

void SetInteger(CItemBase& item, std::int64_t value) { Edit(item, {EditValue::kInteger, value, nullptr}); }

bool GetValue(CItemBase& item, cNodeValue& value) {
  std::string path;
  EditTarget target;
  if (!pages::Property(item, "field", path) || !FindTarget(item, path, target)) return false;
  const tDWORD type = target.field->type;
  if (type == quindle::kTypeWString) {
    const auto& text = *static_cast<const cWString*>(target.address);
    value.Clear();
    value.SetWString(text.Text(), static_cast<std::int32_t>(text.Length()));
    return true;
  }
  const tDWORD size = IntegerSize(type);
  if (size == 0) return false;
  const std::int64_t number = ReadInteger(target.address, type, size);
  if (IsBoolean(type)) {
    value.SetBool(number != 0);
  } else {
    value.SetInt64(number);
  }
  return true;
}

bool GetCheck(CItemBase& item, tDWORD& check) {
  cNodeValue value;
  if (!GetValue(item, value) || !value.IsNumeric()) return false;
  check = value.ToInt64() != 0 ? 1 : 0;
  return true;
}

}  // namespace edits

}  // namespace ornwick
