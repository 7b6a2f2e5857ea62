// The binary serializer beside Boost.Serialization's binary archive on the
// same data: a structure holding 100000 items of a few typed fields and a
// short string.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

#include "bench_descriptors.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>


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
  Fixture() { CreateBinarySerializer(&locator, IBinarySerializer::Iid, serializer.put_void(), &registry, 0, 0); }
};

void UvoSerialize(benchmark::State& state) {
  Fixture fixture;
  const bench::Batch batch = MakeBatch<bench::Batch>();
  const detail::DescribedObjectPtr pair(const_cast<bench::Batch*>(&batch), &bench::kBatchDescriptor);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    if (fixture.serializer->Serialize(&pair, &fixture.locator.allocator, &buffer, &size, 0) != sOk)
      state.SkipWithError("serialize failed");
    bytes += size;
    benchmark::DoNotOptimize(buffer);
    fixture.locator.allocator.Free(buffer);
  }
  state.SetBytesProcessed(bytes);
}

void UvoDeserialize(benchmark::State& state) {
  Fixture fixture;
  const bench::Batch batch = MakeBatch<bench::Batch>();
  const detail::DescribedObjectPtr pair(const_cast<bench::Batch*>(&batch), &bench::kBatchDescriptor);
  std::uint8_t* buffer = nullptr;
  std::uint32_t size = 0;
  fixture.serializer->Serialize(&pair, &fixture.locator.allocator, &buffer, &size, 0);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bench::Batch back;
    detail::DescribedObjectPtr target(&back, &bench::kBatchDescriptor);
    const BinaryInput input{buffer, buffer + size};
    if (fixture.serializer->Deserialize(&input, &target, nullptr, 0) != sOk || back.records.size() != kItems)
      state.SkipWithError("deserialize failed");
    bytes += size;
  }
  fixture.locator.allocator.Free(buffer);
  state.SetBytesProcessed(bytes);
}

void BoostSerialize(benchmark::State& state) {
  const PlainBatch batch = MakeBatch<PlainBatch>();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream stream;
    BoostWriteTo(stream, batch);
    bytes += static_cast<std::int64_t>(stream.tellp());
    benchmark::DoNotOptimize(stream);
  }
  state.SetBytesProcessed(bytes);
}

void BoostDeserialize(benchmark::State& state) {
  const std::string data = BoostWrite(MakeBatch<PlainBatch>());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    if (BoostRead(data).records.size() != kItems) state.SkipWithError("deserialize failed");
    bytes += static_cast<std::int64_t>(data.size());
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(UvoSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BoostSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(UvoDeserialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BoostDeserialize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
