/*
 * Runs the memory cache manager and the caches it makes over in-memory sources, and checks which
 * bytes reach a source, which stay in memory and how caches share one byte budget. Written bytes
 * stay in a cache as dirty sectors until a flush, an eviction or the last release carries them to
 * the source; when no block can be granted they go there directly. A new manager has no budget, so
 * a test must set limits before it expects anything to be kept. A test clock drives idleness.
 * Sources are declared before their caches, because ending a cache may still write to its source.
 */
#include "memory_cache/memory_cache_manager_impl.h"

#include "support/stack_object.h"
#include "support/test_services.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/memory/memory_cache.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace uvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSector = 4096;
// 2026-12-14 12:00 UTC as a file time.
constexpr ULONGLONG kStart = 134100000000000000ull;
// File times count steps of 100 nanoseconds, so a millisecond is 10,000 of them.
constexpr LONGLONG kMillisecond = 10000;

Bytes Filled(std::size_t size, std::uint8_t value) {
  return Bytes(size, value);
}

// The source a cache stands in front of: bytes in memory, every read and write logged.
class MemorySource final : public test::StackObject<ISource> {
 public:
  struct Access {
    std::uint64_t position;
    std::uint64_t length;
    // Lets whole logs be compared with one expected list, order included.
    bool operator==(const Access&) const = default;
  };

  explicit MemorySource(Bytes data = {}) : data_(std::move(data)) {}

  // Delivers what the data holds from the position on and pulls the end of the range back to
  // match, so a short read is a success with fewer bytes.
  result_t Read(std::uint64_t position, ByteRange& range) override {
    std::lock_guard lock(mutex_);
    const std::uint64_t wanted = static_cast<std::uint64_t>(range.end - range.begin);
    // Logs the length asked for, not the length delivered, and does so before the failure check.
    // Refused reads are therefore in the log too.
    reads_.push_back({position, wanted});
    if (UVO_FAILED(readResult_)) return readResult_;
    // The test comes first because the unsigned subtraction would wrap to a huge count for a
    // position past the end.
    const std::uint64_t available = position < data_.size() ? data_.size() - position : 0;
    const std::uint64_t count = std::min(wanted, available);
    // Data that is empty may have a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (count != 0) std::memcpy(range.begin, data_.data() + position, count);
    range.end = range.begin + count;
    return sOk;
  }
  result_t Write(std::uint64_t position, ByteRange& range) override {
    std::lock_guard lock(mutex_);
    const std::uint64_t length = static_cast<std::uint64_t>(range.end - range.begin);
    // Checked before logging, unlike in Read, so the write log holds only writes that changed the
    // data.
    if (UVO_FAILED(writeResult_)) return writeResult_;
    writes_.push_back({position, length});
    // Growing fills a gap between the old end and the position with zeros.
    if (data_.size() < position + length) data_.resize(position + length);
    std::memcpy(data_.data() + position, range.begin, length);
    return sOk;
  }
  result_t Flush() override {
    ++flushes_;
    return sOk;
  }
  result_t GetSize(std::uint64_t* size) override {
    std::lock_guard lock(mutex_);
    *size = data_.size();
    return sOk;
  }
  result_t SetSize(std::uint64_t size) override {
    std::lock_guard lock(mutex_);
    data_.resize(size);
    return sOk;
  }

  // Hands out a copy taken under the lock, so a caller can compare it while other threads go on
  // writing.
  Bytes Data() const {
    std::lock_guard lock(mutex_);
    return data_;
  }
  Bytes Slice(std::size_t position, std::size_t length) const {
    std::lock_guard lock(mutex_);
    return Bytes(data_.begin() + position, data_.begin() + position + length);
  }
  std::vector<Access> Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::vector<Access> Reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Leaves the flush count as it is, so that count runs over the whole life of the source.
  void ClearLog() {
    std::lock_guard lock(mutex_);
    writes_.clear();
    reads_.clear();
  }
  // Stays in force until sOk is set again. It is set without the lock, so no other thread should
  // be using the source at that moment.
  void FailReads(result_t result) { readResult_ = result; }
  void FailWrites(result_t result) { writeResult_ = result; }
  int Flushes() const { return flushes_; }

 private:
  mutable std::mutex mutex_;
  Bytes data_;
  std::vector<Access> writes_;
  std::vector<Access> reads_;
  result_t readResult_ = sOk;
  result_t writeResult_ = sOk;
  // Atomic because Flush raises it without taking the mutex.
  std::atomic<int> flushes_{0};
};

// Takes the data by value because a byte range needs pointers to writable bytes, even for a write.
result_t WriteAt(ISource* source, std::uint64_t position, Bytes data) {
  ByteRange range{data.data(), data.data() + data.size()};
  return source->Write(position, range);
}

// The result and the bytes delivered.
std::pair<result_t, Bytes> ReadAt(ISource* source, std::uint64_t position, std::size_t length) {
  // The filler makes a byte that is reported as delivered but was never written stand out in a
  // comparison.
  Bytes buffer(length, 0xEE);
  ByteRange range{buffer.data(), buffer.data() + buffer.size()};
  const result_t result = source->Read(position, range);
  // The callee moves the end of the range back, so the buffer is cut to what was really delivered;
  // a failed read can thus show up as an empty result.
  buffer.resize(static_cast<std::size_t>(range.end - range.begin));
  return {result, buffer};
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Builds a manager through its class factory, as a client would, with a counting allocator and a
// capturing tracer behind the locator. No limits are set here.
class MemoryCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
    IObjectFactory* factory = nullptr;
    ASSERT_EQ(MemoryCacheManagerClass().classId, kMemoryCacheManagerClassId);
    ASSERT_EQ(MemoryCacheManagerClass().createFactory(&locator_, &factory), sOk);
    ASSERT_EQ(factory->CreateInstance(&locator_, IMemoryCacheManager::Iid, manager_.put_void()), sOk);
    // The manager holds its own reference and does not need the factory any more.
    factory->Release();
  }

  // A downcast to the concrete class, valid because SetUp made the object. It gives the tests the
  // byte counters and the source order that the interfaces do not offer.
  MemoryCacheManagerImpl& Impl() { return *static_cast<MemoryCacheManagerImpl*>(manager_.get()); }
  static CachedSourceImpl& CacheOf(const iface_ptr_t<ISource>& cache) { return *static_cast<CachedSourceImpl*>(cache.get()); }

  // Low and high are bytes, the idle time is in file time units. Without an idle time, a sector
  // counts as idle as soon as the clock has moved on by one unit.
  void SetLimits(std::uint32_t low, std::uint32_t high, std::uint64_t idleTime = 0) {
    iface_ptr_t<IMemoryCacheManagerSettings> settings;
    ASSERT_EQ(manager_->QueryInterface(IMemoryCacheManagerSettings::Iid, settings.put_void()), sOk);
    const MemoryCacheSettings limits{low, high, idleTime};
    ASSERT_EQ(settings->SetSettings(&limits), sOk);
  }

  // Goes through the second manager interface, whose settings record carries a priority. The
  // source is passed by address and must outlive the cache returned.
  iface_ptr_t<ISource> Cache(MemorySource& source, std::uint32_t priority = kDefaultCachePriority,
                             std::uint32_t flags = 0, std::uint32_t privateSectors = 0) {
    iface_ptr_t<IMemoryCacheManager2> manager2;
    EXPECT_EQ(manager_->QueryInterface(IMemoryCacheManager2::Iid, manager2.put_void()), sOk);
    CachedSourceSettingsWithPriority settings;
    settings.sectorSize = kSector;
    settings.privateSectors = privateSectors;
    settings.flags = flags;
    settings.priority = priority;
    iface_ptr_t<ISource> cache;
    EXPECT_EQ(manager2->CreateCache(&settings, &source, cache.put()), sOk);
    return cache;
  }

  test::CountingAllocator allocator_;
  test::CapturingTracer tracer_;
  test::TestLocator locator_;
  pal::test::ScopedSystemClock clock_{kStart};
  // Declared last and so destroyed first, while the allocator, tracer and locator it was given
  // still exist.
  iface_ptr_t<IMemoryCacheManager> manager_;
};

// ---------------------------------------------------------------------------
// Faces and settings
// ---------------------------------------------------------------------------

TEST_F(MemoryCacheTest, EveryFaceAnswersItsIdAndOthersAreRefused) {
  // Each pointer is cast to its own interface before it becomes a void pointer, since the bases of
  // one object have different addresses. Id 0 answers with the first interface.
  const std::pair<iid_t, void*> faces[] = {
      {0, static_cast<IMemoryCacheManager*>(&Impl())},
      {IMemoryCacheManager::Iid, static_cast<IMemoryCacheManager*>(&Impl())},
      {IMemoryCacheManager2::Iid, static_cast<IMemoryCacheManager2*>(&Impl())},
      {IMemoryCacheManagerConfig::Iid, static_cast<IMemoryCacheManagerConfig*>(&Impl())},
      {IMemoryCacheManagerSettings::Iid, static_cast<IMemoryCacheManagerSettings*>(&Impl())},
      {IMemoryCacheManagerConfigEx::Iid, static_cast<IMemoryCacheManagerConfigEx*>(&Impl())},
      {IMemoryCacheManagerSettingsEx::Iid, static_cast<IMemoryCacheManagerSettingsEx*>(&Impl())},
      {IMemoryCacheManagerConfigAuto::Iid, static_cast<IMemoryCacheManagerConfigAuto*>(&Impl())},
  };
  EXPECT_EQ(IMemoryCacheManager::Iid, 0xA574505Fu);
  EXPECT_EQ(IMemoryCacheManager2::Iid, 0xABDC1899u);
  EXPECT_EQ(IMemoryCacheManagerConfig::Iid, 0xE6F54175u);
  EXPECT_EQ(IMemoryCacheManagerSettings::Iid, 0x9B94957Fu);
  EXPECT_EQ(IMemoryCacheManagerConfigEx::Iid, 0x3A5CCEFFu);
  EXPECT_EQ(IMemoryCacheManagerSettingsEx::Iid, 0xDAF44635u);
  EXPECT_EQ(IMemoryCacheManagerConfigAuto::Iid, 0x4D5BFE69u);
  for (const auto& [iid, expected] : faces) {
    void* face = nullptr;
    EXPECT_EQ(manager_->QueryInterface(iid, &face), sOk) << std::hex << iid;
    EXPECT_EQ(face, expected) << std::hex << iid;
    // Every successful query adds a reference. All faces share one count, so it can be released
    // through any of them.
    if (face != nullptr) static_cast<IMemoryCacheManager*>(&Impl())->Release();
  }
  // Starts as a pointer that is not null, so the check below proves that a refusal clears it.
  void* face = &face;
  EXPECT_EQ(manager_->QueryInterface(ISource::Iid, &face), eNoInterface);
  EXPECT_EQ(face, nullptr);

  MemorySource source;
  iface_ptr_t<ISource> cache = Cache(source);
  ASSERT_TRUE(cache);
  EXPECT_EQ(ISource::Iid, 0xDA9951FCu);
  for (const iid_t iid : {iid_t{0}, ISource::Iid}) {
    iface_ptr_t<ISource> same;
    EXPECT_EQ(cache->QueryInterface(iid, same.put_void()), sOk);
    EXPECT_EQ(same.get(), cache.get());
  }
  face = &face;
  EXPECT_EQ(cache->QueryInterface(IMemoryCacheManager::Iid, &face), eNoInterface);
  EXPECT_EQ(face, nullptr);
}

TEST_F(MemoryCacheTest, TheFactoryNeedsAnAllocatorAndATracer) {
  IObjectFactory* factory = nullptr;
  ASSERT_EQ(MemoryCacheManagerClass().createFactory(&locator_, &factory), sOk);
  iface_ptr_t<IObjectFactory> answered;
  EXPECT_EQ(factory->QueryInterface(IObjectFactory::Iid, answered.put_void()), sOk);
  test::TestLocator withoutTracer;
  // Only the allocator is registered; the tracer is the service that creation will miss.
  withoutTracer.Set(IAllocator::Iid, &allocator_);
  iface_ptr_t<IMemoryCacheManager> manager;
  EXPECT_TRUE(UVO_FAILED(factory->CreateInstance(&withoutTracer, IMemoryCacheManager::Iid, manager.put_void())));
  EXPECT_FALSE(manager);
  factory->Release();
}

TEST_F(MemoryCacheTest, SettingsRoundTripThroughEachFace) {
  iface_ptr_t<IMemoryCacheManagerSettings> settings;
  iface_ptr_t<IMemoryCacheManagerSettingsEx> settingsEx;
  iface_ptr_t<IMemoryCacheManagerConfigEx> configEx;
  iface_ptr_t<IMemoryCacheManagerConfig> config;
  ASSERT_EQ(manager_->QueryInterface(IMemoryCacheManagerSettings::Iid, settings.put_void()), sOk);
  ASSERT_EQ(manager_->QueryInterface(IMemoryCacheManagerSettingsEx::Iid, settingsEx.put_void()), sOk);
  ASSERT_EQ(manager_->QueryInterface(IMemoryCacheManagerConfigEx::Iid, configEx.put_void()), sOk);
  ASSERT_EQ(manager_->QueryInterface(IMemoryCacheManagerConfig::Iid, config.put_void()), sOk);

  // Written through one face and read back through another, which shows that all of them work on a
  // single set of limits.
  const MemoryCacheSettings plain{1000, 2000, 12345};
  ASSERT_EQ(config->SetSettings(&plain), sOk);
  MemoryCacheSettings read{};
  ASSERT_EQ(settings->GetSettings(&read), sOk);
  EXPECT_EQ(read.low, 1000u);
  EXPECT_EQ(read.high, 2000u);
  EXPECT_EQ(read.idleTime, 12345u);
  EXPECT_TRUE(Contains(tracer_.Texts(), "cache\tset limits: low=1000, high=2000"));

  MemoryCacheSettingsEx wide{.minimumCacheSize = 4096, .maximumCacheSize = 0xFFFFFFFF, .shrinkAgeLimit = 1500};
  ASSERT_EQ(configEx->SetSettings(&wide), sOk);
  ASSERT_EQ(settings->GetSettings(&read), sOk);
  EXPECT_EQ(read.high, 0xFFFFFFFFu);
  // The extended record gives the age in milliseconds while the plain one uses file time units:
  // 1500 * 10000 = 15,000,000.
  EXPECT_EQ(read.idleTime, 1500u * 10000u);
  MemoryCacheSettingsEx readEx{};
  ASSERT_EQ(settingsEx->GetSettings(&readEx), sOk);
  EXPECT_EQ(readEx.minimumCacheSize, 4096u);
  EXPECT_EQ(readEx.maximumCacheSize, 0xFFFFFFFFu);
  EXPECT_EQ(readEx.shrinkAgeLimit, 1500u);

  // A limit of 2^32 or more changes nothing.
  for (const MemoryCacheSettingsEx& refused :
       {MemoryCacheSettingsEx{.minimumCacheSize = 1ull << 32, .maximumCacheSize = 1, .shrinkAgeLimit = 1},
        MemoryCacheSettingsEx{.minimumCacheSize = 1, .maximumCacheSize = 1ull << 32, .shrinkAgeLimit = 1}}) {
    // The limits are kept in 32 bits, so 2^32 does not fit. Each of the two records has one limit
    // that is too large, and the valid fields beside it must not be taken over either.
    EXPECT_EQ(settingsEx->SetSettings(&refused), eOutOfMemory);
  }
  ASSERT_EQ(settingsEx->GetSettings(&readEx), sOk);
  EXPECT_EQ(readEx.maximumCacheSize, 0xFFFFFFFFu);
  EXPECT_EQ(readEx.shrinkAgeLimit, 1500u);
}

TEST_F(MemoryCacheTest, AutomaticSettingsTakeTheirShareOfThePhysicalMemory) {
  pal::test::ScopedTotalPhysicalMemory total(8ull << 30);
  iface_ptr_t<IMemoryCacheManagerConfigAuto> automatic;
  ASSERT_EQ(manager_->QueryInterface(IMemoryCacheManagerConfigAuto::Iid, automatic.put_void()), sOk);
  struct Case {
    std::uint32_t share;
    std::uint64_t maximum;
    result_t result;
    std::uint32_t high;  // after the call
  };
  // Half of 8 GiB is 4 GiB, which the maximum cuts to 1 GiB. The rows depend on their order: both
  // refused ones expect the limit that the 10 percent row left behind.
  const Case cases[] = {
      {50, 1ull << 30, sOk, 1u << 30},                 // the maximum caps the share
      {10, 0xFFFFFFFF, sOk, 858993459},                // 8 GiB x 10 / 100, rounded down
      {50, 8ull << 30, eOutOfMemory, 858993459},       // a maximum of 2^32 or more
      {101, 1ull << 30, eOutOfMemory, 858993459},      // a share above 100
      {0, 1ull << 30, sOk, 0},                         // no share: not configured
  };
  for (const Case& c : cases) {
    const MemoryCacheSettingsAuto settings{.minimumCacheSize = 1 << 20,
                                           .physicalMemoryPercentageLimit = c.share,
                                           .absoluteCacheLimit = c.maximum,
                                           .shrinkAgeLimit = 2000};
    EXPECT_EQ(automatic->SetSettings(&settings), c.result) << c.share;
    MemoryCacheSettings read{};
    // Reads the limit back even after a refusal, to see that the earlier one is still in force.
    ASSERT_EQ(static_cast<IMemoryCacheManagerSettings*>(&Impl())->GetSettings(&read), sOk);
    EXPECT_EQ(read.high, c.high) << c.share;
  }
  // Comes from the first row: the minimum of 1 << 20 and the capped maximum of 1 << 30, in bytes.
  EXPECT_TRUE(Contains(tracer_.Texts(), "Calculated memory cache settings: 1048576 : 1073741824"));

  // Share 0 leaves the manager unconfigured: caches are made all the same, with a warning.
  tracer_.Clear();
  MemorySource source;
  iface_ptr_t<ISource> cache = Cache(source);
  EXPECT_TRUE(cache);
  bool warned = false;
  for (const auto& line : tracer_.Lines()) {
    if (line.text ==
        "cache\tAttempting to create cache from uninitialized MemoryCacheManager (pass correct MemoryCacheSettings2 to "
        "fix it)") {
      // The message is compared in full, and it must carry the error level although the cache was
      // made.
      warned = line.level == trace::LevelError;
    }
  }
  EXPECT_TRUE(warned);
}

TEST_F(MemoryCacheTest, WithoutGlobalMemoryStatusExTheOlderRecordServes) {
  pal::test::ScopedTotalPhysicalMemory total(4ull << 30);
  pal::test::ScopedHiddenSystemFunction hidden("kernel32", "GlobalMemoryStatusEx");
  // Armed but never reached: the lookup finds nothing and the fallback is asked.
  pal::test::ScopedFailure failure("GlobalMemoryStatusEx", ERROR_ACCESS_DENIED);
  EXPECT_EQ(MemoryCacheManagerImpl::TotalPhysicalMemory(), 4ull << 30);
  // The armed failure was not used up, so the value came by the other route and not from a call to
  // the hidden function.
  EXPECT_EQ(pal::test::PendingFailures("GlobalMemoryStatusEx"), 1u);
}

TEST_F(MemoryCacheTest, AFailingMemoryStatusIsAFailedCheckAndChangesNothing) {
  {
    // The inner scope ends this failure before the second half of the test arms its own.
    pal::test::ScopedFailure failure("GlobalMemoryStatusEx", ERROR_ACCESS_DENIED);
    try {
      MemoryCacheManagerImpl::TotalPhysicalMemory();
      ADD_FAILURE() << "no exception";
    } catch (const CheckResultFailedException& e) {
      EXPECT_EQ(e.ResultCode(), ResultFromWin32Error(ERROR_ACCESS_DENIED));
      // The line and path reported by the check are pinned, so a change in what the exception
      // carries shows up here.
      EXPECT_EQ(e.Line(), 124);
      EXPECT_TRUE(std::string(e.File()).ends_with("memory_cache/memory_cache_manager_impl")) << e.File();
    }
  }
  // Three different values, so that any field overwritten by the failing call below can be told
  // apart.
  SetLimits(1, 2, 3);
  iface_ptr_t<IMemoryCacheManagerConfigAuto> automatic;
  ASSERT_EQ(manager_->QueryInterface(IMemoryCacheManagerConfigAuto::Iid, automatic.put_void()), sOk);
  pal::test::ScopedFailure failure("GlobalMemoryStatusEx", ERROR_ACCESS_DENIED);
  const MemoryCacheSettingsAuto settings{.physicalMemoryPercentageLimit = 10, .absoluteCacheLimit = 1 << 30};
  // Through the interface the same error arrives as a result code; the exception must not cross
  // that boundary.
  EXPECT_EQ(automatic->SetSettings(&settings), ResultFromWin32Error(ERROR_ACCESS_DENIED));
  MemoryCacheSettings read{};
  ASSERT_EQ(static_cast<IMemoryCacheManagerSettings*>(&Impl())->GetSettings(&read), sOk);
  EXPECT_EQ(read.high, 2u);
  EXPECT_EQ(read.idleTime, 3u);
}

TEST_F(MemoryCacheTest, CallsWithoutACacheAreRefused) {
  // The three calls take a cache pointer and must refuse null before they use it.
  EXPECT_EQ(Impl().Register(nullptr), eUnspecified);
  EXPECT_EQ(Impl().Unregister(nullptr), eUnspecified);
  EXPECT_EQ(Impl().AcquireBlock(nullptr, kSector, false), eUnspecified);
  MemorySource source;
  iface_ptr_t<ISource> cache = Cache(source);
  // Nothing to grant, nothing counted, even without a budget.
  EXPECT_EQ(Impl().AcquireBlock(&CacheOf(cache), 0, true), sOk);
  EXPECT_EQ(Impl().AllocatedBytes(), 0u);
  EXPECT_EQ(Impl().PrivateBytes(), 0u);
  // A sector size of zero can divide no position into sectors, so creation has to refuse it.
  const CachedSourceSettings zeroSector{0, 0, 0};
  iface_ptr_t<ISource> refused;
  EXPECT_EQ(manager_->CreateCache(&zeroSector, &source, refused.put()), eInvalidArgument);
  const CachedSourceSettings good{kSector, 0, 0};
  EXPECT_EQ(manager_->CreateCache(&good, nullptr, refused.put()), eInvalidArgument);
  EXPECT_FALSE(refused);
  // Only the first cache is registered; the refused creations left no entry behind.
  EXPECT_EQ(Impl().SourceCount(), 1u);
}

// ---------------------------------------------------------------------------
// The cache over its source
// ---------------------------------------------------------------------------

TEST_F(MemoryCacheTest, InitMarksTheSourcesSectorsAndRegisters) {
  SetLimits(0, 8 * kSector);
  // 10,000 bytes span three sectors: 4096, 4096 and the remaining 1808.
  Bytes data(10000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  MemorySource source(data);
  iface_ptr_t<ISource> cache = Cache(source, 200);
  const std::vector<std::string> lines = tracer_.Texts();
  EXPECT_TRUE(Contains(lines, ": sector=4096, private=0, file size=10000, priority=200"));
  EXPECT_TRUE(Contains(lines, ", source count=1"));
  std::uint64_t size = 0;
  ASSERT_EQ(cache->GetSize(&size), sOk);
  EXPECT_EQ(size, 10000u);
  // Every sector that the source holds is loaded, the last one cut at its end.
  const auto [result, read] = ReadAt(cache.get(), 0, 20000);
  EXPECT_EQ(result, sOk);
  // 20,000 bytes were asked for, and the read ends at the recorded size of 10,000.
  EXPECT_EQ(read, data);
  // One read for each sector. The third also asks for a whole sector, though the source has only
  // 1808 bytes left to deliver.
  EXPECT_EQ(source.Reads(), (std::vector<MemorySource::Access>{{0, kSector}, {kSector, kSector}, {2 * kSector, kSector}}));
}

TEST_F(MemoryCacheTest, ReadsStopAtTheRecordedSizeAndGapsReadAsZeros) {
  SetLimits(0, 8 * kSector);
  MemorySource source;
  iface_ptr_t<ISource> cache = Cache(source);
  // A read at or past the end is a success with no bytes, not an error.
  EXPECT_EQ(ReadAt(cache.get(), 0, 10), (std::pair<result_t, Bytes>{sOk, {}}));
  // Lands in the third sector and moves the size to 9100, so everything before it becomes a gap.
  ASSERT_EQ(WriteAt(cache.get(), 9000, Filled(100, 0x42)), sOk);
  EXPECT_EQ(ReadAt(cache.get(), 9100, 10), (std::pair<result_t, Bytes>{sOk, {}}));
  const auto [result, read] = ReadAt(cache.get(), 0, 20000);
  EXPECT_EQ(result, sOk);
  ASSERT_EQ(read.size(), 9100u);
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 9000), Filled(9000, 0));
  EXPECT_EQ(Bytes(read.begin() + 9000, read.end()), Filled(100, 0x42));
  // The source was empty at the start, so no sector is marked as held by it and the gap is zeroed
  // without a read.
  EXPECT_TRUE(source.Reads().empty());

  // Ranges the other way round, and writes past the end of the address space.
  Bytes buffer(10);
  ByteRange reversed{buffer.data() + 10, buffer.data()};
  EXPECT_EQ(cache->Read(0, reversed), eInvalidArgument);
  EXPECT_EQ(cache->Write(0, reversed), eInvalidArgument);
  // The position is 2^64 - 6, and ten more bytes would wrap past zero. The check must come before
  // the size is updated, which is why the size is still 9100 below.
  EXPECT_EQ(WriteAt(cache.get(), ~std::uint64_t{0} - 5, Filled(10, 1)), eInvalidArgument);
  std::uint64_t size = 0;
  ASSERT_EQ(cache->GetSize(&size), sOk);
  EXPECT_EQ(size, 9100u);
}

TEST_F(MemoryCacheTest, SizeIsTheCachesOwnRecord) {
  SetLimits(0, 8 * kSector);
  MemorySource source(Filled(10000, 1));
  iface_ptr_t<ISource> cache = Cache(source);
  // Changes only the record of the cache; the source keeps its 10,000 bytes.
  ASSERT_EQ(cache->SetSize(20000), sOk);
  std::uint64_t size = 0;
  ASSERT_EQ(cache->GetSize(&size), sOk);
  EXPECT_EQ(size, 20000u);
  EXPECT_EQ(source.Data().size(), 10000u);
  // The grown part reads as zeros without a word to the source beyond its data.
  const auto [result, read] = ReadAt(cache.get(), 12288, 100);
  EXPECT_EQ(result, sOk);
  // Position 12288 is the start of the fourth sector, and the source holds only three.
  EXPECT_EQ(read, Filled(100, 0));
  ASSERT_EQ(cache->SetSize(5000), sOk);
  ASSERT_EQ(cache->GetSize(&size), sOk);
  EXPECT_EQ(size, 5000u);
  // The size is now 5000, so a read from 4096 gets 5000 - 4096 = 904 bytes.
  EXPECT_EQ(ReadAt(cache.get(), 4096, 8192).second.size(), 904u);
  EXPECT_TRUE(source.Writes().empty());
}

TEST_F(MemoryCacheTest, AFlushWritesDirtySectorsTheLastOneCutAtTheSize) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint64_t lastLength;
  };
  // The last sector starts at 8192. Cut at the size it is 10000 - 8192 = 1808 bytes long; in
  // whole-sector mode all 4096 are written.
  for (const Case& c : {Case{"cut", 0, 1808}, Case{"whole sectors", kCachedSourceWholeSectors, kSector}}) {
    SCOPED_TRACE(c.name);
    SetLimits(0, 8 * kSector);
    MemorySource source(Filled(10000, 0x11));
    {
      iface_ptr_t<ISource> cache = Cache(source, kDefaultCachePriority, c.flags);
      // The later sector is dirtied first, yet the flush below writes in order of position.
      ASSERT_EQ(WriteAt(cache.get(), 9000, Filled(10, 0x22)), sOk);
      ASSERT_EQ(WriteAt(cache.get(), 100, Filled(10, 0x33)), sOk);
      EXPECT_TRUE(source.Writes().empty());
      ASSERT_EQ(cache->Flush(), sOk);
      // The middle sector was never touched and does not appear.
      EXPECT_EQ(source.Writes(), (std::vector<MemorySource::Access>{{0, kSector}, {2 * kSector, c.lastLength}}));
      EXPECT_EQ(source.Flushes(), 1);
      // Clean now: a second flush writes nothing.
      source.ClearLog();
      ASSERT_EQ(cache->Flush(), sOk);
      EXPECT_TRUE(source.Writes().empty());
    }
    Bytes expected = Filled(10000, 0x11);
    std::fill_n(expected.begin() + 9000, 10, 0x22);
    std::fill_n(expected.begin() + 100, 10, 0x33);
    // Changes nothing when the sector is cut, since 8192 + 1808 is the old size. In whole-sector
    // mode the source has grown to 12288 with zeros at its end.
    expected.resize(2 * kSector + c.lastLength, 0);
    EXPECT_EQ(source.Data(), expected);
  }
}

TEST_F(MemoryCacheTest, TheFinalReleaseFlushesUnlessToldNotTo) {
  SetLimits(0, 8 * kSector);
  MemorySource flushed;
  MemorySource kept;
  {
    iface_ptr_t<ISource> first = Cache(flushed);
    // With this flag, dirty sectors are dropped on the last release unless Flush was called
    // before.
    iface_ptr_t<ISource> second = Cache(kept, kDefaultCachePriority, kCachedSourceNoFinalFlush);
    ASSERT_EQ(WriteAt(first.get(), 0, Filled(10, 1)), sOk);
    ASSERT_EQ(WriteAt(second.get(), 0, Filled(10, 1)), sOk);
    EXPECT_EQ(Impl().AllocatedBytes(), 2 * kSector);
  }
  // Only the ten bytes inside the recorded size were written, not the whole sector.
  EXPECT_EQ(flushed.Data(), Filled(10, 1));
  EXPECT_TRUE(kept.Data().empty());
  // Both caches return their blocks and leave the manager, whether or not they were flushed.
  EXPECT_EQ(Impl().AllocatedBytes(), 0u);
  EXPECT_EQ(Impl().SourceCount(), 0u);
}

TEST_F(MemoryCacheTest, SetSizeBelowADirtySectorDropsItsWriteBack) {
  SetLimits(0, 8 * kSector);
  MemorySource source;
  iface_ptr_t<ISource> cache = Cache(source);
  ASSERT_EQ(WriteAt(cache.get(), 0, Filled(2 * kSector, 5)), sOk);
  // The second sector now lies wholly beyond the size; writing it back would make the source
  // longer than the cache says it is.
  ASSERT_EQ(cache->SetSize(kSector), sOk);
  ASSERT_EQ(cache->Flush(), sOk);
  EXPECT_EQ(source.Writes(), (std::vector<MemorySource::Access>{{0, kSector}}));
}

TEST_F(MemoryCacheTest, AFailedWriteBackEndsTheFlushWithItsCode) {
  SetLimits(0, 8 * kSector);
  MemorySource source;
  // Without a final flush, the explicit calls below are the only ones that write back.
  iface_ptr_t<ISource> cache = Cache(source, kDefaultCachePriority, kCachedSourceNoFinalFlush);
  ASSERT_EQ(WriteAt(cache.get(), 0, Filled(10, 5)), sOk);
  source.FailWrites(eMediaError);
  EXPECT_EQ(cache->Flush(), eMediaError);
  // The source's own Flush is reached only after every dirty sector has been written.
  EXPECT_EQ(source.Flushes(), 0);
  EXPECT_TRUE(Contains(tracer_.Texts(), ": Cannot write sector to file. error=0x80000059"));
  // Still dirty: the next flush writes it.
  source.FailWrites(sOk);
  EXPECT_EQ(cache->Flush(), sOk);
  EXPECT_EQ(source.Data(), Filled(10, 5));
}

TEST_F(MemoryCacheTest, AFailedSectorLoadIsAFailureAndIsTriedAgain) {
  SetLimits(0, 8 * kSector);
  MemorySource source(Filled(100, 7));
  iface_ptr_t<ISource> cache = Cache(source);
  // Set after the cache was made, so it strikes the first sector load and not the creation.
  source.FailReads(eMediaError);
  EXPECT_EQ(ReadAt(cache.get(), 0, 10), (std::pair<result_t, Bytes>{eMediaError, {}}));
  EXPECT_TRUE(Contains(tracer_.Texts(), ": Cannot read sector from file. error=0x80000059"));
  // A write into the sector would keep bytes around it that were never loaded.
  EXPECT_EQ(WriteAt(cache.get(), 50, Filled(10, 1)), eMediaError);
  source.FailReads(sOk);
  // The failed load must not have marked the sector as loaded. Here it is read again, and the ten
  // new bytes are laid over the old ones.
  ASSERT_EQ(WriteAt(cache.get(), 50, Filled(10, 1)), sOk);
  Bytes expected = Filled(100, 7);
  std::fill_n(expected.begin() + 50, 10, 1);
  EXPECT_EQ(ReadAt(cache.get(), 0, 100).second, expected);
  ASSERT_EQ(cache->Flush(), sOk);
  EXPECT_EQ(source.Data(), expected);
}

// ---------------------------------------------------------------------------
// Without memory
// ---------------------------------------------------------------------------

TEST_F(MemoryCacheTest, WithoutMemoryReadsAndWritesGoToTheSource) {
  // Not configured: no budget at all.
  MemorySource source(Filled(100, 7));
  iface_ptr_t<ISource> cache = Cache(source);
  ASSERT_EQ(WriteAt(cache.get(), 4000, Filled(200, 9)), sOk);
  // Direct access still goes sector by sector: 4000 to 4096 is 96 bytes, and the other 104 go to
  // the next sector.
  EXPECT_EQ(source.Writes(), (std::vector<MemorySource::Access>{{4000, 96}, {4096, 104}}));
  std::uint64_t size = 0;
  ASSERT_EQ(cache->GetSize(&size), sOk);
  // The size record follows direct writes as well: 4000 + 200.
  EXPECT_EQ(size, 4200u);
  const auto [result, read] = ReadAt(cache.get(), 50, 4150);
  EXPECT_EQ(result, sOk);
  // From position 50 on: the 50 old bytes up to 100, zeros up to 4000, which is 3950 bytes into
  // the result, and then the 200 bytes written.
  Bytes expected = Filled(50, 7);
  expected.resize(3950, 0);
  expected.resize(4150, 9);
  EXPECT_EQ(read, expected);
  EXPECT_EQ(Impl().AllocatedBytes(), 0u);
  EXPECT_TRUE(Contains(tracer_.Texts(), ": Cannot allocate required sector"));
  EXPECT_TRUE(Contains(tracer_.Texts(), ": fallback write to 4000, 96 bytes"));

  // A failing source ends the direct access with its code.
  source.FailReads(eMediaError);
  EXPECT_EQ(ReadAt(cache.get(), 0, 10).first, eMediaError);
  source.FailWrites(eAccessDenied);
  EXPECT_EQ(WriteAt(cache.get(), 0, Filled(10, 1)), eAccessDenied);
  EXPECT_TRUE(Contains(tracer_.Texts(), ": Cannot write sector directly to file. error=0x80000045"));
}

TEST_F(MemoryCacheTest, InWholeSectorModeNoMemoryIsAFailure) {
  MemorySource source(Filled(100, 7));
  iface_ptr_t<ISource> cache = Cache(source, kDefaultCachePriority, kCachedSourceWholeSectors);
  // Sending ten bytes straight to the source would break the promise of whole sectors, so the call
  // fails instead of falling back.
  EXPECT_EQ(WriteAt(cache.get(), 0, Filled(10, 1)), eOutOfMemory);
  EXPECT_EQ(ReadAt(cache.get(), 0, 10), (std::pair<result_t, Bytes>{eOutOfMemory, {}}));
  EXPECT_TRUE(source.Writes().empty());
  EXPECT_TRUE(source.Reads().empty());
}

TEST_F(MemoryCacheTest, AGrantWhoseMemoryCannotBeHadIsTakenBack) {
  SetLimits(0, 8 * kSector);
  MemorySource source;
  iface_ptr_t<ISource> cache = Cache(source, kDefaultCachePriority, 0, 1);
  {
    // The grant is counted before the memory is requested. Once VirtualAlloc fails, the cache
    // writes directly, and the write still succeeds.
    pal::test::ScopedFailure failure("VirtualAlloc", ERROR_NOT_ENOUGH_MEMORY, 2);
    ASSERT_EQ(WriteAt(cache.get(), 0, Filled(10, 1)), sOk);
  }
  EXPECT_EQ(source.Writes(), (std::vector<MemorySource::Access>{{0, 10}}));
  EXPECT_EQ(Impl().AllocatedBytes(), 0u);
  // The private count has to be undone along with the total, or the cache would lose its private
  // share for good.
  EXPECT_EQ(Impl().PrivateBytes(), 0u);
  // The next sector gets memory, as private.
  ASSERT_EQ(WriteAt(cache.get(), kSector, Filled(10, 1)), sOk);
  EXPECT_EQ(Impl().AllocatedBytes(), kSector);
  EXPECT_EQ(Impl().PrivateBytes(), kSector);
}

// ---------------------------------------------------------------------------
// Budget and shares
// ---------------------------------------------------------------------------

TEST_F(MemoryCacheTest, AFullBudgetSwapsSectorsWithinTheCache) {
  SetLimits(0, 2 * kSector);
  MemorySource source;
  iface_ptr_t<ISource> cache = Cache(source);
  // Four full sectors pass through a budget of two, so from the third on a block must be taken
  // from a sector the cache already holds.
  for (std::uint8_t sector = 0; sector < 4; ++sector) {
    ASSERT_EQ(WriteAt(cache.get(), sector * kSector, Filled(kSector, sector + 1)), sOk);
  }
  EXPECT_EQ(Impl().AllocatedBytes(), 2 * kSector);
  EXPECT_EQ(CacheOf(cache).CurrentBlocks(), 2u);
  EXPECT_TRUE(Contains(tracer_.Texts(), ": swap "));
  for (std::uint8_t sector = 0; sector < 4; ++sector) {
    // Sectors that lost their block were written back first and are now loaded again from the
    // source, each with its own value.
    EXPECT_EQ(ReadAt(cache.get(), sector * kSector, kSector).second, Filled(kSector, sector + 1)) << int{sector};
  }
}

TEST_F(MemoryCacheTest, AVictimMayBeTheLastSectorOfTheTable) {
  // One sector of budget, held by the last of three table entries.
  SetLimits(0, kSector);
  MemorySource source;
  iface_ptr_t<ISource> cache = Cache(source, kDefaultCachePriority, kCachedSourceWholeSectors);
  // Writing the third sector first makes the table three entries long while only the last entry
  // has a block.
  ASSERT_EQ(WriteAt(cache.get(), 2 * kSector, Filled(kSector, 3)), sOk);
  ASSERT_EQ(WriteAt(cache.get(), 0, Filled(kSector, 1)), sOk);
  // The search for a victim has to reach the last entry. If it stopped one short, the next sector
  // would find no block and the write would fail in this mode.
  EXPECT_EQ(source.Writes(), (std::vector<MemorySource::Access>{{2 * kSector, kSector}}));
  EXPECT_EQ(ReadAt(cache.get(), 2 * kSector, kSector).second, Filled(kSector, 3));
}

TEST_F(MemoryCacheTest, ASwappedBlockLeavesNoOldBytesInAGap) {
  SetLimits(0, kSector);
  MemorySource source;
  iface_ptr_t<ISource> cache = Cache(source);
  // Fills the only block with a value that would be easy to see if it leaked into another sector.
  ASSERT_EQ(WriteAt(cache.get(), kSector, Filled(kSector, 0xAA)), sOk);
  // Sector 2 takes sector 1's block; its bytes after the write lie beyond the end...
  ASSERT_EQ(WriteAt(cache.get(), 2 * kSector, Filled(10, 0xBB)), sOk);
  // ...until a write further on makes them a gap.
  ASSERT_EQ(WriteAt(cache.get(), 2 * kSector + 100, Filled(1, 0xCC)), sOk);
  // 10 written bytes, 90 zeros and 1 more byte. The 101 bytes end at the recorded size, though 200
  // are asked for.
  Bytes expected = Filled(10, 0xBB);
  expected.resize(100, 0);
  expected.push_back(0xCC);
  EXPECT_EQ(ReadAt(cache.get(), 2 * kSector, 200).second, expected);
}

TEST_F(MemoryCacheTest, AHungryCacheTakesFromLowerPrioritiesFirstAndVisitedCachesMoveBack) {
  // Three sectors, used up by the three victims before the requester writes its first byte.
  SetLimits(0, 3 * kSector);
  MemorySource lowSource, equalSource, highSource, requesterSource;
  iface_ptr_t<ISource> low = Cache(lowSource, 100);
  iface_ptr_t<ISource> equal = Cache(equalSource, 200);
  iface_ptr_t<ISource> high = Cache(highSource, 250);
  iface_ptr_t<ISource> requester = Cache(requesterSource, 200);
  ASSERT_EQ(WriteAt(low.get(), 0, Filled(10, 1)), sOk);
  ASSERT_EQ(WriteAt(equal.get(), 0, Filled(10, 2)), sOk);
  ASSERT_EQ(WriteAt(high.get(), 0, Filled(10, 3)), sOk);
  EXPECT_EQ(Impl().AllocatedBytes(), 3 * kSector);
  CachedSourceImpl* const L = &CacheOf(low);
  CachedSourceImpl* const E = &CacheOf(equal);
  CachedSourceImpl* const H = &CacheOf(high);
  CachedSourceImpl* const R = &CacheOf(requester);

  // The order holds the manager's list of caches as it must stand after the step.
  struct Step {
    ISource* victim;
    MemorySource* victimSource;
    std::vector<CachedSourceImpl*> order;
  };
  // The third order is what results from H, R, L, E when L is visited first, then R and E, then H,
  // each moving to the back. The lower priority comes first, then equal ones, then higher ones.
  const Step steps[] = {
      {low.get(), &lowSource, {E, H, R, L}},
      {equal.get(), &equalSource, {H, R, L, E}},
      {high.get(), &highSource, {L, R, E, H}},
  };
  for (std::uint8_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Every step needs one more block, and the full budget means another cache has to lose one.
    ASSERT_EQ(WriteAt(requester.get(), i * kSector, Filled(10, 9)), sOk);
    // The victim's dirty sector was written back before its memory went.
    EXPECT_EQ(steps[i].victimSource->Writes(), (std::vector<MemorySource::Access>{{0, 10}}));
    EXPECT_EQ(CacheOf(iface_ptr_t<ISource>(steps[i].victim)).CurrentBlocks(), 0u);
    EXPECT_EQ(R->CurrentBlocks(), i + 1u);
    // The total stays the same: a block is freed before the next is granted.
    EXPECT_EQ(Impl().AllocatedBytes(), 3 * kSector);
    EXPECT_EQ(Impl().Sources(), steps[i].order);
  }
  // None of the requester's own sectors was swapped out, which would have written them to its
  // source.
  EXPECT_TRUE(requesterSource.Writes().empty());
  // Each victim still reads its data, now from its source.
  EXPECT_EQ(ReadAt(low.get(), 0, 10).second, Filled(10, 1));
}

TEST_F(MemoryCacheTest, PrivateSectorsAreNeverTaken) {
  SetLimits(0, 2 * kSector);
  MemorySource ownerSource, requesterSource;
  // Both sectors are within the private share of two, so even the low priority of 10 does not
  // expose them.
  iface_ptr_t<ISource> owner = Cache(ownerSource, 10, 0, 2);
  iface_ptr_t<ISource> requester = Cache(requesterSource, 250);
  ASSERT_EQ(WriteAt(owner.get(), 0, Filled(2 * kSector, 1)), sOk);
  EXPECT_EQ(Impl().PrivateBytes(), 2 * kSector);
  ASSERT_EQ(WriteAt(requester.get(), 0, Filled(10, 2)), sOk);
  EXPECT_EQ(CacheOf(owner).CurrentBlocks(), 2u);
  EXPECT_EQ(CacheOf(requester).CurrentBlocks(), 0u);
  // With nothing to take, the requester writes past the cache to its source.
  EXPECT_EQ(requesterSource.Writes(), (std::vector<MemorySource::Access>{{0, 10}}));
  EXPECT_TRUE(ownerSource.Writes().empty());
}

TEST_F(MemoryCacheTest, ACacheWithOneSectorCanGiveItUp) {
  SetLimits(0, kSector);
  MemorySource ownerSource, requesterSource;
  iface_ptr_t<ISource> owner = Cache(ownerSource, 10);
  iface_ptr_t<ISource> requester = Cache(requesterSource, 250);
  ASSERT_EQ(WriteAt(owner.get(), 0, Filled(10, 1)), sOk);
  ASSERT_EQ(WriteAt(requester.get(), 0, Filled(10, 2)), sOk);
  EXPECT_EQ(CacheOf(owner).CurrentBlocks(), 0u);
  // Duty counts the sectors a cache has been ordered to give up but has not yet freed; it is back
  // to zero once the order is met.
  EXPECT_EQ(CacheOf(owner).Holder()->duty.load(), 0u);
  EXPECT_EQ(CacheOf(requester).CurrentBlocks(), 1u);
  EXPECT_EQ(ownerSource.Writes(), (std::vector<MemorySource::Access>{{0, 10}}));
  EXPECT_TRUE(requesterSource.Writes().empty());
  EXPECT_FALSE(Contains(tracer_.Texts(), "Cannot release"));
}

TEST_F(MemoryCacheTest, AVictimThatCannotSaveKeepsItsSector) {
  SetLimits(0, kSector);
  MemorySource ownerSource, requesterSource;
  // Without the final flush, ending the test does not try the failing write again.
  iface_ptr_t<ISource> owner = Cache(ownerSource, 10, kCachedSourceNoFinalFlush);
  iface_ptr_t<ISource> requester = Cache(requesterSource, 250);
  ASSERT_EQ(WriteAt(owner.get(), 0, Filled(10, 1)), sOk);
  // Set only now, with the sector already dirty, so that the write-back during the eviction is
  // what fails.
  ownerSource.FailWrites(eMediaError);
  ASSERT_EQ(WriteAt(requester.get(), 0, Filled(10, 2)), sOk);
  // Nothing was freed: the requester went to its source, the owner keeps its data.
  EXPECT_EQ(requesterSource.Writes(), (std::vector<MemorySource::Access>{{0, 10}}));
  // Freeing the block after a failed write-back would lose the only copy of the data.
  EXPECT_EQ(CacheOf(owner).CurrentBlocks(), 1u);
  // An order that cannot be met is withdrawn, or later requests would count on a sector that never
  // comes.
  EXPECT_EQ(CacheOf(owner).Holder()->duty.load(), 0u);
  EXPECT_EQ(Impl().AllocatedBytes(), kSector);
  EXPECT_TRUE(Contains(tracer_.Texts(), ": Cannot release 1 duty sectors, asked 1"));
  EXPECT_EQ(ReadAt(owner.get(), 0, 10).second, Filled(10, 1));
}

TEST_F(MemoryCacheTest, SectorsOrderedFromACacheReleasedMeanwhileCountAsFreed) {
  SetLimits(0, kSector);
  MemorySource ownerSource, requesterSource;
  iface_ptr_t<ISource> owner = Cache(ownerSource, 10);
  iface_ptr_t<ISource> requester = Cache(requesterSource, 250);
  ASSERT_EQ(WriteAt(owner.get(), 0, Filled(10, 1)), sOk);
  // Keeps the holder, and with it the lock and the duty count, alive after the cache itself is
  // gone.
  SourceHolderPtr holder(CacheOf(owner).Holder());
  // Holding the owner's lock stops the requester after it reserved the sector and before it frees it.
  EnterCriticalSection(&holder->lock.native());
  // Needs its own thread, because it blocks on the owner's lock until that is released below.
  std::thread hungry([&] { EXPECT_EQ(WriteAt(requester.get(), 0, Filled(10, 2)), sOk); });
  while (holder->duty.load() == 0) std::this_thread::yield();
  // The last release happens while this thread holds the lock. Critical sections can be entered
  // again by the thread that owns them, so the final flush does not deadlock.
  owner.reset();
  LeaveCriticalSection(&holder->lock.native());
  hungry.join();
  // The release settled the open order. The block it gave back must count as freed once, not once
  // for the release and once more for the order.
  EXPECT_EQ(holder->duty.load(), 0u);
  EXPECT_EQ(ownerSource.Data(), Filled(10, 1));
  EXPECT_EQ(CacheOf(requester).CurrentBlocks(), 1u);
  // One sector in all: the owner's has been returned and the requester's granted in its place.
  EXPECT_EQ(Impl().AllocatedBytes(), kSector);
  EXPECT_TRUE(requesterSource.Writes().empty());
}

// ---------------------------------------------------------------------------
// Idle sectors
// ---------------------------------------------------------------------------

TEST_F(MemoryCacheTest, ShrinkGivesBackSectorsIdleForLongerThanTheIdleTime) {
  SetLimits(0, 8 * kSector, 1000 * kMillisecond);
  MemorySource source, privateSource;
  iface_ptr_t<ISource> cache = Cache(source);
  // One of this cache's two sectors is private and must survive any shrinking.
  iface_ptr_t<ISource> owner = Cache(privateSource, kDefaultCachePriority, 0, 1);
  ASSERT_EQ(WriteAt(cache.get(), 0, Filled(2 * kSector, 1)), sOk);
  ASSERT_EQ(WriteAt(owner.get(), 0, Filled(2 * kSector, 2)), sOk);
  clock_.Advance(500 * kMillisecond);
  // Touches the second sector at 500 ms, so only the first one reaches the idle time at 1000 ms.
  ASSERT_EQ(WriteAt(cache.get(), kSector, Filled(1, 3)), sOk);
  EXPECT_EQ(Impl().AllocatedBytes(), 4 * kSector);

  clock_.Advance(500 * kMillisecond);
  ASSERT_EQ(manager_->ShrinkUsedMemory(), sOk);  // idle exactly for the idle time: kept
  EXPECT_EQ(Impl().AllocatedBytes(), 4 * kSector);

  // A single file time unit beyond the limit is enough, as the comparison is strict.
  clock_.Advance(1);
  ASSERT_EQ(manager_->ShrinkUsedMemory(), sOk);
  // One sector of the cache (one was idle) and one of the owner, which keeps its private one.
  // Which sectors go is the victim search's choice, from the middle of the table.
  EXPECT_EQ(Impl().AllocatedBytes(), 2 * kSector);
  EXPECT_EQ(CacheOf(cache).CurrentBlocks(), 1u);
  EXPECT_EQ(CacheOf(owner).CurrentBlocks(), 1u);
  // The idle times set how many sectors go, not which: the sector written back is the one touched
  // last.
  EXPECT_EQ(source.Writes(), (std::vector<MemorySource::Access>{{kSector, kSector}}));
  EXPECT_EQ(privateSource.Writes(), (std::vector<MemorySource::Access>{{kSector, kSector}}));
  // Two of the four sectors remain, 2 * 4096 = 8192 bytes.
  EXPECT_TRUE(Contains(tracer_.Texts(), "uvo::MemoryCacheManagerImpl::ShrinkUsedMemory: compacted to 8192"));
  EXPECT_EQ(ReadAt(cache.get(), 0, 2 * kSector).second.size(), 2 * kSector);
}

TEST_F(MemoryCacheTest, ShrinkKeepsTheLowLimit) {
  // With no idle time given, both sectors are idle after one tick, and only the low limit of two
  // sectors can hold them.
  SetLimits(2 * kSector, 8 * kSector);
  MemorySource source;
  iface_ptr_t<ISource> cache = Cache(source);
  ASSERT_EQ(WriteAt(cache.get(), 0, Filled(2 * kSector, 1)), sOk);
  clock_.Advance(1);
  ASSERT_EQ(manager_->ShrinkUsedMemory(), sOk);
  EXPECT_EQ(Impl().AllocatedBytes(), 2 * kSector);
}

TEST_F(MemoryCacheTest, LoweringTheHighLimitShrinksAtOnce) {
  SetLimits(0, 3 * kSector);
  MemorySource source, privateSource;
  iface_ptr_t<ISource> cache = Cache(source);
  iface_ptr_t<ISource> owner = Cache(privateSource, kDefaultCachePriority, 0, 1);
  ASSERT_EQ(WriteAt(cache.get(), 0, Filled(2 * kSector, 1)), sOk);
  ASSERT_EQ(WriteAt(owner.get(), 0, Filled(10, 2)), sOk);
  clock_.Advance(1);
  // Earlier messages are dropped, so the one checked below must come from the new limits.
  tracer_.Clear();
  // Three sectors, 12288 bytes, must come down to one. The two shared sectors go and the private
  // one of the other cache stays.
  SetLimits(0, kSector);
  EXPECT_TRUE(Contains(tracer_.Texts(), "cache\tshrink memory: allocated=12288, private=4096"));
  EXPECT_EQ(Impl().AllocatedBytes(), kSector);
  EXPECT_EQ(CacheOf(cache).CurrentBlocks(), 0u);
  // Dirty data is written back before its memory is freed, so shrinking loses nothing.
  EXPECT_EQ(source.Data(), Filled(2 * kSector, 1));
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

TEST_F(MemoryCacheTest, CachesOnSeveralThreadsShareOneBudget) {
  // Three caches of six sectors want 18 blocks and share four, so evictions across threads go on
  // all the time.
  SetLimits(0, 4 * kSector);
  constexpr int kThreads = 3;
  constexpr std::uint32_t kSectors = 6;
  MemorySource sources[kThreads];
  iface_ptr_t<ISource> caches[kThreads];
  for (int i = 0; i < kThreads; ++i) caches[i] = Cache(sources[i], 100 + 50 * i);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value, since the loop variable changes while the thread runs.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        for (std::uint32_t sector = 0; sector < kSectors; ++sector) {
          // Sector plus round is at most 5 + 4 = 9, so the values of different threads, 16 apart,
          // never overlap. Bytes that strayed between caches would be noticed.
          const auto value = static_cast<std::uint8_t>(i * 16 + sector + round);
          EXPECT_EQ(WriteAt(caches[i].get(), sector * kSector + 7, Filled(100, value)), sOk);
        }
        for (std::uint32_t sector = 0; sector < kSectors; ++sector) {
          const auto value = static_cast<std::uint8_t>(i * 16 + sector + round);
          // Each thread reads only its own cache, so it must find its last value wherever the
          // sector has been in the meantime.
          EXPECT_EQ(ReadAt(caches[i].get(), sector * kSector + 7, 100).second, Filled(100, value));
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < 20; ++round) {
      // One tick is enough to make sectors idle when no idle time is set, so shrinking competes
      // with the writers.
      clock_.Advance(1);
      EXPECT_EQ(manager_->ShrinkUsedMemory(), sOk);
    }
  });
  for (std::thread& thread : threads) thread.join();
  // Checked after the threads have ended; the budget may be partly unused but not exceeded.
  EXPECT_LE(Impl().AllocatedBytes(), 4 * kSector);
  for (auto& cache : caches) cache.reset();
  // With all caches gone, any remainder would mean that a grant or a release was counted wrongly
  // under contention.
  EXPECT_EQ(Impl().AllocatedBytes(), 0u);
}

}  // namespace
}  // namespace uvo
