// Outside bytes as a list file of the update files, read as the merges read a file: every entry
// the parser gives has text, every merged list ends sorted and unique by its key, the entries the
// list held stay, and nothing stays on the root heap.
#include <plugin/updatefileshelper.h>

#include <quindle/test_hooks.h>

#include "plugin_fuzz_root.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using uvo::test::Require;
namespace uf = plugin::update_files;

bool Before(const cWString& a, const cWString& b) { return a.Compare(b.Text(), 0) < 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plugin::fuzz::LoadPluginRootOnce();
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  // As a file is read: its bytes, then zeros, taken as UTF-16.
  std::u16string text((size + 1) / 2, u'\0');
  if (size != 0) std::memcpy(text.data(), data, size);
  uf::ParseListText(text, [](tDWORD, std::u16string_view entry) {
    Require(!entry.empty());
    Require(entry.find_first_of(u"\r\n") == std::u16string_view::npos);
  });
  {
    cTrafficMonitorSettings settings;
    settings.Ports.AddCopy(cTmPort(80, cWString(u"kept")));
    Require(uf::MergePortsFromText(settings.Ports, text) == quindle::kOk);
    bool kept = false;
    for (tDWORD i = 0; i < settings.Ports.Count(); ++i) {
      if (i != 0) Require(settings.Ports[i - 1].Port < settings.Ports[i].Port);
      kept |= settings.Ports[i].Port == 80 && settings.Ports[i].Description.Equals(u"kept");
    }
    Require(kept);

    Require(uf::MergeIncludesFromText(settings.Includes, text) == quindle::kOk);
    for (tDWORD i = 1; i < settings.Includes.Count(); ++i) {
      const cTmInclude& a = settings.Includes[i - 1];
      const cTmInclude& b = settings.Includes[i];
      Require(Before(a.KeyText, b.KeyText) || (a.KeyText.Equals(b.KeyText) && Before(a.ValueText, b.ValueText)));
    }

    uf::MaskList masks;
    Require(uf::MergeMasksFromText(masks, text) == quindle::kOk);
    for (tDWORD i = 1; i < masks.Count(); ++i) Require(Before(masks[i - 1].Text, masks[i].Text));
  }
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
