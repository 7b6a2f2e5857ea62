/*
 * Compares a profile tree with its defaults, offers check items for what differs, and writes
 * defaults or the saved settings back according to the marks. LoadSettingsReseter fills the
 * configuration tree first and then the check items, storing in each matched configuration the
 * index path to its check item; ApplySettingsReseter follows these paths back to the marks, and
 * does nothing without a loaded profile. The steps share one CSettingsReseter, which
 * DestroySettingsReseter empties, also at the start of a load. InstallSettingsReset registers the
 * functions as its operations.
 */
#include <ui_common/settings_reset.h>

#include <ui_common/feature_lists.h>

#include <ornwick/items.h>
#include <ornwick/node_context.h>

#include <string>

namespace product::ui {
namespace {

constexpr char kSectionSuffix[] = ".reset_items";
constexpr char kAdditionalParams[] = "AdditionalParams";
// The GUI root's option under which the second general setting is reset like the others.
constexpr tDWORD kRootResetsSecondSetting = 0x10;

CProfile* ProfileOf(const cResetCfgItem& item) noexcept {
  return static_cast<CProfile*>(item.object.Get());
}

bool TypeIs(const CProfile* profile, const std::string& type) {
  return profile != nullptr && profile->Type.Equals(type.c_str());
}

// Depth first, the item itself first.
cResetCfgItem* FindByType(cResetCfgItem& item, const std::string& type) {
  if (TypeIs(ProfileOf(item), type)) return &item;
  for (tDWORD i = 0; i < item.children.Count(); ++i) {
    if (cResetCfgItem* const found = FindByType(item.children[i], type)) return found;
  }
  return nullptr;
}

// Null stands for both absent settings and settings of another type; the IsBasedOn test is what
// permits the downcast.
cBLSettings* GeneralSettingsOf(cCfg& configuration) noexcept {
  cSerializable* const settings = configuration.Settings.Get();
  return settings != nullptr && settings->IsBasedOn(cBLSettings::kSerId) ? static_cast<cBLSettings*>(settings)
                                                                         : nullptr;
}

// The first general settings in the profile tree, the profile itself first.
cBLSettings* FindGeneralSettings(CProfile& profile) {
  profile.LoadSettingsIfNeeded();
  if (cBLSettings* const settings = GeneralSettingsOf(profile.Config)) return settings;
  for (tDWORD i = 0; i < profile.ChildCount(); ++i) {
    if (CProfile* const child = profile.ChildProfile(i)) {
      if (cBLSettings* const settings = FindGeneralSettings(*child)) return settings;
    }
  }
  return nullptr;
}

bool KeepsSecondSetting(CItemBase* section) {
  const CRootItem* const root = section != nullptr ? section->GetRoot() : nullptr;
  // Without a section or root the second setting is kept. Root flags of 0x10 give false, so it is
  // reset; flags of 0x01 give true.
  return root == nullptr || (root->m_nFlags & kRootResetsSecondSetting) == 0;
}

// The path of the child just appended under the parent at `parentPath` (depth `depth`).
cResetMaskSet ChildPath(const cResetMaskSet& parentPath, tDWORD depth, tDWORD index) {
  cResetMaskSet path = parentPath;
  // Index 2 at depth 1 under a parent whose first word is 1 gives words 1, 2. From depth kWords
  // on, the parent's path comes back unchanged, so deeper items share the mark of their ancestor.
  if (depth < cResetMaskSet::kWords) path.words[depth] = index;
  return path;
}

void ClearPath(cResetMaskSet& path) noexcept {
  path.SetAll();
}

// The reset section's context, for its scripts and those of the items under it.
cNodeContext ScriptContext(CItemBase& item) {
  cNodeContext context;
  context.rootItem = item.GetRoot();
  context.item = &item;
  return context;
}

std::u16string CaptionOf(CItemBase& item) {
  std::string caption;
  item.GetItemText(caption);
  std::u16string wide;
  if (CRootItem* const gui = item.GetRoot()) gui->GuiTextToWide(caption.c_str(), wide);
  return wide;
}

// Appends check items for the section's children whose configuration items differ or whose reset
// expression holds; true when one was added.
bool BuildResetItems(CItemBase& section, CItemBase& sectionItem, cResetCfgItem& root, cResetCfgItem& current,
                     cResetItem& parent, const cResetMaskSet& parentPath, tDWORD depth) {
  bool added = false;
  for (tDWORD i = 0; i < sectionItem.GetChildCount(); ++i) {
    CItemBase* const child = sectionItem.GetChild(i);
    if (child == nullptr) continue;
    cNode* const expression = child->GetEventScript(kResetExpressionEvent);
    // A child without an expression is matched by comparing its item id with the profile types,
    // searching from the root of the tree and not from the current configuration.
    cResetCfgItem* const configuration = expression == nullptr ? FindByType(root, child->m_strItemId) : nullptr;
    if (expression != nullptr) {
      cNodeContext context = ScriptContext(section);
      cNodeValue answer;
      expression->Exec(answer, &context, true);
      // A negative answer drops a child only when it has no children of its own; otherwise it
      // still gets an entry.
      if (!IsYesAnswer(answer) && child->GetChildCount() == 0) continue;
    }
    cResetItem* const entry = parent.Children.Add();
    if (entry == nullptr) return added;
    entry->Text = cWString(CaptionOf(*child).c_str());
    const tDWORD index = parent.Children.Count() - 1;
    const cResetMaskSet path = ChildPath(parentPath, depth, index);
    if (expression != nullptr) {
      // The current configuration item is always known here.
      entry->Enabled = 1;
      // The script is filed under the nearest enclosing configuration, together with its entry's
      // path, so that RunResetScripts meets it when it reaches that configuration.
      cResetNamedGroup* const script = current.groups.Add();
      if (script != nullptr) {
        script->name = child->m_strItemId;
        script->node = expression;
        script->masks = path;
      }
      BuildResetItems(section, *child, root, current, parent.Children[index], path, depth + 1);
      added = true;
      continue;
    }
    if (configuration != nullptr) {
      // The box starts out ticked exactly when this configuration or one below it differs from the
      // defaults.
      entry->Enabled = configuration->differs ? 1 : 0;
      configuration->masks = path;
    }
    const bool below = BuildResetItems(section, *child, root, configuration != nullptr ? *configuration : current,
                                       parent.Children[index], path, depth + 1);
    // An entry survives if something was added below it or its own configuration differs. A child
    // without a configuration can therefore stay as a heading for the entries under it.
    if (!below && (configuration == nullptr || !configuration->differs)) {
      // The entry is still the last one here, so removing it shifts no sibling and leaves the
      // paths already stored valid.
      parent.Children.Remove(index);
      // The next sibling takes over the freed index, and a path left in place would then lead to
      // that sibling's mark.
      if (configuration != nullptr) ClearPath(configuration->masks);
    } else {
      added = true;
    }
  }
  return added;
}

// The reset step of the section and of every item after it in the section's walk.
void RunResetSteps(CItemBase& section) {
  for (CItemBase* item = &section; item != nullptr; item = section.GetNextItem(item)) {
    cNode* const step = item->GetEventScript(kResetStepEvent);
    if (step == nullptr) continue;
    cNodeContext context = ScriptContext(*item);
    cNodeValue result;
    step->Exec(result, &context, true);
  }
}

}  // namespace

// Expects item.object to hold the profile already. The result is true when this profile or one
// below it differs, which lets ApplyResetConfigs skip a subtree without differences.
bool BuildResetCfgTree(tDWORD mode, cResetCfgItem& item, bool isRoot) {
  CProfile* const profile = ProfileOf(item);
  if (profile == nullptr) return false;
  // Loading comes first because the run state, the saved copy and the comparison below all read
  // Config.
  profile->LoadSettingsIfNeeded();
  (void)mode;
  profile->GetDefaultConfig(item.defaults);
  // Outside the protection tree the run state is the task's own, not a default.
  if (!profile->IsProtectionProfile()) item.defaults.TaskState = profile->Config.TaskState;
  item.saved.Assign(&profile->Config, false, false);
  // The root counts as differing even when its settings equal the defaults, so ApplyResetConfigs
  // gets past its first test and can reach the children.
  item.differs = isRoot || !CProfile::IsSettingsEqual(item.defaults, profile->Config, true, false);

  if (profile->defaultTree == nullptr) return item.differs;
  // Reserved up front: growing would copy the held profiles instead of holding them.
  if (item.children.Reserve(profile->ChildCount()) < 0) return item.differs;
  for (tDWORD i = 0; i < profile->ChildCount(); ++i) {
    CProfile* const child = profile->ChildProfile(i);
    if (child == nullptr) continue;
    // The child takes over its parent's default tree; with a null one the recursive call would
    // return before looking at the grandchildren.
    if (child->defaultTree == nullptr) child->defaultTree = profile->defaultTree;
    // A child whose name is not in the default tree gets no node, so neither the check items nor
    // the apply step cover it or its descendants.
    if (profile->defaultTree->FindProfile(child->Name.ToStdString().c_str()) == nullptr) continue;
    cResetCfgItem* const node = item.children.Add();
    if (node == nullptr) break;
    node->object.AssignPtr(child, true);
    if (BuildResetCfgTree(mode, *node, false)) item.differs = true;
  }
  return item.differs;
}

// Walks one child index per word until kAllFields: words 1, 0, kAllFields lead to the first child
// of the root's second child. An index out of range yields the root itself, so callers get a valid
// item in any case.
const cResetItem& FindResetItem(const cResetItem& root, const cResetMaskSet& path) {
  const cResetItem* item = &root;
  for (const tDWORD index : path.words) {
    if (index == cResetMaskSet::kAllFields) break;
    if (index >= item->Children.Count()) return root;
    item = &item->Children[index];
  }
  return *item;
}

void ApplyResetConfigs(tDWORD mode, cResetCfgItem& item, const cResetItem& checkItems) {
  CProfile* const profile = ProfileOf(item);
  if (profile == nullptr || !item.differs) return;
  const bool marked = FindResetItem(checkItems, item.masks).Enabled != 0;
  if (profile->word1 == 1) {
    // An unmarked profile is set back to the copy taken at load, not left as it is now.
    profile->CopySettingsFrom(marked ? item.defaults : item.saved);
    profile->SetChanged(true);
  }
  // Recursion goes on only below a marked item, so clearing a parent's mark leaves the settings of
  // its descendants untouched here, whatever their own marks say.
  if (!marked) return;
  for (tDWORD i = 0; i < item.children.Count(); ++i) ApplyResetConfigs(mode, item.children[i], checkItems);
}

void RunResetScripts(tDWORD mode, cResetCfgItem& item, CSettingsReseter& reseter, bool isRoot) {
  // Children go first, because the loop at the end asks whether they are changed; a change thus
  // climbs one level per call up the tree.
  for (tDWORD i = 0; i < item.children.Count(); ++i) RunResetScripts(mode, item.children[i], reseter, false);
  // The script nodes were taken from items under the section, so they run only while the reseter
  // still holds one.
  if (CItemBase* const section = reseter.Section()) {
    for (tDWORD i = 0; i < item.groups.Count(); ++i) {
      const cResetNamedGroup& script = item.groups[i];
      if (script.node == nullptr) continue;
      reseter.CurrentMark() = FindResetItem(reseter.CheckItems(), script.masks).Enabled;
      cNodeContext context = ScriptContext(*section);
      cNodeValue result;
      static_cast<cNode*>(script.node)->Exec(result, &context, false);
      result.Clear();
    }
  }
  CProfile* const profile = ProfileOf(item);
  // In profile mode the root is not marked as changed here, though its scripts have run by now.
  if (profile == nullptr || (isRoot && mode == kResetModeProfile)) return;
  // Mode 0 marks the profile without comparing; otherwise the settings must differ from the copy
  // taken at load.
  if (mode == 0 || !CProfile::IsSettingsEqual(item.saved, profile->Config, true, false)) {
    profile->SetChanged(true);
    return;
  }
  for (tDWORD i = 0; i < item.children.Count(); ++i) {
    const CProfile* const child = ProfileOf(item.children[i]);
    if (child != nullptr && child->IsChanged()) {
      profile->SetChanged(true);
      return;
    }
  }
}

// Used in two directions: loading copies the defaults' fields into a scratch copy so that they
// cannot count as differences, and applying puts the earlier values back after the reset.
void CopyResetKeptFields(const cBLSettings& from, cBLSettings& to, bool keepSecond) {
  to.PasswordProtection = from.PasswordProtection;
  if (keepSecond) to.Setting2 = from.Setting2;
}

void LoadSettingsReseter(CSettingsReseter& reseter, CItemBase* item, const char* profileName) {
  // Emptying first keeps a second load from adding to the old tree, and leaves the reseter empty
  // when the profile is not found.
  DestroySettingsReseter(reseter);
  CItemDataRoot* const data = item != nullptr ? item->GetDataRoot() : nullptr;
  auto* const profile =
      static_cast<CProfile*>(data != nullptr ? data->FindObject(profileName, CProfile::kSerId) : nullptr);
  if (profile == nullptr) return;

  reseter.ModeFlags() |= CSettingsReseter::kProfileFound;
  cResetCfgItem& root = reseter.ResetItem();
  root.object.AssignPtr(profile, true);
  BuildResetCfgTree(kResetModeProfile, root, true);

  CRootItem* const gui = item->GetRoot();
  std::string type;
  profile->Type.ToUtf8String(type);
  CItemBase* section = nullptr;
  // The section's name is the profile type plus the suffix: type "abc" loads "abc.reset_items". If
  // that fails, the configuration tree and the kProfileFound flag stay, but there are no check
  // items.
  if (gui == nullptr || !gui->LoadItem(&reseter, &section, (type + kSectionSuffix).c_str(), nullptr, 0, 0, 0, 0) ||
      section == nullptr) {
    return;
  }
  reseter.Section() = section;
  section->ShowItem();

  cBLSettings* const current = GeneralSettingsOf(profile->Config);
  cBLSettings* const defaults = GeneralSettingsOf(root.defaults);
  if (current != nullptr && defaults != nullptr) {
    cBLSettings copy(*current);
    CopyResetKeptFields(*defaults, copy, KeepsSecondSetting(section));
    if (!product::SerObjCell::Equal(&copy, defaults)) {
      // This entry is added before those of the section and takes index 0, so the first section
      // child then gets index 1. BuildResetItems reads the index from the count, which keeps the
      // paths right.
      if (cResetItem* const additional = reseter.CheckItems().Children.Add()) {
        additional->Text = cWString(GuiTextById(section, kAdditionalParams).c_str());
      }
    }
  }
  cResetMaskSet rootPath;
  // The root is passed twice: as the place where searches by type begin, and as the configuration
  // that receives scripts found outside a matched child.
  BuildResetItems(*section, *section, root, root, reseter.CheckItems(), rootPath, 0);
}

void ApplySettingsReseter(CSettingsReseter& reseter) {
  cResetCfgItem& root = reseter.ResetItem();
  CProfile* const profile = ProfileOf(root);
  if (profile == nullptr) return;
  const bool bound = (reseter.ModeFlags() & CSettingsReseter::kProfileFound) != 0;
  const tDWORD mode = bound ? kResetModeProfile : 0;
  cBLSettings* const general = bound ? FindGeneralSettings(*profile) : nullptr;
  // A copy of the protection as it was; only its kept fields go back.
  cSerObj<cBLSettings> kept(general);

  // The order matters: scripts and then reset steps work on configurations already written, and
  // the kept fields go back last so that none of these can overwrite them.
  ApplyResetConfigs(mode, root, reseter.CheckItems());
  RunResetScripts(mode, root, reseter, true);
  if (CItemBase* const section = reseter.Section()) RunResetSteps(*section);

  if (general != nullptr && !kept.IsEmpty()) {
    // The settings object may have been replaced in place; look again.
    if (cBLSettings* const now = FindGeneralSettings(*profile))
      CopyResetKeptFields(*kept, *now, KeepsSecondSetting(reseter.Section()));
  }
}

void DestroySettingsReseter(CSettingsReseter& reseter) noexcept {
  if (CItemBase* const section = reseter.Section()) {
    // Cleared before Destroy, so a call that comes back here during the destruction finds no
    // section to destroy again.
    reseter.Section() = nullptr;
    section->Destroy();
  }
  reseter.CheckItems().Children.Clear();
  reseter.ResetItem().Reset();
  reseter.ModeFlags() = 0;
}

cNode* CreateSettingsReseterOperator(CSettingsReseter& reseter, const char* name, cNode** args) {
  if (name == nullptr) return nullptr;
  const std::string operatorName(name);
  if (operatorName != "reset" && operatorName != "apply") return nullptr;
  cNode* argument = nullptr;
  if (args != nullptr) {
    argument = args[0];
    // The new node takes over the argument and destroys it in its destructor; the slot is nulled
    // so that it is not released twice. For an unknown name the arguments stay with the caller.
    args[0] = nullptr;
  }
  return new cNodeResetCfgGet(argument, reseter, operatorName == "apply");
}

void InstallSettingsReset() noexcept {
  // Static because SetOperations receives just the address of the table.
  static constexpr CSettingsReseter::Operations kOperations = {
      &LoadSettingsReseter,
      [](CSettingsReseter& reseter) { ApplySettingsReseter(reseter); },
      &DestroySettingsReseter,
      &CreateSettingsReseterOperator,
  };
  CSettingsReseter::SetOperations(&kOperations);
}

}  // namespace product::ui

cNodeResetCfgGet::~cNodeResetCfgGet() {
  if (argument_ != nullptr) argument_->Destroy();
}

bool cNodeResetCfgGet::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  if (!execute || argument_ == nullptr) return true;
  std::string type;
  // Any argument other than a constant text leaves the type empty, which selects the root
  // configuration.
  if (argument_->Type() == kConstantTextType) type = EvalArgText(argument_, context);
  cResetCfgItem& root = reseter_.ResetItem();
  cResetCfgItem* const item = type.empty() ? &root : product::ui::FindByType(root, type);
  if (item == nullptr) {
    // An unknown type is no failure: the result is cleared and the call still succeeds.
    result.Clear();
    return true;
  }
  // "reset" yields the defaults regardless of the mark. "apply" looks at bit 0 of the mark that
  // RunResetScripts sets before each script: 1 gives the defaults, 0 the saved settings.
  const bool defaults = !apply_ || (reseter_.CurrentMark() & 1) != 0;
  result.SetObject(defaults ? &item->defaults : &item->saved);
  return true;
}
