// Serializable objects of the older framework: the string and vector layouts their fields use,
// the descriptor records the root reads, and the shape of every serializable object.
#pragma once

#include <quindle/types.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/serialization/descriptor.h>

#include <cstddef>
#include <cstdint>
#include <new>

// A UTF-16 string on the root heap: `length` characters and a terminator when `buffer` is set;
// `capacity` characters fit, not counting the terminator. The settings model's cWString is this.
struct QlWString {
  char16_t* buffer;
  tDWORD length;
  tDWORD capacity;
};

// A vector on the root heap: `used` bytes of elements in a block of `allocated` bytes.
struct QlVectorData {
  void* data;
  tDWORD used;
  tDWORD allocated;
};

// One field of a descriptor (the layout of uvo::SerFieldDescriptor; the flags are the older
// framework's). The table ends with a record whose flags are 0xFFFFFFFF.
struct cSerDescField {
  tDWORD type;       // below 67 a primitive type id, else a serialization id
  const char* name;  // null for a base part
  tDWORD flags;
  tDWORD offset;
  tDWORD size;
  const void* reserved5;
  const void* reserved6;
  const void* reserved7;
  tDWORD reserved8;
};

// The head of uvo::SerObjDescriptor: the root constructs, copies and destroys through
// `implementation`.
struct cSerDescriptor {
  tDWORD serId;
  const char* name;
  tDWORD size;
  const cSerDescField* fields;
  const uvo::SerObjDescriptorHelper* implementation;
};

static_assert(sizeof(cSerDescField) == sizeof(uvo::SerFieldDescriptor) &&
              offsetof(cSerDescField, reserved8) == offsetof(uvo::SerFieldDescriptor, reserved));
static_assert(sizeof(cSerDescriptor) == sizeof(uvo::SerObjDescriptor) &&
              offsetof(cSerDescriptor, implementation) == offsetof(uvo::SerObjDescriptor, helper));

struct cSerializable;

namespace quindle {
inline constexpr tDWORD kFieldPointer = 0x10;   // an owning pointer to a serializable
inline constexpr tDWORD kFieldVector = 0x20;    // a QlVectorData of the type
inline constexpr tDWORD kFieldKey = 0x40;       // the text that names an element among its siblings
inline constexpr tDWORD kFieldBasePart = 0x80;  // the fields of the base class, inline
inline constexpr tDWORD kFieldStreamVector = 0x100;
inline constexpr tDWORD kFieldNotCounted = 0x800;
inline constexpr tDWORD kFieldsEnd = 0xFFFFFFFFu;
inline constexpr tDWORD kAnyClass = 0xFFFFFFFFu;

// Base parts nest at most this deep in a walk of a class's fields.
inline constexpr int kMaxBasePartDepth = 16;

// Walks the fields of the described class, those of its base parts in place (depth first), with
// each field's offset from the object's start, until `visit(field, offset)` answers true; whether
// one did. `find(serId)` gives the descriptor of a base part's class, null when unknown.
template <class Find, class Visit>
bool VisitFields(const cSerDescriptor* descriptor, Find&& find, Visit&& visit, tDWORD offset = 0, int depth = 0) {
  if (descriptor == nullptr || descriptor->fields == nullptr || depth >= kMaxBasePartDepth) return false;
  for (const cSerDescField* field = descriptor->fields; field->flags != kFieldsEnd; ++field) {
    if ((field->flags & kFieldBasePart) != 0) {
      if (VisitFields(find(field->type), find, visit, offset + field->offset, depth + 1)) return true;
      continue;
    }
    if (visit(*field, offset + field->offset)) return true;
  }
  return false;
}

// The stage codes the root passes to the two load stages of an object it filled.
inline constexpr tDWORD kLoadStageFilled = 3;
inline constexpr tDWORD kLoadStageDone = 7;

// Slot 7's work needs the module's root and its descriptors: the settings model's library
// (product_common) fills this cell in each module that links it; the runtime leaves it null.
using SerializableResetFunction = tERROR (*)(cSerializable& object);
inline SerializableResetFunction g_serializableReset = nullptr;
}  // namespace quindle

// Every serializable object: 12 virtual slots (no virtual destructor: owners run the class's
// destructor directly), then the reference word, then the class's fields. The root calls slot 0
// for an object's class and slots 8 and 9 after filling it; the rest belongs to the classes.
struct cSerializable {
  cSerializable() noexcept = default;
  cSerializable(const cSerializable&) noexcept : references(1) {}
  cSerializable& operator=(const cSerializable&) noexcept { return *this; }

  virtual tDWORD GetSerId() const { return quindle::kAnyClass; }
  virtual bool IsBasedOn(tDWORD serId) const { return serId == quindle::kAnyClass; }
  virtual tERROR Assign(const cSerializable* /*source*/, bool /*strict*/, bool /*checkOnly*/) {
    return quindle::kErrBadType;
  }
  virtual tERROR CopyTo(cSerializable* /*destination*/, bool /*strict*/) const { return quindle::kErrBadType; }
  virtual tDWORD GetSize() const { return sizeof(cSerializable); }
  virtual tERROR Reserved5() { return quindle::kOk; }
  virtual void PreDestroy() {}
  // Rebuilds the defaults through the class's descriptor, keeping the reference word; 0 where no
  // module filled quindle::g_serializableReset.
  virtual tERROR Reset() {
    return quindle::g_serializableReset != nullptr ? quindle::g_serializableReset(*this) : quindle::kOk;
  }
  // (0, 3) once the root has filled the object, then (0, 7).
  virtual void LoadStage(tDWORD /*reserved*/, tDWORD /*stage*/) {}
  virtual void LoadStageDone(tDWORD /*reserved*/, tDWORD /*stage*/) {}
  // Null here; a wrapper around a framework structure answers the structure's address in both.
  virtual void* StructurePart() { return nullptr; }
  virtual void* StructurePartAgain() { return nullptr; }

  tDWORD references = 1;
};

// The implementation behind the descriptor of a described class T (its default constructor, copy
// constructor, assignment and destructor, called directly: no virtual destructor); the fifth
// operation does nothing.
template <class T>
class QuindleSerObjDescriptorImpl final : public uvo::SerObjDescriptorHelper {
 public:
  static const QuindleSerObjDescriptorImpl* Instance() noexcept {
    static const QuindleSerObjDescriptorImpl instance;
    return &instance;
  }

  void Construct(void* place, const void* source) const override {
    if (source != nullptr) {
      ::new (place) T(*static_cast<const T*>(source));
    } else {
      ::new (place) T();
    }
  }
  void* Create(const void* source, uvo::IAllocator* allocator) const override {
    if (allocator == nullptr) return nullptr;
    void* const memory = allocator->Alloc(static_cast<std::uint32_t>(sizeof(T)));
    if (memory == nullptr) return nullptr;
    try {
      Construct(memory, source);
    } catch (...) {
      allocator->Free(memory);
      throw;
    }
    return memory;
  }
  void Destroy(void* instance) const noexcept override { static_cast<T*>(instance)->T::~T(); }
  void Assign(const void* source, void* target) const override {
    *static_cast<T*>(target) = *static_cast<const T*>(source);
  }
  bool Move(void* /*source*/, void* /*target*/) const noexcept override { return false; }
};
