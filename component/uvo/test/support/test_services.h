#pragma once
// Test doubles of the framework's services. They live on the stack of a test:
// their reference counts are real (and checked by tests), but reaching 0
// never deletes them. Each starts with a count of 1, the test's own.
//
//   uvo::test::CountingAllocator allocator;   // malloc, live blocks, failure injection
//   uvo::test::CapturingTracer tracer;        // records committed lines with their levels
//   uvo::test::TestLocator locator;
//   locator.Set(uvo::IAllocator::Iid, &allocator);
//   locator.Set(uvo::ITracer::Iid, &tracer);
//
// The test program sets the C locale from the environment (LANG=C.UTF-8) once
// before any test runs.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/tracer/tracer.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace uvo::test {

// An IAllocator over malloc that counts live blocks and can fail on request.
class CountingAllocator final : public IAllocator {
 public:
  static constexpr std::uint32_t kFailAll = 0xFFFFFFFF;

  CountingAllocator() = default;
  CountingAllocator(const CountingAllocator&) = delete;
  CountingAllocator& operator=(const CountingAllocator&) = delete;
  ~CountingAllocator();

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  result_t QueryInterface(iid_t iid, void** out) override;
  void* Alloc(std::uint32_t size) override;
  void* Realloc(void* block, std::uint32_t size) override;
  void Free(void* block) override;

  // The next `count` allocations (Alloc, and Realloc to a non-zero size) fail;
  // kFailAll makes every one fail until FailNext(0).
  void FailNext(std::uint32_t count) noexcept { failures_ = count; }
  void FailAll() noexcept { failures_ = kFailAll; }

  std::int32_t RefCount() const noexcept { return refs_; }
  // Blocks allocated and not freed.
  std::int64_t LiveBlocks() const noexcept { return live_; }
  // Successful allocations so far (Alloc and Realloc of a null block).
  std::int64_t Allocations() const noexcept { return allocations_; }
  // Requests refused by failure injection.
  std::int64_t RefusedAllocations() const noexcept { return refused_; }

  // From now on, counts the blocks freed while they still hold `secret` somewhere in their bytes.
  // Set it before the code under test runs.
  void WatchFreedBlocksFor(std::vector<std::uint8_t> secret) { watched_ = std::move(secret); }
  std::int64_t FreedHoldingSecret() const noexcept { return freedHoldingSecret_; }

 private:
  bool ShouldFail() noexcept;

  std::atomic<std::int32_t> refs_{1};
  std::atomic<std::int64_t> live_{0};
  std::atomic<std::int64_t> allocations_{0};
  std::atomic<std::int64_t> refused_{0};
  std::atomic<std::uint32_t> failures_{0};
  std::vector<std::uint8_t> watched_;
  std::atomic<std::int64_t> freedHoldingSecret_{0};
};

// An ITracer that follows the tracer's buffer protocol: each buffer carries
// the level it was obtained for (4-byte header), growing keeps text and level,
// a failed grow frees the buffer and nulls the caller's pointer, and a commit
// records one line and frees the buffer.
class CapturingTracer final : public ITracer {
 public:
  struct Line {
    std::uint32_t level;
    std::string text;
  };

  CapturingTracer() = default;
  CapturingTracer(const CapturingTracer&) = delete;
  CapturingTracer& operator=(const CapturingTracer&) = delete;
  ~CapturingTracer();

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  result_t QueryInterface(iid_t iid, void** out) override;
  result_t GetTraceBuffer(std::uint32_t level, char** buffer, std::int32_t size) override;
  result_t CommitTraceBuffer(char* text, std::int32_t length) override;

  // Levels above the maximum are refused with 0x8000004A; 1000 at start.
  void SetMaxLevel(std::uint32_t level) noexcept { maxLevel_ = level; }
  // Grow requests fail with 0x80000041 (the buffer is freed, as the tracer does).
  void SetRefuseGrow(bool refuse) noexcept { refuseGrow_ = refuse; }

  std::vector<Line> Lines() const;
  // Texts of the committed lines, in order.
  std::vector<std::string> Texts() const;
  void Clear();
  std::int32_t RefCount() const noexcept { return refs_; }
  // Buffers handed out and not yet committed or freed.
  std::int64_t OpenBuffers() const noexcept { return open_; }
  // Grow requests received (successful or not).
  std::int64_t GrowRequests() const noexcept { return grows_; }

 private:
  std::atomic<std::int32_t> refs_{1};
  std::atomic<std::uint32_t> maxLevel_{trace::LevelAny};
  std::atomic<bool> refuseGrow_{false};
  std::atomic<std::int64_t> open_{0};
  std::atomic<std::int64_t> grows_{0};
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// An IServiceLocator answering the objects registered by interface id (any
// parameter) with a new reference, and 0x80000001 with a null pointer
// otherwise. It does not hold references to the registered objects.
class TestLocator final : public IServiceLocator {
 public:
  TestLocator() = default;
  TestLocator(const TestLocator&) = delete;
  TestLocator& operator=(const TestLocator&) = delete;

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  result_t QueryInterface(iid_t iid, void** out) override;
  result_t GetInterface(iid_t iid, std::uint32_t param, void** out) override;

  // Answers `iid` with `object` seen as the interface I (for example
  // Set(ITracer::Iid, &tracer) or Set(ITracer::Iid, static_cast<ITracer*>(&impl))).
  template <class I>
  void Set(iid_t iid, I* object) {
    SetEntry(iid, static_cast<IObject*>(object), static_cast<void*>(object));
  }
  void Remove(iid_t iid) { SetEntry(iid, nullptr, nullptr); }
  std::int32_t RefCount() const noexcept { return refs_; }
  // GetInterface calls so far.
  std::int64_t Requests() const noexcept { return requests_; }

 private:
  std::atomic<std::int32_t> refs_{1};
  std::atomic<std::int64_t> requests_{0};
  mutable std::mutex mutex_;
  struct Entry {
    IObject* object;
    void* answer;
  };
  void SetEntry(iid_t iid, IObject* object, void* answer);
  std::map<iid_t, Entry> objects_;
};

// Bytes as lower-case hex digits, for comparing what was written with a table.
inline std::string HexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  text::AppendHexBytes(text, bytes.data(), bytes.data() + bytes.size(), text::HexCase::Lower);
  return text;
}

}  // namespace uvo::test
