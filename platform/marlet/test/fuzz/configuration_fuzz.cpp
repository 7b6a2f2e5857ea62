// configuration.zcf as the application core reads it: any bytes parse or are refused whole, and
// what parses reads back the same from its own plain form.

#include "configuration.h"

#include <component/uvo/text/utf8.h>

#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Writes one line a service, with single spaces and decimal numbers. That reads back without doubt
// because a parsed module name holds no blank, "#" or newline: the parser has already cut at
// those. The conversion to UTF-8 must succeed, since the name came from strictly checked UTF-8.
std::string Plain(const std::vector<marlet::ConfigurationLine>& lines) {
  std::string text;
  for (const marlet::ConfigurationLine& line : lines) {
    std::string module;
    uvo::test::Require(UVO_SUCCEEDED(uvo::text::Utf16ToUtf8(std::u16string_view(line.module), module)));
    text += module + " " + std::to_string(line.classId) + " " + std::to_string(line.key);
    for (const uvo::iid_t iid : line.interfaces) text += " " + std::to_string(iid);
    text += "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<marlet::ConfigurationLine> lines;
  std::size_t failedLine = 0;
  const uvo::result_t parsed = marlet::ParseConfiguration(text, lines, &failedLine);
  if (UVO_FAILED(parsed)) {
    // The vector was empty before the call, so anything in it now would be a partial result.
    uvo::test::Require(lines.empty());
    return 0;
  }
  uvo::test::Require(failedLine == 0);
  for (const marlet::ConfigurationLine& line : lines) {
    // A line with fewer than four fields is refused, so a parsed service has a name and at least
    // one interface id.
    uvo::test::Require(!line.module.empty() && !line.interfaces.empty());
    uvo::test::Require(line.module.find_first_of(u"/\\:") == std::u16string::npos);
  }
  // Only the values have to survive the round trip, not the spelling: "0x10" comes back as "16".
  std::vector<marlet::ConfigurationLine> again;
  uvo::test::Require(UVO_SUCCEEDED(marlet::ParseConfiguration(Plain(lines), again)));
  uvo::test::Require(again.size() == lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    uvo::test::Require(again[i].module == lines[i].module && again[i].classId == lines[i].classId &&
                       again[i].key == lines[i].key && again[i].interfaces == lines[i].interfaces);
  }
  return 0;
}
