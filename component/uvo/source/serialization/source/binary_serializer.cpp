#include <component/uvo/serialization/binary_serializer.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/binary_serialization_error.h>
#include <component/uvo/serialization/binary_stream.h>
#include <component/uvo/serialization/network_value_serializers.h>
#include <component/uvo/serialization/serializer_base.h>

#include <thread_safety/thread_safety.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace uvo {

namespace {

namespace opt = binary_options;
namespace kind = types::value_kind;
using serialization::BinaryInputRange;
using serialization::BinaryOutputBuffer;

// Recorded by the construction and entry checks.
constexpr char kSourceFile[] = "component/uvo/source/serialization/source/binary_serializer";

constexpr std::uint16_t kFormatVersion = 1;
// "strm" read as a little-endian number.
constexpr std::uint32_t kStreamTag = 0x6D727473;
constexpr std::uint32_t kStreamFormVersion = 2;
// Items of a container fetched ahead of the one being read.
constexpr std::ptrdiff_t kItemsAhead = 4;
// Composite kind of structure items that are neither pointers nor holders.
constexpr std::uint32_t kCompositeStructureItem = 0x50000;

constexpr std::uint32_t kTypeSpecialText = 66;
constexpr std::uint32_t kTypeSpecialWideText = 67;

// One structure level of a binary walk.
struct BinaryContext : SerializerContext {
  BinaryOutputBuffer* out = nullptr;
  BinaryInputRange* in = nullptr;
  std::uint32_t options = 0;
  // The caller's chain cell, or null when no chain was asked for.
  IObject** errors = nullptr;
  // Top level only: the allocator of an object the read creates, when not the serializer's.
  IAllocator* objectAllocator = nullptr;

  bool Terminated() const noexcept { return (options & opt::StreamForm) != 0; }
  bool Prefixed() const noexcept { return (options & opt::NoPrefixes) == 0; }

  BinaryContext Child(const SerObjDescriptor* childDescriptor) const noexcept {
    BinaryContext child;
    child.InitChild(*this);
    child.descriptor = childDescriptor;
    child.out = out;
    child.in = in;
    child.options = options;
    child.errors = errors;
    return child;
  }
};

BinaryContext& Binary(SerializerContext& context) noexcept {
  return static_cast<BinaryContext&>(context);
}

// How the binary medium writes and reads one field of a structure. Plain
// values go between memory and the stream directly; everything else takes the
// walk's steps.
enum class FieldOp : std::uint8_t {
  Walk,
  NoValue,     // type code 37: nothing, result 1
  Byte,        // 8-bit values
  Bool,        // a bool: written 0 or 1, read as 0 or 1
  ByteBool,    // type code 38: a byte written 0 or 1; a read changes it only when its truth differs
  UInt16,      // 16-bit values, little-endian
  VarUInt32,   // 32-bit values and floats as varint32 of their bits
  VarUInt64,   // 64-bit values and doubles as varint64 of their bits
  DateTime,    // a time stamp as varint64
  String,      // types::string_t
  WideString,  // types::u16string_t
  ByteVector,  // types::byte_vector_t
  ByteArray,   // an inline byte block of the field's size
  ByteRange,   // types::byte_range_t: its bytes as a block
};

// The steps of one structure's fields (one per field record, in order),
// worked out once per descriptor.
struct FieldPlan {
  struct Step {
    FieldOp op;
    bool held;             // the value lies behind a pointer that the field holds
    std::uint32_t offset;  // of the field in its structure
    std::uint32_t size;    // of ByteArray steps
  };
  std::vector<Step> steps;
  std::vector<std::uint32_t> growing;  // indexes of steps whose room depends on the data
  std::uint64_t fixedRoom = 0;         // the most bytes the other steps take
  bool direct = true;                  // no step takes the walk: a record goes in one piece
  bool anyHeld = false;                // some step's value lies behind a pointer
};

FieldOp PlanFieldOp(const SerFieldDescriptor& field) noexcept {
  if (!SerializerBase::TakesBasicValueStep(field)) return FieldOp::Walk;
  switch (field.type) {
    case ser::kTypeNoValue:
      return FieldOp::NoValue;
    case ser::kTypeBool:
      return FieldOp::ByteBool;
    case ser::kTypeFloat:
      return FieldOp::VarUInt32;
    case ser::kTypeTypedValue:
    case kTypeSpecialText:
    case kTypeSpecialWideText:
      return FieldOp::Walk;
    default:
      break;
  }
  if (field.type > ser::kTypeFloat) return FieldOp::Walk;
  const std::uint32_t flags = SerializerBase::EffectiveFlags(field);
  if (field.type == ser::kTypeByte && (flags & ser::kFlagVector) != 0) return FieldOp::ByteVector;
  if (field.type == ser::kTypeByte && (flags & ser::kFlagFixedArray) != 0) return FieldOp::ByteArray;
  switch (SerializerBase::KindOfTypeCode(field.type)) {
    case kind::Int8:
    case kind::UInt8:
      return FieldOp::Byte;
    case kind::Bool:
      return FieldOp::Bool;
    case kind::Int16:
    case kind::UInt16:
      return FieldOp::UInt16;
    case kind::Int32:
    case kind::UInt32:
      return FieldOp::VarUInt32;
    case kind::Int64:
    case kind::UInt64:
    case kind::Double:
      return FieldOp::VarUInt64;
    case kind::DateTime:
      return FieldOp::DateTime;
    case kind::String:
      return FieldOp::String;
    case kind::WideString:
      return FieldOp::WideString;
    case kind::ByteVector:
      return FieldOp::ByteVector;
    case kind::ByteRange:
      return FieldOp::ByteRange;
    default:
      return FieldOp::Walk;
  }
}

// A field that holds its value through a pointer (one of the two pointer flags) takes, behind
// the pointer, the step of the same field without the flag; `held` tells.
FieldOp PlanHeldFieldOp(const SerFieldDescriptor& field, bool& held) noexcept {
  held = false;
  const FieldOp op = PlanFieldOp(field);
  if (op != FieldOp::Walk || field.customSerializer != nullptr) return op;
  const std::uint32_t hop = SerializerBase::EffectiveFlags(field) & (ser::kFlagPointer | ser::kFlagIndirect);
  if (hop != ser::kFlagPointer && hop != ser::kFlagIndirect) return op;
  FieldRecordCopy target(field);
  target.ClearFlags(hop);
  const FieldOp behind = PlanFieldOp(target.record());
  // Nothing to write needs no pointer; the walk keeps its own answer for that.
  if (behind == FieldOp::Walk || behind == FieldOp::NoValue) return FieldOp::Walk;
  held = true;
  return behind;
}

// Throws std::bad_alloc.
std::unique_ptr<FieldPlan> MakeFieldPlan(const SerObjDescriptor& descriptor) {
  auto plan = std::make_unique<FieldPlan>();
  for (const SerFieldDescriptor* field = descriptor.fields; !field->IsEnd(); ++field) {
    bool held = false;
    const FieldOp op = PlanHeldFieldOp(*field, held);
    const auto index = static_cast<std::uint32_t>(plan->steps.size());
    plan->steps.push_back({op, held, field->offset, op == FieldOp::ByteArray ? SerializerBase::FieldSize(*field) : 0});
    plan->anyHeld = plan->anyHeld || held;
    switch (op) {
      case FieldOp::Walk:
        plan->direct = false;
        break;
      case FieldOp::NoValue:
        break;
      case FieldOp::Byte:
      case FieldOp::Bool:
      case FieldOp::ByteBool:
        plan->fixedRoom += 1;
        break;
      case FieldOp::UInt16:
        plan->fixedRoom += 2;
        break;
      case FieldOp::VarUInt32:
        plan->fixedRoom += BinaryOutputBuffer::kMaxVarUInt32;
        break;
      case FieldOp::VarUInt64:
      case FieldOp::DateTime:
        plan->fixedRoom += BinaryOutputBuffer::kMaxVarUInt64;
        break;
      case FieldOp::ByteArray:
        plan->fixedRoom += BinaryOutputBuffer::ByteBlockRoom(plan->steps.back().size);
        break;
      case FieldOp::String:
      case FieldOp::WideString:
      case FieldOp::ByteVector:
      case FieldOp::ByteRange:
        plan->growing.push_back(index);
        break;
    }
  }
  return plan;
}

// Plans by their descriptor's address, in open addressing: slots are filled under the owner's
// lock and never emptied, so finding one takes no lock.
template <std::size_t Slots>
class PlanSlots {
 public:
  // Null for a descriptor not in the table.
  const FieldPlan* Find(const SerObjDescriptor* descriptor) const noexcept {
    std::size_t at = Home(descriptor);
    for (std::size_t probe = 0; probe < Slots; ++probe, at = (at + 1) % Slots) {
      const SerObjDescriptor* key = slots_[at].key.load(std::memory_order_acquire);
      if (key == descriptor) return slots_[at].plan.load(std::memory_order_acquire);
      if (key == nullptr) return nullptr;
    }
    return nullptr;
  }

  // Under the owner's lock, for a descriptor not in the table; false when every slot is taken.
  bool Insert(const SerObjDescriptor* descriptor, const FieldPlan* plan) noexcept {
    std::size_t at = Home(descriptor);
    std::size_t probe = 0;
    for (; probe < Slots && slots_[at].key.load(std::memory_order_relaxed) != nullptr; ++probe) at = (at + 1) % Slots;
    if (probe == Slots) return false;
    // The plan is in place before a reader can find the key.
    slots_[at].plan.store(plan, std::memory_order_release);
    slots_[at].key.store(descriptor, std::memory_order_release);
    return true;
  }

  template <class Visit>
  void ForEachPlan(Visit visit) const {
    for (const Slot& slot : slots_) {
      if (const FieldPlan* plan = slot.plan.load(std::memory_order_relaxed)) visit(plan);
    }
  }

 private:
  static_assert((Slots & (Slots - 1)) == 0, "the home mixes in the bits above the slot index");

  struct Slot {
    std::atomic<const SerObjDescriptor*> key{nullptr};
    std::atomic<const FieldPlan*> plan{nullptr};
  };

  static std::size_t Home(const SerObjDescriptor* descriptor) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(descriptor);
    return ((address >> 3) ^ (address >> (3 + std::countr_zero(Slots)))) % Slots;
  }

  Slot slots_[Slots];
};

// The plans of the descriptors a serializer meets, made on first use and kept
// as long as the serializer.
class FieldPlanCache {
 public:
  FieldPlanCache() noexcept = default;
  FieldPlanCache(const FieldPlanCache&) = delete;
  FieldPlanCache& operator=(const FieldPlanCache&) = delete;
  ~FieldPlanCache() {
    plans_.ForEachPlan([](const FieldPlan* plan) { delete plan; });
  }

  // Null when no plan can be had (out of memory, or more descriptors than
  // slots): the walk then goes field by field.
  const FieldPlan* Get(const SerObjDescriptor* descriptor) const noexcept {
    if (const FieldPlan* found = plans_.Find(descriptor)) return found;
    return Add(descriptor);
  }

 private:
  // Out of line: a first use only.
  [[gnu::noinline]] const FieldPlan* Add(const SerObjDescriptor* descriptor) const noexcept {
    return GuardedOr<const FieldPlan*>(nullptr, [&]() -> const FieldPlan* {
      tsa::Lock lock(mutex_);
      if (const FieldPlan* found = plans_.Find(descriptor)) return found;
      std::unique_ptr<FieldPlan> plan = MakeFieldPlan(*descriptor);
      if (!plans_.Insert(descriptor, plan.get())) return nullptr;
      return plan.release();
    });
  }

  mutable PlanSlots<256> plans_;
  mutable tsa::Mutex mutex_;
};

// The descriptors declared fixed and their plans, for every serializer of the process: a plan
// depends on nothing but the descriptor.
class FixedDescriptors {
 public:
  // False when the plan cannot be made (out of memory) or every slot is taken.
  bool Declare(const SerObjDescriptor* descriptor) noexcept {
    return GuardedOr(false, [&] {
      tsa::Lock lock(mutex_);
      if (plans_.Find(descriptor) != nullptr) return true;
      std::unique_ptr<FieldPlan> plan = MakeFieldPlan(*descriptor);
      if (!plans_.Insert(descriptor, plan.get())) return false;
      static_cast<void>(plan.release());  // kept for the process, as the descriptor is
      return true;
    });
  }

  // Null for a descriptor not declared.
  const FieldPlan* Find(const SerObjDescriptor* descriptor) const noexcept { return plans_.Find(descriptor); }

 private:
  PlanSlots<4096> plans_;
  tsa::Mutex mutex_;
};

// Constant-initialized: declarations from static initializers of other units find it ready.
constinit FixedDescriptors fixedDescriptors;

// What a field's plan step depends on: nothing of its name or place, so that lists of the same
// kinds of fields share a plan.
struct FieldShape {
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint32_t size = 0;
  std::uint32_t carriedFlags = 0;
  std::uint32_t carriedSize = 0;
  const void* typeInfo = nullptr;
  bool custom = false;

  explicit FieldShape(const SerFieldDescriptor& field) noexcept
      : type(field.type),
        flags(field.flags),
        size(field.size),
        typeInfo(field.typeInfo),
        custom(field.customSerializer != nullptr) {
    if (const SerFieldTypeInfo* info = field.TypeInfo()) {
      carriedFlags = info->flags;
      carriedSize = info->size;
    }
  }
  bool operator==(const FieldShape&) const noexcept = default;

  static std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) noexcept { return (hash ^ word) * 0x100000001B3ull; }
  // The words that tell shapes apart most; equal shapes give equal hashes.
  static std::uint64_t Mix(std::uint64_t hash, const SerFieldDescriptor& field) noexcept {
    hash = Mix(hash, std::uint64_t{field.type} << 32 | field.flags);
    return Mix(hash, reinterpret_cast<std::uintptr_t>(field.typeInfo) ^ field.size);
  }
};

// The plans of descriptors without a serialization id, found by the shapes of their fields:
// such descriptors (the argument lists of remote calls) are built anew for each use, often in
// the same place with other fields, so their address says nothing. Lists of the same shapes
// are few (one per method signature and direction); short lists only, and a bounded number.
// Finding a plan takes no lock.
class ShapePlanCache {
 public:
  static constexpr std::size_t kMaxFields = 16;

  ShapePlanCache() noexcept = default;
  ShapePlanCache(const ShapePlanCache&) = delete;
  ShapePlanCache& operator=(const ShapePlanCache&) = delete;
  ~ShapePlanCache() {
    for (Slot& slot : slots_) delete slot.entry.load(std::memory_order_relaxed);
  }

  // Null when no plan can be had (a long list, out of memory, or every slot taken). Out of line:
  // the lookups by address that callers try first stay small.
  [[gnu::noinline]] const FieldPlan* Get(const SerObjDescriptor& descriptor) const noexcept {
    std::size_t count = 0;
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const SerFieldDescriptor* field = descriptor.fields; !field->IsEnd(); ++field, ++count) {
      if (count == kMaxFields) return nullptr;
      hash = FieldShape::Mix(hash, *field);
    }
    // Zero marks a free slot.
    hash |= 1;
    if (const FieldPlan* found = Find(descriptor, count, hash)) return found;
    return Add(descriptor, count, hash);
  }

 private:
  static constexpr std::size_t kSlots = 256;

  struct Entry {
    std::vector<FieldShape> shapes;
    std::unique_ptr<FieldPlan> plan;
  };
  struct Slot {
    std::atomic<std::uint64_t> key{0};
    std::atomic<const Entry*> entry{nullptr};
  };

  static bool Matches(const Entry& entry, const SerObjDescriptor& descriptor, std::size_t count) noexcept {
    if (entry.shapes.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (!(entry.shapes[i] == FieldShape(descriptor.fields[i]))) return false;
    return true;
  }

  const FieldPlan* Find(const SerObjDescriptor& descriptor, std::size_t count, std::uint64_t hash) const noexcept {
    std::size_t at = hash % kSlots;
    for (std::size_t probe = 0; probe < kSlots; ++probe, at = (at + 1) % kSlots) {
      const std::uint64_t key = slots_[at].key.load(std::memory_order_acquire);
      if (key == 0) return nullptr;
      if (key != hash) continue;
      const Entry* entry = slots_[at].entry.load(std::memory_order_acquire);
      if (Matches(*entry, descriptor, count)) return entry->plan.get();
    }
    return nullptr;
  }

  const FieldPlan* Add(const SerObjDescriptor& descriptor, std::size_t count, std::uint64_t hash) const noexcept {
    return GuardedOr<const FieldPlan*>(nullptr, [&]() -> const FieldPlan* {
      tsa::Lock lock(mutex_);
      if (const FieldPlan* found = Find(descriptor, count, hash)) return found;
      std::size_t at = hash % kSlots;
      std::size_t probe = 0;
      for (; probe < kSlots && slots_[at].key.load(std::memory_order_relaxed) != 0; ++probe) at = (at + 1) % kSlots;
      if (probe == kSlots) return nullptr;
      auto entry = std::make_unique<Entry>();
      entry->shapes.reserve(count);
      for (std::size_t i = 0; i < count; ++i) entry->shapes.emplace_back(descriptor.fields[i]);
      entry->plan = MakeFieldPlan(descriptor);
      const FieldPlan* plan = entry->plan.get();
      // The entry is in place before a reader can find the key.
      slots_[at].entry.store(entry.release(), std::memory_order_release);
      slots_[at].key.store(hash, std::memory_order_release);
      return plan;
    });
  }

  mutable Slot slots_[kSlots];
  mutable tsa::Mutex mutex_;
};

template <class T>
T Load(const std::uint8_t* at) noexcept {
  T value;
  std::memcpy(static_cast<void*>(&value), at, sizeof(T));
  return value;
}

template <class T>
void Store(std::uint8_t* at, const T& value) noexcept {
  std::memcpy(static_cast<void*>(at), &value, sizeof(T));
}

template <class T>
result_t ReadInto(types::variant_t& value, const T& read) noexcept {
  T* target = value.Get<T>();
  if (target == nullptr) return eInvalidType;
  *target = read;
  return sOk;
}

// The descriptor walk with the binary medium's hooks.
class BinaryWalk final : public SerializerBase {
 public:
  BinaryWalk(IServiceLocator* locator, IStructMetaInfoRegistry* source, std::uint32_t providerSwitch,
             ISpecificDataTransformator* transformator)
      : SerializerBase(locator, source, providerSwitch, transformator) {}

  result_t Write(const void* object, const SerObjDescriptor* descriptor, BinaryOutputBuffer& out, std::uint32_t options,
                 IObject** errors) {
    if (WriteWhole(object, descriptor, out, options)) return sOk;
    return WriteWalked(object, descriptor, out, options, errors);
  }

  // Write without trying WriteWhole first.
  result_t WriteWalked(const void* object, const SerObjDescriptor* descriptor, BinaryOutputBuffer& out,
                       std::uint32_t options, IObject** errors) {
    BinaryContext top;
    top.descriptor = descriptor;
    top.out = &out;
    top.options = options;
    top.errors = errors;
    if (const result_t written = WriteHeader(out, options); UVO_FAILED(written)) return written;
    BeginSerialize(top);
    return EndSerialize(top, WriteTop(top, object, descriptor));
  }

  // *object null: created, with `objectAllocator` when not null.
  result_t Read(BinaryInputRange& in, void** object, const SerObjDescriptor** descriptor, IAllocator* objectAllocator,
                std::uint32_t options, bool strict, IObject** errors, std::uint32_t* version) {
    if (ReadWhole(in, object, descriptor, options, version)) return sOk;
    std::uint32_t format = 0;
    if (const result_t read = ReadHeader(in, options, format); UVO_FAILED(read)) return read;
    if (version != nullptr) *version = format;
    BinaryContext top;
    top.descriptor = *descriptor;
    top.in = &in;
    top.options = options;
    top.strict = strict;
    top.errors = errors;
    top.objectAllocator = objectAllocator;
    BeginDeserialize(top);
    return EndDeserialize(top, ReadTop(top, object, descriptor));
  }

 protected:
  // A byte vector goes out from its own storage, the bytes StoreValue would write from a copy in a variant.
  result_t StoreBasicValue(SerializerContext& context, const void* fieldData, const SerFieldDescriptor& field) override {
    if (field.type != ser::kTypeByte || (EffectiveFlags(field) & ser::kFlagVector) == 0)
      return SerializerBase::StoreBasicValue(context, fieldData, field);
    const auto& bytes = *static_cast<const types::byte_vector_t*>(fieldData);
    return Binary(context).out->WriteByteBlock(bytes.data(), bytes.data() + bytes.size());
  }

  result_t StoreValue(SerializerContext& context, const char*, std::uint32_t, const types::variant_t& value,
                      const SerFieldDescriptor*) override {
    BinaryContext& level = Binary(context);
    BinaryOutputBuffer& out = *level.out;
    switch (value.GetBaseKind()) {
      case kind::Bool:
        return out.WriteByte(value.GetBool() ? 1 : 0);
      case kind::Int8:
      case kind::UInt8:
        return out.WriteByte(value.GetUInt8());
      case kind::Int16:
      case kind::UInt16:
        return out.WriteUInt16(value.GetUInt16());
      case kind::Int32:
      case kind::UInt32:
        return out.WriteVarUInt32(value.GetUInt32());
      case kind::Int64:
      case kind::UInt64:
        return out.WriteVarUInt64(value.GetUInt64());
      case kind::DateTime:
        return out.WriteVarUInt64(value.GetDateTime()->Value());
      case kind::Double: {
        std::uint64_t bits = 0;
        const double number = *value.Get<double>();
        std::memcpy(&bits, &number, sizeof(bits));
        return out.WriteVarUInt64(bits);
      }
      case kind::String:
        return out.WriteString(value.GetString()->view(), level.Terminated());
      case kind::WideString:
        return out.WriteWideString(value.GetWideString()->view(), level.Terminated());
      case kind::ByteRange: {
        const types::byte_range_t* range = value.GetByteRange();
        return out.WriteByteBlock(range->begin, range->end);
      }
      case kind::ByteVector: {
        const types::byte_vector_t* bytes = value.GetByteVector();
        return out.WriteByteBlock(bytes->data(), bytes->data() + bytes->size());
      }
      case kind::Object:
      case kind::DescribedObject:
        return sOk;
      default:
        return eInvalidType;
    }
  }

  result_t RestoreValue(SerializerContext& context, const char*, std::uint32_t, types::variant_t& value,
                        const SerFieldDescriptor*) override {
    BinaryContext& level = Binary(context);
    BinaryInputRange& in = *level.in;
    switch (value.GetBaseKind()) {
      case kind::Bool:
      case kind::Int8:
      case kind::UInt8: {
        std::uint8_t byte = 0;
        if (const result_t read = in.ReadByte(byte); UVO_FAILED(read)) return read;
        if (value.GetBaseKind() == kind::Bool) return ReadInto(value, byte != 0);
        if (value.GetBaseKind() == kind::Int8) return ReadInto(value, static_cast<std::int8_t>(byte));
        return ReadInto(value, byte);
      }
      case kind::Int16:
      case kind::UInt16: {
        std::uint16_t number = 0;
        if (const result_t read = in.ReadUInt16(number); UVO_FAILED(read)) return read;
        if (value.GetBaseKind() == kind::Int16) return ReadInto(value, static_cast<std::int16_t>(number));
        return ReadInto(value, number);
      }
      case kind::Int32:
      case kind::UInt32: {
        std::uint32_t number = 0;
        if (const result_t read = in.ReadVarUInt32(number); UVO_FAILED(read)) return read;
        if (value.GetBaseKind() == kind::Int32) return ReadInto(value, static_cast<std::int32_t>(number));
        return ReadInto(value, number);
      }
      case kind::Int64:
      case kind::UInt64:
      case kind::DateTime:
      case kind::Double:
        return RestoreWideNumber(in, value);
      case kind::String: {
        types::string_t* text = value.GetString();
        return in.ReadString(*text, level.Terminated());
      }
      case kind::WideString: {
        types::u16string_t* text = value.GetWideString();
        return in.ReadWideString(*text, level.Terminated());
      }
      case kind::ByteVector:
        return in.ReadByteVector(*value.GetByteVector());
      case kind::ByteRange:
        return RestoreByteRange(in, *value.GetByteRange());
      case kind::Object:
      case kind::DescribedObject:
        return sOk;
      default:
        return eInvalidType;
    }
  }

  result_t StoreStruct(SerializerContext& context, const char*, std::uint32_t, const void* object,
                       const SerObjDescriptor* descriptor, StructMode mode) override {
    BinaryContext& level = Binary(context);
    if (mode == StructMode::Pointer) {
      if (const result_t written = level.out->WriteByte(object != nullptr ? 1 : 0); UVO_FAILED(written)) return written;
      if (object == nullptr) return sOk;
      if (descriptor == nullptr) return eMetaInfoNotFound;
      if (const result_t written = level.out->WriteVarUInt32(descriptor->serializationId); UVO_FAILED(written))
        return written;
    }
    if (object == nullptr || descriptor == nullptr) return eInvalidArgument;
    BinaryContext child = level.Child(descriptor);
    return StoreFields(child, descriptor, object, false);
  }

  result_t RestoreStruct(SerializerContext& context, const char*, std::uint32_t, void** object,
                         const SerObjDescriptor** descriptor, const SerFieldDescriptor& field,
                         StructMode mode) override {
    BinaryContext& level = Binary(context);
    if (mode == StructMode::Pointer) {
      std::uint8_t present = 0;
      if (const result_t read = level.in->ReadByte(present); UVO_FAILED(read)) return read;
      // Not present: the pointer becomes null (its owner frees what it held).
      if (present == 0) {
        *object = nullptr;
        return sOk;
      }
      std::uint32_t id = 0;
      if (const result_t read = level.in->ReadVarUInt32(id); UVO_FAILED(read)) return read;
      if (*descriptor == nullptr) {
        if (UVO_FAILED(GetMetaInfo(id, descriptor))) return SkipUnknownBlock(level);
        if (const result_t accepted = CheckPointerTarget(field, *descriptor); UVO_FAILED(accepted)) {
          *descriptor = nullptr;
          return accepted;
        }
      } else if ((*descriptor)->serializationId != id) {
        return eNotMatched;
      }
    }
    if (*descriptor == nullptr) return SkipUnknownBlock(level);
    BinaryContext child = level.Child(*descriptor);
    return RestoreFields(child, *descriptor, object, false, nullptr);
  }

  result_t StoreContainer(SerializerContext& context, const char* name, std::uint32_t, const void* data,
                          const SerFieldDescriptor& field) override {
    BinaryContext& level = Binary(context);
    const SerVectorHelper* helper = field.VectorHelper();
    if (helper == nullptr) return eInvalidType;
    void* container = const_cast<void*>(data);
    std::uint32_t count = 0;
    if (const result_t sized = helper->GetSize(container, &count); UVO_FAILED(sized)) return sized;
    if (const result_t written = level.out->WriteVarUInt32(count); UVO_FAILED(written)) return written;
    ItemPlan plan(*this, field, *helper);
    if (UVO_FAILED(plan.result)) return plan.result;
    // Room for every record at once, so that a large container is not copied at each doubling of
    // the buffer: the fixed part, and texts as long as the first record's (up to a bound, so that
    // one long text does not stand for all). Only a hint: longer texts still grow the buffer.
    if (PlainRecordItems(level, plan) && count != 0) {
      void* first = nullptr;
      std::uint64_t texts = 0;
      if (UVO_SUCCEEDED(helper->GetItem(container, 0, &first)) && first != nullptr &&
          GrowingRoom(*plan.fields, static_cast<const std::uint8_t*>(first), texts))
        static_cast<void>(level.out->MakeRoom(static_cast<std::uint64_t>(count) *
                                              (plan.fields->fixedRoom + 4 + std::min<std::uint64_t>(texts, 64))));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      level.index = static_cast<std::int32_t>(i);
      void* item = nullptr;
      if (const result_t got = helper->GetItem(container, i, &item); UVO_FAILED(got)) return got;
      if (const result_t stored = StoreItem(level, name, plan, item); UVO_FAILED(stored)) return stored;
    }
    level.index = -1;
    return sOk;
  }

  result_t RestoreContainer(SerializerContext& context, const char* name, std::uint32_t, void* data,
                            const SerFieldDescriptor& field) override {
    BinaryContext& level = Binary(context);
    const SerVectorHelper* helper = field.VectorHelper();
    if (helper == nullptr) return eInvalidType;
    std::uint64_t stored = 0;
    if (const result_t read = level.in->ReadVarUInt64(stored); UVO_FAILED(read)) return read;
    // Every item takes at least one byte: a larger count is not data of ours.
    if (stored > level.in->Remaining()) return eOutOfSpace;
    const auto count = static_cast<std::uint32_t>(stored);
    ItemPlan plan(*this, field, *helper);
    if (UVO_FAILED(plan.result)) return plan.result;
    if (const result_t resized = helper->Resize(data, count); UVO_FAILED(resized)) return resized;
    const bool plainItems = PlainRecordItems(level, plan);
    const std::uint8_t* previous = nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
      level.index = static_cast<std::int32_t>(i);
      void* item = nullptr;
      if (const result_t got = helper->GetItem(data, i, &item); UVO_FAILED(got)) return got;
      // The items were built by the resize, and a large container has left the cache since:
      // fetch a few items ahead at the stride seen so far (a wrong guess only costs the fetch).
      const auto* at = static_cast<const std::uint8_t*>(item);
      if (previous != nullptr) __builtin_prefetch(at + kItemsAhead * (at - previous), 1);
      previous = at;
      if (plainItems && ReadPlainItem(level, plan, static_cast<std::uint8_t*>(item))) continue;
      const result_t read = RestoreItem(level, name, plan, item);
      // An item of unknown type was skipped whole; the others still read.
      if (read == eMetaInfoNotFound && !level.strict) continue;
      if (UVO_FAILED(read)) return read;
    }
    level.index = -1;
    return sOk;
  }

  result_t StoreCustom(SerializerContext& context, const void* data, const SerFieldDescriptor& field) override {
    ICustomValueSerializer* custom = field.customSerializer;
    types::byte_vector_t bytes;
    const result_t stored =
        UsesLocatorForm(field) ? custom->StoreBinary(Locator(), data, &bytes) : custom->StoreBinary(data, &bytes);
    if (UVO_FAILED(stored)) return stored;
    return Binary(context).out->WriteBytes(bytes.data(), bytes.size());
  }

  result_t RestoreCustom(SerializerContext& context, void* data, const SerFieldDescriptor& field) override {
    BinaryInputRange& in = *Binary(context).in;
    ICustomValueSerializer* custom = field.customSerializer;
    if (UsesLocatorForm(field)) {
      ICustomValueSerializer::InputRange range{in.Current(), in.Current() + in.Remaining()};
      const result_t restored = custom->RestoreBinary(Locator(), &data, &range);
      if (UVO_SUCCEEDED(restored) && range.position > in.Current() && range.position <= in.Current() + in.Remaining())
        in.Seek(in.Position() + static_cast<std::uint32_t>(range.position - in.Current()));
      return restored;
    }
    const result_t restored = custom->RestoreBinary(&data, in.Current(), in.Remaining());
    if (UVO_FAILED(restored)) return restored;
    // The plain form does not say what it consumed: its value's own binary form tells.
    types::byte_vector_t bytes;
    if (const result_t measured = custom->StoreBinary(data, &bytes); UVO_FAILED(measured)) return measured;
    in.Seek(in.Position() + (bytes.size() < in.Remaining() ? bytes.size() : in.Remaining()));
    return restored;
  }

  result_t EndRestoreFields(SerializerContext&, result_t result) override {
    // Data that ends early leaves the remaining fields at their defaults.
    return result == eOutOfSpace ? sOk : result;
  }

  result_t StoreFields(SerializerContext& context, const SerObjDescriptor* descriptor, const void* data,
                       bool inlinePart) override {
    return WriteFields(Binary(context), descriptor, PlanOf(descriptor), data, inlinePart);
  }

  result_t RestoreFields(SerializerContext& context, const SerObjDescriptor* descriptor, void** data, bool inlinePart,
                         std::uint32_t* count) override {
    return ReadFields(Binary(context), descriptor, PlanOf(descriptor), data, inlinePart, count);
  }

  result_t StoreSpecialValue(SerializerContext& context, const void* fieldData,
                             const SerFieldDescriptor& field) override {
    BinaryContext& level = Binary(context);
    if (field.type == kTypeSpecialText) {
      const char* text = *static_cast<const char* const*>(fieldData);
      return level.out->WriteString(text != nullptr ? std::string_view(text) : std::string_view(), level.Terminated());
    }
    if (field.type == kTypeSpecialWideText) {
      const char16_t* text = *static_cast<const char16_t* const*>(fieldData);
      return level.out->WriteWideString(text != nullptr ? std::u16string_view(text) : std::u16string_view(),
                                        level.Terminated());
    }
    return eInvalidArgument;
  }

  result_t RestoreSpecialValue(SerializerContext&, void*, const SerFieldDescriptor&) override { return eNotSupported; }

  result_t StoreFloat(SerializerContext& context, const void* fieldData, const SerFieldDescriptor&) override {
    std::uint32_t bits = 0;
    std::memcpy(&bits, fieldData, sizeof(bits));
    return Binary(context).out->WriteVarUInt32(bits);
  }

  result_t RestoreFloat(SerializerContext& context, void* fieldData, const SerFieldDescriptor&) override {
    std::uint32_t bits = 0;
    if (const result_t read = Binary(context).in->ReadVarUInt32(bits); UVO_FAILED(read)) return read;
    std::memcpy(fieldData, &bits, sizeof(bits));
    return sOk;
  }

  result_t ReportFailure(SerializerContext& context, const SerObjDescriptor* descriptor,
                         const SerFieldDescriptor* field, result_t result) override {
    BinaryContext& level = Binary(context);
    if (level.errors == nullptr) return sOk;
    iface_ptr_t<IObject> error;
    if (UVO_SUCCEEDED(CreateBinarySerializationError(Locator(), result, descriptor, field, level.index, error.put())))
      AppendBinarySerializationError(level.errors, error.get());
    return sOk;
  }

  result_t CreateObject(SerializerContext& context, const SerObjDescriptor* descriptor, void** object) override {
    IAllocator* allocator = Binary(context).objectAllocator;
    if (allocator == nullptr || context.parent != nullptr)
      return SerializerBase::CreateObject(context, descriptor, object);
    *object = descriptor->helper->Create(nullptr, allocator);
    return *object != nullptr ? sOk : eOutOfMemory;
  }

  result_t DestroyObject(SerializerContext& context, const SerObjDescriptor* descriptor, void** object) override {
    IAllocator* allocator = Binary(context).objectAllocator;
    if (allocator == nullptr || context.parent != nullptr)
      return SerializerBase::DestroyObject(context, descriptor, object);
    if (*object != nullptr) {
      descriptor->helper->Destroy(*object);
      allocator->Free(*object);
      *object = nullptr;
    }
    return sOk;
  }

 private:
  // How the items of one container are walked.
  struct ItemPlan {
    ItemPlan(const BinaryWalk& walk, const SerFieldDescriptor& field, const SerVectorHelper& helper) : record(field) {
      record.ClearFlags(ser::kFlagVector | ser::kFlagFixedArray);
      std::uint32_t size = 0;
      if (UVO_SUCCEEDED(helper.GetElementSize(&size))) record.SetSize(size);
      const std::uint32_t flags = EffectiveFlags(field);
      composite = CompositeKind(flags);
      if (composite != ser::kCompositeNested && composite != kCompositeStructureItem) return;
      structures = true;
      pointers = (flags & ser::kFlagIndirect) != 0;
      if (UVO_FAILED(helper.GetElementDescriptor(&descriptor)) || descriptor == nullptr)
        result = walk.GetMetaInfo(field.type, &descriptor);
      fields = walk.PlanOf(descriptor);
    }

    FieldRecordCopy record;
    std::uint32_t composite = 0;
    bool structures = false;
    bool pointers = false;
    const SerObjDescriptor* descriptor = nullptr;
    const FieldPlan* fields = nullptr;  // of embedded items
    result_t result = sOk;
  };

 public:
  // A top-level record of plain values into room the buffer has or makes: header, id and values
  // in one pass, the bytes the walk's steps write. False, with nothing written, for anything else.
  // Inlined into the entries: a small call's frame is most of its cost.
  [[gnu::always_inline]] bool WriteWhole(const void* object, const SerObjDescriptor* descriptor,
                                         BinaryOutputBuffer& out, std::uint32_t options) noexcept {
    if ((options & (opt::StreamForm | opt::AbsolutePrefixes)) != 0 || object == nullptr || descriptor == nullptr ||
        !HasDescriptorSource())
      return false;
    const FieldPlan* plan = PlanOf(descriptor);
    if (plan == nullptr || !plan->direct) return false;
    const auto* data = static_cast<const std::uint8_t*>(object);
    const bool header = (options & opt::NoHeader) == 0;
    std::uint8_t id[BinaryOutputBuffer::kMaxVarUInt32];
    const std::uint32_t idSize = serialization::stream_detail::EncodeVarUInt(descriptor->serializationId, id);
    std::uint64_t growing = 0;
    if (!GrowingRoom(*plan, data, growing) || !out.MakeRoom((header ? 4 : 0) + idSize + plan->fixedRoom + growing))
      return false;
    std::uint8_t* at = out.Cursor();
    if (header) {
      at[0] = static_cast<std::uint8_t>(kFormatVersion);
      at[1] = static_cast<std::uint8_t>(kFormatVersion >> 8);
      at[2] = static_cast<std::uint8_t>(options);
      at[3] = static_cast<std::uint8_t>(options >> 8);
      at += 4;
    }
    at = serialization::stream_detail::PutBytesAt(at, id, idSize);
    out.MoveTo(plan->anyHeld ? PutFields<true>(at, *plan, data, false) : PutFields<false>(at, *plan, data, false));
    return true;
  }

  // A top-level record of plain values in an existing object, read in one pass when the header
  // and id are as the walk wants them and every value lies whole and well formed. False for
  // anything else, with the position unchanged; values already taken are then read again.
  [[gnu::always_inline]] bool ReadWhole(BinaryInputRange& in, void** object, const SerObjDescriptor* const* descriptor,
                                        std::uint32_t options, std::uint32_t* version) noexcept {
    if ((options & (opt::StreamForm | opt::AbsolutePrefixes)) != 0 || object == nullptr || *object == nullptr ||
        descriptor == nullptr || *descriptor == nullptr || !HasDescriptorSource())
      return false;
    const FieldPlan* plan = PlanOf(*descriptor);
    if (plan == nullptr || !plan->direct) return false;
    const std::uint8_t* at = in.Current();
    const std::uint8_t* const limit = at + in.Remaining();
    std::uint32_t format = kFormatVersion;
    if ((options & opt::NoHeader) == 0) {
      if (limit - at < 4) return false;
      format = static_cast<std::uint32_t>(at[0] | (at[1] << 8));
      const auto stored = static_cast<std::uint32_t>(at[2] | (at[3] << 8));
      const std::uint32_t expected = options & opt::HeaderMask;
      if (expected != 0 && expected != stored) return false;
      at += 4;
    }
    std::uint64_t id = 0;
    const std::uint8_t* behind =
        serialization::stream_detail::DecodeVarUInt<BinaryOutputBuffer::kMaxVarUInt32>(at, limit, id);
    if (behind == nullptr || id != (*descriptor)->serializationId) return false;
    at = behind;
    auto* data = static_cast<std::uint8_t*>(*object);
    for (const FieldPlan::Step& step : plan->steps) {
      std::uint8_t* target = TargetAt<true>(step, data);
      if (target == nullptr || !TakeValue(step.op, at, limit, target, false)) return false;
    }
    in.Seek(in.Position() + static_cast<std::uint32_t>(at - in.Current()));
    if (version != nullptr) *version = format;
    return true;
  }

 private:
  // The walk's entry for the top level, with "unique_id" written as the number it is.
  result_t WriteTop(BinaryContext& top, const void* object, const SerObjDescriptor* descriptor) {
    if (!HasDescriptorSource()) return eNotInitialized;
    if (object == nullptr || descriptor == nullptr) return eInvalidArgument;
    top.descriptor = descriptor;
    // As the walk's entry: a buffer that cannot take the id still gets the fields (and fails or counts there).
    (void)top.out->WriteVarUInt32(descriptor->serializationId);
    return WriteFields(top, descriptor, PlanOf(descriptor), object, false);
  }

  // The walk's entry for the top level of a known structure, with "unique_id" read as a number;
  // a structure named by the data takes the walk's own entry.
  result_t ReadTop(BinaryContext& top, void** object, const SerObjDescriptor** descriptor) {
    if (descriptor == nullptr || *descriptor == nullptr) return SerializerBase::Deserialize(top, object, descriptor);
    if (!HasDescriptorSource()) return eNotInitialized;
    if (object == nullptr) return eInvalidArgument;
    std::uint32_t id = 0;
    if (const result_t read = top.in->ReadVarUInt32(id); UVO_FAILED(read)) return read;
    if (id != (*descriptor)->serializationId) return eNotMatched;
    top.descriptor = *descriptor;
    return ReadFields(top, *descriptor, PlanOf(*descriptor), object, false, nullptr);
  }

  // Plans of identified structures are kept by the address of their static descriptors; a
  // descriptor without an id may be built anew in the same place with other fields, so its plan
  // is found by the shapes of its fields, unless it was declared fixed.
  const FieldPlan* PlanOf(const SerObjDescriptor* descriptor) const noexcept {
    if (descriptor == nullptr) return nullptr;
    if (descriptor->serializationId != 0) return plans_.Get(descriptor);
    if (const FieldPlan* plan = fixedDescriptors.Find(descriptor)) return plan;
    return shapes_.Get(*descriptor);
  }

  // A structure's field block (with its size prefix where the options want one).
  result_t WriteFields(BinaryContext& level, const SerObjDescriptor* descriptor, const FieldPlan* plan,
                       const void* data, bool inlinePart) {
    BinaryOutputBuffer& out = *level.out;
    const bool prefixed = HasPrefix(level, inlinePart);
    std::uint64_t growing = 0;
    if (plan != nullptr && plan->direct && data != nullptr && level.depth <= ser::kMaxNesting &&
        GrowingRoom(*plan, static_cast<const std::uint8_t*>(data), growing) &&
        out.MakeRoom(plan->fixedRoom + (prefixed ? 4 : 0) + growing)) {
      WriteDirect(level, *plan, static_cast<const std::uint8_t*>(data), prefixed);
      return sOk;
    }
    const std::uint32_t slot = out.Size();
    if (prefixed) {
      if (const result_t reserved = out.WriteUInt32At(BinaryOutputBuffer::kAtEnd, 0); UVO_FAILED(reserved))
        return reserved;
    }
    result_t stored;
    if (plan == nullptr || descriptor == nullptr || data == nullptr) {
      stored = SerializerBase::StoreFields(level, descriptor, data, inlinePart);
    } else {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      stored = StoreFieldLoop(level, descriptor, [&](const SerFieldDescriptor& field) {
        return WriteField(level, *plan, *descriptor, bytes, field);
      });
    }
    if (UVO_FAILED(stored) || !prefixed) return stored;
    const std::uint32_t end = out.Size();
    return out.WriteUInt32At(slot, Absolute(level) ? end : end - slot - 4);
  }

  // Where a step's value lies: in the record, or behind the pointer the field holds (null when
  // that pointer is).
  static const std::uint8_t* ValueAt(const FieldPlan::Step& step, const std::uint8_t* data) noexcept {
    const std::uint8_t* at = data + step.offset;
    return step.held ? Load<const std::uint8_t*>(at) : at;
  }

  // Bytes the strings and byte blocks of a record take at most, into `room`; false when a value
  // the record holds by pointer is missing (the walk reports that).
  [[gnu::always_inline]] static bool GrowingRoom(const FieldPlan& plan, const std::uint8_t* data,
                                                 std::uint64_t& room) noexcept {
    room = 0;
    if (plan.anyHeld) {
      for (const FieldPlan::Step& step : plan.steps)
        if (step.held && ValueAt(step, data) == nullptr) return false;
    }
    for (const std::uint32_t index : plan.growing) {
      const FieldPlan::Step& step = plan.steps[index];
      const std::uint8_t* at = ValueAt(step, data);
      switch (step.op) {
        case FieldOp::String:
          room += BinaryOutputBuffer::StringRoom(reinterpret_cast<const types::string_t*>(at)->size());
          break;
        case FieldOp::WideString:
          room += BinaryOutputBuffer::WideStringRoom(reinterpret_cast<const types::u16string_t*>(at)->size());
          break;
        case FieldOp::ByteRange: {
          const auto& range = *reinterpret_cast<const types::byte_range_t*>(at);
          // A range that ends before it begins goes the checked way.
          if (range.end < range.begin) return false;
          room += BinaryOutputBuffer::ByteBlockRoom(static_cast<std::size_t>(range.end - range.begin));
          break;
        }
        default:
          room += BinaryOutputBuffer::ByteBlockRoom(reinterpret_cast<const types::byte_vector_t*>(at)->size());
          break;
      }
    }
    return true;
  }

  // A record of plain values whose room was made: nothing can fail, and the medium keeps the
  // walk's empty brackets of a field loop, so the values go straight behind a local cursor.
  // Records of plain fields (most) go without looking for pointers.
  static void WriteDirect(const BinaryContext& level, const FieldPlan& plan, const std::uint8_t* data,
                          bool prefixed) noexcept {
    if (plan.anyHeld)
      WriteDirect<true>(*level.out, plan, data, prefixed, Absolute(level), level.Terminated());
    else
      WriteDirect<false>(*level.out, plan, data, prefixed, Absolute(level), level.Terminated());
  }
  template <bool Held>
  static void WriteDirect(BinaryOutputBuffer& out, const FieldPlan& plan, const std::uint8_t* data, bool prefixed,
                          bool absolute, bool terminated) noexcept {
    const std::uint32_t slot = prefixed ? out.PutSlot() : 0;
    out.MoveTo(PutFields<Held>(out.Cursor(), plan, data, terminated));
    if (!prefixed) return;
    const std::uint32_t end = out.Size();
    out.PutUInt32At(slot, absolute ? end : end - slot - 4);
  }

  // The values of a record behind a cursor, inside room made before; returns the cursor behind them.
  template <bool Held>
  [[gnu::always_inline]] static std::uint8_t* PutFields(std::uint8_t* at, const FieldPlan& plan,
                                                        const std::uint8_t* data, bool terminated) noexcept {
    for (const FieldPlan::Step& step : plan.steps)
      at = PutField(at, step.op, step.size, Held ? ValueAt(step, data) : data + step.offset, terminated);
    return at;
  }

  // Inlined into the field loops: a call per field costs more than the field.
  [[gnu::always_inline]] static std::uint8_t* PutField(std::uint8_t* at, FieldOp op, std::uint32_t size,
                                                       const std::uint8_t* value, bool terminated) noexcept {
    using namespace serialization::stream_detail;
    switch (op) {
      case FieldOp::Walk:
      case FieldOp::NoValue:
        return at;
      case FieldOp::Byte:
        *at = *value;
        return at + 1;
      case FieldOp::Bool:
      case FieldOp::ByteBool:
        *at = *value != 0 ? 1 : 0;
        return at + 1;
      case FieldOp::UInt16: {
        const auto number = Load<std::uint16_t>(value);
        at[0] = static_cast<std::uint8_t>(number);
        at[1] = static_cast<std::uint8_t>(number >> 8);
        return at + 2;
      }
      case FieldOp::VarUInt32:
        return at + EncodeVarUInt(Load<std::uint32_t>(value), at);
      case FieldOp::VarUInt64:
        return at + EncodeVarUInt(Load<std::uint64_t>(value), at);
      case FieldOp::DateTime:
        return at + EncodeVarUInt(Load<datetime::TimeStamp>(value).Value(), at);
      case FieldOp::String:
        return PutStringAt(at, reinterpret_cast<const types::string_t*>(value)->view(), terminated);
      case FieldOp::WideString:
        return PutWideStringAt(at, reinterpret_cast<const types::u16string_t*>(value)->view(), terminated);
      case FieldOp::ByteVector: {
        const auto& bytes = *reinterpret_cast<const types::byte_vector_t*>(value);
        at += EncodeVarUInt(static_cast<std::uint64_t>(bytes.size()), at);
        return PutBytesAt(at, bytes.data(), bytes.size());
      }
      case FieldOp::ByteArray:
        at += EncodeVarUInt(static_cast<std::uint64_t>(size), at);
        return PutBytesAt(at, value, size);
      case FieldOp::ByteRange: {
        const auto& range = *reinterpret_cast<const types::byte_range_t*>(value);
        const auto count = static_cast<std::uint32_t>(range.end - range.begin);
        at += EncodeVarUInt(static_cast<std::uint64_t>(count), at);
        return PutBytesAt(at, range.begin, count);
      }
    }
    return at;
  }

  result_t WriteField(BinaryContext& level, const FieldPlan& plan, const SerObjDescriptor& descriptor,
                      const std::uint8_t* data, const SerFieldDescriptor& field) {
    const FieldPlan::Step& step = plan.steps[static_cast<std::size_t>(&field - descriptor.fields)];
    const std::uint8_t* at = ValueAt(step, data);
    if (at == nullptr) return eInvalidArgument;
    BinaryOutputBuffer& out = *level.out;
    switch (step.op) {
      case FieldOp::Walk:
        return StoreField(level, data, field);
      case FieldOp::NoValue:
        return sFalse;
      case FieldOp::Byte:
        return out.WriteByte(*at);
      case FieldOp::Bool:
      case FieldOp::ByteBool:
        return out.WriteByte(*at != 0 ? 1 : 0);
      case FieldOp::UInt16:
        return out.WriteUInt16(Load<std::uint16_t>(at));
      case FieldOp::VarUInt32:
        return out.WriteVarUInt32(Load<std::uint32_t>(at));
      case FieldOp::VarUInt64:
        return out.WriteVarUInt64(Load<std::uint64_t>(at));
      case FieldOp::DateTime:
        return out.WriteVarUInt64(Load<datetime::TimeStamp>(at).Value());
      case FieldOp::String:
        return out.WriteString(reinterpret_cast<const types::string_t*>(at)->view(), level.Terminated());
      case FieldOp::WideString:
        return out.WriteWideString(reinterpret_cast<const types::u16string_t*>(at)->view(), level.Terminated());
      case FieldOp::ByteVector: {
        const auto& bytes = *reinterpret_cast<const types::byte_vector_t*>(at);
        return out.WriteByteBlock(bytes.data(), bytes.data() + bytes.size());
      }
      case FieldOp::ByteArray:
        return out.WriteByteBlock(at, at + step.size);
      case FieldOp::ByteRange: {
        const auto& range = *reinterpret_cast<const types::byte_range_t*>(at);
        return out.WriteByteBlock(range.begin, range.end);
      }
    }
    return eUnexpected;
  }

  // A structure's field block as WriteFields wrote it.
  result_t ReadFields(BinaryContext& level, const SerObjDescriptor* descriptor, const FieldPlan* plan, void** data,
                      bool inlinePart, std::uint32_t* count) {
    if (!HasPrefix(level, inlinePart)) return ReadFieldLoop(level, descriptor, plan, data, count);
    BinaryInputRange& in = *level.in;
    std::uint32_t blockEnd = 0;
    if (const result_t read = ReadBlockEnd(level, blockEnd); UVO_FAILED(read)) return read;
    const std::uint32_t outerEnd = in.End();
    in.SetEnd(blockEnd);
    const result_t restored = ReadFieldLoop(level, descriptor, plan, data, count);
    in.SetEnd(outerEnd);
    // Fields that a newer writer added are skipped.
    if (UVO_SUCCEEDED(restored)) in.Seek(blockEnd);
    return restored;
  }

  result_t ReadFieldLoop(BinaryContext& level, const SerObjDescriptor* descriptor, const FieldPlan* plan, void** data,
                         std::uint32_t* count) {
    if (plan == nullptr || descriptor == nullptr || data == nullptr)
      return SerializerBase::RestoreFields(level, descriptor, data, false, count);
    if (plan->direct && *data != nullptr && level.depth <= ser::kMaxNesting) {
      // Records of plain fields (most) are read without looking for pointers.
      auto* object = static_cast<std::uint8_t*>(*data);
      if (plan->anyHeld) return ReadDirect<true>(level, *descriptor, *plan, object, count);
      return ReadDirect<false>(level, *descriptor, *plan, object, count);
    }
    if (!plan->anyHeld) {
      return RestoreFieldLoop(level, descriptor, data, count, [&](void* object, const SerFieldDescriptor& field) {
        return ReadField<false>(level, *plan, *descriptor, object, field);
      });
    }
    return RestoreFieldLoop(level, descriptor, data, count, [&](void* object, const SerFieldDescriptor& field) {
      return ReadField<true>(level, *plan, *descriptor, object, field);
    });
  }

  // Where a step's value lies in an object being read, or null when the field holds a null pointer.
  template <bool Held>
  static std::uint8_t* TargetAt(const FieldPlan::Step& step, std::uint8_t* object) noexcept {
    std::uint8_t* at = object + step.offset;
    return Held && step.held ? Load<std::uint8_t*>(at) : at;
  }

  // A record of plain values in an existing object, as RestoreFieldLoop reads it: values whose
  // bytes lie whole before the end are decoded behind a local cursor; the others (long texts,
  // blocks, values that the end cuts or that are malformed, null pointers) take the field's
  // checked step, which tells what is wrong. The medium keeps the walk's empty opening bracket.
  template <bool Held>
  result_t ReadDirect(BinaryContext& level, const SerObjDescriptor& descriptor, const FieldPlan& plan,
                      std::uint8_t* object, std::uint32_t* count) {
    BinaryInputRange& in = *level.in;
    const std::uint8_t* const base = in.Current() - in.Position();
    const std::uint8_t* at = in.Current();
    const std::uint8_t* const limit = at + in.Remaining();
    const bool terminated = level.Terminated();
    std::uint32_t restored = 0;
    result_t result = sOk;
    const auto fields = static_cast<std::uint32_t>(plan.steps.size());
    for (std::uint32_t index = 0; index < fields; ++index) {
      const FieldPlan::Step& step = plan.steps[index];
      const SerFieldDescriptor& field = descriptor.fields[index];
      std::uint8_t* target = TargetAt<Held>(step, object);
      if (target != nullptr && TakeValue(step.op, at, limit, target, terminated)) {
        // A field without a value reads as the walk's sFalse, which is not counted.
        if (step.op != FieldOp::NoValue) ++restored;
        continue;
      }
      level.field = &field;
      in.Seek(static_cast<std::uint32_t>(at - base));
      const result_t read = ReadField<Held>(level, plan, descriptor, object, field);
      at = in.Current();
      if (read == sOk) ++restored;
      if (UVO_SUCCEEDED(read) || (!level.strict && IsSkippableOnRead(read))) continue;
      ReportFailure(level, level.descriptor, &field, read);
      result = read;
      break;
    }
    in.Seek(static_cast<std::uint32_t>(at - base));
    if (count != nullptr) *count = restored;
    const result_t ended = EndRestoreFields(level, result);
    return UVO_FAILED(ended) ? ended : sOk;
  }

  // A number, byte, bool or short text whose bytes lie whole in [at, limit) and form a value the
  // checked reader accepts: stored at `value`, `at` moved behind it; a field without a value
  // takes nothing. False changes nothing.
  [[gnu::always_inline]] static bool TakeValue(FieldOp op, const std::uint8_t*& at, const std::uint8_t* limit,
                                               std::uint8_t* value, bool terminated) noexcept {
    using serialization::stream_detail::DecodeVarUInt;
    const auto left = static_cast<std::size_t>(limit - at);
    switch (op) {
      case FieldOp::NoValue:
        return true;
      case FieldOp::Byte:
        if (left < 1) return false;
        *value = *at++;
        return true;
      case FieldOp::Bool:
        if (left < 1) return false;
        Store(value, *at++ != 0);
        return true;
      case FieldOp::ByteBool: {
        if (left < 1) return false;
        const bool truth = *at++ != 0;
        if ((*value != 0) != truth) *value = truth ? 1 : 0;
        return true;
      }
      case FieldOp::UInt16:
        if (left < 2) return false;
        Store(value, static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
        at += 2;
        return true;
      case FieldOp::VarUInt32: {
        std::uint64_t number = 0;
        const std::uint8_t* behind = DecodeVarUInt<BinaryOutputBuffer::kMaxVarUInt32>(at, limit, number);
        if (behind == nullptr || number > 0xFFFFFFFFu) return false;
        Store(value, static_cast<std::uint32_t>(number));
        at = behind;
        return true;
      }
      case FieldOp::VarUInt64:
      case FieldOp::DateTime: {
        std::uint64_t number = 0;
        const std::uint8_t* behind = DecodeVarUInt<BinaryOutputBuffer::kMaxVarUInt64>(at, limit, number);
        // Ten groups carry 70 bits: a first group above 1 loses bits.
        if (behind == nullptr || (behind - at == BinaryOutputBuffer::kMaxVarUInt64 && (at[0] & 0x7F) > 1))
          return false;
        if (op == FieldOp::DateTime)
          Store(value, datetime::TimeStamp(number));
        else
          Store(value, number);
        at = behind;
        return true;
      }
      case FieldOp::String: {
        std::uint64_t count = 0;
        const std::uint8_t* behind = DecodeVarUInt<BinaryOutputBuffer::kMaxVarUInt32>(at, limit, count);
        auto& text = *reinterpret_cast<types::string_t*>(value);
        // Only a text within the string's room: a longer one allocates, which the checked step guards.
        if (terminated || behind == nullptr || count > static_cast<std::size_t>(limit - behind) ||
            count > text.capacity())
          return false;
        text.resize_for_overwrite(static_cast<std::uint32_t>(count));
        serialization::stream_detail::CopyBytes(reinterpret_cast<std::uint8_t*>(text.data()), behind, count);
        at = behind + count;
        return true;
      }
      default:
        return false;
    }
  }

  template <bool Held>
  result_t ReadField(BinaryContext& level, const FieldPlan& plan, const SerObjDescriptor& descriptor, void* object,
                     const SerFieldDescriptor& field) {
    const FieldPlan::Step& step = plan.steps[static_cast<std::size_t>(&field - descriptor.fields)];
    std::uint8_t* at = TargetAt<Held>(step, static_cast<std::uint8_t*>(object));
    if (at == nullptr) return eInvalidArgument;
    BinaryInputRange& in = *level.in;
    switch (step.op) {
      case FieldOp::Walk:
        return RestoreField(level, object, field);
      case FieldOp::NoValue:
        return sFalse;
      case FieldOp::Byte:
      case FieldOp::Bool:
      case FieldOp::ByteBool: {
        std::uint8_t byte = 0;
        if (const result_t read = in.ReadByte(byte); UVO_FAILED(read)) return read;
        if (step.op == FieldOp::Byte)
          *at = byte;
        else if (step.op == FieldOp::Bool)
          Store(at, byte != 0);
        else if ((*at != 0) != (byte != 0))
          *at = byte != 0 ? 1 : 0;
        return sOk;
      }
      case FieldOp::UInt16: {
        std::uint16_t number = 0;
        if (const result_t read = in.ReadUInt16(number); UVO_FAILED(read)) return read;
        Store(at, number);
        return sOk;
      }
      case FieldOp::VarUInt32: {
        std::uint32_t number = 0;
        if (const result_t read = in.ReadVarUInt32(number); UVO_FAILED(read)) return read;
        Store(at, number);
        return sOk;
      }
      case FieldOp::VarUInt64:
      case FieldOp::DateTime: {
        std::uint64_t number = 0;
        if (const result_t read = in.ReadVarUInt64(number); UVO_FAILED(read)) return read;
        if (step.op == FieldOp::DateTime)
          Store(at, datetime::TimeStamp(number));
        else
          Store(at, number);
        return sOk;
      }
      case FieldOp::String:
        return in.ReadString(*reinterpret_cast<types::string_t*>(at), level.Terminated());
      case FieldOp::WideString:
        return in.ReadWideString(*reinterpret_cast<types::u16string_t*>(at), level.Terminated());
      case FieldOp::ByteVector:
        return in.ReadByteVector(*reinterpret_cast<types::byte_vector_t*>(at));
      case FieldOp::ByteArray: {
        types::byte_range_t range{at, at + step.size};
        return RestoreByteRange(in, range);
      }
      case FieldOp::ByteRange:
        return RestoreByteRange(in, *reinterpret_cast<types::byte_range_t*>(at));
    }
    return eUnexpected;
  }

  // Items that are embedded records of plain values in size-prefixed blocks, within the nesting limit.
  static bool PlainRecordItems(const BinaryContext& level, const ItemPlan& plan) noexcept {
    return plan.structures && !plan.pointers && !IsPointerComposite(plan.composite) && plan.descriptor != nullptr &&
           plan.fields != nullptr && plan.fields->direct && !plan.fields->anyHeld && level.Prefixed() &&
           level.depth + 1 <= ser::kMaxNesting;
  }

  // One such item, read in one pass when its block lies whole in the range and every value in it
  // is whole and well formed, as the walk reads it: the block's fields, then a move to its end.
  // False for anything else, with the position unchanged; the walk then reads the item again.
  // Flattened: a call to size a text costs more than the text.
  [[gnu::flatten]] static bool ReadPlainItem(const BinaryContext& level, const ItemPlan& plan,
                                             std::uint8_t* item) noexcept {
    BinaryInputRange& in = *level.in;
    const std::uint8_t* const base = in.Current() - in.Position();
    const std::uint8_t* at = in.Current();
    if (in.Remaining() < 4) return false;
    const auto stored =
        static_cast<std::uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16)) | static_cast<std::uint32_t>(at[3]) << 24;
    at += 4;
    const auto start = static_cast<std::uint64_t>(at - base);
    const std::uint64_t blockEnd = Absolute(level) ? stored : start + stored;
    if (blockEnd > in.End() || blockEnd < start) return false;
    const std::uint8_t* const limit = base + blockEnd;
    const FieldPlan& fields = *plan.fields;
    const bool terminated = level.Terminated();
    for (const FieldPlan::Step& step : fields.steps) {
      if (!TakeValue(step.op, at, limit, item + step.offset, terminated)) return false;
    }
    in.Seek(static_cast<std::uint32_t>(blockEnd));
    return true;
  }

  static bool IsPointerComposite(std::uint32_t composite) noexcept {
    return composite == ser::kCompositeTypedPointer || composite == ser::kCompositeHolder;
  }

  result_t StoreItem(BinaryContext& level, const char* name, const ItemPlan& plan, void* item) {
    if (IsPointerComposite(plan.composite)) return StoreCompositeField(level, item, plan.record.record());
    if (!plan.structures) return StoreOneFieldImpl(level, item, plan.record.record());
    if (!plan.pointers) {
      BinaryContext child = level.Child(plan.descriptor);
      return WriteFields(child, plan.descriptor, plan.fields, item, false);
    }
    void* object = *static_cast<void**>(item);
    return StoreStruct(level, name, plan.descriptor->serializationId, object,
                       object != nullptr ? plan.descriptor : nullptr, StructMode::Pointer);
  }

  result_t RestoreItem(BinaryContext& level, const char* name, const ItemPlan& plan, void* item) {
    const SerFieldDescriptor& record = plan.record.record();
    if (IsPointerComposite(plan.composite)) return RestoreCompositeField(level, item, record);
    if (!plan.structures) return RestoreBasicValueField(level, item, record);
    const SerObjDescriptor* descriptor = plan.descriptor;
    if (!plan.pointers) {
      BinaryContext child = level.Child(descriptor);
      void* embedded = item;
      return ReadFields(child, descriptor, plan.fields, &embedded, false, nullptr);
    }
    return RestoreStruct(level, name, descriptor->serializationId, static_cast<void**>(item), &descriptor, record,
                         StructMode::Pointer);
  }

  static bool UsesLocatorForm(const SerFieldDescriptor& field) {
    return (field.flags & ser::kFlagCustomSerializer) != 0 && field.customSerializer->GetVersion() > 1;
  }

  static bool Absolute(const BinaryContext& level) noexcept { return (level.options & opt::AbsolutePrefixes) != 0; }

  // Nested structures and inline base parts carry a size prefix; the top level only with absolute prefixes.
  static bool HasPrefix(const BinaryContext& level, bool inlinePart) noexcept {
    return level.Prefixed() && (Absolute(level) || level.parent != nullptr || inlinePart);
  }

  static result_t ReadBlockEnd(BinaryContext& level, std::uint32_t& blockEnd) noexcept {
    BinaryInputRange& in = *level.in;
    std::uint32_t stored = 0;
    if (const result_t read = in.ReadUInt32(stored); UVO_FAILED(read)) return read;
    const std::uint64_t end = Absolute(level) ? stored : static_cast<std::uint64_t>(in.Position()) + stored;
    if (end > in.End() || end < in.Position()) return eOutOfSpace;
    blockEnd = static_cast<std::uint32_t>(end);
    return sOk;
  }

  // A block of a structure whose descriptor is unknown: skipped when it has a prefix.
  static result_t SkipUnknownBlock(BinaryContext& level) noexcept {
    if (!level.Prefixed()) return eUnexpected;
    std::uint32_t blockEnd = 0;
    if (const result_t read = ReadBlockEnd(level, blockEnd); UVO_FAILED(read)) return read;
    level.in->Seek(blockEnd);
    return eMetaInfoNotFound;
  }

  static result_t RestoreWideNumber(BinaryInputRange& in, types::variant_t& value) noexcept {
    std::uint64_t number = 0;
    if (const result_t read = in.ReadVarUInt64(number); UVO_FAILED(read)) return read;
    switch (value.GetBaseKind()) {
      case kind::Int64:
        return ReadInto(value, static_cast<std::int64_t>(number));
      case kind::UInt64:
        return ReadInto(value, number);
      case kind::DateTime:
        return ReadInto(value, datetime::TimeStamp(number));
      default: {
        double real = 0;
        std::memcpy(&real, &number, sizeof(real));
        return ReadInto(value, real);
      }
    }
  }

  static result_t RestoreByteRange(BinaryInputRange& in, types::byte_range_t& range) noexcept {
    std::uint32_t count = 0;
    if (const result_t read = in.ReadByteCount(count); UVO_FAILED(read)) return read;
    // The caller's range must take the whole block.
    if (count > range.size()) return eBufferTooSmall;
    in.ReadBytes(range.begin, count);
    range.end = range.begin + count;
    return sOk;
  }

  static result_t WriteHeader(BinaryOutputBuffer& out, std::uint32_t options) noexcept {
    if ((options & opt::StreamForm) != 0) {
      result_t written = out.WriteUInt32At(BinaryOutputBuffer::kAtEnd, kStreamTag);
      if (UVO_SUCCEEDED(written)) written = out.WriteUInt32At(BinaryOutputBuffer::kAtEnd, kStreamFormVersion);
      if (UVO_SUCCEEDED(written)) written = out.WriteUInt32At(BinaryOutputBuffer::kAtEnd, ~options & 3);
      return written;
    }
    if ((options & opt::NoHeader) != 0) return sOk;
    const result_t written = out.WriteUInt16(kFormatVersion);
    return UVO_SUCCEEDED(written) ? out.WriteUInt16(static_cast<std::uint16_t>(options & opt::HeaderMask)) : written;
  }

  static result_t ReadHeader(BinaryInputRange& in, std::uint32_t options, std::uint32_t& version) noexcept {
    if ((options & opt::StreamForm) != 0) {
      // The stream form's header is read back so that the form round-trips.
      std::uint32_t tag = 0;
      std::uint32_t stored = 0;
      std::uint32_t flags = 0;
      if (UVO_FAILED(in.ReadUInt32(tag)) || tag != kStreamTag || UVO_FAILED(in.ReadUInt32(stored)) ||
          UVO_FAILED(in.ReadUInt32(flags)))
        return eInvalidSignature;
      version = stored;
      return sOk;
    }
    version = kFormatVersion;
    if ((options & opt::NoHeader) != 0) return sOk;
    std::uint16_t format = 0;
    std::uint16_t stored = 0;
    // A header value that cannot be read counts as 0.
    if (UVO_FAILED(in.ReadUInt16(format))) format = 0;
    if (UVO_FAILED(in.ReadUInt16(stored))) stored = 0;
    version = format;
    const std::uint32_t expected = options & opt::HeaderMask;
    return expected != 0 && expected != stored ? eInvalidSignature : sOk;
  }

  FieldPlanCache plans_;
  ShapePlanCache shapes_;
};

// The chain a failing call hands to its caller, with the bytes processed at the failure.
class ErrorChain {
 public:
  explicit ErrorChain(IObject** out) noexcept : out_(out) {}
  ErrorChain(const ErrorChain&) = delete;
  ErrorChain& operator=(const ErrorChain&) = delete;

  IObject** Cell() noexcept { return out_ != nullptr ? chain_.put() : nullptr; }
  result_t Finish(result_t result, std::uint32_t offset) noexcept {
    if (UVO_FAILED(result) && out_ != nullptr && chain_) {
      SetBinarySerializationErrorOffset(chain_.get(), offset);
      *out_ = chain_.detach();
    }
    return result;
  }

 private:
  IObject** out_;
  iface_ptr_t<IObject> chain_;
};

class BinarySerializer : public IBinarySerializer, public IBinarySerializer2 {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IBinarySerializer>, InterfaceEntry<IBinarySerializer::Iid, IBinarySerializer>,
                   InterfaceEntry<IBinarySerializer2::Iid, IBinarySerializer2>>;

  BinarySerializer(IServiceLocator* locator, IStructMetaInfoRegistry* source, std::uint32_t mode,
                   std::uint32_t providerSwitch, ISpecificDataTransformator* transformator)
      : walk_(CheckedMode(locator, mode), source, providerSwitch, transformator) {}
  virtual ~BinarySerializer() = default;

  result_t Serialize(const detail::DescribedObjectPtr* object, IAllocator* allocator, std::uint8_t** buffer,
                     std::uint32_t* size, std::uint32_t options) noexcept override {
    // A record of plain values (the small lists of remote calls) needs none of the walk's frame.
    if (buffer != nullptr && size != nullptr && HasObject(object)) {
      BinaryOutputBuffer out(*buffer, *buffer != nullptr ? *size : 0, allocator, (options & opt::CountOnly) != 0);
      if (walk_.WriteWhole(object->get(), object->descriptor(), out, options)) {
        *size = out.Size();
        *buffer = out.Detach();
        return sOk;
      }
    }
    return Guarded([&] {
      UVO_CHECK_AT(buffer != nullptr, kSourceFile, 41);
      if (size == nullptr || !HasObject(object)) return eInvalidArgument;
      BinaryOutputBuffer out(*buffer, *buffer != nullptr ? *size : 0, allocator, (options & opt::CountOnly) != 0);
      const result_t written = walk_.WriteWalked(object->get(), object->descriptor(), out, options, nullptr);
      if (UVO_FAILED(written)) return written;
      *size = out.Size();
      if (out.Counting()) return eBufferTooSmall;
      *buffer = out.Detach();
      return sOk;
    });
  }

  result_t Serialize(const void* object, const SerObjDescriptor* descriptor, IAllocator* allocator,
                     std::uint8_t** buffer, std::uint32_t* size) noexcept override {
    const detail::DescribedObjectPtr pair(const_cast<void*>(object), descriptor);
    return Serialize(&pair, allocator, buffer, size, 0);
  }

  result_t Deserialize(const BinaryInput* input, detail::DescribedObjectPtr* object, std::uint32_t* consumed,
                       std::uint32_t options) noexcept override {
    // As Serialize: a record of plain values into an existing object goes without the walk's frame.
    if (input != nullptr && object != nullptr && object->get() != nullptr) {
      BinaryInputRange in(input->begin, 0);
      void* target = object->get();
      const SerObjDescriptor* descriptor = object->descriptor();
      if (UVO_SUCCEEDED(MakeRange(*input, in)) && walk_.ReadWhole(in, &target, &descriptor, options, nullptr)) {
        if (consumed != nullptr) *consumed = in.Position();
        return sOk;
      }
    }
    return Guarded([&] {
      if (input == nullptr || object == nullptr) return eInvalidArgument;
      BinaryInputRange in(input->begin, 0);
      if (const result_t ranged = MakeRange(*input, in); UVO_FAILED(ranged)) return ranged;
      const result_t read = ReadInto(in, *object, options, false, nullptr, nullptr);
      if (consumed != nullptr) *consumed = in.Position();
      return read;
    });
  }

  result_t Deserialize(const std::uint8_t* bytes, std::uint32_t size, void** object,
                       const SerObjDescriptor* descriptor) noexcept override {
    return Guarded([&] {
      UVO_CHECK_AT(bytes != nullptr, kSourceFile, 73);
      if (object == nullptr) return eInvalidArgument;
      BinaryInputRange in(bytes, size);
      return walk_.Read(in, object, &descriptor, nullptr, 0, false, nullptr, nullptr);
    });
  }

  result_t Serialize(const detail::DescribedObjectPtr* object, IAllocator* allocator, const std::uint32_t* options,
                     BinaryOutput* output, IObject** error) noexcept override {
    return Guarded([&] {
      if (output == nullptr || !HasObject(object)) return eInvalidArgument;
      const std::uint32_t flags = options != nullptr ? *options : 0;
      const auto room = static_cast<std::size_t>(output->end - output->begin);
      if (room > std::numeric_limits<std::uint32_t>::max()) return eInvalidArgument;
      BinaryOutputBuffer out(room != 0 ? output->begin : nullptr, static_cast<std::uint32_t>(room), allocator, false);
      ErrorChain chain(error);
      const result_t written = walk_.Write(object->get(), object->descriptor(), out, flags, chain.Cell());
      if (UVO_FAILED(written)) return chain.Finish(written, out.Size());
      const std::uint32_t size = out.Size();
      output->begin = out.Detach();
      output->end = output->begin + size;
      return sOk;
    });
  }

  result_t GetSerializedSize(const detail::DescribedObjectPtr* object, const std::uint32_t* options,
                             std::uint32_t* size, IObject** error) noexcept override {
    return Guarded([&] {
      if (size == nullptr || !HasObject(object)) return eInvalidArgument;
      BinaryOutputBuffer out(nullptr, 0, nullptr, true);
      ErrorChain chain(error);
      const result_t written =
          walk_.Write(object->get(), object->descriptor(), out, options != nullptr ? *options : 0, chain.Cell());
      if (UVO_FAILED(written)) return chain.Finish(written, out.Size());
      *size = out.Size();
      return sOk;
    });
  }

  result_t Deserialize(detail::DescribedObjectPtr* object, BinaryReadHeader* header, BinaryInput* input,
                       IObject** error) noexcept override {
    return Guarded([&] {
      if (object == nullptr || input == nullptr) return eInvalidArgument;
      const std::uint32_t options = header != nullptr ? header->options : 0;
      BinaryInputRange in(input->begin, 0);
      if (const result_t ranged = MakeRange(*input, in); UVO_FAILED(ranged)) return ranged;
      ErrorChain chain(error);
      std::uint32_t version = 0;
      const result_t read = ReadInto(in, *object, options, (options & opt::Strict) != 0, chain.Cell(), &version);
      if (header != nullptr) header->formatVersion = version;
      input->end = input->begin + in.Position();
      return chain.Finish(read, in.Position());
    });
  }

 private:
  static IServiceLocator* CheckedMode(IServiceLocator* locator, std::uint32_t mode) {
    UVO_CHECK_AT(mode <= 1, kSourceFile, 29);
    return locator;
  }

  static bool HasObject(const detail::DescribedObjectPtr* object) noexcept {
    return object != nullptr && object->get() != nullptr && object->descriptor() != nullptr;
  }

  static result_t MakeRange(const BinaryInput& input, BinaryInputRange& in) noexcept {
    if (input.begin == nullptr || input.end < input.begin) return input.begin == input.end ? sOk : eInvalidArgument;
    const auto size = static_cast<std::size_t>(input.end - input.begin);
    if (size > std::numeric_limits<std::uint32_t>::max()) return eInvalidArgument;
    in = BinaryInputRange(input.begin, static_cast<std::uint32_t>(size));
    return sOk;
  }

  // An empty holder receives the object the read creates, with the holder's
  // allocator when it has one (the object is then created through it).
  result_t ReadInto(BinaryInputRange& in, detail::DescribedObjectPtr& holder, std::uint32_t options, bool strict,
                    IObject** errors, std::uint32_t* version) {
    void* object = holder.get();
    const SerObjDescriptor* descriptor = holder.descriptor();
    IAllocator* creator = holder.allocator() != nullptr ? holder.allocator() : walk_.Allocator();
    const bool create = object == nullptr;
    const result_t read =
        walk_.Read(in, &object, &descriptor, create ? creator : nullptr, options, strict, errors, version);
    if (UVO_SUCCEEDED(read) && create && object != nullptr) holder.Assign(object, descriptor, creator);
    return read;
  }

  BinaryWalk walk_;
};

}  // namespace

bool DeclareFixedDescriptor(const SerObjDescriptor* descriptor) noexcept {
  return descriptor != nullptr && fixedDescriptors.Declare(descriptor);
}

result_t CreateBinarySerializer(IServiceLocator* locator, iid_t iid, void** out, IStructMetaInfoRegistry* source,
                                std::uint32_t mode, std::uint32_t providerSwitch,
                                ISpecificDataTransformator* transformator) noexcept {
  return CreateObjectInstance<BinarySerializer, SimpleObjectFactory>(locator, iid, out, locator, source, mode,
                                                                     providerSwitch, transformator);
}

}  // namespace uvo
