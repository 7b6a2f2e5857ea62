// The settings version of a stored policy, read by the profile view: any text either fails as
// malformed, leaving the caller's words as they were, or gives four numbers that, written back as
// a dotted text, read again the same; nothing stays on the root heap.
#include "fuzz_root.h"
#include "support/fuzz_require.h"
#include "upgrade_rows.h"
#include "upgrade_support.h"

#include <product/common/settings_catalogue.h>

#include <quindle/test_hooks.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace upgrade::test;
using quindle::kErrNotAvailable;
using upgrade::kOk;
using uvo::test::Require;

void Prepare() {
  static const bool prepared = [] {
    product::fuzz::LoadRootOnce();
    Require(product::RegisterSettingsCatalogue(*g_QuindleRoot) >= 0);
    Require(product::RegisterDescriptors(*g_QuindleRoot, UpgradeTestRows()) >= 0);
    return true;
  }();
  (void)prepared;
}

cSerializable* New(tDWORD serId) {
  cSerializable* made = nullptr;
  Require(g_QuindleRoot->CreateSerializable(serId, &made) >= 0);
  return made;
}

// "Product" whose settings hold the product settings with that version text.
cProfileEx* ProductWithVersion(const std::u16string& version) {
  auto* const product = static_cast<UpgTestProductSettings*>(New(UpgTestProductSettings::kSerId));
  product->SettingsVersion = version.c_str();
  auto* const holder = static_cast<UpgTestProfileSettings*>(New(UpgTestProfileSettings::kSerId));
  holder->settings.AssignPtr(product, true);
  g_QuindleRoot->DestroySerializable(product);
  return NewProfile(u"Product", holder);
}

// The answer and the four words for a version text.
tERROR ReadVersion(const std::u16string& text, tDWORD (&version)[4]) {
  cProfileEx* const profile = ProductWithVersion(text);
  tERROR result = 0;
  {
    TProfileContext view;
    Require(view.LoadProfile(profile) == kOk);
    result = view.getVersion(version);
  }
  g_QuindleRoot->DestroySerializable(profile);
  return result;
}

// The input as UTF-16LE units up to the first zero (a zero ends a text of the root heap); an odd
// last byte is dropped, so lone surrogates come too.
std::u16string Units(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Prepare();
  QuindleTestHooks()->Reset();
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  {
    tDWORD version[4] = {7, 7, 7, 7};
    const tERROR result = ReadVersion(Units(data, size), version);
    if (result != kOk) {
      Require(result == quindle::kErrNotAvailable);
      for (const tDWORD word : version) Require(word == 7);
    } else {
      std::u16string dotted;
      for (int i = 0; i < 4; ++i) {
        if (i != 0) dotted += u'.';
        const std::string number = std::to_string(version[i]);
        dotted.append(number.begin(), number.end());
      }
      tDWORD again[4] = {};
      Require(ReadVersion(dotted, again) == kOk);
      for (int i = 0; i < 4; ++i) Require(again[i] == version[i]);
    }
  }
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
