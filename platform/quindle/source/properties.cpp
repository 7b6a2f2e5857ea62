// Properties: an object's table first (a plug-in's registration or a built-in class's), then the
// store by id, whose values are typed by bits 20 to 26 of the id.
#include "internal.h"

#include <quindle/io.h>
#include <quindle/registry.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

namespace quindle::core {

namespace {

// Reads and writes properties in two places: a class's fixed table and a per-object store of byte
// vectors keyed by id. GetProperty and SetProperty ask TableEntry first, and an entry there hides
// a stored value with the same id. AccessOf turns an entry's kind into a way of access, while
// StoredForm shapes what enters the store, which the root's mutex_ guards. The string, dword and
// pointer calls are built on these two, so table rules and injected failures reach them as well.
enum class Access { Value, ConstData, Field, Handlers, Unknown };

// Flagged kinds are treated like their plain forms. Unlisted kinds become Unknown, which the table
// calls answer with kErrNotImplemented.
Access AccessOf(tDWORD kind) noexcept {
  switch (kind) {
    case kPropValue: return Access::Value;
    case kPropConstData: return Access::ConstData;
    case kPropField:
    case kPropFieldFlagged: return Access::Field;
    case kPropHandlers:
    case kPropHandlersFlagged:
    case kPropHandlersObject: return Access::Handlers;
    default: return Access::Unknown;
  }
}

// The types StoredForm brings to the width of one pointer.
bool IsPointerType(tDWORD type) noexcept {
  return type == kTypePointer || type == kTypeFunction || type == kTypeObject;
}

// A value for the store, in the shape its type gives it.
std::vector<unsigned char> StoredForm(tPROPID id, const void* buffer, tDWORD bufferSize) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const tDWORD type = PropertyType(id);
  std::vector<unsigned char> value;
  if (type == kTypeNarrowText) {
    // Stops at the first zero or at bufferSize, so the text may come unterminated: "abc" with size
    // 3 is stored as 4 bytes.
    const std::size_t length = buffer != nullptr ? strnlen(static_cast<const char*>(buffer), bufferSize) : 0;
    value.assign(bytes, bytes + length);
    value.push_back(0);
  } else if (type == kTypeWideText) {
    // Compares single bytes, so the buffer needs no alignment. An odd last byte is ignored: 5
    // bytes give at most 2 units.
    std::size_t units = 0;
    while (units < bufferSize / 2 && (bytes[units * 2] != 0 || bytes[units * 2 + 1] != 0)) ++units;
    value.assign(bytes, bytes + units * 2);
    value.insert(value.end(), 2, 0);
  } else if (IsPointerType(type)) {
    // Starting from zero widens a short value; one longer than a pointer is cut.
    std::uintptr_t word = 0;
    if (buffer != nullptr) std::memcpy(&word, buffer, std::min<std::size_t>(bufferSize, sizeof word));
    value.resize(sizeof word);
    std::memcpy(value.data(), &word, sizeof word);
  } else if (buffer != nullptr) {
    value.assign(bytes, bytes + bufferSize);
  }
  return value;
}

}  // namespace

// Reports the full size even when nothing is copied, so a caller can ask with a null buffer,
// allocate and call again. There are no partial copies: 10 bytes for an 8-byte buffer give
// kErrBufferTooSmall and *size 10.
tERROR CopyOut(const void* source, std::size_t count, tDWORD* size, void* buffer, tDWORD bufferSize) noexcept {
  if (size != nullptr) *size = static_cast<tDWORD>(count);
  if (buffer == nullptr) return kOk;
  if (bufferSize < count) return kErrBufferTooSmall;
  if (count != 0) std::memcpy(buffer, source, count);
  return kOk;
}

// Accepts values from one byte up to a full tDWORD. A failed read, an empty value or a longer one
// gives the fallback.
tDWORD StoredDword(hOBJECT object, tPROPID id, tDWORD fallback) {
  std::uint8_t bytes[sizeof(tDWORD)] = {};
  tDWORD size = 0;
  if (object->system->GetProperty(&size, id, bytes, sizeof bytes) < 0 || size == 0 || size > sizeof bytes) {
    return fallback;
  }
  tDWORD value = 0;
  // Lowest byte first in storage, so it is read from the end: bytes 34 12 give 0x12, then 0x1234.
  for (tDWORD i = size; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

// Takes the first id in the given order that has a non-empty text. Ids that fail the size query
// are skipped, but a failure in the read after it ends the search.
tERROR StoredName(hOBJECT object, std::initializer_list<tPROPID> ids, std::u16string& name) {
  for (const tPROPID id : ids) {
    tDWORD size = 0;
    if (object->system->GetPropertyString(&size, id, nullptr, 0, kCodePageUtf16) < 0 || size < 2) continue;
    std::u16string text(size / 2, u'\0');
    const tERROR result = object->system->GetPropertyString(&size, id, text.data(), size, kCodePageUtf16);
    if (result < 0) return result;
    // Cuts at the first zero, as the size can include a terminator. A text of nothing but a
    // terminator becomes empty, and the next id is tried.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    if (text.empty()) continue;
    name = std::move(text);
    return kOk;
  }
  return kErrInvalidArgument;
}

// 0 marks an id whose type is not text; the string calls refuse it.
tCODEPAGE PropertyCodePage(tPROPID id) noexcept {
  switch (PropertyType(id)) {
    case kTypeNarrowText: return kCodePageNarrow;
    case kTypeWideText: return kCodePageUtf16;
    default: return 0;
  }
}

// A registration's table comes before a built-in class's, and an object with neither has no
// entries. If an id appears twice, the first entry counts.
const QlPropTableEntry* Object::TableEntry(tPROPID id) const noexcept {
  const QlPropTableEntry* table = nullptr;
  tDWORD count = 0;
  if (registration_) {
    table = registration_->properties.data();
    count = static_cast<tDWORD>(registration_->properties.size());
  } else if (builtin_ != nullptr) {
    table = builtin_->Properties(count);
  }
  for (tDWORD i = 0; i < count; ++i) {
    if (table[i].id == id) return &table[i];
  }
  return nullptr;
}

tERROR Object::GetTableProperty(const QlPropTableEntry& entry, tDWORD* size, void* buffer, tDWORD bufferSize) {
  switch (AccessOf(entry.kind)) {
    case Access::Value:
      // The value lies in the entry itself, so the size is capped at that member's width.
      return CopyOut(&entry.value, std::min<std::size_t>(entry.size, sizeof entry.value), size, buffer, bufferSize);
    case Access::ConstData:
      // Here the value is an address, and 0 reads as an empty property.
      return CopyOut(reinterpret_cast<const void*>(entry.value), entry.value != 0 ? entry.size : 0, size, buffer,
                     bufferSize);
    case Access::Field: {
      const tDWORD instanceSize = registration_ ? registration_->instanceSize : 0;
      // Subtracting avoids overflow in offset plus size. With 40 instance bytes, offset 36 and
      // size 8, the test 8 > 4 refuses the entry. Without a registration the limit is 0.
      if (entry.value > instanceSize || entry.size > instanceSize - entry.value) return kErrInvalidArgument;
      return CopyOut(static_cast<const unsigned char*>(header_->data) + entry.value, entry.size, size, buffer,
                     bufferSize);
    }
    case Access::Handlers:
      if (entry.get == nullptr) return kErrNotImplemented;
      return entry.get(header_, size, entry.id, buffer, bufferSize);
    case Access::Unknown: break;
  }
  return kErrNotImplemented;
}

tERROR Object::SetTableProperty(const QlPropTableEntry& entry, tDWORD* size, const void* buffer,
                                tDWORD bufferSize) {
  switch (AccessOf(entry.kind)) {
    case Access::Value:
    case Access::ConstData: return kErrReadOnly;
    case Access::Field: {
      const tDWORD instanceSize = registration_ ? registration_->instanceSize : 0;
      if (entry.value > instanceSize || entry.size > instanceSize - entry.value) return kErrInvalidArgument;
      if (buffer == nullptr) return kErrInvalidArgument;
      // A shorter value (a 32-bit one into a pointer-sized field) is widened with zeros.
      auto* field = static_cast<unsigned char*>(header_->data) + entry.value;
      // A longer value is cut to the field. *size tells the bytes taken from the caller: 4 for a
      // 4-byte value in an 8-byte field.
      const tDWORD count = std::min(bufferSize, entry.size);
      std::memcpy(field, buffer, count);
      std::memset(field + count, 0, entry.size - count);
      if (size != nullptr) *size = count;
      return kOk;
    }
    case Access::Handlers:
      // No setter means read-only, whereas a missing getter is reported as not implemented.
      if (entry.set == nullptr) return kErrReadOnly;
      return entry.set(header_, size, entry.id, const_cast<void*>(buffer), bufferSize);
    case Access::Unknown: break;
  }
  return kErrNotImplemented;
}

tERROR Object::GetProperty(tDWORD* size, tPROPID id, void* buffer, tDWORD bufferSize) {
  if (const tERROR injected = hooks::InjectedFailure("GetProperty")) return injected;
  if (const QlPropTableEntry* entry = TableEntry(id)) return GetTableProperty(*entry, size, buffer, bufferSize);
  // Answered from the record, unless the class's table has its own entry for this id.
  if (id == kPropPluginId) {
    const tDWORD pid = pid_;
    return CopyOut(&pid, sizeof pid, size, buffer, bufferSize);
  }
  return uvo::Guarded([&]() -> tERROR {
    std::vector<unsigned char> value;
    {
      tsa::Lock lock(root_.mutex_);
      const auto it = properties_.find(id);
      if (it == properties_.end()) {
        if (size != nullptr) *size = 0;
        return kErrNotFound;
      }
      // Copied under the lock, so the bytes handed out cannot change if another thread sets the
      // property.
      value = it->second;
    }
    return CopyOut(value.data(), value.size(), size, buffer, bufferSize);
  });
}

tERROR Object::SetProperty(tDWORD* size, tPROPID id, const void* buffer, tDWORD bufferSize) {
  if (const tERROR injected = hooks::InjectedFailure("SetProperty")) return injected;
  // Asked before the table, so for registry objects the hook can stop a write the table would
  // take.
  if (iid_ == kIidRegistry) {
    if (const tERROR injected = hooks::RegistryPropertySet(id)) return injected;
  }
  if (const QlPropTableEntry* entry = TableEntry(id)) return SetTableProperty(*entry, size, buffer, bufferSize);
  // A null buffer with size 0 is valid: it stores an empty value, a lone terminator for text types
  // or a zero word for pointer types.
  if (buffer == nullptr && bufferSize != 0) return kErrInvalidArgument;
  return uvo::Guarded([&]() -> tERROR {
    std::vector<unsigned char> value = StoredForm(id, buffer, bufferSize);
    // The stored length can differ from bufferSize, for example by the added terminator.
    const auto stored = static_cast<tDWORD>(value.size());
    tsa::Lock lock(root_.mutex_);
    properties_[id] = std::move(value);
    if (size != nullptr) *size = stored;
    return kOk;
  });
}

tERROR Object::SetPropertyDword(tPROPID id, tDWORD value) {
  tDWORD size = 0;
  return SetProperty(&size, id, &value, sizeof value);
}

// Null can mean a failed read as well as a stored null.
void* Object::GetPropPtr(tPROPID id) {
  std::uintptr_t value = 0;
  tDWORD size = 0;
  return GetProperty(&size, id, &value, sizeof value) < 0 ? nullptr : reinterpret_cast<void*>(value);
}

tERROR Object::SetPropPtr(tPROPID id, void* value) {
  tDWORD size = 0;
  return SetProperty(&size, id, &value, sizeof value);
}

// Reads the raw bytes, decodes them from the property's own code page and encodes them for the
// caller. *size therefore counts bytes in the caller's code page, not stored ones.
tERROR Object::GetPropertyString(tDWORD* size, tPROPID id, void* buffer, tDWORD bufferSize, tCODEPAGE codePage) {
  if (size != nullptr) *size = 0;
  const tCODEPAGE own = PropertyCodePage(id);
  if (own == 0) return kErrInvalidArgument;
  return uvo::Guarded([&]() -> tERROR {
    tDWORD needed = 0;
    tERROR result = GetProperty(&needed, id, nullptr, 0);
    if (result < 0) return result;
    std::vector<unsigned char> raw(needed);
    result = GetProperty(&needed, id, raw.data(), static_cast<tDWORD>(raw.size()));
    if (result < 0) return result;
    std::u16string text;
    // The value may have changed size between the two reads, so the length is held to what raw has
    // room for.
    result = DecodeText(raw.data(), std::min<std::size_t>(needed, raw.size()), own, text);
    if (result < 0) return result;
    std::string converted;
    result = EncodeText(text, codePage, converted);
    if (result < 0) return result;
    return CopyOut(converted.data(), converted.size(), size, buffer, bufferSize);
  });
}

// The reverse path: decodes the caller's text, encodes it in the property's code page and lets
// SetProperty place it in table or store. A textSize of 0 reads up to the terminator.
tERROR Object::SetPropertyString(tDWORD* size, tPROPID id, const void* text, tDWORD textSize,
                                 tCODEPAGE codePage) {
  if (size != nullptr) *size = 0;
  const tCODEPAGE own = PropertyCodePage(id);
  if (own == 0 || text == nullptr) return kErrInvalidArgument;
  return uvo::Guarded([&]() -> tERROR {
    std::u16string decoded;
    tERROR result = DecodeText(text, textSize == 0 ? kToTerminator : textSize, codePage, decoded);
    if (result < 0) return result;
    std::string converted;
    result = EncodeText(decoded, own, converted);
    if (result < 0) return result;
    return SetProperty(size, id, converted.data(), static_cast<tDWORD>(converted.size()));
  });
}

}  // namespace quindle::core
