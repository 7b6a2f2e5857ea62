// Client bytes through the request reader, delivered in pieces whose size the first byte picks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "request_reader.h"

namespace {

class BytesStream : public quor_server::detail::Stream {
 public:
  BytesStream(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}

  long ReadSome(char* into, std::size_t size) override {
    // The smallest of the caller's room, the piece size and the bytes left. With 10 bytes, a piece
    // of 4 and ample room, the reads give 4, 4, 2 and then 0, the end of the stream.
    const std::size_t count = std::min({size, piece_, size_ - at_});
    std::memcpy(into, data_ + at_, count);
    at_ += count;
    return static_cast<long>(count);
  }

  bool Write(const std::string&) override { return true; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The remainder is 0 to 63, so a piece is 1 to 64 bytes: 0 gives 1, 255 gives 64. A piece of
  // zero would look like the end of input at once.
  BytesStream stream(data + 1, size - 1, static_cast<std::size_t>(data[0] % 64) + 1);
  for (;;) {
    quor_server::LoggedRequest request;
    if (quor_server::detail::ReadRequest(stream, request) != quor_server::detail::ReadOutcome::Request) {
      break;
    }
  }
  return 0;
}
