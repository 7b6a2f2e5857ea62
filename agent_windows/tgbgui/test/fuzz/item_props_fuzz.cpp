// Property texts from dialog descriptions: whatever parses writes itself as text and parses again;
// the free text left over does not depend on whether the properties are stored; nothing stays
// on the root heap once the bags are gone.
#include <tgbgui/item_props.h>

#include <quindle/test_hooks.h>

#include "fuzz_root.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using uvo::test::Require;

void Check(const std::string& text, tDWORD flags) {
  CItemProps bag;
  std::string residual;
  bag.Parse(text.c_str(), &residual, nullptr, flags);

  CItemProps measured;
  std::string measuredResidual;
  measured.Parse(text.c_str(), &measuredResidual, nullptr, flags | CItemProps::kMeasure);
  Require(measured.Count() == 0);
  Require(measuredResidual == residual);

  std::string written;
  bag.ToText(written, CItemProps::kBareNames);
  CItemProps again;
  again.Parse(written.c_str(), nullptr, nullptr, 0);
  std::string rewritten;
  again.ToText(rewritten, 0);

  for (tDWORD i = 0; i < bag.Count(); ++i) {
    CItemPropVals& record = bag.GetAt(i);
    Require(record.IsValid() && bag.IndexOf(record) == static_cast<std::int32_t>(i));
    for (tDWORD v = 0; v < record.Count(); ++v) (void)record.GetNumber(v);
    (void)record.GetBool(0);
  }
  again.Merge(bag, flags & (CItemProps::kKeep | CItemProps::kTakeOver));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  product::fuzz::LoadRootOnce();
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  // The first byte chooses the flags; the rest is the text (up to its first zero).
  const tDWORD flags = size > 0 ? data[0] & 0x1Fu : 0;
  const std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  Check(text, flags);
  Check(text, 0);
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
