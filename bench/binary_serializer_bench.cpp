// The binary serializer beside Boost.Serialization's binary archive on the
// same data: a structure holding 100000 items of a few typed fields and a
// short string, written to memory and read back (each read builds the batch
// and destroys it, on both sides).
//
// Rounds are interleaved (ours, then Boost's, for writing and for reading), so
// that both sides meet the same state of a busy machine; each round gives one
// ratio of the times. Printed: the median time of each side, the ratio's
// median with its lowest and highest round, and the page faults a call takes
// (the heap hands both sides blocks it keeps, so after the first round a call
// faults in no new pages).
//
// Where the time goes (perf, Release, our side alone): reading, the container's loop with the
// records' values decoded in place ~72 % (~370 instructions a record; the eight-byte number
// decoding and the dispatch per field lead), building the 100000 records ~13 %, destroying them
// ~9 %, finding each item ~4 %; writing, the records' values ~75 %, the container's loop ~10 %,
// finding each item ~4 %. Under other load both sides slow down, ours more (it moves more bytes a
// second), and single rounds swing from ~1.2 to ~3; the medians of interleaved rounds hold.
// Page faults follow the heap's state: a read takes a few dozen a call where the blocks both sides
// left behind do not fit its 6.4 MB of records.
//
// "binary_serializer_bench [rounds]"; "binary_serializer_bench ours read|write [calls]" runs only our
// side (for profiling).

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

#include "bench_descriptors.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace uvo;
using namespace uvo::bench;

// Descriptors by id, for the serializer.
class Registry final : public IStructMetaInfoRegistry {
 public:
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override { return *out = nullptr, eNoInterface; }
  result_t GetMetaInfoIds(types::vector_t<std::uint32_t>*) override { return eNotImplemented; }
  result_t GetMetaInfo(std::uint32_t id, const SerObjDescriptor** descriptor) override {
    *descriptor = bench::FindDescriptor(id);
    return *descriptor != nullptr ? sOk : eNotFound;
  }
  result_t RegisterMetaInfo(const SerObjDescriptor*) override { return eNotImplemented; }
  result_t UnregisterMetaInfo(std::uint32_t) override { return eNotImplemented; }
};

struct Fixture {
  Services locator{Services::kWithAllocator};
  Registry registry;
  iface_ptr_t<IBinarySerializer> serializer;
  Fixture() {
    Check(CreateBinarySerializer(&locator, IBinarySerializer::Iid, serializer.put_void(), &registry, 0, 0) == sOk,
          "binary serializer");
  }
};

// Our bytes of the batch, in a block of the fixture's allocator.
struct Written {
  std::uint8_t* buffer = nullptr;
  std::uint32_t size = 0;
};

Written UvoWrite(Fixture& fixture, const Batch& batch) {
  const detail::DescribedObjectPtr pair(const_cast<Batch*>(&batch), &kBatchDescriptor);
  Written written;
  Check(fixture.serializer->Serialize(&pair, &fixture.locator.allocator, &written.buffer, &written.size, 0) == sOk,
        "Serialize");
  return written;
}

void UvoRead(Fixture& fixture, const Written& written) {
  Batch back;
  detail::DescribedObjectPtr target(&back, &kBatchDescriptor);
  const BinaryInput input{written.buffer, written.buffer + written.size};
  Check(fixture.serializer->Deserialize(&input, &target, nullptr, 0) == sOk && back.records.size() == kItems &&
            back.records[kItems - 1].name.view() == NameOf(kItems - 1),
        "Deserialize");
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Times and page faults of one side's calls, one per round.
struct Side {
  std::vector<double> seconds;
  long faults = 0;

  template <class Work>
  void Measure(Work&& work) {
    const long before = MinorFaults();
    seconds.push_back(Seconds(work));
    faults += MinorFaults() - before;
  }
};

void PrintRow(const char* what, const Side& ours, const Side& boost) {
  std::vector<double> ratios;
  for (std::size_t round = 0; round < ours.seconds.size(); ++round)
    ratios.push_back(boost.seconds[round] / ours.seconds[round]);
  const auto rounds = static_cast<double>(ours.seconds.size());
  std::printf("%-6s %10.2f %10.2f %10.2f %6.2f - %5.2f %12.1f %12.1f\n", what, Median(ours.seconds) * 1e3,
              Median(boost.seconds) * 1e3, Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), ours.faults / rounds, boost.faults / rounds);
}

}  // namespace

int main(int argc, char** argv) {
  Fixture fixture;
  const Batch batch = MakeBatch<Batch>();
  if (argc > 2 && std::string(argv[1]) == "ours") {
    const bool reading = std::string(argv[2]) == "read";
    const int calls = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
    const Written written = UvoWrite(fixture, batch);
    for (int call = 0; call < calls; ++call) {
      if (reading) {
        UvoRead(fixture, written);
      } else {
        fixture.locator.allocator.Free(UvoWrite(fixture, batch).buffer);
      }
    }
    fixture.locator.allocator.Free(written.buffer);
    return 0;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const PlainBatch plain = MakeBatch<PlainBatch>();
  const Written ours = UvoWrite(fixture, batch);
  const std::string theirs = BoostWrite(plain);

  Side writeOurs, writeBoost, readOurs, readBoost;
  for (int round = 0; round < rounds; ++round) {
    writeOurs.Measure([&] { fixture.locator.allocator.Free(UvoWrite(fixture, batch).buffer); });
    writeBoost.Measure([&] {
      std::ostringstream stream;
      BoostWriteTo(stream, plain);
      Check(stream.tellp() == static_cast<std::streamoff>(theirs.size()), "Boost write");
    });
    readOurs.Measure([&] { UvoRead(fixture, ours); });
    readBoost.Measure([&] { Check(BoostRead(theirs).records.size() == kItems, "Boost read"); });
  }
  fixture.locator.allocator.Free(ours.buffer);

  std::printf("%u records (ours %u bytes, Boost's %zu), %d interleaved rounds; Boost's time over ours per round\n",
              kItems, ours.size, theirs.size(), rounds);
  std::printf("%-6s %10s %10s %10s %13s %12s %12s\n", "", "ours ms", "Boost ms", "ratio", "lowest-highest",
              "ours faults", "Boost faults");
  PrintRow("write", writeOurs, writeBoost);
  PrintRow("read", readOurs, readBoost);
  return 0;
}
