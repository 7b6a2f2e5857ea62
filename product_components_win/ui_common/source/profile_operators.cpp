/*
 * Finds the profile tree behind a GUI item, keeps one shared profile pointer, and runs the
 * expression node that writes a profile's Level. The node evaluates the level and an optional
 * name, falls back on the name of the profile bound to the item, and searches the tree from
 * GetProfilesList. Its result stays cleared unless a profile was found and written.
 */
#include <ui_common/profile_operators.h>

#include <ui_common/item_data_lookup.h>

#include <product/common/wstring.h>

#include <ornwick/items.h>
#include <ornwick/node_context.h>

#include <atomic>
#include <string>

namespace product::ui {
namespace {

constexpr char kProfilesName[] = "_profiles";

// Set by the loader, read from every GUI root's thread.
std::atomic<CProfile*> g_productProfile{nullptr};

}  // namespace

CProfile* GetProfilesList(CItemBase* item) {
  cSerializable* profiles = FindDataRootObject(item, kProfilesName, CProfile::kSerId);
  // The search without a name runs only when the named one finds nothing. Both ask for
  // CProfile::kSerId, which the cast below relies on.
  if (profiles == nullptr) profiles = FindDataRootObject(item, nullptr, CProfile::kSerId);
  return static_cast<CProfile*>(profiles);
}

void SetProductProfile(CProfile* profile) noexcept { g_productProfile = profile; }

CProfile* GetProductProfile() noexcept { return g_productProfile.load(); }

}  // namespace product::ui

bool cNodeSetLevel::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeSetLevel::Func");
  CItemBase* const item = context != nullptr ? context->item : nullptr;
  const CRootItem* const root = context != nullptr ? context->rootItem : nullptr;
  // All bits of the mask must be set to switch the node off; a partial match lets it go on.
  if (root != nullptr && (root->m_nFlags & kRootStateNoLevels) == kRootStateNoLevels) return true;

  cNodeValue level;
  const auto number = static_cast<tDWORD>(EvalArg(args_[0], context, level).ToInt64());
  std::u16string name = args_[1] != nullptr ? EvalArgWideText(args_[1], context) : std::u16string();
  if (name.empty()) {
    const auto* const bound =
        static_cast<const CProfile*>(product::ui::FindBoundObject(item, CProfile::kSerId));
    // Without a bound profile there is no name to look for: an empty one would find the tree's
    // top profile.
    if (bound == nullptr || bound->Name.IsEmpty()) return true;
    name = bound->Name.ToStdString();
  }
  CProfile* const profiles = product::ui::GetProfilesList(item);
  CProfile* const profile = profiles != nullptr ? profiles->FindProfile(name.c_str()) : nullptr;
  if (profile == nullptr) return true;
  profile->Level = number;
  result.SetBool(true);
  // Set only after Level is written, so a failed lookup does not announce changed data.
  context->changeFlags |= ornwick::kContextDataChanged;
  return true;
}

cNode* CreateNodeSetLevel(cNode** args, tDWORD /*value*/) { return new cNodeSetLevel(args); }
