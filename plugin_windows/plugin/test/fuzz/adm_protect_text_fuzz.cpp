// Stored protected texts, read back through the administration layer with a helper that passes
// every text through: a text that is not ours is refused and stays as it was; whatever a text is,
// protecting it and reading it back gives it whole; nothing stays on the root heap.
#include <plugin/adm_protect_text.h>

#include <product/common/scan_settings.h>
#include <quindle/test_hooks.h>

#include "crypto_helper_double.h"
#include "fuzz_root.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using uvo::test::Require;

tERROR Run(plugin::test::CryptoHelperDouble& helper, cWString& text, tDWORD flags) {
  cSerString wrapper(text);
  return plugin::AdmProtectText(helper.Object(), &wrapper, flags);
}

// The input as UTF-16LE code units (an odd last byte is dropped), so lone surrogates come too.
std::u16string Units(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  product::fuzz::LoadRootOnce();
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  {
    plugin::test::CryptoHelperDouble helper;
    helper.passThrough = true;
    const std::u16string input = Units(data, size);
    // A zero ends a string of the root heap.
    const std::u16string stored = input.substr(0, input.find(u'\0'));

    cWString text(stored.c_str());
    const tERROR read = Run(helper, text, plugin::kProtectDecrypt);
    Require(read == quindle::kOk || read == static_cast<tERROR>(0x8000004Bu));
    if (read != quindle::kOk) Require(text.ToStdString() == stored);

    cWString plain(stored.c_str());
    Require(Run(helper, plain, 0) == quindle::kOk);
    Require(Run(helper, plain, plugin::kProtectDecrypt) == quindle::kOk);
    Require(plain.ToStdString() == stored);
  }
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
