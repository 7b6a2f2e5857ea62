#pragma once
// Reading HTTP/1.1 requests from a client's byte stream.

#include <cstddef>
#include <string>

#include "quor_server/server.h"

namespace quor_server::detail {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

std::string Lower(std::string text);
// The first header of that name in any letter case, or null.
const std::string* FindHeaderValue(const HeaderList& headers, const std::string& name);

// A connection's byte stream with a read buffer for the request reader.
class Stream {
 public:
  virtual ~Stream() = default;
  // Bytes read into `into`; zero or less at the end of the stream.
  virtual long ReadSome(char* into, std::size_t size) = 0;
  virtual bool Write(const std::string& bytes) = 0;

  enum class Line { Found, End, TooLong };

  // Reads up to and including `delimiter`, at most `limit` bytes.
  Line ReadUntil(const std::string& delimiter, std::size_t limit, std::string& out) {
    std::size_t from = 0;
    for (;;) {
      const auto at = buffer_.find(delimiter, from);
      if (at != std::string::npos) {
        if (at + delimiter.size() > limit) return Line::TooLong;
        out = buffer_.substr(0, at + delimiter.size());
        buffer_.erase(0, at + delimiter.size());
        return Line::Found;
      }
      if (buffer_.size() > limit) return Line::TooLong;
      from = buffer_.size() >= delimiter.size() ? buffer_.size() - delimiter.size() + 1 : 0;
      if (!Fill()) return Line::End;
    }
  }

  bool Empty() const { return buffer_.empty(); }

  bool ReadExactly(std::size_t count, std::string& out) {
    while (buffer_.size() < count) {
      if (!Fill()) return false;
    }
    out.append(buffer_, 0, count);
    buffer_.erase(0, count);
    return true;
  }

 private:
  bool Fill() {
    char chunk[16 * 1024];
    const long got = ReadSome(chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  std::string buffer_;
};

enum class ReadOutcome { Request, Closed, Malformed, TooLarge };

// The next request on the stream; "Expect: 100-continue" is answered on it.
ReadOutcome ReadRequest(Stream& stream, LoggedRequest& request);

}  // namespace quor_server::detail
