// The address-list text: any UTF-16 text (the input's byte pairs) parses into lists or stops with
// a status; lists that parse are written again and read back the same; nothing stays on the root
// heap.
#include <ui_common/url_list_text.h>

#include <quindle/test_hooks.h>

#include "fuzz_root.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using uvo::test::Require;

namespace {

// Order counts: the texts are compared index by index, and checking the counts first keeps b[i]
// within range.
bool SameTexts(const cUrlVector& a, const cUrlVector& b) {
  if (a.Count() != b.Count()) return false;
  for (tDWORD i = 0; i < a.Count(); ++i) {
    if (a[i].ToStdString() != b[i].ToStdString()) return false;
  }
  return true;
}

void ParseAndRebuild(const std::u16string& input) {
  cWString text;
  // The length goes in as bytes, so 3 code units are passed as 6. An empty input skips the call
  // and parses the default text.
  if (!input.empty() &&
      text.Assign(input.data(), quindle::kCodePageUtf16, static_cast<tDWORD>(input.size() * sizeof(char16_t))) < 0) {
    return;
  }
  cUrlVector urls;
  cVector<UrlListGroup> groups;
  tDWORD status = 0;
  const tERROR result = product::ui::ParseUrlListText(text, urls, groups, status);
  // A negative result must come with a status from the error range, while a parse that succeeds
  // may still carry one up to kUrlListEndBeforeGroup.
  if (result < 0) {
    Require(status >= product::ui::kUrlListBrokenName && status <= product::ui::kUrlListEmptyName);
    return;
  }
  Require(status <= product::ui::kUrlListEndBeforeGroup);
  for (const cWString& url : urls) Require(!url.IsEmpty());
  for (const UrlListGroup& group : groups) Require(!group.Name.IsEmpty());

  // The first parse may succeed with any non-negative result, but the text written here must read
  // back with exactly kOk.
  const cWString written = product::ui::BuildUrlListText(urls, groups);
  cUrlVector urlsBack;
  cVector<UrlListGroup> groupsBack;
  Require(product::ui::ParseUrlListText(written, urlsBack, groupsBack, status) == quindle::kOk);
  Require(SameTexts(urls, urlsBack));
  Require(groups.Count() == groupsBack.Count());
  for (tDWORD i = 0; i < groups.Count(); ++i) {
    Require(groups[i].Name.ToStdString() == groupsBack[i].Name.ToStdString());
    Require(SameTexts(groups[i].Urls, groupsBack[i].Urls));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  product::fuzz::LoadRootOnce();
  // Counted after the root is loaded, so that blocks kept by the loading are not taken for a leak.
  // The inner scope ends before the second count, so its strings and lists are gone by then.
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  {
    std::u16string input(size / sizeof(char16_t), u'\0');
    if (!input.empty()) std::memcpy(input.data(), data, input.size() * sizeof(char16_t));
    ParseAndRebuild(input);
  }
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
