#pragma once
// Described structures for the serializer tests, covering each step of the
// descriptor walk, and a fixture that builds a storage serializer over a test
// locator whose metainfo registry knows them (and the framework's tables).

#include <component/uvo/net/ip_types.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/serialization/serializer_base.h>
#include <component/uvo/serialization/storage_serializer.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include "support/memory_storage.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace uvo::serializer_test {

struct Item {
  static constexpr std::uint32_t SerializationId = 0x7E570001;
  types::string_t name;
  std::uint32_t weight = 0;
};

// Items named by their key in a container.
struct KeyedItem {
  static constexpr std::uint32_t SerializationId = 0x7E570002;
  types::string_t key;
  std::uint32_t value = 0;
};

struct Outer {
  static constexpr std::uint32_t SerializationId = 0x7E570003;
  std::uint32_t count = 0;
  types::vector_t<std::uint32_t> numbers;
  types::vector_t<Item> list;
};

struct KeyedOuter {
  static constexpr std::uint32_t SerializationId = 0x7E570004;
  types::vector_t<KeyedItem> items;
};

// A value followed by its presence byte; the value exists only while present.
template <class T>
struct OptionalValue {
  OptionalValue() noexcept = default;
  OptionalValue(const OptionalValue& other) {
    if (other.present) Emplace(*other.get());
  }
  OptionalValue& operator=(const OptionalValue& other) {
    if (this != &other) {
      Reset();
      if (other.present) Emplace(*other.get());
    }
    return *this;
  }
  OptionalValue(OptionalValue&& other) noexcept { TakeFrom(other); }
  OptionalValue& operator=(OptionalValue&& other) noexcept {
    if (this != &other) {
      Reset();
      TakeFrom(other);
    }
    return *this;
  }
  ~OptionalValue() { Reset(); }

  void Emplace(const T& value) {
    Reset();
    ::new (storage) T(value);
    present = 1;
  }
  void Reset() noexcept {
    if (present) get()->~T();
    present = 0;
  }
  void TakeFrom(OptionalValue& other) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    if (!other.present) return;
    ::new (storage) T(std::move(*other.get()));
    present = 1;
    other.Reset();
  }
  T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage)); }
  const T* get() const noexcept { return std::launder(reinterpret_cast<const T*>(storage)); }

  alignas(T) unsigned char storage[sizeof(T)];
  std::uint8_t present = 0;
};

// A value with an on/off byte in its last byte.
struct EnabledNumber {
  std::uint32_t value = 0;
  std::uint8_t enabled = 0;
};

struct Flags {
  static constexpr std::uint32_t SerializationId = 0x7E570005;
  EnabledNumber limit;
  OptionalValue<types::string_t> comment;
  std::uint8_t active = 0;  // stored as bool
  float ratio = 0;
  std::uint32_t unknown = 0;  // a type code the walk cannot handle
  types::u16string_t title;
};

struct Typed {
  static constexpr std::uint32_t SerializationId = 0x7E570006;
  types::variant_t value;
  types::variant_t object;
};

// An owned TypedObjectPtr to an Item or a structure derived from it (the walk sees only the three words).
struct OwnedItemPointer {
  TypedObjectPtr value{nullptr, 0x7E570001, nullptr};

  OwnedItemPointer() noexcept = default;
  OwnedItemPointer(const OwnedItemPointer& other);
  OwnedItemPointer(OwnedItemPointer&& other) noexcept;
  OwnedItemPointer& operator=(const OwnedItemPointer& other);
  OwnedItemPointer& operator=(OwnedItemPointer&& other) noexcept;
  ~OwnedItemPointer() { Reset(); }
  void Reset() noexcept;
  Item* get() const noexcept { return static_cast<Item*>(value.object); }
};

struct Holders {
  static constexpr std::uint32_t SerializationId = 0x7E570007;
  detail::DescribedObjectPtr holder;  // an Item or a KeyedItem
  OwnedItemPointer typed;
  types::vector_t<detail::DescribedObjectPtr> many;
};

struct Address {
  static constexpr std::uint32_t SerializationId = 0x7E570008;
  network::ipv4_t address;
  std::uint16_t port = 0;
};

struct PointerArray {
  static constexpr std::uint32_t SerializationId = 0x7E570009;
  detail::DescribedObjectPtr slots[3];
};

// Bytes handed to the specific-data transformator.
struct Secret {
  static constexpr std::uint32_t SerializationId = 0x7E57000A;
  types::byte_vector_t data;
};

// Structures derived from Item (base part first): what an Item holder may hold.
struct SpecialItem : Item {
  static constexpr std::uint32_t SerializationId = 0x7E57000B;
  std::uint32_t bonus = 0;
};

struct RareItem : SpecialItem {
  static constexpr std::uint32_t SerializationId = 0x7E57000C;
  types::string_t origin;
};

// A field of every plain value kind: the binary serializer writes such a record in one piece.
struct PlainKinds {
  static constexpr std::uint32_t SerializationId = 0x7E57000E;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  bool boolean = false;
  std::int8_t i8 = 0;
  std::uint16_t u16b = 0;
  std::uint32_t u32b = 0;
  std::int32_t i32b = 0;
  std::int8_t byte = 0;
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64b = 0;
  double real = 0;
  types::string_t text;
  std::uint32_t nothing = 0;  // a code without a value: never stored
  std::uint8_t flag = 0;      // stored as bool
  datetime::TimeStamp when;
  types::u16string_t wide;
  types::string_t narrow;
  float single = 0;
  types::byte_vector_t bytes;
  std::uint8_t block[5] = {};
  types::byte_vector_t blob;
};

// One field of every kind the walk knows, for byte-exact and round-trip checks
// (its descriptor lists the fields of PlainKinds first).
struct EveryKind : PlainKinds {
  static constexpr std::uint32_t SerializationId = 0x7E57000D;
  std::uint32_t unknown = 0;  // a type code the walk cannot handle
  Item inner;
  types::vector_t<std::uint32_t> numbers;
  types::vector_t<Item> items;
  detail::DescribedObjectPtr holder;  // an Item or a structure derived from it
  detail::DescribedObjectPtr empty;
  OwnedItemPointer typed;
  EnabledNumber limit;
  OptionalValue<types::string_t> comment;
  types::variant_t value;
  network::ipv4_t address;
  types::vector_t<detail::DescribedObjectPtr> many;
};

// Every field set; holders and the typed pointer own their objects through `allocator`.
PlainKinds MakePlainKinds();
EveryKind MakeEveryKind(IAllocator* allocator);

// The descriptors of every structure above (the registry of SerializerFixture
// holds these and the framework's table B).
std::span<const SerObjDescriptor* const> TestDescriptors();

}  // namespace uvo::serializer_test

namespace uvo {
UVO_SER_DECLARE_DESCRIBED(serializer_test::Item);
UVO_SER_DECLARE_DESCRIBED(serializer_test::KeyedItem);
UVO_SER_DECLARE_DESCRIBED(serializer_test::Outer);
UVO_SER_DECLARE_DESCRIBED(serializer_test::KeyedOuter);
UVO_SER_DECLARE_DESCRIBED(serializer_test::Flags);
UVO_SER_DECLARE_DESCRIBED(serializer_test::Typed);
UVO_SER_DECLARE_DESCRIBED(serializer_test::Holders);
UVO_SER_DECLARE_DESCRIBED(serializer_test::Address);
UVO_SER_DECLARE_DESCRIBED(serializer_test::PointerArray);
UVO_SER_DECLARE_DESCRIBED(serializer_test::Secret);
UVO_SER_DECLARE_DESCRIBED(serializer_test::SpecialItem);
UVO_SER_DECLARE_DESCRIBED(serializer_test::RareItem);
UVO_SER_DECLARE_DESCRIBED(serializer_test::PlainKinds);
UVO_SER_DECLARE_DESCRIBED(serializer_test::EveryKind);
}  // namespace uvo

namespace uvo::serializer_test {

// A storage serializer over a test locator with allocator, tracer and a
// metainfo registry that knows the structures above and the framework's tables.
class SerializerFixture : public testing::Test {
 protected:
  SerializerFixture();
  ~SerializerFixture() override;

  // Serialize / Deserialize through IStorageSerializer2.
  result_t Write(const void* object, const SerObjDescriptor* descriptor, IStorage* node, std::uint32_t options = 0,
                 IObject** errors = nullptr);
  result_t Read(detail::DescribedObjectPtr& object, IStorage* node, std::uint32_t options = 0,
                IObject** errors = nullptr);
  // Reads into an existing object.
  result_t ReadInto(void* object, const SerObjDescriptor* descriptor, IStorage* node, std::uint32_t options = 0,
                    IObject** errors = nullptr);
  // Blocks of the allocator still live beyond those the fixture itself holds.
  std::int64_t LiveObjects() const noexcept { return allocator_.LiveBlocks() - baseline_; }
  // The text of an error chain's head.
  static std::string ErrorText(IObject* chain);

  test::CountingAllocator allocator_;
  test::CapturingTracer tracer_;
  test::TestLocator locator_;
  iface_ptr_t<IMetaInfoProvider> registry_;
  iface_ptr_t<IStorageSerializer2> serializer_;
  std::int64_t baseline_ = 0;
};

}  // namespace uvo::serializer_test
