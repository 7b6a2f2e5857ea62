// The serialization engine beside Boost.Serialization's binary archive on the
// same data: 100000 records of a few scalars and a short string, written to a
// memory stream and read back. Runs are interleaved; the best of each is
// printed as MB/s of its own format, and as the ratio of the times.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/engine/engine.h>
#include <component/uvo/serialization/engine/type_code.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include "bench_records.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace uvo;
using namespace uvo::bench;

// Each round times every contestant once, and only its best time is kept.
constexpr int kRounds = 15;

// The type code of Batch, as a code generator would emit it.
using Bytes = std::vector<std::uint8_t>;

// The default for Primitive(). The string member passes 0 instead and the record begins with 0, so
// none of these four properties is claimed for them.
constexpr std::uint8_t kScalarFlags = kNodeZeroConstruct | kNodeTrivialDestroy | kNodeBitwiseCopy | kNodeBitwiseAssign;

// Concatenates the parts in order, which lets the nested code below be written as it is laid out.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Every size and offset here is below 128: one index varint byte each.
Bytes Small(std::size_t value) {
  // A larger value would need a longer varint, and the one-byte cast would then emit a wrong code,
  // so the run stops here.
  if (value >= 128) std::abort();
  return Bytes{static_cast<std::uint8_t>(value)};
}

// Gives four bytes: Primitive(3, 4) is {kScalarFlags, 4, 1, 3}.
Bytes Primitive(std::uint8_t code, std::size_t size, std::uint8_t flags = kScalarFlags) {
  return Join({Bytes{flags}, Small(size), Bytes{1, code}});
}

// The name's length counts its terminating zero, and the node is preceded by its own length. For
// "id" at offset 0 with a four-byte node this gives 3, 'i', 'd', 0, 0, 4 and the node, 10 bytes in
// all.
Bytes Member(const char* name, std::size_t offset, const Bytes& node) {
  const std::string text(name);
  Bytes entry = Join({Small(text.size() + 1), Bytes(text.begin(), text.end()), Bytes{0}, Small(offset)});
  return Join({entry, Small(node.size()), node});
}

// Built from the innermost part outwards, because each enclosing length needs the finished inner
// code. The five members take 61 bytes, the record 66, the vector 69, its entry 80 and the whole
// 85, so each length still fits Small(). Offsets and most sizes come from the compiler, but names
// and type codes must be kept in step with Record by hand.
Bytes BatchCode() {
  const Bytes members = Join({Member("id", offsetof(Record, id), Primitive(3, 4)),
                              Member("stamp", offsetof(Record, stamp), Primitive(34, 8)),
                              Member("port", offsetof(Record, port), Primitive(2, 2)),
                              Member("active", offsetof(Record, active), Primitive(33, 1)),
                              Member("name", offsetof(Record, name), Primitive(7, sizeof(types::string_t), 0))});
  const Bytes record = Join({Bytes{0}, Small(sizeof(Record)), Bytes{4, 0}, Small(members.size()), members});
  // The element's code follows directly, without the length byte that stands before a member list.
  const Bytes vector = Join({Bytes{kNodeZeroConstruct}, Small(sizeof(types::vector_t<Record>)), Bytes{7}, record});
  const Bytes records = Member("records", offsetof(Batch, records), vector);
  return Join({Bytes{0}, Small(sizeof(Batch)), Bytes{4, 0}, Small(records.size()), records});
}

}  // namespace

// "engine_bench engine" runs only the engine's side (for profiling).
int main(int argc, char** argv) {
  const bool engineOnly = argc > 1 && std::string(argv[1]) == "engine";
  Services locator{Services::kTracerOnly};
  iface_ptr_t<ISerializationEngineFactory> factory;
  Check(CreateSerializationEngineFactory(&locator, ISerializationEngineFactory::Iid, factory.put_void()) == sOk,
        "engine factory");
  const EngineCreationResult created = factory->CreateEngine(0, nullptr);
  Check(created.failed == 0, "engine");
  iface_ptr_t<ISerializationEngine> engine;
  engine.attach(created.engine);

  const Bytes code = BatchCode();
  // The node takes size and flags as separate fields, so the code pointer skips those two bytes:
  // 83 of the 85 remain. That relies on the size taking one byte. The node points into code, which
  // must therefore outlive it.
  const TypeNode node{nullptr, static_cast<std::uint32_t>(sizeof(Batch)), code[0], code.data() + 2,
                      static_cast<std::int32_t>(code.size() - 2)};
  // Both structures are filled by the same template, so the two libraries handle the same values.
  const Batch batch = MakeBatch<Batch>();
  const PlainBatch plain = MakeBatch<PlainBatch>();

  // Kept outside the timed lambdas, because the reads use what the writes of the same round
  // produced and the table prints their sizes.
  types::byte_vector_t ours;
  std::string theirs;
  // Slots: 0 engine write, 1 Boost write, 2 engine read, 3 Boost read. The huge start value gives
  // way to the first real time.
  double best[4] = {1e9, 1e9, 1e9, 1e9};
  for (int round = 0; round < kRounds; ++round) {
    KeepBest(best[0], Seconds([&] {
               // Drops the previous round's buffer, so each write pays for growing its output
               // again.
               ours = types::byte_vector_t();
               iface_ptr_t<IIO> io;
               memory_io::CreateMemoryIO(ours, io);
               Check(engine->Serialize(&node, &batch, io.get()) == sOk, "engine Serialize");
             }));
    if (!engineOnly) KeepBest(best[1], Seconds([&] { theirs = BoostWrite(plain); }));
    KeepBest(best[2], Seconds([&] {
               // Declared inside the lambda, so building and destroying the records is timed as
               // well.
               Batch back;
               iface_ptr_t<IIO> io;
               memory_io::CreateReadOnlyMemoryIO(ours, io);
               Check(engine->Deserialize(io.get(), &node, &back) == sOk && back.records.size() == kItems &&
                         back.records[kItems - 1].name.view() == NameOf(kItems - 1),
                     "engine Deserialize");
             }));
    if (!engineOnly)
      KeepBest(best[3], Seconds([&] { Check(BoostRead(theirs).records.size() == kItems, "Boost read"); }));
  }
  // Leaves before the table, since the Boost slots still hold 1e9 and theirs is empty.
  if (engineOnly) {
    std::printf("engine: write %.2f ms, read %.2f ms\n", best[0] * 1e3, best[2] * 1e3);
    return 0;
  }
  const double mb = 1024.0 * 1024.0;
  std::printf("%u records, best of %d interleaved runs\n", kItems, kRounds);
  std::printf("%-8s %-7s %10s %9s %10s %16s\n", "", "", "bytes", "ms", "MB/s", "Boost time / ours");
  const char* names[2] = {"write", "read"};
  for (int i = 0; i < 2; ++i) {
    // Row i uses slots 2i and 2i + 1, so the read row takes best[2] and best[3].
    const double oursSeconds = best[2 * i];
    const double theirsSeconds = best[2 * i + 1];
    // Each speed uses the size of its own format. The last column compares times alone; 2.00 means
    // Boost took twice as long.
    std::printf("%-8s %-7s %10zu %9.2f %10.1f %16.2f\n", names[i], "engine", static_cast<std::size_t>(ours.size()),
                oursSeconds * 1e3, ours.size() / mb / oursSeconds, theirsSeconds / oursSeconds);
    std::printf("%-8s %-7s %10zu %9.2f %10.1f\n", names[i], "Boost", theirs.size(), theirsSeconds * 1e3,
                theirs.size() / mb / theirsSeconds);
  }
  return 0;
}
