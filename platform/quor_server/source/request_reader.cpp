/*
 * Parses one HTTP/1.1 request at a time from a Stream into a LoggedRequest. The head is read up to
 * its empty line and split into request line and headers; the headers then decide whether a
 * chunked body, a counted body or none follows. Bytes beyond the request stay in the stream's
 * buffer for the next call. After an outcome other than Request the position in the stream is no
 * longer known to be a request boundary.
 */
#include "request_reader.h"

#include <algorithm>
#include <cctype>

namespace quor_server::detail {

// The lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The result points into the given list and is valid only while that list is unchanged.
const std::string* FindHeaderValue(const HeaderList& headers, const std::string& name) {
  const std::string wanted = Lower(name);
  for (const auto& [key, value] : headers) {
    if (Lower(key) == wanted) return &value;
  }
  return nullptr;
}

namespace {


// Accepts digits of the base only: no sign, space or prefix. On failure `out` keeps its value.
bool ParseSize(const std::string& text, int base, std::size_t& out) {
  if (text.empty()) return false;
  std::size_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    // Tests before multiplying, so the value can neither overflow nor pass kMaxBodyBytes,
    // 67108864. In base 10, 6710886 followed by 4 passes, as (67108864 - 4) / 10 is 6710886;
    // followed by 5 the quotient is 6710885 and the number is refused.
    if (value > (kMaxBodyBytes - static_cast<std::size_t>(digit)) / static_cast<std::size_t>(base)) {
      return false;
    }
    value = value * static_cast<std::size_t>(base) + static_cast<std::size_t>(digit);
  }
  out = value;
  return true;
}

ReadOutcome ReadChunkedBody(Stream& stream, std::string& body) {
  for (;;) {
    std::string line;
    if (stream.ReadUntil("\r\n", kMaxHeaderBytes, line) != Stream::Line::Found) {
      return ReadOutcome::Malformed;
    }
    // Drops the line end and any chunk extension: "1a;x=y" leaves "1a", which is 26 bytes.
    std::string sizeText = line.substr(0, line.size() - 2);
    sizeText = Trim(sizeText.substr(0, sizeText.find(';')));
    std::size_t size = 0;
    if (!ParseSize(sizeText, 16, size)) return ReadOutcome::Malformed;
    // Limits the joined body, not just the single chunk. Both terms are at most kMaxBodyBytes, so
    // the sum cannot overflow.
    if (body.size() + size > kMaxBodyBytes) return ReadOutcome::TooLarge;
    if (size == 0) {
      // Trailer fields up to the empty line; they are not kept.
      for (;;) {
        if (stream.ReadUntil("\r\n", kMaxHeaderBytes, line) != Stream::Line::Found) {
          return ReadOutcome::Malformed;
        }
        if (line == "\r\n") return ReadOutcome::Request;
      }
    }
    if (!stream.ReadExactly(size, body)) return ReadOutcome::Malformed;
    std::string end;
    // The line end after the chunk's data is not part of the body; anything else there means the
    // size was wrong.
    if (!stream.ReadExactly(2, end) || end != "\r\n") return ReadOutcome::Malformed;
  }
}

}  // namespace

ReadOutcome ReadRequest(Stream& stream, LoggedRequest& request) {
  std::string head;
  switch (stream.ReadUntil("\r\n\r\n", kMaxHeaderBytes, head)) {
    case Stream::Line::Found:
      break;
    case Stream::Line::End:
      // A stream that ends with nothing buffered was closed between requests, which is normal;
      // leftover bytes are a truncated head.
      return stream.Empty() ? ReadOutcome::Closed : ReadOutcome::Malformed;
    case Stream::Line::TooLong:
      return ReadOutcome::TooLarge;
  }
  std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto lastSpace = requestLine.rfind(' ');
  // The target lies between the first and the last space, so there must be two. "GET /a?b=1
  // HTTP/1.1" gives method "GET", path "/a" and query "b=1".
  if (firstSpace == std::string::npos || lastSpace == firstSpace ||
      requestLine.compare(lastSpace + 1, 7, "HTTP/1.") != 0) {
    return ReadOutcome::Malformed;
  }
  request.method = requestLine.substr(0, firstSpace);
  const std::string target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const auto question = target.find('?');
  request.path = target.substr(0, question);
  request.query = question == std::string::npos ? std::string() : target.substr(question + 1);

  std::size_t at = lineEnd + 2;
  // Stops before the empty line's two bytes. The head "GET / HTTP/1.1\r\n\r\n" has 18 bytes and
  // `at` starts at 16, so no header is read.
  while (at < head.size() - 2) {
    lineEnd = head.find("\r\n", at);
    const std::string line = head.substr(at, lineEnd - at);
    at = lineEnd + 2;
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return ReadOutcome::Malformed;
    request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }

  const std::string* expect = FindHeaderValue(request.headers, "Expect");
  const bool expectContinue = expect != nullptr && Lower(*expect) == "100-continue";
  // Goes out before the body is read, since the client may hold the body back until it sees this.
  if (expectContinue && !stream.Write("HTTP/1.1 100 Continue\r\n\r\n")) return ReadOutcome::Closed;

  const std::string* encoding = FindHeaderValue(request.headers, "Transfer-Encoding");
  // Checked first, so a Content-Length beside it is ignored.
  if (encoding != nullptr) {
    if (Lower(*encoding) != "chunked") return ReadOutcome::Malformed;
    return ReadChunkedBody(stream, request.body);
  }
  if (const std::string* length = FindHeaderValue(request.headers, "Content-Length")) {
    std::size_t size = 0;
    if (!ParseSize(*length, 10, size)) return ReadOutcome::TooLarge;
    if (!stream.ReadExactly(size, request.body)) return ReadOutcome::Malformed;
  }
  return ReadOutcome::Request;
}

}  // namespace quor_server::detail
