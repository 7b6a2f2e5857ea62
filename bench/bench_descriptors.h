#pragma once
// The descriptors of the benchmark records, for the benchmarks that walk them through the
// framework's serializers (one program each, so the slots are defined here once per program).

#include "bench_records.h"

#include <component/uvo/serialization/descriptor_impl.h>

#include <cstddef>
#include <cstdint>

namespace uvo {
UVO_SER_DECLARE_DESCRIBED(bench::Record);
UVO_SER_DECLARE_DESCRIBED(bench::Batch);

namespace bench {
inline constexpr SerFieldDescriptor kRecordFields[] = {
    UVO_SER_FIELD(Record, id, ser::kTypeUInt32), UVO_SER_FIELD(Record, stamp, ser::kTypeInt64),
    UVO_SER_FIELD(Record, port, ser::kTypeUInt16), UVO_SER_FIELD(Record, active, ser::kTypeBool),
    UVO_SER_FIELD(Record, name, ser::kTypeString), ser::EndField()};
inline constexpr SerObjDescriptor kRecordDescriptor = ser::MakeDescriptor<Record>("Record", kRecordFields);
inline constexpr SerFieldDescriptor kBatchFields[] = {
    ser::StructVectorField<Record>("records", offsetof(Batch, records)), ser::EndField()};
inline constexpr SerObjDescriptor kBatchDescriptor = ser::MakeDescriptor<Batch>("Batch", kBatchFields);

// The descriptor of a serialization id, or null.
inline const SerObjDescriptor* FindDescriptor(std::uint32_t id) noexcept {
  if (id == kRecordDescriptor.serializationId) return &kRecordDescriptor;
  if (id == kBatchDescriptor.serializationId) return &kBatchDescriptor;
  return nullptr;
}
}  // namespace bench

UVO_SER_DEFINE_SLOT(bench::Record, bench::kRecordDescriptor);
UVO_SER_DEFINE_SLOT(bench::Batch, bench::kBatchDescriptor);
}  // namespace uvo
