// URL texts: both widths follow the same rules, every part lies inside the text, and a parsed URL
// either composes or is refused with the syntax error. Nothing reads past the input.
#include <component/uvo/net/url.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace net = uvo::network;

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

// Offsets of every range from the text's start, and the flags: equal for both widths.
template <class CharT>
std::vector<long> Shape(const net::BasicUrlParts<CharT>& p, const CharT* text, std::size_t size) {
  std::vector<long> shape;
  for (const auto* range : {&p.scheme, &p.user, &p.password, &p.host, &p.port, &p.path, &p.query, &p.fragment}) {
    if (range->empty()) {
      shape.insert(shape.end(), {-1, -1});
      continue;
    }
    Check(range->begin >= text && range->begin < range->end && range->end <= text + size);
    shape.insert(shape.end(), {range->begin - text, range->end - text});
  }
  shape.insert(shape.end(), {p.userEmpty, p.passwordEmpty, p.queryEmpty, p.fragmentEmpty});
  return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exact-size copies, so that a read past the end is seen.
  const std::vector<char> narrow(data, data + size);
  const std::vector<char16_t> wide(data, data + size);

  net::UrlParts parts;
  net::WideUrlParts wideParts;
  std::string narrowError;
  std::string wideError = "none";
  try {
    net::ParseUrl(net::CharRange<char>{narrow.data(), narrow.data() + size}, parts);
  } catch (const net::UrlSyntaxError& e) {
    narrowError = e.what();
  }
  try {
    net::ParseUrl(net::CharRange<char16_t>{wide.data(), wide.data() + size}, wideParts);
    wideError.clear();
  } catch (const net::UrlSyntaxError& e) {
    wideError = e.what();
  }
  Check(narrowError == wideError);
  if (!wideError.empty()) return 0;
  Check(Shape(parts, narrow.data(), size) == Shape(wideParts, wide.data(), size));

  try {
    const uvo::types::u16string_t composed = net::ComposeUrl(wideParts);
    Check(composed.size() <= 2 * size + 16);
  } catch (const net::UrlSyntaxError&) {
    // Parts that cannot stand together.
  }
  return 0;
}
