/*
 * Drives the serialization engine through its public interfaces: a factory obtained from a service
 * locator creates engines, which write values to in-memory streams and read them back under the
 * guidance of type nodes. The base fixture owns the services and wraps each transfer in a helper,
 * so tests deal in byte arrays and result codes. A derived fixture adds one large structure that
 * is sent round, cut short and damaged. At the end, lock and reference counts reveal engine
 * objects that outlived their test.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/serialization/engine/engine.h>
#include <component/uvo/serialization/engine/lifecycle.h>
#include <component/uvo/serialization/engine/stream_reader.h>
#include <component/uvo/serialization/engine/type_code.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "support/one_type_resolver.h"
#include "support/test_services.h"
#include "support/type_code_builder.h"

namespace uvo {
namespace {

using serialization::engine::SpanLayout;
using serialization::engine::TextReference;
using serialization::engine::U32String;
using serialization::engine::VectorLayout;
using test::CodeBytes;
using test::OneTypeResolver;
using namespace test::code;

// A value of a node in process-heap storage, built and released by the lifecycle walks.
class HeldValue {
 public:
  // AllocateValue hands back a default-constructed value. The node is kept because FreeValue needs
  // the same description to destroy it.
  explicit HeldValue(const TypeNode& node) : node_(node), value_(serialization::engine::AllocateValue(node)) {}
  // Two holders of one pointer would free the value twice.
  HeldValue(const HeldValue&) = delete;
  HeldValue& operator=(const HeldValue&) = delete;
  ~HeldValue() { serialization::engine::FreeValue(node_, value_); }
  template <class T>
  T& As() {
    // Nothing checks the cast, so T has to be the struct whose offsets the node describes.
    return *static_cast<T*>(value_);
  }
  void* Get() const noexcept { return value_; }

 private:
  TypeNode node_;
  void* value_;
};

class SerializationEngineTest : public ::testing::Test {
 protected:
  SerializationEngineTest() {
    // The tracer has to be registered before the factory is created from this locator, since
    // engines hold a reference to it.
    locator_.Set(ITracer::Iid, &tracer_);
    EXPECT_EQ(CreateSerializationEngineFactory(&locator_, ISerializationEngineFactory::Iid, factory_.put_void()), sOk);
    // This engine has no resolver. It can write an any value but cannot read one back, so such
    // tests create their own engine.
    engine_ = CreateEngine(nullptr);
  }
  ~SerializationEngineTest() override {
    // Released by hand because members are destroyed only after this body, which would be too late
    // for the two counts below.
    engine_.reset();
    factory_.reset();
    EXPECT_EQ(detail::ModuleLockCount(), liveAtStart_);
    EXPECT_EQ(tracer_.RefCount(), 1);
  }

  iface_ptr_t<ISerializationEngine> CreateEngine(ITypeNodeResolver* resolver) {
    const EngineCreationResult created = factory_->CreateEngine(0, resolver);
    iface_ptr_t<ISerializationEngine> engine;
    EXPECT_EQ(created.failed, 0);
    // The result already carries a reference, so attach takes it over without adding one. After a
    // failure the pointer stays empty.
    if (created.failed == 0) engine.attach(created.engine);
    return engine;
  }

  // Returns what was written even when an error is expected, so a test can ignore the bytes and
  // check just the code.
  CodeBytes Serialize(const TypeNode& node, const void* value, result_t expected = sOk) {
    types::byte_vector_t bytes;
    iface_ptr_t<IIO> io;
    EXPECT_EQ(memory_io::CreateMemoryIO(bytes, io), sOk);
    EXPECT_EQ(engine_->Serialize(&node, value, io.get()), expected);
    return CodeBytes(bytes.begin(), bytes.end());
  }

  result_t Deserialize(const CodeBytes& stream, const TypeNode& node, void* value,
                       ISerializationEngine* engine = nullptr) {
    const types::byte_vector_t bytes(stream.data(), stream.data() + stream.size());
    iface_ptr_t<IIO> io;
    EXPECT_EQ(memory_io::CreateReadOnlyMemoryIO(bytes, io), sOk);
    // The result is returned unchecked because failures are often what a test is after. Without an
    // engine argument the fixture's own is used.
    return (engine != nullptr ? engine : engine_.get())->Deserialize(io.get(), &node, value);
  }

  // Read before the constructor body creates the factory and engine, so the checks compare
  // differences and do not depend on other locks in the process.
  const std::int32_t liveAtStart_ = detail::ModuleLockCount();
  test::CapturingTracer tracer_;
  test::TestLocator locator_;
  test::TypeCodeBuilder code_;
  iface_ptr_t<ISerializationEngineFactory> factory_;
  iface_ptr_t<ISerializationEngine> engine_;
};

TEST_F(SerializationEngineTest, FactoryAnswersItsInterfacesAndCountsItsObjects) {
  // The factory and the engine each hold one module lock.
  EXPECT_EQ(detail::ModuleLockCount(), liveAtStart_ + 2);
  // Starts non-null, so the later check proves that a refused request clears the output.
  void* out = &out;
  EXPECT_EQ(CreateSerializationEngineFactory(&locator_, 0x12345678, &out), eNoInterface);
  EXPECT_EQ(out, nullptr);
  iface_ptr_t<IObject> object;
  // Interface id 0 is answered too, here and by the engine below, and yields the plain IObject.
  EXPECT_EQ(CreateSerializationEngineFactory(&locator_, 0, object.put_void()), sOk);
  iface_ptr_t<ISerializationEngine> engine;
  EXPECT_EQ(engine_->QueryInterface(0, engine.put_void()), sOk);
  EXPECT_EQ(engine_->QueryInterface(ISerializationEngine::Iid, engine.put_void()), sOk);
  // Engine and factory are separate objects, and neither can be reached from the other through
  // QueryInterface.
  EXPECT_EQ(engine_->QueryInterface(ISerializationEngineFactory::Iid, engine.put_void()), eNoInterface);
}

TEST_F(SerializationEngineTest, EnginesHoldTheirResolverAndTracerUntilReleased) {
  OneTypeResolver resolver(1, code_.Node(Int32()));
  // The factory and the fixture's engine already hold the tracer, so the test compares against
  // this count instead of a fixed number.
  const std::int32_t tracerRefs = tracer_.RefCount();
  {
    iface_ptr_t<ISerializationEngine> engine = CreateEngine(&resolver);
    EXPECT_EQ(resolver.RefCount(), 2);
    EXPECT_EQ(tracer_.RefCount(), tracerRefs + 1);
  }
  // The resolver lives on the stack, so the engine must have let go of it before the test returns.
  EXPECT_EQ(resolver.RefCount(), 1);
  EXPECT_EQ(tracer_.RefCount(), tracerRefs);
}

TEST_F(SerializationEngineTest, EmptyStringIsTheHeaderAndOneZeroByte) {
  const types::string_t empty;
  // The first four bytes are the header and the fifth is the length, 0. No terminator is written.
  EXPECT_EQ(Serialize(code_.Node(String8()), &empty), (CodeBytes{0x01, 0x00, 0x08, 0x00, 0x00}));
}

TEST_F(SerializationEngineTest, StreamsWithoutTheHeaderAreRefused) {
  std::int32_t value = 9;
  const TypeNode node = code_.Node(Int32());
  // Nothing at all and three of the four header bytes are both too short. A complete header with 9
  // in place of 8 is a version error.
  EXPECT_EQ(Deserialize({}, node, &value), eBufferTooSmall);
  EXPECT_EQ(Deserialize({0x01, 0x00, 0x08}, node, &value), eBufferTooSmall);
  EXPECT_EQ(Deserialize({0x01, 0x00, 0x09, 0x00, 0x05}, node, &value), eInvalidVersion);
  // A refused header leaves the caller's value as it was.
  EXPECT_EQ(value, 9);
  EXPECT_EQ(Deserialize({0x01, 0x00, 0x08, 0x00, 0x05}, node, &value), sOk);
  EXPECT_EQ(value, 5);
}

// Every value class in one structure.
struct Inner {
  std::int32_t number;
  types::string_t text;
};
struct Pair {
  std::int16_t x;
  std::int16_t y;
};
struct OptionalInt {
  std::int32_t value;
  std::uint8_t present;
};
// A new field needs an entry in the node below, a value in Fill and a check in the round-trip
// test; otherwise it goes untested.
struct Rich {
  std::uint8_t byte;
  std::uint8_t flag;
  std::int16_t half;
  std::int32_t word;
  std::int64_t wide;
  std::uint8_t block[16];
  types::string_t narrow;
  types::u16string_t wide16;
  U32String wide32;
  std::uint8_t fixed[4];
  Inner inner;
  Pair pair;
  // The raw form of a vector: byte pointers to begin, end and end of storage, plus the allocator
  // that owns the block.
  VectorLayout strings;
  OptionalInt maybe;
  std::int32_t* target;
  SpanLayout span;
  types::any_t any;
};

// The resolver of the derived fixture maps this id to the string node.
constexpr std::uint32_t kAnyTypeId = 0x1A2B;

class EngineRoundTrip : public SerializationEngineTest {
 protected:
  EngineRoundTrip() {
    // Slot 0 holds the defaults that the pair's node refers to by index 0.
    table_[0] = &defaults_;
    node_ = code_.Node(
        MemberList(sizeof(Rich), 0,
                   {{"", offsetof(Rich, byte), Int8()},
                    {"", offsetof(Rich, flag), Bool()},
                    {"", offsetof(Rich, half), Int16()},
                    {"", offsetof(Rich, word), Int32()},
                    {"", offsetof(Rich, wide), Int64()},
                    {"", offsetof(Rich, block), Primitive(35, 16)},
                    {"", offsetof(Rich, narrow), String8()},
                    {"", offsetof(Rich, wide16), String16()},
                    {"", offsetof(Rich, wide32), String32()},
                    {"", offsetof(Rich, fixed), FixedArray(Int8(), 4, kPod)},
                    {"", offsetof(Rich, inner),
                     MemberList(sizeof(Inner), 0,
                                {{"", offsetof(Inner, number), Int32()}, {"", offsetof(Inner, text), String8()}})},
                    {"", offsetof(Rich, pair),
                     DefaultedStruct(sizeof(Pair), kPod, 0, {{"x", offsetof(Pair, x), Int16()}},
                                     {{"y", offsetof(Pair, y), Int16()}})},
                    {"", offsetof(Rich, strings), Vector(String8())},
                    {"", offsetof(Rich, maybe), Optional(Int32(), sizeof(OptionalInt))},
                    {"", offsetof(Rich, target), Pointer(Int32())},
                    {"", offsetof(Rich, span), Span(Int32(), Vector(Int32()))},
                    {"", offsetof(Rich, any), Any()}}),
        table_);
  }

  // Expects a freshly constructed value. The vector and the any are overwritten without freeing
  // what they held, so a second call would leak.
  void Fill(Rich& rich) {
    rich.byte = 0xAB;
    rich.flag = 1;
    rich.half = -2;
    rich.word = -3;
    // Needs more than 32 bits, so a cut to a narrower integer would show.
    rich.wide = 0x123456789ABCLL;
    for (std::uint8_t i = 0; i < 16; ++i) rich.block[i] = static_cast<std::uint8_t>(i * 3);
    rich.narrow = "narrow text beyond the inline buffer";
    // The last character takes two units in UTF-16 but one in UTF-32, which is why the next string
    // has length 2.
    rich.wide16 = u"wide \U0001F600";
    rich.wide32.assign(U"\U0001F600z", 2);
    for (std::uint8_t i = 0; i < 4; ++i) rich.fixed[i] = static_cast<std::uint8_t>(100 + i);
    rich.inner.number = 77;
    rich.inner.text = "inner";
    rich.pair = {5, 6};
    constexpr std::uint32_t kStringsBytes = 2 * sizeof(types::string_t);
    // The block comes from the vector's own allocator because destruction returns it there. The
    // two strings are then constructed in place.
    rich.strings.begin = static_cast<std::uint8_t*>(rich.strings.allocator.allocate(kStringsBytes));
    ::new (rich.strings.begin) types::string_t("one");
    ::new (rich.strings.begin + sizeof(types::string_t)) types::string_t("two");
    // End and storage end coincide: two elements and no spare room.
    rich.strings.end = rich.strings.storageEnd = rich.strings.begin + kStringsBytes;
    rich.maybe = {31, 1};
    rich.target = &sourceTarget_;
    rich.span = {reinterpret_cast<std::uint8_t*>(sourceSpan_), reinterpret_cast<std::uint8_t*>(sourceSpan_ + 3)};
    // Node and value must agree, since both writing and freeing the any follow the node.
    rich.any.node = stringNode_;
    rich.any.value = serialization::engine::AllocateValue(stringNode_);
    rich.any.typeId = kAnyTypeId;
    *static_cast<types::string_t*>(rich.any.value) = "held";
  }

  // What the caller supplies before reading: its pointee and span storage.
  void Prepare(Rich& rich) {
    targetTarget_ = 0;
    // Reading fills the existing pointee and does not create one; a null pointer here would clash
    // with the valid one in the stream. The span likewise needs room for its three items.
    rich.target = &targetTarget_;
    rich.span = {reinterpret_cast<std::uint8_t*>(targetSpan_), reinterpret_cast<std::uint8_t*>(targetSpan_ + 3)};
  }

  // Differs from the 5 and 6 set by Fill, so a pair field left unread would show up as -1.
  Pair defaults_{-1, -1};
  const void* table_[1] = {};
  TypeNode node_{};
  // Must stay above resolver_: members are initialized in declaration order, and the resolver is
  // built from this node.
  TypeNode stringNode_ = code_.Node(String8());
  OneTypeResolver resolver_{kAnyTypeId, stringNode_};
  std::int32_t sourceTarget_ = 1234;
  std::int32_t targetTarget_ = 0;
  std::int32_t sourceSpan_[3] = {10, 20, 30};
  std::int32_t targetSpan_[3] = {};
};

TEST_F(EngineRoundTrip, EveryValueClassSurvivesSerializeAndDeserialize) {
  HeldValue source(node_);
  Fill(source.As<Rich>());
  const CodeBytes stream = Serialize(node_, source.Get());
  ASSERT_GT(stream.size(), 4u);

  // Reading the any needs a resolver that turns its id back into a node.
  iface_ptr_t<ISerializationEngine> engine = CreateEngine(&resolver_);
  HeldValue target(node_);
  Rich& out = target.As<Rich>();
  Prepare(out);
  ASSERT_EQ(Deserialize(stream, node_, target.Get(), engine.get()), sOk);
  const Rich& in = source.As<Rich>();
  EXPECT_EQ(out.byte, in.byte);
  EXPECT_EQ(out.flag, 1);
  EXPECT_EQ(out.half, -2);
  EXPECT_EQ(out.word, -3);
  EXPECT_EQ(out.wide, in.wide);
  EXPECT_EQ(std::memcmp(out.block, in.block, 16), 0);
  EXPECT_EQ(out.narrow.view(), in.narrow.view());
  EXPECT_EQ(out.wide16.view(), in.wide16.view());
  ASSERT_EQ(out.wide32.size(), 2u);
  EXPECT_EQ(std::u32string(out.wide32.data(), 2), U"\U0001F600z");
  EXPECT_EQ(std::memcmp(out.fixed, in.fixed, 4), 0);
  EXPECT_EQ(out.inner.number, 77);
  EXPECT_EQ(out.inner.text.view(), "inner");
  EXPECT_EQ(out.pair.x, 5);
  EXPECT_EQ(out.pair.y, 6);
  // The pointers are byte pointers, so the distance is two string sizes and not 2.
  ASSERT_EQ(out.strings.end - out.strings.begin, static_cast<std::ptrdiff_t>(2 * sizeof(types::string_t)));
  EXPECT_EQ(reinterpret_cast<const types::string_t*>(out.strings.begin)[1].view(), "two");
  EXPECT_EQ(out.maybe.present, 1);
  EXPECT_EQ(out.maybe.value, 31);
  // The pointer still leads to the caller's variable; only the number behind it was replaced.
  EXPECT_EQ(out.target, &targetTarget_);
  EXPECT_EQ(targetTarget_, 1234);
  EXPECT_EQ(out.span.begin, reinterpret_cast<std::uint8_t*>(targetSpan_));
  EXPECT_EQ(targetSpan_[2], 30);
  EXPECT_EQ(out.any.typeId, kAnyTypeId);
  ASSERT_NE(out.any.value, nullptr);
  EXPECT_EQ(static_cast<types::string_t*>(out.any.value)->view(), "held");
  // The same bytes again.
  EXPECT_EQ(Serialize(node_, target.Get()), stream);
}

TEST_F(EngineRoundTrip, EveryPrefixOfAValidStreamFailsCleanly) {
  HeldValue source(node_);
  Fill(source.As<Rich>());
  const CodeBytes stream = Serialize(node_, source.Get());
  iface_ptr_t<ISerializationEngine> engine = CreateEngine(&resolver_);
  // Stops one byte short of the full stream, so each prefix lacks something. Lengths 0 to 3
  // already fail in the header.
  for (std::size_t length = 0; length < stream.size(); ++length) {
    // A fresh target for each length: a failed read may leave it partly filled, and its destructor
    // then has to cope with that state.
    HeldValue target(node_);
    Prepare(target.As<Rich>());
    const CodeBytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(Deserialize(prefix, node_, target.Get(), engine.get()), eBufferTooSmall) << length;
  }
}

TEST_F(EngineRoundTrip, FlippedBytesNeverCrashAndLeaveNothingPointingAtReleasedMemory) {
  HeldValue source(node_);
  Fill(source.As<Rich>());
  const CodeBytes stream = Serialize(node_, source.Get());
  iface_ptr_t<ISerializationEngine> engine = CreateEngine(&resolver_);
  // Starts behind the header, because damage there would end in the version check before any value
  // is read.
  for (std::size_t position = 4; position < stream.size(); ++position) {
    // Flips single low and high bits, then the whole byte. 0x80 also turns a varint's last byte
    // into one that asks for more, or the reverse.
    for (const std::uint8_t mask : {0x01, 0x02, 0x40, 0x80, 0xFF}) {
      CodeBytes damaged = stream;
      damaged[position] ^= mask;
      HeldValue target(node_);
      Rich& out = target.As<Rich>();
      Prepare(out);
      const result_t result = Deserialize(damaged, node_, target.Get(), engine.get());
      // Some damage still yields a readable stream with other values, so success is allowed as
      // well as failure.
      EXPECT_TRUE(result == sOk || UVO_FAILED(result)) << position;
      // Caller-owned pointers are never replaced; the span is in place or reset.
      EXPECT_EQ(out.target, &targetTarget_);
      EXPECT_TRUE(out.span.begin == nullptr || out.span.begin == reinterpret_cast<std::uint8_t*>(targetSpan_));
    }
  }
}

TEST_F(SerializationEngineTest, KeptStorageIsReleasedAndReportedAsNotSupported) {
  // A pointee below an optional.
  struct OptionalPointer {
    std::int32_t* value;
    std::uint8_t present;
  } optional{nullptr, 0};
  const TypeNode optionalNode = code_.Node(Optional(Pointer(Int32()), sizeof(OptionalPointer)));
  // After the header come presence 1, a valid-pointer mark 1 and the number 7. The object has no
  // pointee, and one made by the read would have no owner, so it is released and the read fails.
  EXPECT_EQ(Deserialize({0x01, 0x00, 0x08, 0x00, 0x01, 0x01, 0x07}, optionalNode, &optional), eNotSupported);
  // Presence is kept although the read failed; the pointer is null and does not lead to released
  // storage.
  EXPECT_EQ(optional.present, 1);
  EXPECT_EQ(optional.value, nullptr);

  // Text references always keep their text.
  for (const std::uint8_t code : {std::uint8_t{4}, std::uint8_t{5}, std::uint8_t{6}}) {
    TextReference<char> reference{"caller's", 8};
    EXPECT_EQ(Deserialize({0x01, 0x00, 0x08, 0x00, 0x02, 'o', 'k'}, code_.Node(Primitive(code, sizeof(reference))),
                          &reference),
              eNotSupported);
    // The reference neither keeps the caller's text nor points at the text just read, because that
    // storage is gone by now.
    EXPECT_EQ(reference.data, nullptr);
    EXPECT_EQ(reference.length, 0u);
  }
}

TEST_F(SerializationEngineTest, ReportsAPointerDisagreementThroughARead) {
  VectorLayout vector{};
  const TypeNode node = code_.Node(Vector(Pointer(Int32())));
  // One element, a valid-pointer mark and the number 5. The new element's own pointer is null, so
  // there is nowhere to put the 5.
  EXPECT_EQ(Deserialize({0x01, 0x00, 0x08, 0x00, 0x01, 0x01, 0x05}, node, &vector), eInvalidType);
  EXPECT_EQ(
      tracer_.Texts(),
      std::vector<std::string>{"Error: `invalid indirection (in stream: valid ptr, in object: nullptr or const)` "
                               "while working on `deref` of `[]` of `user-defined value`: 0x8000005d (Invalid type)"});
  // This vector is not in a HeldValue, so the test itself has to release what the failed read left
  // in it.
  serialization::engine::Destroy(node, &vector);
}

TEST_F(SerializationEngineTest, AnyValuesNeedAResolver) {
  types::any_t any = serialization::engine::MakeEmptyAny();
  // The id is stored with the high group first: 0x34 shifted left by 7 is 6656, plus 0x2B is 6699,
  // or 0x1A2B. The fixture's engine has no resolver to look it up.
  EXPECT_EQ(Deserialize({0x01, 0x00, 0x08, 0x00, 0xB4, 0x2B, 0x00}, code_.Node(Any()), &any), eInvalidType);
  EXPECT_EQ(tracer_.Texts(), std::vector<std::string>{"Error: `typeid:00001a2b` while working on `user-defined value`: "
                                                      "0x8000005d (Invalid type)"});
  EXPECT_EQ(any.value, nullptr);
}

TEST_F(SerializationEngineTest, ObjectReferencesAreNotImplementedWithoutHandler) {
  IObject* object = nullptr;
  const TypeNode node = code_.Node(ObjectRef(7, 0, 0, {}));
  // Even a null reference is refused, so the error depends on the node's kind and not on the
  // value.
  Serialize(node, &object, eNotImplemented);
  // The stream ends after the header, yet the result is not a short buffer: the read gives up
  // before asking for more bytes.
  EXPECT_EQ(Deserialize({0x01, 0x00, 0x08, 0x00}, node, &object), eNotImplemented);
}

TEST_F(SerializationEngineTest, RefusedVectorStorageIsOutOfMemory) {
  test::CountingAllocator allocator;
  VectorLayout vector{nullptr, nullptr, nullptr, abi_v1_allocator(&allocator)};
  allocator.FailAll();
  const TypeNode node = code_.Node(Vector(Int32()));
  // Two integers need storage that the allocator refuses. The refusal comes back as a result code,
  // not as an exception, and the vector stays without storage.
  EXPECT_EQ(Deserialize({0x01, 0x00, 0x08, 0x00, 0x02, 0x01, 0x02}, node, &vector), eOutOfMemory);
  EXPECT_EQ(vector.begin, nullptr);
  allocator.FailNext(0);
  serialization::engine::Destroy(node, &vector);
}

}  // namespace
}  // namespace uvo
