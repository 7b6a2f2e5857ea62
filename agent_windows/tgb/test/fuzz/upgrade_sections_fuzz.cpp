// Old policy sections built from bytes, then the whole rule table over a fixed profile tree: no
// crash, no hang, and the root heap holds no more blocks afterwards than before.
//
// The bytes are a program: each byte's low three bits pick an operation, the rest an operand.
// 0 a new section (operand: which old section), 1 a 32-bit entry, 2 a boolean entry, 3 a text
// entry, 4 a plain integer, 5 a nested container (entered), 6 leave the container, 7 an array of
// up to three texts; names come from the rule table's own names.

#include "fuzz_root.h"
#include "upgrade_rows.h"
#include "upgrade_support.h"

#include <product/common/settings_catalogue.h>

#include <quindle/test_hooks.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

using namespace upgrade::test;

constexpr const char16_t* kSections[] = {u"AVService", u"Hips", u"NetWatch", u"Corvane", u"Protection", u"SW2U",
                                          u"ThreatsDisinfector", u"TrafficMonitor", u"IntegrityMonitor", u"Product",
                                          u"QNPRSS_TASKS_POLICY"};
constexpr const char16_t* kNames[] = {u"settings", u"enabled", u"level", u"DefGr", u"NSettingsNDP", u"Preset",
                                       u"title", u"profiles", u"httpscan", u"wm", u"appctl", u"rsp",
                                       u"numbers", u"items", u"inner", u"weight"};

void Prepare() {
  static const bool prepared = [] {
    product::fuzz::LoadRootOnce();
    if (product::RegisterSettingsCatalogue(*g_QuindleRoot) < 0) std::abort();
    if (product::RegisterDescriptors(*g_QuindleRoot, UpgradeTestRows()) < 0) std::abort();
    TParamContext::SetDeserializer(TestDeserialize);
    return true;
  }();
  (void)prepared;
}

cSerializable* New(tDWORD serId) {
  cSerializable* made = nullptr;
  if (g_QuindleRoot->CreateSerializable(serId, &made) < 0) std::abort();
  return made;
}

cSerializable* Holder(cSerializable* settings) {
  auto* const holder = static_cast<UpgTestProfileSettings*>(New(UpgTestProfileSettings::kSerId));
  holder->settings.AssignPtr(settings, true);
  g_QuindleRoot->DestroySerializable(settings);
  return holder;
}

cProfileEx* FixedProfile() {
  return NewProfile(u"Product", Holder(New(UpgTestProductSettings::kSerId)),
                    {NewProfile(u"AVService", Holder(New(UpgTestComponent::kSerId))),
                     NewProfile(u"Hips", Holder(New(UpgTestComponent::kSerId))),
                     NewProfile(u"IntegrityMonitor", New(UpgTestComponent::kSerId))});
}

void Run(const std::uint8_t* data, std::size_t size) {
  std::vector<std::pair<std::u16string, QNPAR::Params*>> sections;
  std::vector<QNPAR::Params*> open;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned operation = data[i] & 7u;
    const unsigned operand = data[i] >> 3;
    const char16_t* const name = kNames[operand % std::size(kNames)];
    if (operation == 0) {
      QNPAR::Params* const content = NewParams();
      QNPAR::Params* const section = NewParams();
      content->AddRef();
      PutPlain(section, u"QNPRSS_Val", ParamsValue(content));
      if ((operand & 16u) != 0) PutPlain(section, u"QNPRSS_Mnd", BoolValue(true));
      sections.emplace_back(kSections[operand % std::size(kSections)], section);
      for (QNPAR::Params* level : open) level->Release();
      open.assign(1, content);
      continue;
    }
    if (open.empty()) continue;
    QNPAR::Params* const top = open.back();
    const bool mandatory = (operand & 1u) != 0;
    switch (operation) {
      case 1: PutEntry(top, name, IntValue(static_cast<std::int32_t>(operand)), mandatory); break;
      case 2: PutEntry(top, name, BoolValue(mandatory), mandatory); break;
      case 3: PutEntry(top, name, TextValue(u"text"), mandatory); break;
      case 4: PutPlain(top, name, IntValue(static_cast<std::int32_t>(operand))); break;
      case 5: {
        QNPAR::Params* const inner = NewParams();
        inner->AddRef();
        PutEntry(top, name, ParamsValue(inner), mandatory);
        open.push_back(inner);
        break;
      }
      case 6:
        if (open.size() > 1) {
          open.back()->Release();
          open.pop_back();
        }
        break;
      default: {
        QNPAR::ValuesFactory* factory = nullptr;
        QNPAR_CreateValuesFactory(&factory);
        QNPAR::ArrayValue* array = nullptr;
        factory->CreateArrayValue(&array);
        factory->Release();
        array->SetSize(operand % 4);
        for (std::size_t item = 0; item < array->GetSize(); item += 2) {
          QNPAR::Value* const text = TextValue(u"item");
          array->SetAt(item, text);
          text->Release();
        }
        PutEntry(top, name, array, mandatory);
        break;
      }
    }
  }
  for (QNPAR::Params* level : open) level->Release();
  cProfileEx* const profile = FixedProfile();
  RunPolicyUpgrade(*profile, sections);
  g_QuindleRoot->DestroySerializable(profile);
  for (auto& [name, section] : sections) section->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Prepare();
  // The hooks keep every trace line: start each input with an empty log.
  QuindleTestHooks()->Reset();
  const std::size_t before = QuindleTestHooks()->LiveBlocks(nullptr);
  Run(data, size);
  if (QuindleTestHooks()->LiveBlocks(nullptr) != before) std::abort();
  return 0;
}
