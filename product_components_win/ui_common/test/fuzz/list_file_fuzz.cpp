// The list file's text: any bytes cut into lines and split into fields without harm, the lines
// joined again giving the bytes back; fields written with AppendField (the texts are the input's
// pieces between zero bytes) come back from SplitLine as they were, and their line is never cut;
// nothing stays on the root heap.
#include <ui_common/list_csv.h>

#include <quindle/test_hooks.h>

#include "fuzz_root.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using uvo::test::Require;

namespace {

void CutAndSplit(std::string_view input) {
  const std::vector<std::string_view> lines = product::ui::csv::CutLines(input);
  Require(!lines.empty());
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) joined += "\r\n";
    joined += lines[i];
  }
  Require(joined == input);
  for (std::string_view line : lines) {
    cWString text;
    text.Assign(std::string(line).c_str(), quindle::kCodePageUtf8);
    std::vector<cWString> fields;
    if (product::ui::csv::SplitLine(text, fields) >= 0) Require(!fields.empty());
  }
}

void RoundTrip(std::string_view input) {
  std::vector<cWString> texts;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    cWString text;
    text.Assign(std::string(input.substr(start, end - start)).c_str(), quindle::kCodePageUtf8);
    texts.push_back(text);
    start = end + 1;
  }
  cWString line;
  for (const cWString& text : texts) product::ui::csv::AppendField(line, text);
  std::vector<cWString> fields;
  Require(product::ui::csv::SplitLine(line, fields) == quindle::kOk);
  Require(fields.size() == texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) Require(fields[i].ToStdString() == texts[i].ToStdString());
  std::string bytes;
  Require(line.ToUtf8String(bytes) >= 0);
  Require(product::ui::csv::CutLines(bytes + "\r\nnext").size() == 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  product::fuzz::LoadRootOnce();
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CutAndSplit(input);
    RoundTrip(input);
  }
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
