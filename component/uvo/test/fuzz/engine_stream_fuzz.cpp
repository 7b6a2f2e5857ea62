// The serialization engine reading its binary stream from outside bytes. The first input byte picks
// one of a few fixed type codes (low four bits), a stream that trickles one byte per Read without
// size or position (bit 4), and whether the input carries the stream header itself (bit 5; else it
// is put in front). Whatever reads back is written, read into a fresh value and written again: both
// writes must give the same bytes. Every value is destroyed and freed, so leaks show.
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/engine/engine.h>
#include <component/uvo/serialization/engine/lifecycle.h>
#include <component/uvo/serialization/engine/stream_writer.h>
#include <component/uvo/serialization/engine/type_code.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/types/basic_string.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../support/one_type_resolver.h"
#include "../support/trickle_io.h"
#include "../support/type_code_builder.h"

namespace {

using namespace uvo;
using namespace uvo::test::code;
using test::CodeBytes;

// The id under which the resolver in the entry point offers the record's type code.
constexpr std::uint32_t kRecordTypeId = 7;

struct Record {
  std::uint32_t word;
  std::uint64_t wide;
  std::uint16_t half;
  std::uint8_t flag;
  std::uint8_t byte;
  std::uint8_t block[16];
  types::string_t narrow;
  types::u16string_t wide16;
  serialization::engine::U32String wide32;
};

// Describes Record member by member to the engine, which reads and writes raw memory by these
// offsets and sizes. A change to the struct must be made here too; the block's size of 16, for
// one, is repeated as a plain number.
CodeBytes RecordCode() {
  return MemberList(sizeof(Record), 0,
                    {{"word", offsetof(Record, word), Int32()},
                     {"wide", offsetof(Record, wide), Int64()},
                     {"half", offsetof(Record, half), Int16()},
                     {"flag", offsetof(Record, flag), Bool()},
                     {"byte", offsetof(Record, byte), Primitive(17, 1)},
                     {"block", offsetof(Record, block), Primitive(35, 16)},
                     {"narrow", offsetof(Record, narrow), String8()},
                     {"wide16", offsetof(Record, wide16), String16()},
                     {"wide32", offsetof(Record, wide32), String32()}});
}

// A tree: a number and a vector of trees, through definition 0 of the table.
struct Tree {
  std::uint32_t number;
  serialization::engine::VectorLayout children;
};

// Caller-owned pointers at the top level: one set, one null.
struct Pointers {
  // Value points this at target in the same storage, so the pointee is freed together with the
  // struct.
  std::int32_t* set;
  std::int32_t* null;
  std::int32_t target;
};

struct TextReferences {
  serialization::engine::TextReference<char> narrow;
  serialization::engine::TextReference<char16_t> wide16;
  serialization::engine::TextReference<char32_t> wide32;
};

struct OptionalPointer {
  std::uint32_t* value;
  std::uint8_t present;
};

// The type code lists text and half as defaulted members and number as an ordinary one; the values
// to fall back on are in Codes::defaults.
struct Defaults {
  std::uint32_t number;
  types::string_t text;
  std::uint16_t half;
};

// The type codes, built once; nodes point into the builder.
struct Codes {
  test::TypeCodeBuilder builder;
  const void* treeTable[1] = {};
  // defaultsTable holds the address of this member and the nodes are given the tables, so a Codes
  // object must not be copied or moved once built.
  Defaults defaults{42, types::string_t("default text"), 9};
  const void* defaultsTable[1] = {&defaults};
  std::vector<TypeNode> nodes;
  TypeNode record{};
  TypeNode pointers{};

  Codes() {
    record = builder.Node(RecordCode());
    // Closes the loop of the recursive type: the definition refers to entry 0 of treeTable, and
    // the assignment puts the definition itself there. The vector between a tree and its children
    // lets the recursion end, as it may be empty.
    treeTable[0] = builder.Definition(
        MemberList(sizeof(Tree), 0,
                   {{"number", offsetof(Tree, number), Int32()},
                    {"children", offsetof(Tree, children), Vector(Reference(0, sizeof(Tree)))}}),
        treeTable);
    pointers = builder.Node(MemberList(sizeof(Pointers), kPod,
                                       {{"set", offsetof(Pointers, set), Pointer(Int32())},
                                        {"null", offsetof(Pointers, null), Pointer(Int32())}}));
    // The order is part of the input format, because the entry point indexes this list with the
    // low four bits of the first byte. There are 14 entries, so 14 and 15 wrap to 0 and 1. Moving
    // or inserting an entry changes which type a saved input exercises.
    nodes = {
        record,
        builder.Node(Vector(RecordCode())),
        builder.Node(Reference(0, sizeof(Tree)), treeTable),
        builder.Node(Optional(Pointer(Int32()), sizeof(OptionalPointer))),
        builder.Node(Any()),
        builder.Node(Vector(Any())),
        builder.Node(Span(Int32(), Vector(Int32()))),
        builder.Node(MemberList(20, kPod,
                                {{"bytes", 0, FixedArray(Int8(), 6, kPod)}, {"words", 8, FixedArray(Int32(), 12, kPod)}})),
        pointers,
        builder.Node(MemberList(sizeof(TextReferences), kPod,
                                {{"", offsetof(TextReferences, narrow), Primitive(4, sizeof(TextReferences::narrow))},
                                 {"", offsetof(TextReferences, wide16), Primitive(5, sizeof(TextReferences::wide16))},
                                 {"", offsetof(TextReferences, wide32), Primitive(6, sizeof(TextReferences::wide32))}})),
        builder.Node(DefaultedStruct(sizeof(Defaults), 0, 0, {{"number", offsetof(Defaults, number), Int32()}},
                                     {{"text", offsetof(Defaults, text), String8()},
                                      {"half", offsetof(Defaults, half), Int16()}}),
                     defaultsTable),
        builder.Node(Vector(Optional(String8(), sizeof(types::string_t) + 8, 0))),
        builder.Node(Vector(Vector(Int8()))),
        builder.Node(ObjectRef(0x1234, 0, 0, {})),
    };
  }
};

Codes& TheCodes() {
  // Built on first use and not destroyed, so the pointers between nodes, tables and builder stay
  // valid until the process ends.
  static Codes* codes = new Codes();
  return *codes;
}

// A value of the node in heap storage; top-level pointers get their pointee.
class Value {
 public:
  // Set `pointers` only for the node that describes Pointers, as the storage is then treated as
  // that struct.
  Value(const TypeNode& node, bool pointers) : node_(node), value_(serialization::engine::AllocateValue(node)) {
    if (value_ == nullptr) std::abort();
    if (pointers) {
      auto* value = static_cast<Pointers*>(value_);
      value->set = &value->target;
    }
  }
  // A copy would free the same storage twice.
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value() { serialization::engine::FreeValue(node_, value_); }
  void* Get() const noexcept { return value_; }

 private:
  TypeNode node_;
  void* value_;
};

std::vector<std::uint8_t> Write(ISerializationEngine* engine, const TypeNode& node, const void* value) {
  types::byte_vector_t bytes;
  // Declared after the bytes it writes into, so it is released before they are destroyed.
  iface_ptr_t<IIO> io;
  if (UVO_FAILED(memory_io::CreateMemoryIO(bytes, io))) std::abort();
  // A value that was read back must write.
  if (UVO_FAILED(engine->Serialize(&node, value, io.get()))) std::abort();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

result_t Read(ISerializationEngine* engine, IIO* io, const TypeNode& node, void* value) {
  return engine->Deserialize(io, &node, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Codes& codes = TheCodes();
  const std::uint8_t selector = data[0];
  const TypeNode node = codes.nodes[(selector & 0x0F) % codes.nodes.size()];
  const bool trickle = (selector & 0x10) != 0;
  const bool ownHeader = (selector & 0x20) != 0;
  // Comparing the body recognizes the pointer type wherever it stands in the list.
  const bool pointers = node.body == codes.pointers.body;

  std::vector<std::uint8_t> stream;
  // With the header in front, the input's bytes go straight to the value; without it, the input
  // has to supply a valid header before the engine gets that far.
  if (!ownHeader) stream.assign(serialization::engine::kStreamHeader, serialization::engine::kStreamHeader + 4);
  stream.insert(stream.end(), data + 1, data + size);

  test::OneTypeResolver resolver(kRecordTypeId, codes.record);
  iface_ptr_t<ISerializationEngineFactory> factory;
  if (UVO_FAILED(CreateSerializationEngineFactory(nullptr, ISerializationEngineFactory::Iid, factory.put_void())))
    std::abort();
  const EngineCreationResult created = factory->CreateEngine(0, &resolver);
  // The failure flag must be checked before the engine is attached; attach then takes over the
  // reference the factory returned.
  if (created.failed != 0) std::abort();
  iface_ptr_t<ISerializationEngine> engine;
  engine.attach(created.engine);

  // Declared after the engine and so destroyed before it. The destructor also runs on the early
  // return below, which covers values that were only partly read.
  Value value(node, pointers);
  result_t result = sOk;
  if (trickle) {
    // Takes the stream in one-byte steps, which exercises the engine's handling of short reads.
    test::TrickleIO io(stream);
    result = Read(engine.get(), &io, node, value.Get());
  } else {
    // The read-only IO works on these bytes, so they are declared first and outlive it.
    const types::byte_vector_t bytes(stream.data(), stream.data() + stream.size());
    iface_ptr_t<IIO> io;
    if (UVO_FAILED(memory_io::CreateReadOnlyMemoryIO(bytes, io))) std::abort();
    result = Read(engine.get(), io.get(), node, value.Get());
  }
  // Refusing the stream is a valid outcome; only a plain sOk goes on to the round trip.
  if (result != sOk) return 0;

  // The input itself is not compared with this, since it may have bytes after the value that the
  // engine did not read. The first writing is the reference for the second.
  const std::vector<std::uint8_t> written = Write(engine.get(), node, value.Get());
  // A new value, so that nothing left over from the first read can hide a member the second read
  // misses.
  Value again(node, pointers);
  const types::byte_vector_t bytes(written.data(), written.data() + written.size());
  iface_ptr_t<IIO> io;
  if (UVO_FAILED(memory_io::CreateReadOnlyMemoryIO(bytes, io))) std::abort();
  if (Read(engine.get(), io.get(), node, again.Get()) != sOk) std::abort();
  // The whole stream was taken, nothing more.
  std::uint64_t position = 0;
  if (UVO_FAILED(io->GetPosition(&position)) || position != written.size()) std::abort();
  // Equal bytes show that the value survived the round trip, without the need for a comparison for
  // each type.
  if (Write(engine.get(), node, again.Get()) != written) std::abort();
  return 0;
}
