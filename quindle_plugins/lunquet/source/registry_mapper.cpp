#include "registry_mapper.h"

#include <quindle/exports.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace lunquet {

namespace {

using quindle_plugins::MethodWord;

constexpr tDWORD kFullPath = 1;

// Methods of the registry interface the mapper calls itself.
constexpr std::size_t kOpenKey = 0;
constexpr std::size_t kCloseKey = 3;
constexpr std::size_t kGetKeyName = 4;
// Method 17's: a count of a key's values and of its subkeys, and removal of either by index.
constexpr std::size_t kValueCount = 11;
constexpr std::size_t kKeyCount = 12;
constexpr std::size_t kRemoveValue = 14;
constexpr std::size_t kRemoveKey = 16;

MapperInstance& InstanceOf(hOBJECT object) noexcept { return *static_cast<MapperInstance*>(object->data); }

void WriteSize(tDWORD* size, tDWORD value) noexcept {
  if (size != nullptr) *size = value;
}

// The path's heap block, if it has one.
bool HoldsHeapPath(const MapperInstance& instance) noexcept {
  return instance.path != nullptr && instance.path != instance.inlinePath;
}

void ResetPath(hOBJECT object) noexcept {
  MapperInstance& instance = InstanceOf(object);
  if (HoldsHeapPath(instance)) QlSystemOf(object)->Free(instance.path);
  instance.path = nullptr;
  instance.pathCapacity = 0;
}

// Makes the path buffer hold `size` bytes; its contents are not kept.
tERROR EnsurePathCapacity(hOBJECT object, tDWORD size) noexcept {
  MapperInstance& instance = InstanceOf(object);
  if (size <= kInlinePathSize) {
    if (HoldsHeapPath(instance)) QlSystemOf(object)->Free(instance.path);
    instance.path = instance.inlinePath;
    instance.pathCapacity = kInlinePathSize;
    return quindle::kOk;
  }
  if (size <= instance.pathCapacity) return quindle::kOk;
  void* block = nullptr;
  const tERROR result = QlSystemOf(object)->Alloc(&block, size);
  if (result < 0) return result;
  if (HoldsHeapPath(instance)) QlSystemOf(object)->Free(instance.path);
  instance.path = static_cast<char*>(block);
  instance.pathCapacity = size;
  return result;
}

bool HasPath(const MapperInstance& instance) noexcept { return instance.path != nullptr && instance.path[0] != '\0'; }

// A method of the underlying registry by number. Its table is reached as a table, not as a C++
// class: the registry may be any plug-in's object.
tERROR CallUnderlying(const MapperInstance& instance, std::size_t method, MethodWord a, MethodWord b, MethodWord c,
                      MethodWord d, MethodWord e) noexcept {
  if (instance.underlying == nullptr) return quindle::kErrNotInitialized;
  return quindle_plugins::OwnMethod(instance.underlying, method)(instance.underlying, a, b, c, d, e);
}

// A key argument as the caller gave it (a 32-bit handle in a register word); 0 is the mapped key.
MethodWord Mapped(const MapperInstance& instance, MethodWord key) noexcept {
  const auto handle = static_cast<tDWORD>(key);
  return handle == quindle::kRegistryRootKey ? instance.mappedKey : handle;
}

enum class KeyAt { First, Second };

// A method handed on to the same method of the underlying registry; a writing one is refused
// while the mapper is read-only.
template <std::size_t Method, KeyAt Key, bool Writes>
tERROR Forward(hOBJECT object, MethodWord a, MethodWord b, MethodWord c, MethodWord d, MethodWord e) noexcept {
  const MapperInstance& instance = InstanceOf(object);
  if (Writes && instance.readOnly != 0) return kErrWriteRefused;
  if constexpr (Key == KeyAt::First) {
    a = Mapped(instance, a);
  } else {
    b = Mapped(instance, b);
  }
  return CallUnderlying(instance, Method, a, b, c, d, e);
}

// 0: (out key, parent key, name, create flag).
tERROR OpenKey(hOBJECT object, MethodWord key, MethodWord parent, MethodWord name, MethodWord create,
               MethodWord e) noexcept {
  const MapperInstance& instance = InstanceOf(object);
  if (static_cast<tDWORD>(create) != 0 && instance.readOnly != 0) return kErrWriteRefused;
  return CallUnderlying(instance, kOpenKey, key, Mapped(instance, parent), name, create, e);
}

// 3: (key). The mapped key is closed by the mapper's own closing, if at all.
tERROR CloseKey(hOBJECT object, MethodWord key, MethodWord b, MethodWord c, MethodWord d, MethodWord e) noexcept {
  if (static_cast<tDWORD>(key) == quindle::kRegistryRootKey) return quindle::kOk;
  return CallUnderlying(InstanceOf(object), kCloseKey, key, b, c, d, e);
}

// 17: empties the mapped key: its values by index through 11 (count) and 14, then its subkeys
// through 12 (count) and 16. Runs on a read-only mapper too.
tERROR ClearMappedKey(hOBJECT object, MethodWord, MethodWord, MethodWord, MethodWord, MethodWord) noexcept {
  const MapperInstance& instance = InstanceOf(object);
  const MethodWord key = instance.mappedKey;
  tDWORD count = 0;
  tERROR result = CallUnderlying(instance, kValueCount, reinterpret_cast<MethodWord>(&count), key, 0, 0, 0);
  for (tDWORD i = 0; result >= 0 && i < count; ++i) result = CallUnderlying(instance, kRemoveValue, key, i, 0, 0, 0);
  count = 0;
  result = CallUnderlying(instance, kKeyCount, reinterpret_cast<MethodWord>(&count), key, 0, 0, 0);
  for (tDWORD i = 0; result >= 0 && i < count; ++i) result = CallUnderlying(instance, kRemoveKey, key, i, 0, 0, 0);
  return result;
}

template <tERROR Answer>
tERROR Fixed(hOBJECT, MethodWord, MethodWord, MethodWord, MethodWord, MethodWord) noexcept {
  return Answer;
}

template <class F>
QlFunction Entry(F function) noexcept {
  return reinterpret_cast<QlFunction>(function);
}

const std::array<QlFunction, kMapperMethodCount> kMapperMethods = {
    Entry(&OpenKey),
    Entry(&Forward<1, KeyAt::Second, false>),
    Entry(&Forward<2, KeyAt::Second, false>),
    Entry(&CloseKey),
    Entry(&Forward<4, KeyAt::Second, false>),
    Entry(&Forward<5, KeyAt::Second, false>),
    Entry(&Forward<6, KeyAt::Second, false>),
    Entry(&Forward<7, KeyAt::Second, false>),
    Entry(&Forward<8, KeyAt::Second, false>),
    Entry(&Forward<9, KeyAt::First, true>),
    Entry(&Forward<10, KeyAt::First, true>),
    Entry(&Forward<11, KeyAt::Second, false>),
    Entry(&Forward<12, KeyAt::Second, false>),
    Entry(&Forward<13, KeyAt::First, true>),
    Entry(&Forward<14, KeyAt::First, true>),
    Entry(&Forward<15, KeyAt::First, true>),
    Entry(&Forward<16, KeyAt::First, true>),
    Entry(&ClearMappedKey),
    Entry(&Forward<18, KeyAt::First, false>),
    Entry(&Fixed<quindle::kErrNotImplemented>),
    Entry(&Fixed<kErrNotSupported>),
    Entry(&Fixed<kErrNotSupported>),
    Entry(&Fixed<quindle::kOk>),
};

// Life-cycle hooks.

tERROR ObjectNew(hOBJECT object, tDWORD construct) noexcept {
  if (object != nullptr && construct != 0) quindle_plugins::WriteObjectTables(object, kMapperMethods.data());
  return quindle::kOk;
}

// A registry parent is the underlying registry until a property names another.
tERROR ObjectInit(hOBJECT object) noexcept {
  MapperInstance& instance = InstanceOf(object);
  instance.keyOpened = 0;
  const hOBJECT parent = QlSystemOf(object)->GetParent(0);
  if (parent != nullptr && QlSystemOf(object)->ValidateObject(parent, quindle::kIidRegistry, 0, 0, 0) >= 0) {
    instance.underlying = parent;
  }
  return quindle::kOk;
}

// The mapped key's name into the path: its size first, then the name.
tERROR ReadMappedKeyName(hOBJECT object) noexcept {
  MapperInstance& instance = InstanceOf(object);
  tDWORD size = 0;
  const auto sizeOut = reinterpret_cast<MethodWord>(&size);
  tERROR result = CallUnderlying(instance, kGetKeyName, sizeOut, instance.mappedKey, 0, 0, kFullPath);
  if (result >= 0) result = EnsurePathCapacity(object, size);
  if (result >= 0) {
    result = CallUnderlying(instance, kGetKeyName, sizeOut, instance.mappedKey,
                            reinterpret_cast<MethodWord>(instance.path), size, kFullPath);
  }
  if (result < 0) {
    ResetPath(object);
    return result;
  }
  // The name ends in its terminator; a registry that wrote none still leaves a terminated path.
  const tDWORD end = std::min(size, instance.pathCapacity);
  instance.path[end == 0 ? 0 : end - 1] = '\0';
  return result;
}

tERROR ObjectInitDone(hOBJECT object) noexcept {
  MapperInstance& instance = InstanceOf(object);
  IQuindleSystem& system = *QlSystemOf(object);
  if (instance.underlying == nullptr ||
      system.ValidateObject(instance.underlying, quindle::kIidRegistry, 0, 0, 0) < 0) {
    return quindle::kErrNotInitialized;
  }
  const bool keyGiven = instance.mappedKey != 0;
  if (keyGiven && HasPath(instance)) return quindle::kErrInvalidArgument;
  if (!keyGiven && !HasPath(instance)) return quindle::kErrNotInitialized;
  if (instance.readOnly != 0 && instance.clearOnInit != 0) return quindle::kErrInvalidArgument;
  tERROR result = quindle::kOk;
  if (keyGiven) {
    result = ReadMappedKeyName(object);
    if (result < 0) return result;
  } else {
    result = CallUnderlying(instance, kOpenKey, reinterpret_cast<MethodWord>(&instance.mappedKey),
                            quindle::kRegistryRootKey, reinterpret_cast<MethodWord>(instance.path), 0, 0);
    if (result < 0) return result;
    instance.keyOpened = 1;
  }
  if (instance.clearOnInit != 0) return ClearMappedKey(object, 0, 0, 0, 0, 0);
  return result;
}

tERROR ObjectPreClose(hOBJECT) noexcept { return quindle::kOk; }

// A key the creator gave by handle stays open: it is the creator's.
tERROR ObjectClose(hOBJECT object) noexcept {
  MapperInstance& instance = InstanceOf(object);
  ResetPath(object);
  if (instance.keyOpened == 0) return quindle::kOk;
  instance.keyOpened = 0;
  return CallUnderlying(instance, kCloseKey, instance.mappedKey, 0, 0, 0, 0);
}

tERROR MsgReceive(hOBJECT, tDWORD, tDWORD, hOBJECT, hOBJECT, hOBJECT, void*, tDWORD*) noexcept {
  return quindle::kOk;
}

// Property handlers: (object, out size, id, buffer, buffer size).

// A field of the instance data, as wide as the field.
template <class Field, Field MapperInstance::*Member>
tERROR GetField(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) noexcept {
  if (buffer == nullptr) {
    WriteSize(size, sizeof(Field));
    return quindle::kOk;
  }
  if (bufferSize < sizeof(Field)) {
    WriteSize(size, 0);
    return quindle::kErrBufferTooSmall;
  }
  std::memcpy(buffer, &(InstanceOf(object).*Member), sizeof(Field));
  WriteSize(size, sizeof(Field));
  return quindle::kOk;
}

template <class Field, Field MapperInstance::*Member>
tERROR SetField(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) noexcept {
  if (buffer == nullptr || bufferSize < sizeof(Field)) {
    WriteSize(size, 0);
    return quindle::kErrBufferTooSmall;
  }
  std::memcpy(&(InstanceOf(object).*Member), buffer, sizeof(Field));
  WriteSize(size, sizeof(Field));
  return quindle::kOk;
}

tERROR GetPath(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) noexcept {
  const MapperInstance& instance = InstanceOf(object);
  const auto length = static_cast<tDWORD>(instance.path != nullptr ? std::strlen(instance.path) + 1 : 0);
  WriteSize(size, length);
  if (buffer == nullptr || instance.path == nullptr) return quindle::kOk;
  if (bufferSize < length) {
    WriteSize(size, 0);
    return quindle::kErrBufferTooSmall;
  }
  std::memcpy(buffer, instance.path, length);
  return quindle::kOk;
}

// The path is stored cut at its first zero within the given size and always terminated, so that a
// text given without its terminator is never read past its end.
tERROR SetPath(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) noexcept {
  if (buffer == nullptr || bufferSize == 0) {
    WriteSize(size, bufferSize);
    return quindle::kOk;
  }
  const auto* text = static_cast<const char*>(buffer);
  const auto length = static_cast<tDWORD>(strnlen(text, bufferSize));
  if (length == std::numeric_limits<tDWORD>::max()) return quindle::kErrBufferTooSmall;
  const tERROR result = EnsurePathCapacity(object, length + 1);
  if (result < 0) return result;
  MapperInstance& instance = InstanceOf(object);
  std::memcpy(instance.path, text, length);
  instance.path[length] = '\0';
  WriteSize(size, bufferSize);
  return result;
}

// Properties of the underlying registry, reached through its system interface.
tERROR GetReflected(hOBJECT object, tDWORD* size, tPROPID id, void* buffer, tDWORD bufferSize) noexcept {
  const hOBJECT underlying = InstanceOf(object).underlying;
  if (underlying == nullptr) return quindle::kErrNotInitialized;
  return QlSystemOf(underlying)->GetProperty(size, id, buffer, bufferSize);
}

tERROR SetReflected(hOBJECT object, tDWORD* size, tPROPID id, void* buffer, tDWORD bufferSize) noexcept {
  const hOBJECT underlying = InstanceOf(object).underlying;
  if (underlying == nullptr) return quindle::kErrNotInitialized;
  return QlSystemOf(underlying)->SetProperty(size, id, buffer, bufferSize);
}

constexpr auto GetReadOnly = &GetField<tDWORD, &MapperInstance::readOnly>;
constexpr auto SetReadOnly = &SetField<tDWORD, &MapperInstance::readOnly>;
constexpr auto GetMappedKey = &GetField<tDWORD, &MapperInstance::mappedKey>;
constexpr auto SetMappedKey = &SetField<tDWORD, &MapperInstance::mappedKey>;
constexpr auto GetUnderlying = &GetField<hOBJECT, &MapperInstance::underlying>;
constexpr auto SetUnderlying = &SetField<hOBJECT, &MapperInstance::underlying>;

}  // namespace

void WriteMapperProperties(MapperInterface::Properties& table) {
  using namespace quindle;
  table = {{
      {0x21A00082, 1, 4, kPropValue, nullptr, nullptr},
      {0x20900083, reinterpret_cast<std::uintptr_t>(kMapperComment), sizeof kMapperComment, kPropConstData, nullptr,
       nullptr},
      {kPropReadOnly, 0, 0, kPropHandlers, GetReadOnly, SetReadOnly},
      {kPropReflectedGet, 0, 0, kPropHandlers, GetReflected, nullptr},
      {kPropClearOnInit, offsetof(MapperInstance, clearOnInit), sizeof(tDWORD), kPropFieldFlagged, nullptr, nullptr},
      {kPropReflected, 0, 0, kPropHandlers, GetReflected, SetReflected},
      {kPropPath, 0, 0, kPropHandlersFlagged, GetPath, SetPath},
      {kPropMappedKey, 0, 0, kPropHandlersFlagged, GetMappedKey, SetMappedKey},
      {kPropUnderlying, 0, 0, kPropHandlersObject, GetUnderlying, SetUnderlying},
      {kPropMappedKeySecond, 0, 0, kPropHandlersFlagged, GetMappedKey, SetMappedKey},
      {kPropPathSecond, 0, 0, kPropHandlersFlagged, GetPath, SetPath},
      {0x21B0004C, static_cast<tDWORD>(kCodePageNarrow), 4, kPropValue, nullptr, nullptr},
  }};
}

void WriteMapperInternal(quindle_plugins::InternalTable& table) {
  table[kQlObjectNew] = Entry(&ObjectNew);
  table[kQlObjectInit] = Entry(&ObjectInit);
  table[kQlObjectInitDone] = Entry(&ObjectInitDone);
  table[kQlObjectPreClose] = Entry(&ObjectPreClose);
  table[kQlObjectClose] = Entry(&ObjectClose);
  table[kQlMsgReceive] = Entry(&MsgReceive);
}

void FillMapperExternal(MapperInterface::External& table) {
  quindle_plugins::FillOwnMethodForwarders<kMapperMethodCount>(table);
}

}  // namespace lunquet
