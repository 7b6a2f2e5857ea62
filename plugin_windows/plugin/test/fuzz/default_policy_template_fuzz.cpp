// Bytes as the policy template in the data folder ("DRUMO.policy.dat"), taken over by the default
// policy's preparation: the tasks outside a policy go and the others stay, a template that does not
// load as a profile tree leaves every mask of the policy as it was, and nothing stays on the root
// heap.
#include <plugin/default_policy.h>

#include <product/common/scan_settings.h>
#include <product/common/settings_catalogue.h>
#include <product/common/task_profile.h>

#include <quindle/test_hooks.h>

#include "data_folder_stub.h"
#include "plugin_fuzz_root.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using uvo::test::Require;

// The data folder the inputs go through, one per process; plain characters, so that it outlives
// the exit handler that removes it.
char g_folder[] = "/tmp/default-policy-fuzz-XXXXXX";

std::string TemplatePath() { return std::string(g_folder) + "/DRUMO.policy.dat"; }

void Prepare() {
  static const bool prepared = [] {
    plugin::fuzz::LoadPluginRootOnce();
    Require(product::RegisterSettingsCatalogue(*g_QuindleRoot) == quindle::kOk);
    Require(mkdtemp(g_folder) != nullptr);
    std::atexit([] {
      unlink(TemplatePath().c_str());
      rmdir(g_folder);
    });
    return true;
  }();
  (void)prepared;
}

cFieldMask Mask(tDWORD bit) {
  cFieldMask mask{};
  mask.Set(bit, true);
  return mask;
}

void SetMasks(cSerializable& object, tDWORD base) {
  auto& policy = static_cast<cPolicySettings&>(object);
  policy.LockedFields = Mask(base);
  policy.MandatoriedFields = Mask(base + 1);
}

bool HasMasks(const cSerializable& object, tDWORD base) {
  const auto& policy = static_cast<const cPolicySettings&>(object);
  return policy.LockedFields == Mask(base) && policy.MandatoriedFields == Mask(base + 1);
}

// A profile's configuration, sleeping mode and protection settings, masked from `base` on.
void Fill(cProfileEx& profile, tDWORD base) {
  SetMasks(profile.Config, base);
  SetMasks(profile.Config.SleepingMode, base + 2);
  Require(profile.Config.Settings.Create(cProtectionSettings::kSerId) == quindle::kOk);
  SetMasks(*profile.Config.Settings.Get(), base + 4);
}

bool HasTreeMasks(const cProfileEx& profile, tDWORD base) {
  const cSerializable* const settings = profile.Config.Settings.Get();
  return HasMasks(profile.Config, base) && HasMasks(profile.Config.SleepingMode, base + 2) && settings != nullptr &&
         HasMasks(*settings, base + 4);
}

void AddChild(cProfileEx& parent, const char16_t* name, tDWORD base) {
  cProfileEx child(919);
  child.Name = cWString(name);
  Fill(child, base);
  Require(parent.Children.Profiles.Add()->CopyFrom(&child));
}

// Whether the template loads as a profile tree, as the preparation judges it.
bool LoadsAsProfileTree() {
  const std::string narrow = TemplatePath();
  const std::u16string path(narrow.begin(), narrow.end());
  cSerializable* loaded = nullptr;
  const tERROR result = plugin::LoadSerializableFromFile(cWString(path.c_str()), &loaded);
  const bool tree = result >= 0 && loaded != nullptr && loaded->IsBasedOn(kProfileExSerId);
  if (loaded != nullptr) g_QuindleRoot->DestroySerializable(loaded);
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Prepare();
  {
    std::ofstream file(TemplatePath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Require(file.good());
  }
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  {
    const std::string folder = std::string(g_folder) + "/";
    const plugin::test::DataFolderStub stub(std::u16string(folder.begin(), folder.end()));
    const bool tree = LoadsAsProfileTree();
    cProfileEx policy(919);
    Fill(policy, 10);
    AddChild(policy, u"Protection", 20);
    AddChild(policy, u"Updater", 30);
    AddChild(policy, u"Firewall", 40);
    plugin::PrepareDefaultPolicy(policy);
    Require(policy.ChildCount() == 2);
    Require(policy.Child(0)->Name.Equals(u"Protection") && policy.Child(1)->Name.Equals(u"Firewall"));
    if (!tree) {
      Require(HasTreeMasks(policy, 10));
      Require(HasTreeMasks(*policy.Child(0), 20));
      Require(HasTreeMasks(*policy.Child(1), 40));
    }
  }
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
