/*
 * Serves reads, writes and seeks from one string and one shared position, so code that works on a
 * stream can be tested without a file. The failure settings are public fields that a test may
 * change between calls, and each is checked before its operation touches content, position or
 * counters. A refused call therefore leaves that state as it was and can be repeated once the
 * field is back to sOk.
 */
#pragma once
// An IIO over a std::string owned by the caller (usually on its stack). Each operation can be made to
// fail, reads and writes can be cut short, and the size it reports can be set apart from its content.
//
//   uvo::test::StringIO io("<root/>");
//   io.writeFails_ = eAccessDenied;

#include <component/uvo/system/io/io.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace uvo::test {

class StringIO final : public IIO {
 public:
  explicit StringIO(std::string content = {}) : content_(std::move(content)) {}

  std::int32_t AddRef() override { return ++refs_; }
  // Reaching 0 frees nothing, since the object belongs to the test. Refs() back at 1 shows that
  // the code under test released what it took.
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t iid, void** out) override {
    if (iid != 0 && iid != IIO::Iid) return eNoInterface;
    *out = static_cast<IIO*>(this);
    AddRef();
    return sOk;
  }

  result_t Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
    *read = 0;
    if (readFails_ != sOk) return readFails_;
    const std::size_t available = position_ < content_.size() ? content_.size() - position_ : 0;
    // The smallest of request, remaining content and shortRead_ wins: 10 bytes left, 8 asked and a
    // shortRead_ of 3 deliver 3. At or past the end the count is 0, still with sOk.
    const std::size_t n = std::min<std::size_t>({count, available, shortRead_.value_or(count)});
    std::memcpy(buffer, content_.data() + position_, n);
    position_ += n;
    *read = static_cast<std::uint32_t>(n);
    return sOk;
  }
  result_t Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override {
    *written = 0;
    if (writeFails_ != sOk) return writeFails_;
    // A short write also returns sOk and shows only in the count: of 5 bytes 2 are written, of 1
    // byte none.
    const std::uint32_t n = shortWrite_ ? count / 2 : count;
    // The position may lie past the end after a Seek or a shrinking SetSize; the gap is filled
    // with zero bytes. Writing 2 bytes at position 5 of a 3-byte content grows it to 7.
    if (content_.size() < position_ + n) content_.resize(position_ + n);
    content_.replace(position_, n, static_cast<const char*>(buffer), n);
    position_ += n;
    *written = n;
    ++writes_;
    return sOk;
  }
  result_t Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* newPosition) override {
    if (seekFails_ != sOk) return seekFails_;
    const std::int64_t base = origin == kIoSeekEnd       ? static_cast<std::int64_t>(content_.size())
                              : origin == kIoSeekCurrent ? static_cast<std::int64_t>(position_)
                                                         : 0;
    // A target before the start is clamped to 0, one past the end is kept. With 4 bytes of
    // content, offset -6 from the end gives 0 and offset 2 gives 6.
    position_ = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
    if (newPosition != nullptr) *newPosition = position_;
    return sOk;
  }
  result_t GetPosition(std::uint64_t* position) override {
    *position = position_;
    return sOk;
  }
  result_t GetSize(std::uint64_t* size) override {
    if (sizeFails_ != sOk) return sizeFails_;
    *size = reportedSize_.value_or(content_.size());
    return sOk;
  }
  result_t SetSize(std::uint64_t size) override {
    if (setSizeFails_ != sOk) return setSizeFails_;
    content_.resize(static_cast<std::size_t>(size));
    return sOk;
  }
  result_t Flush() override {
    if (flushFails_ != sOk) return flushFails_;
    ++flushes_;
    return sOk;
  }

  const std::string& Content() const noexcept { return content_; }
  std::int32_t Refs() const noexcept { return refs_; }
  int Writes() const noexcept { return writes_; }
  int Flushes() const noexcept { return flushes_; }

  result_t readFails_ = sOk;
  result_t writeFails_ = sOk;
  result_t seekFails_ = sOk;
  result_t sizeFails_ = sOk;
  result_t setSizeFails_ = sOk;
  result_t flushFails_ = sOk;
  bool shortWrite_ = false;
  std::optional<std::size_t> shortRead_;
  std::optional<std::uint64_t> reportedSize_;

 private:
  std::string content_;
  std::size_t position_ = 0;
  std::int32_t refs_ = 1;
  int writes_ = 0;
  int flushes_ = 0;
};

}  // namespace uvo::test
