/*
 * Gives the base GUI module a table of plain functions through which it works with this program's
 * sinks, script values, texts, browse records, property bags and settings fields without knowing
 * their classes. LoadBaseGui loads the module and then publishes the table as a pointer property
 * of the runtime root. For settings, FindField turns a path into a FieldPlace that the other field
 * calls take. An edit has two steps: TakeValue checks and converts the input without touching the
 * field, and WriteField then stores the result.
 */
#include <tgbgui/base_gui_calls.h>

#include <tgbgui/browse_records.h>
#include <tgbgui/dialog_sink.h>
#include <tgbgui/item_props.h>
#include <tgbgui/item_sink.h>
#include <tgbgui/list_item_sink.h>
#include <tgbgui/node.h>
#include <tgbgui/node_value.h>

#include <product/common/field_descriptor.h>
#include <product/common/wstring.h>

#include <ornwick/base_gui.h>
#include <ornwick/product_calls.h>

#include <quindle/root.h>
#include <quindle/type_ids.h>

#include <component/uvo/text/digits.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace tgbgui {

namespace {

using ornwick::FieldPlace;

// The place carries its field record untyped. It must come from a FindField that returned true,
// since neither the pointer nor its type is checked here.
const cSerDescField& FieldOf(const FieldPlace& place) noexcept {
  return *static_cast<const cSerDescField*>(place.field);
}

// The byte size of an integer field's type; 0 for any other type (texts, holders, times and
// 8-byte binaries have other sizes or ids).
tDWORD IntegerSize(tDWORD type) noexcept {
  if (type == quindle::kTypeUInt64) return 8;
  const tDWORD size = quindle::PrimitiveTypeSize(type);
  // Other sizes become 0, which callers read as "not an integer". This is what makes TakeValue
  // refuse date-times, although ReadField can show them.
  return size == 1 || size == 2 || size == 4 ? size : 0;
}

// Values of eight bytes that are read as numbers but that no edit writes: date-times and the
// converter's 8-byte binaries.
bool IsEightByteValue(tDWORD type) noexcept {
  return type == quindle::kTypeDateTime || type == 0x13 || type == 0x20 || type == 0x3A;
}

bool IsBoolean(tDWORD type) noexcept { return type == quindle::kTypeBool32 || type == quindle::kTypeBoolByte; }

// Whether the number fits the integer field: booleans take 0 and 1, four bytes take signed and
// unsigned numbers alike, other sizes unsigned ones.
bool FitsInteger(tDWORD type, tDWORD size, std::int64_t number) noexcept {
  // Booleans come first because their width would let more through: 2 fits into a byte but is no
  // truth value.
  if (IsBoolean(type)) return number == 0 || number == 1;
  if (number < 0) return size == 4 && number >= std::numeric_limits<std::int32_t>::min();
  // Must return before the shift below, since shifting a 64-bit number by 64 bits is undefined.
  if (size == 8) return true;
  // Nothing may remain above the field's width: for two bytes 65535 >> 16 is 0 and fits, while
  // 70000 >> 16 is 1 and does not.
  return static_cast<std::uint64_t>(number) >> (8 * size) == 0;
}

// Whether a four-byte integer of the type reads back signed: the converter's 32-bit ids other than
// the plain unsigned one and the boolean.
bool IsSigned32(tDWORD type) noexcept { return type != quindle::kTypeUInt32 && type != quindle::kTypeBool32; }

// Reads a field's bytes as a 64-bit number. The size must be 1, 2, 4 or 8: the default branch
// reads eight bytes for every other size, so callers sort out a size of 0 first. memcpy is used
// because it needs neither alignment nor a matching object type at the address.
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
      // The bytes FF FF FF FF read as -1 for a signed type and as 4294967295 for an unsigned one;
      // widening the signed number to 64 bits keeps its sign.
      return IsSigned32(type) ? static_cast<std::int32_t>(narrow) : static_cast<std::int64_t>(narrow);
    }
    default: {
      std::uint64_t wide = 0;
      std::memcpy(&wide, address, sizeof wide);
      return static_cast<std::int64_t>(wide);
    }
  }
}

// Stores the low bytes of the number and drops the rest without notice, so the range must have
// been checked by FitsInteger before. A negative number in a four-byte field is stored in two's
// complement: -1 becomes FF FF FF FF, which a signed type reads back as -1.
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

// ---- Sinks ----

void CreateSink(CItemSink* sink, CItemBase* item, void* context) { sink->CreateSink(item, context); }
// Like its neighbours, a free function around one sink method: the table needs plain function
// pointers, and the call through the sink still reaches the override of the actual class.
void SetItem(CItemSink* sink, CItemBase* item) { sink->SetItem(item); }
void InitProps(CItemSink* sink, CItemProps* props) { sink->OnInitProps(props); }
void OnCreate(CItemSink* sink) { sink->OnCreate(); }
void OnInit(CItemSink* sink) { sink->OnInit(); }
void OnInited(CItemSink* sink) { sink->OnInited(); }
void OnDestroy(CItemSink* sink) { sink->OnDestroy(); }
void Destroy(CItemSink* sink) { sink->Destroy(); }
// The GUI asks a dialog's end of dialog sinks only.
bool OnClosing(CItemSink* sink, tDWORD* reason) { return static_cast<CDialogSink*>(sink)->OnClosing(reason); }
void OnEvent(CItemSink* sink, tDWORD eventId, void* data) { sink->OnEvent(eventId, data); }

// A list item asks its sink for rows when it is shown; a sink that is no list sink keeps none.
bool ListCount(CItemSink* sink, tDWORD& count) {
  // The checked cast is what sorts out sinks without rows. On false, count is left unchanged. The
  // info record is passed as an integer holding its address and lives only for this call, so
  // GetInfo has to fill it before it returns.
  auto* const list = dynamic_cast<CListItemSink*>(sink);
  CVectorViewInfo info;
  if (list == nullptr || !list->GetInfo(reinterpret_cast<CItemSink::tWord>(&info))) return false;
  count = info.count;
  return true;
}

// The cast is unchecked, so this may be called only for a sink that ListCount has accepted.
void* ListRow(CItemSink* sink, tDWORD index) { return static_cast<CListItemSink*>(sink)->GetItem(index); }

tDWORD TreeChildCount(CItemSink* sink, const std::vector<tDWORD>& path) {
  auto* const list = dynamic_cast<CListItemSink*>(sink);
  // All bits set is the answer for a sink that is no list sink, which keeps it apart from a row
  // with 0 children. The path travels as the address of the vector, so the sink must read it as
  // the same vector type.
  return list != nullptr ? list->Query53(reinterpret_cast<CItemSink::tWord>(&path)) : 0xFFFFFFFFu;
}

void* TreeRowData(CItemSink* sink, const std::vector<tDWORD>& path) {
  // Unchecked cast as in ListRow: the sink must already be known as a list sink, for instance by
  // an answer from TreeChildCount other than all bits set.
  return static_cast<CListItemSink*>(sink)->GetTreeData(reinterpret_cast<CItemSink::tWord>(&path), 1);
}

bool SetType(CItemSink* sink, tDWORD typeId) { return sink->OnSetType(typeId); }
bool SetValue(CItemSink* sink, cNodeValue& value) { return sink->OnSetValue(value); }
bool OnClicked(CItemSink* sink, CItemBase* item, std::uintptr_t point, std::uintptr_t event) {
  return sink->OnClicked(item, point, event);
}

// The two further arguments are passed as 0; the sinks in alert_dialog.cpp do not use them.
void* GetBinding(CItemSink* sink, const char* name) { return sink->GetBinding(name, 0, 0); }
void OnTimer(CItemSink* sink, std::uintptr_t tick) { sink->OnTimer(tick); }
bool OnChangingData(CItemSink* sink, CItemBase* item) { return sink->OnChangingData(item); }
bool OnChangedData(CItemSink* sink, CItemBase* item) { return sink->OnChangedData(item); }
void OnItemChanged(CItemSink* sink, CItemBase* item) { sink->OnItemChanged(item); }
bool IsFieldLocked(CItemSink* sink, CItemBase* item) { return sink->IsFieldLocked(item); }

void DestroyNode(cNode* node) {
  if (node != nullptr) node->Destroy();
}

// ---- Script values and texts ----

cNodeValue* NewValue() { return new cNodeValue(); }

// Counterpart of NewValue: a value made there has to come back here, so that the same module's new
// and delete handle it. Null is allowed, as for any delete.
void DeleteValue(cNodeValue* value) { delete value; }

void CopyValue(cNodeValue& target, const cNodeValue& source) { target = source; }

void ClearValue(cNodeValue& value) { value.Clear(); }

void SetBool(cNodeValue& value, bool truth) { value.SetBool(truth); }

bool ToBool(const cNodeValue& value) { return value.ToBool(); }

std::int64_t ToInt64(const cNodeValue& value) { return value.ToInt64(); }

// The length is given explicitly, so the text needs no terminating zero and may contain zero
// characters.
void SetText(cNodeValue& value, const char* text, std::size_t length) { value.SetString(std::string(text, length)); }

const char16_t* TextOf(const cWString& text, std::size_t& length) {
  length = text.Length();
  return text.Text();
}

tERROR AssignText(cWString& text, const void* bytes, tCODEPAGE codePage) { return text.Assign(bytes, codePage, 0); }

// ---- Browse records ----

void ReadBrowseRequest(CBrowseObjectInfo* request, ornwick::BrowseRequest& out) {
  // Filled by position, so the order here must match the order of the members of BrowseRequest.
  // The request itself goes first, which lets the receiver find its way back to the record.
  out = {request, request->Section, request->BrowseFlags, request->Item, request->Callback};
}

// Gives a reference to the record's own text, so the caller can change it in place. The name is
// returned after the switch, which makes it the answer for a value outside the enumeration too.
cWString& ObjectText(CObjectInfo& record, ornwick::ObjectText which) {
  switch (which) {
    case ornwick::ObjectText::kText1:
      return record.Text1;
    case ornwick::ObjectText::kText2:
      return record.Text2;
    case ornwick::ObjectText::kName:
      break;
  }
  return record.Name;
}

void SetObjectType(CObjectInfo& record, tDWORD type) { record.ObjectType = type; }

bool AddPrincipal(CPrincipalsInfo& info, const char* name, const char* type) {
  // The entry is added before its texts are set. False therefore means either that no entry could
  // be added or that a text was refused; in the second case the entry is already in the list.
  CPrincipalInfo* const entry = info.Principals.Add();
  return entry != nullptr && entry->Name.Assign(name, quindle::kCodePageUtf8, 0) >= 0 &&
         entry->DirectoryType.Assign(type, quindle::kCodePageUtf8, 0) >= 0;
}

// ---- Property bags ----

// A bare word ("readonly") is a property of its own.
// The bag's type is exact here (its slot table has no destructor): made and ended as that type.
CItemProps* NewProps(const char* text) {
  // Made by an allocator and not by new, so the object must be ended by DeleteProps and not by a
  // delete expression.
  std::allocator<CItemProps> allocator;
  CItemProps* const props = allocator.allocate(1);
  std::construct_at(props);
  props->Parse(text, nullptr, nullptr, CItemProps::kBareNames);
  return props;
}

// Emptied first: its storage is the root heap's.
void DeleteProps(CItemProps* props) {
  if (props == nullptr) return;
  props->Clear();
  props->CItemProps::~CItemProps();  // qualified: the type is exact here
  // The count must be the 1 that NewProps allocated.
  std::allocator<CItemProps>().deallocate(props, 1);
}

const char* PropText(CItemProps& props, const char* name) {
  // Get returns a reference even for a name the bag does not hold, hence the test: null means the
  // property is missing.
  CItemPropVals& values = props.Get(name, false);
  return values.IsValid() ? values.GetText(0) : nullptr;
}

// ---- Settings fields ----

bool FindField(cSerializable* object, const char* path, std::size_t length, FieldPlace& place, const char** why) {
  FieldAtPath found;
  FieldPathError error = FieldPathError::kNone;
  // Cleared before the search, so a caller never sees an old reason. After false, a null reason
  // means the failure was something other than a null pointer on the way. The caller may pass null
  // for why if it does not want the reason.
  if (why != nullptr) *why = nullptr;
  if (!FindFieldAtPath(object, std::string_view(path, length), found, &error)) {
    if (why != nullptr && error == FieldPathError::kNullPointer) *why = "a pointer on the path holds no object";
    return false;
  }
  // Written only on success; after false the caller's place holds what it held before.
  place = {found.holder, found.field, found.address};
  return true;
}

tDWORD FieldMaskIndex(const FieldPlace& place) {
  // A place without a source object has no record to count in, so it gets the "no index" value.
  return place.source != nullptr ? FieldIndex(*place.source, static_cast<const cSerDescField*>(place.field))
                                 : product::kNoFieldIndex;
}

// Bytes as upper-case hexadecimal digits, two a byte.
void SetHexText(cNodeValue& value, const void* bytes, std::size_t count) {
  // For example, the bytes 0A and FF give "0AFF"; a count of 0 gives an empty text.
  std::string text;
  const auto* const begin = static_cast<const std::uint8_t*>(bytes);
  uvo::text::AppendHexBytes(text, begin, begin + count);
  value.SetString(text);
}

// Integers as numbers (four-byte ids other than the unsigned one and the boolean signed),
// booleans 0 or 1, date-times and 8-byte binaries as their 64-bit numbers, texts of every kind as
// text, blocks and byte vectors as hexadecimal text. Pointers, vectors and holders are no values.
bool ReadField(const FieldPlace& place, cNodeValue& value) {
  const cSerDescField& field = FieldOf(place);
  if (!IsPlainField(field)) return false;
  const tDWORD type = field.type;
  // The type id alone decides which class the address is cast to, so a new text type needs a case
  // of its own with its exact class.
  switch (type) {
    case quindle::kTypeWString: {
      const auto& text = *static_cast<const cWString*>(place.address);
      value.Clear();
      value.SetWString(text.Text(), static_cast<std::int32_t>(text.Length()));
      return true;
    }
    case quindle::kTypeWideString: {
      const auto& text = *static_cast<const uvo::types::u16string_t*>(place.address);
      value.Clear();
      value.SetWString(text.data(), static_cast<std::int32_t>(text.size()));
      return true;
    }
    case quindle::kTypeNarrowString: {
      const auto& text = *static_cast<const uvo::types::string_t*>(place.address);
      value.SetString(std::string(text.data(), text.size()));
      return true;
    }
    case quindle::kTypeBinary:
      // A block has no length of its own, so the field record supplies it; a byte vector below
      // knows its size.
      SetHexText(value, place.address, field.size);
      return true;
    case quindle::kTypeByteVector: {
      const auto& bytes = *static_cast<const uvo::types::byte_vector_t*>(place.address);
      SetHexText(value, bytes.data(), bytes.size());
      return true;
    }
    default:
      break;
  }
  // Has to be asked before IntegerSize, which gives 0 for these types and would turn them into
  // unreadable fields.
  if (IsEightByteValue(type)) {
    value.SetInt64(ReadInteger(place.address, type, 8));
    return true;
  }
  const tDWORD size = IntegerSize(type);
  if (size == 0) return false;
  const std::int64_t number = ReadInteger(place.address, type, size);
  if (IsBoolean(type)) {
    // Any stored number other than 0 reads as true, so a field holding 5 gives the same value as
    // one holding 1.
    value.SetBool(number != 0);
  } else {
    value.SetInt64(number);
  }
  return true;
}

// Reduces a numeric field to the state of a check box: 0 stays 0, anything else becomes 1. On
// false, check is left unchanged.
bool ReadCheck(const FieldPlace& place, tDWORD& check) {
  cNodeValue value;
  if (!ReadField(place, value) || !value.IsNumeric()) return false;
  check = value.ToInt64() != 0 ? 1 : 0;
  return true;
}

// Goes through ReadField, so the text has the same form as the field's value; a block, for
// example, comes as hexadecimal digits.
bool FieldText(const FieldPlace& place, std::string& text) {
  cNodeValue value;
  if (!ReadField(place, value)) return false;
  value.ToString(text);
  return true;
}

// A vector field as the typed data reference a list's sink binds: the vector, its element type and
// the record's flags.
bool VectorReference(const FieldPlace& place, cNodeValue& reference, tDWORD& elementType) {
  const cSerDescField& field = FieldOf(place);
  // Plain fields and stream vectors are refused, and elementType is then left unchanged.
  if ((field.flags & quindle::kFieldVector) == 0 || (field.flags & quindle::kFieldStreamVector) != 0) return false;
  elementType = field.type;
  // The reference holds the address of the vector and no copy of it, so the settings object must
  // outlive every use of the reference.
  reference.SetDataRef(cNodeDataRef{place.address, field.type, field.flags});
  return true;
}

// Texts go to text fields only; integer fields take a number that fits, or a text in strict
// decimal.
bool TakeValue(const FieldPlace& place, const cNodeValue* value, std::int64_t number, cNodeValue& written) {
  // A null value means that the number argument is the input; otherwise the number is taken from
  // the value and the argument is overwritten. On false, neither the field nor written has
  // changed, so a refused edit leaves no trace.
  if (!IsPlainField(FieldOf(place))) return false;
  const tDWORD type = FieldOf(place).type;
  const bool text = value != nullptr && value->GetKind() == cNodeValue::kText;
  if (type == quindle::kTypeWString) {
    // A text field takes no numbers: a caller that has only a number must turn it into a text
    // first.
    if (!text) return false;
    written = *value;
    return true;
  }
  const tDWORD size = IntegerSize(type);
  // Ends the matter for every type that is neither this text type nor an integer, including those
  // that ReadField can show.
  if (size == 0) return false;
  if (text) {
    const char* const digits = value->GetText();
    if (digits == nullptr || !uvo::text::ParseDecimal(std::string_view(digits), number)) return false;
  } else if (value != nullptr) {
    if (!value->IsNumeric()) return false;
    number = value->ToInt64();
  }
  // Checked after both ways of getting the number, so a typed text meets the same limits: "300"
  // for a one-byte field parses, but 300 >> 8 is 1 and it is refused.
  if (!FitsInteger(type, size, number)) return false;
  written.SetInt64(number);
  return true;
}

void WriteField(const FieldPlace& place, const cNodeValue& written) {
  // Does no checks of its own: written must be what TakeValue produced for the same place. A size
  // of 0 is taken to mean the text type, so the address is then used as a cWString; any other type
  // would have its memory misread.
  const tDWORD size = IntegerSize(FieldOf(place).type);
  if (size != 0) {
    WriteInteger(place.address, size, written.ToInt64());
  } else {
    written.ToWString(*static_cast<cWString*>(place.address));
  }
}

// Designators must follow the order in which ProductCalls declares its members. Leaving one out
// still compiles, so a member added there needs its entry here as well. The table is constant and
// has static storage, so its address stays valid after the publishing call returns.
constexpr ornwick::ProductCalls kCalls{
    .createSink = &CreateSink,
    .setItem = &SetItem,
    .initProps = &InitProps,
    .onCreate = &OnCreate,
    .onInit = &OnInit,
    .onInited = &OnInited,
    .onDestroy = &OnDestroy,
    .destroy = &Destroy,
    .onClosing = &OnClosing,
    .onEvent = &OnEvent,
    .listCount = &ListCount,
    .listRow = &ListRow,
    .treeChildCount = &TreeChildCount,
    .treeRowData = &TreeRowData,
    .setType = &SetType,
    .setValue = &SetValue,
    .onClicked = &OnClicked,
    .getBinding = &GetBinding,
    .onTimer = &OnTimer,
    .onChangingData = &OnChangingData,
    .onChangedData = &OnChangedData,
    .onItemChanged = &OnItemChanged,
    .destroyNode = &DestroyNode,
    .newValue = &NewValue,
    .deleteValue = &DeleteValue,
    .copyValue = &CopyValue,
    .clearValue = &ClearValue,
    .setBool = &SetBool,
    .toBool = &ToBool,
    .toInt64 = &ToInt64,
    .setText = &SetText,
    .textOf = &TextOf,
    .assignText = &AssignText,
    .browseRequest = &ReadBrowseRequest,
    .objectText = &ObjectText,
    .setObjectType = &SetObjectType,
    .addPrincipal = &AddPrincipal,
    .newProps = &NewProps,
    .deleteProps = &DeleteProps,
    .propText = &PropText,
    .findField = &FindField,
    .readField = &ReadField,
    .readCheck = &ReadCheck,
    .fieldText = &FieldText,
    .vectorReference = &VectorReference,
    .takeValue = &TakeValue,
    .writeField = &WriteField,
    .fieldIndex = &FieldMaskIndex,
    .isFieldLocked = &IsFieldLocked,
};

}  // namespace

tERROR PublishBaseGuiCalls(IQuindleRoot& root) noexcept {
  tPROPID id = 0;
  const tERROR registered = root.RegisterCustomPropId(&id, ornwick::kProductCallsProperty, ornwick::kBaseGuiPropertyFlags);
  if (registered < 0) return registered;
  // The property takes a pointer to non-const, hence the cast. The table is a constant object, so
  // nobody may write through that pointer.
  return root.System()->SetPropPtr(id, const_cast<ornwick::ProductCalls*>(&kCalls));
}

tERROR LoadBaseGui(IQuindleRoot& root, hOBJECT* module) noexcept {
  // The output is required. It is set to null before loading, so a failed load never leaves an old
  // handle with the caller.
  if (module == nullptr) return quindle::kErrInvalidArgument;
  *module = nullptr;
  hOBJECT loaded = nullptr;
  const tERROR result = root.LoadPlugin(&loaded, ornwick::kBaseGuiModule,
                                        static_cast<tDWORD>(std::strlen(ornwick::kBaseGuiModule)),
                                        quindle::kCodePageNarrow);
  if (result < 0) return result;
  *module = loaded;
  // Published only once the module is loaded. The handle has been given out by then: a negative
  // result with a handle other than null means that the load worked and publishing the table
  // failed.
  return PublishBaseGuiCalls(root);
}

}  // namespace tgbgui
