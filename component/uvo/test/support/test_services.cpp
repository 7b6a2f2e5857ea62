/*
 * Implements the allocator, tracer and locator doubles that a test hands to the code under test
 * and questions afterwards. Their counters are atomics, while the tracer's lines and the locator's
 * map are each guarded by a mutex of their own. A trace buffer goes from GetTraceBuffer, through
 * any grow requests, to CommitTraceBuffer, and its level travels with it in a header in front of
 * the text.
 */
#include "support/test_services.h"

#include <malloc.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace uvo::test {
namespace {

// Conversions follow the C locale, which a program sets from its environment once.
[[maybe_unused]] const bool kLocaleSet = std::setlocale(LC_ALL, "") != nullptr;

// Answers only the base id and the double's own interface; a successful answer carries a reference
// that the caller must release.
template <class Interface>
result_t AnswerQuery(Interface* self, iid_t iid, void** out) {
  if (out == nullptr) return eInvalidArgument;
  if (iid == IObject::Iid || iid == Interface::Iid) {
    self->AddRef();
    *out = self;
    return sOk;
  }
  *out = nullptr;
  return eNoInterface;
}

// Bytes in front of each trace text that hold its level. The caller sees the address after them,
// so this much is subtracted before a buffer is resized or freed.
constexpr std::uint32_t kHeader = sizeof(std::uint32_t);

}  // namespace

// CountingAllocator

CountingAllocator::~CountingAllocator() = default;

std::int32_t CountingAllocator::AddRef() { return ++refs_; }
std::int32_t CountingAllocator::Release() { return --refs_; }
result_t CountingAllocator::QueryInterface(iid_t iid, void** out) { return AnswerQuery<IAllocator>(this, iid, out); }

// Uses up one injected failure per call. The exchange makes sure that two threads cannot consume
// the same one; when it loses, `left` is reloaded and tested again. After FailNext(2) two calls
// are refused and the third passes, while kFailAll is never counted down.
bool CountingAllocator::ShouldFail() noexcept {
  std::uint32_t left = failures_.load();
  while (left != 0) {
    if (left == kFailAll || failures_.compare_exchange_weak(left, left - 1)) {
      ++refused_;
      return true;
    }
  }
  return false;
}

void* CountingAllocator::Alloc(std::uint32_t size) {
  if (ShouldFail()) return nullptr;
  // malloc(0) may return null, which a caller would take for a failure, so an empty request gets
  // one byte.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block != nullptr) {
    ++live_;
    ++allocations_;
  }
  return block;
}

void* CountingAllocator::Realloc(void* block, std::uint32_t size) {
  if (block == nullptr) return Alloc(size);
  if (size == 0) {
    Free(block);
    return nullptr;
  }
  // A refused resize leaves the old block valid and still owned by the caller. The live count
  // stays the same on success too, because one block replaces another.
  if (ShouldFail()) return nullptr;
  return std::realloc(block, size);
}

void CountingAllocator::Free(void* block) {
  if (block == nullptr) return;
  // An empty pattern would match in every block, so the search runs only when a secret was set. It
  // has to come before the free, while the bytes can still be read.
  if (!watched_.empty()) {
    // The sanitizers' allocator answers the size asked for, the C library's at least that.
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    const auto* end = bytes + malloc_usable_size(block);
    if (std::search(bytes, end, watched_.begin(), watched_.end()) != end) ++freedHoldingSecret_;
  }
  --live_;
  std::free(block);
}

// CapturingTracer

CapturingTracer::~CapturingTracer() = default;

std::int32_t CapturingTracer::AddRef() { return ++refs_; }
std::int32_t CapturingTracer::Release() { return --refs_; }
result_t CapturingTracer::QueryInterface(iid_t iid, void** out) { return AnswerQuery<ITracer>(this, iid, out); }

result_t CapturingTracer::GetTraceBuffer(std::uint32_t level, char** buffer, std::int32_t size) {
  if (buffer == nullptr || size < 0) return eInvalidArgument;
  const std::size_t bytes = static_cast<std::size_t>(size) + kHeader;
  if (*buffer == nullptr) {
    // The level is checked and stored only for a new buffer. A grow request ignores its level
    // argument, and realloc carries the stored one over with the text.
    if (level > maxLevel_) return eNotMatched;
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (block == nullptr) return eOutOfMemory;
    std::memcpy(block, &level, kHeader);
    *buffer = block + kHeader;
    ++open_;
    return sOk;
  }
  ++grows_;
  char* old_block = *buffer - kHeader;
  auto* block = refuseGrow_ ? nullptr : static_cast<char*>(std::realloc(old_block, bytes));
  if (block == nullptr) {
    // A failed realloc leaves the old block allocated, so it is freed here. A refused grow takes
    // the same path, and the nulled pointer keeps the caller from committing a freed buffer.
    std::free(old_block);
    *buffer = nullptr;
    --open_;
    return eOutOfMemory;
  }
  *buffer = block + kHeader;
  return sOk;
}

result_t CapturingTracer::CommitTraceBuffer(char* text, std::int32_t length) {
  if (text == nullptr) return eInvalidArgument;
  char* block = text - kHeader;
  Line line{};
  std::memcpy(&line.level, block, kHeader);
  // A negative length means that the text ends at its null character; otherwise exactly `length`
  // characters are taken.
  line.text.assign(text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length));
  std::free(block);
  --open_;
  const std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
  return sOk;
}

std::vector<CapturingTracer::Line> CapturingTracer::Lines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> CapturingTracer::Texts() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  texts.reserve(lines_.size());
  for (const Line& line : lines_) texts.push_back(line.text);
  return texts;
}

void CapturingTracer::Clear() {
  const std::lock_guard lock(mutex_);
  lines_.clear();
}

// TestLocator

std::int32_t TestLocator::AddRef() { return ++refs_; }
std::int32_t TestLocator::Release() { return --refs_; }
result_t TestLocator::QueryInterface(iid_t iid, void** out) { return AnswerQuery<IServiceLocator>(this, iid, out); }

result_t TestLocator::GetInterface(iid_t iid, std::uint32_t, void** out) {
  ++requests_;
  if (out == nullptr) return eInvalidArgument;
  const std::lock_guard lock(mutex_);
  const auto found = objects_.find(iid);
  if (found == objects_.end()) {
    *out = nullptr;
    return eNoInterface;
  }
  // The reference is taken through the IObject pointer, but the caller gets the stored interface
  // pointer. The two can differ in an object with several bases, and a void pointer could not be
  // converted later.
  found->second.object->AddRef();
  *out = found->second.answer;
  return sOk;
}

// A null object removes the entry, and a second Set for the same id replaces the first. No
// reference is taken, so an object must be removed, or not asked for again, before it is
// destroyed.
void TestLocator::SetEntry(iid_t iid, IObject* object, void* answer) {
  const std::lock_guard lock(mutex_);
  if (object == nullptr) {
    objects_.erase(iid);
  } else {
    objects_[iid] = Entry{object, answer};
  }
}

}  // namespace uvo::test
