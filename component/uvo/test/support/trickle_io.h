#pragma once
// A read-only IIO that hands out one byte (or a few) per Read and can tell
// neither its size nor its position, so that readers cannot read ahead or
// seek: the slowest stream a reader must still handle byte for byte.
//
//   uvo::test::TrickleIO stream({0x01, 0x00, 0x08, 0x00, 0x05});
//   uvo::test::TrickleIO text(std::string_view("[1, 2]"), 3);  // three bytes per Read

#include <component/uvo/system/io/io.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace uvo::test {

class TrickleIO final : public IIO {
 public:
  explicit TrickleIO(std::vector<std::uint8_t> bytes, std::size_t piece = 1)
      : bytes_(std::move(bytes)), piece_(std::max<std::size_t>(piece, 1)) {}
  TrickleIO(std::string_view text, std::size_t piece) : TrickleIO(std::vector<std::uint8_t>(text.begin(), text.end()), piece) {}
  std::int32_t AddRef() override { return 1; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return eNoInterface;
  }
  result_t Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
    *read = 0;
    if (count == 0 || position_ >= bytes_.size()) return sOk;
    const std::size_t n = std::min({static_cast<std::size_t>(count), piece_, bytes_.size() - position_});
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    *read = static_cast<std::uint32_t>(n);
    return sOk;
  }
  result_t Write(const void*, std::uint32_t, std::uint32_t*) override { return eNotSupported; }
  result_t Seek(std::uint32_t, std::int64_t, std::uint64_t*) override { return eNotSupported; }
  result_t GetPosition(std::uint64_t*) override { return eNotSupported; }
  result_t GetSize(std::uint64_t*) override { return eNotSupported; }
  result_t SetSize(std::uint64_t) override { return eNotSupported; }
  result_t Flush() override { return sOk; }
  // Bytes handed out so far.
  std::size_t Position() const noexcept { return position_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t piece_;
  std::size_t position_ = 0;
};

}  // namespace uvo::test
