#pragma once
// What the serialization benchmarks share: the records they write and read, ours (types::string_t,
// types::vector_t) and the peer's plain equivalent for Boost.Serialization filled with the same values,
// and the services the measured code runs with.

#include "bench_support.h"

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace uvo::bench {

constexpr std::uint32_t kItems = 100000;

// The identifiers matter only where a descriptor describes the records.
struct Record {
  static constexpr std::uint32_t SerializationId = 0x0BE0C001;
  std::uint32_t id = 0;
  std::int64_t stamp = 0;
  std::uint16_t port = 0;
  bool active = false;
  types::string_t name;
};

struct Batch {
  static constexpr std::uint32_t SerializationId = 0x0BE0C002;
  types::vector_t<Record> records;
};

struct PlainRecord {
  std::uint32_t id = 0;
  std::int64_t stamp = 0;
  std::uint16_t port = 0;
  bool active = false;
  std::string name;
  template <class Archive>
  void serialize(Archive& archive, unsigned) {
    archive& id& stamp& port& active& name;
  }
};

struct PlainBatch {
  std::vector<PlainRecord> records;
  template <class Archive>
  void serialize(Archive& archive, unsigned) {
    archive& records;
  }
};

inline std::string NameOf(std::uint32_t i) {
  return "host-" + std::to_string(i % 1000);
}

// Any batch whose records have the fields id, stamp, port, active and name.
template <class Batch>
Batch MakeBatch() {
  using Record = typename decltype(Batch::records)::value_type;
  Batch batch;
  batch.records.reserve(kItems);
  for (std::uint32_t i = 0; i < kItems; ++i) {
    Record record;
    record.id = i;
    record.stamp = 132000000000000000LL + i;
    record.port = static_cast<std::uint16_t>(i);
    record.active = (i & 1) != 0;
    record.name = decltype(record.name)(NameOf(i));
    batch.records.push_back(std::move(record));
  }
  return batch;
}

inline void BoostWriteTo(std::ostream& stream, const PlainBatch& batch) {
  boost::archive::binary_oarchive archive(stream, boost::archive::no_header);
  archive << batch;
}

inline std::string BoostWrite(const PlainBatch& batch) {
  std::ostringstream stream;
  BoostWriteTo(stream, batch);
  return stream.str();
}

inline PlainBatch BoostRead(const std::string& data) {
  std::istringstream stream(data);
  PlainBatch back;
  boost::archive::binary_iarchive archive(stream, boost::archive::no_header);
  archive >> back;
  return back;
}

// Tracing that takes nothing, so no figure includes it.
class SilentTracer final : public ITracer {
 public:
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override { return *out = nullptr, eNoInterface; }
  result_t GetTraceBuffer(std::uint32_t, char**, std::int32_t) override { return eNotMatched; }
  result_t CommitTraceBuffer(char*, std::int32_t) override { return sOk; }
};

// Plain malloc, so that no figure includes a pool of our own.
class MallocAllocator final : public IAllocator {
 public:
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override { return *out = nullptr, eNoInterface; }
  void* Alloc(std::uint32_t size) override { return std::malloc(size); }
  void* Realloc(void* block, std::uint32_t size) override { return std::realloc(block, size); }
  void Free(void* block) override { std::free(block); }
};

// The services the code under measurement asks for: silent tracing, malloc where the work takes
// an allocator (without one the code uses its own), and one more service a benchmark adds.
class Services final : public IServiceLocator {
 public:
  enum Offer { kTracerOnly, kWithAllocator };
  explicit Services(Offer offer) noexcept : offer_(offer) {}
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override { return *out = nullptr, eNoInterface; }
  result_t GetInterface(iid_t iid, std::uint32_t, void** out) override {
    if (iid == IAllocator::Iid && offer_ == kWithAllocator) return *out = static_cast<IAllocator*>(&allocator), sOk;
    if (iid == ITracer::Iid) return *out = static_cast<ITracer*>(&tracer), sOk;
    if (extra_ != nullptr && iid == extraIid_) return extra_->AddRef(), *out = extraInterface_, sOk;
    *out = nullptr;
    return eNoInterface;
  }
  // Serves `service` as interface I from now on (null: no longer); the caller keeps it alive.
  template <class I>
  void Add(I* service) noexcept {
    extraIid_ = I::Iid;
    extra_ = service;
    extraInterface_ = service;
  }
  MallocAllocator allocator;
  SilentTracer tracer;

 private:
  Offer offer_;
  iid_t extraIid_ = 0;
  IObject* extra_ = nullptr;
  void* extraInterface_ = nullptr;
};

}  // namespace uvo::bench
