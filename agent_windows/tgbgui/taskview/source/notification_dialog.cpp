/*
 * Lets a dialog edit the product profile's notification settings and shows one component's events
 * in a grouped list. The dialog copies the settings when it starts, the presets change only that
 * copy, and applying writes it back and marks the profile changed before the base view goes on.
 * The list holds pointers to its own group rows and to the events inside its component, in the
 * same order as the tree nodes it adds. The creator functions at the end build these sinks and the
 * schedule dialog's.
 */
#include <taskview/notification_dialog.h>
#include <taskview/schedule_intervals.h>

#include <ui_common/hips_lists.h>

#include <ornwick/items.h>
#include <tgbgui/node_args_ex.h>
#include <tgbgui/node_value.h>

#include <cstring>
#include <string>

namespace {

constexpr tDWORD kModeEdit = 2;
constexpr tDWORD kPresetDefaults = 0;
constexpr tDWORD kPresetCustom = 1;
constexpr tDWORD kPresetLowestImportance = 3;
constexpr tDWORD kPresetHighestImportance = 5;

template <class Visit>
void ForEachEvent(cNotifyComponentVector& components, Visit visit) {
  // Events are passed by reference, so the visitor changes them in place.
  for (cBLNotifySettingsPerComponent_NDP& component : components) {
    for (cBLNotifySettingsPerSeverity_NDP& group : component.Severities) {
      for (cBLNotifySettingsPerId_NDP& event : group.Events) visit(event);
    }
  }
}

// Channel 4 is never a default's: it stays as the administrator set it.
void TakeDefaultChannels(cBLNotifySettingsSet_NDP& channels, const cBLNotifySettingsSet_NDP* defaults) {
  // A null set of defaults switches these four channels off.
  channels.Flag1 = defaults != nullptr ? defaults->Flag1 : 0;
  channels.Flag2 = defaults != nullptr ? defaults->Flag2 : 0;
  channels.Flag3 = defaults != nullptr ? defaults->Flag3 : 0;
  channels.Flag5 = defaults != nullptr ? defaults->Flag5 : 0;
}

// Finds each event's default by component id, then severity, then event id. A component or group
// without a default is left alone, but an event missing from a matched group gets a null default
// and so loses channels 1, 2, 3 and 5.
void ApplyDefaults(cNotifyComponentVector& components) {
  cBLNotifySettings_NDP defaults;
  FillDefaultNotifications(defaults);
  for (cBLNotifySettingsPerComponent_NDP& component : components) {
    const cBLNotifySettingsPerComponent_NDP* defaultComponent = nullptr;
    for (const cBLNotifySettingsPerComponent_NDP& candidate : defaults.Components) {
      if (candidate.ComponentId == component.ComponentId) {
        defaultComponent = &candidate;
        break;
      }
    }
    if (defaultComponent == nullptr) continue;
    for (cBLNotifySettingsPerSeverity_NDP& group : component.Severities) {
      const cBLNotifySettingsPerSeverity_NDP* defaultGroup = nullptr;
      for (const cBLNotifySettingsPerSeverity_NDP& candidate : defaultComponent->Severities) {
        if (candidate.Severity == group.Severity) {
          defaultGroup = &candidate;
          break;
        }
      }
      if (defaultGroup == nullptr) continue;
      for (cBLNotifySettingsPerId_NDP& event : group.Events) {
        const cBLNotifySettingsSet_NDP* channels = nullptr;
        for (const cBLNotifySettingsPerId_NDP& candidate : defaultGroup->Events) {
          if (candidate.EventId == event.EventId) {
            channels = &candidate.Channels;
            break;
          }
        }
        TakeDefaultChannels(event.Channels, channels);
      }
    }
  }
}

}  // namespace

class cNotificationDlg::cNodeSetPreset : public cNodeArgs<2> {
 public:
  cNodeSetPreset(cNode** args, cNotificationDlg& dialog, bool componentPreset) noexcept
      : cNodeArgs<2>(args), m_dialog(dialog), m_componentPreset(componentPreset) {}

  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    if (!execute) return true;
    result.SetBool(false);
    if (Argument(0) == nullptr) return true;
    cNodeValue preset;
    EvalArg(Argument(0), context, preset);
    result.SetBool(true);
    if (m_componentPreset) {
      // The component argument is required, though its value is not used.
      if (Argument(1) == nullptr) return true;
      cNodeValue component;
      EvalArg(Argument(1), context, component);
    }
    // Both operators end here, so the preset goes to all components of the copy even when the
    // script names one.
    m_dialog.SetPreset(static_cast<tDWORD>(ScanNumberArgument(preset)));
    return true;
  }

 private:
  cNotificationDlg& m_dialog;
  bool m_componentPreset;
};

// The mode passed in is ignored: the dialog always edits, so the base view gives it working copies
// of the profiles.
cNotificationDlg::cNotificationDlg(tDWORD /*mode*/, void* context) : CTaskProfileView(kModeEdit, context) {}

cNotificationDlg::~cNotificationDlg() = default;

void* cNotificationDlg::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  if (name == nullptr || std::strcmp(name, "NotificationSettings") != 0) return nullptr;
  return BindSinkField(m_pItem, &m_Copy, cBLNotifySettings_NDP::kSerId);
}

cNode* cNotificationDlg::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    if (std::strcmp(name, "set_component_preset") == 0) return new cNodeSetPreset(args, *this, true);
    if (std::strcmp(name, "set_preset") == 0) return new cNodeSetPreset(args, *this, false);
  }
  return CTaskProfileView::CreateOperator(name, args, allocator);
}

CProfile* cNotificationDlg::ProductProfile() { return Data().FindProfile(u"Product"); }

void cNotificationDlg::OnInit() {
  CProfile* const product = ProductProfile();
  if (product == nullptr) return;
  // The settings object is read on the next line, so the loading has to come first.
  product->LoadSettingsIfNeeded();
  cSerializable* const settings = product->Config.Settings.Get();
  // The type test guards the cast below. When it fails m_pSettings stays null, and OnApply then
  // leaves the profile alone.
  if (settings == nullptr || !settings->IsBasedOn(cBLSettings::kSerId)) return;
  m_pSettings = static_cast<cBLSettings*>(settings);
  m_Copy = m_pSettings->NSettingsNDP;
}

bool cNotificationDlg::OnApply() {
  CProfile* const product = m_pSettings != nullptr ? ProductProfile() : nullptr;
  if (product != nullptr) {
    // Only these two fields go back; whatever else the profile's notification settings hold keeps
    // its value.
    m_pSettings->NSettingsNDP.Preset = m_Copy.Preset;
    m_pSettings->NSettingsNDP.Components = m_Copy.Components;
    // The mark must be set before the base class applies, because a save stores only changed
    // profiles.
    product->SetChanged(true);
  }
  return CTaskProfileView::OnApply();
}

// Records the preset number and adjusts the copied events to it. The custom preset changes no
// channel, and no preset changes channel 4.
void cNotificationDlg::SetPreset(tDWORD preset) {
  m_Copy.Preset = preset;
  if (preset == kPresetDefaults) {
    ApplyDefaults(m_Copy.Components);
  } else if (preset != kPresetCustom) {
    const bool byImportance = preset >= kPresetLowestImportance && preset <= kPresetHighestImportance;
    // Preset 3 keeps channels 1 and 2 up to importance 2, 4 up to 3, 5 up to 4.
    const tDWORD highest = preset - 1;
    ForEachEvent(m_Copy.Components, [&](cBLNotifySettingsPerId_NDP& event) {
      event.Channels.Flag3 = 0;
      event.Channels.Flag5 = 0;
      if (byImportance) {
        // With preset 4 the limit is 3: events of severity 1 to 3 get channels 1 and 2 switched
        // on, those of severity 0 or 4 get them switched off.
        const tDWORD on = event.Severity >= 1 && event.Severity <= highest ? 1 : 0;
        event.Channels.Flag1 = on;
        event.Channels.Flag2 = on;
      }
    });
  }
  // The copy changed behind the interface's back, so the item, if there is one, is told to show
  // the new values.
  if (m_pItem != nullptr) {
    m_pItem->OnValueChanged();
    m_pItem->Refresh();
  }
}

// ---- CNotificationList --------------------------------------------------------------------------

CNotificationList::CNotificationList(CItemBase* item) {
  // The cast is valid only for an item of type "list". GetElementType is virtual, but during
  // construction the call reaches this class's own version.
  if (item != nullptr && item->m_strItemType == "list") static_cast<CListItem*>(item)->SetDataType(GetElementType());
}

CNotificationList::~CNotificationList() {
  m_Component.Clear();
  m_Rows.clear();
}

void CNotificationList::OnInit() {
  for (tDWORD group = 0; group < kGroups; ++group) {
    m_Groups[group] = cBLNotifySettingsPerId_NDP();
    // Group rows are indexed by severity, so each row's own severity has to equal its position.
    m_Groups[group].Severity = group;
  }
}

bool CNotificationList::OnSetType(tDWORD /*typeId*/) { return false; }

// The first value that holds a component fills the list. After that the value is not looked at:
// the component stays, and only the group rows' flags are worked out again from its events.
bool CNotificationList::OnSetValue(cNodeValue& value) {
  if (m_Component) {
    UpdateGroupFlags();
    return true;
  }
  cSerializable* const object = value.GetObject(cBLNotifySettingsPerComponent_NDP::kSerId);
  if (object != nullptr && m_Component.Assign(object, true) >= 0) RebuildTree();
  return true;
}

bool CNotificationList::OnGetValue(cNodeValue& /*value*/) { return true; }

// Null comes back for an index past the end, and also for the row of a group whose severity has no
// group row.
void* CNotificationList::GetItem(tDWORD index) { return index < m_Rows.size() ? m_Rows[index] : nullptr; }

tDWORD CNotificationList::GetElementType() { return cBLNotifySettingsPerId_NDP::kSerId; }

void CNotificationList::UpdateGroupFlags() {
  // The flags are cleared first because the loop below fills only zeros; an old flag would
  // otherwise survive after its event was switched off.
  for (cBLNotifySettingsPerId_NDP& row : m_Groups) row.Channels = cBLNotifySettingsSet_NDP();
  if (!m_Component) return;
  for (const cBLNotifySettingsPerSeverity_NDP& group : m_Component->Severities) {
    if (group.Severity >= kGroups) continue;
    cBLNotifySettingsSet_NDP& shown = m_Groups[group.Severity].Channels;
    for (const cBLNotifySettingsPerId_NDP& event : group.Events) {
      // The first non-zero value wins: events with 0, 2 and 1 give the group 2.
      if (shown.Flag1 == 0) shown.Flag1 = event.Channels.Flag1;
      if (shown.Flag2 == 0) shown.Flag2 = event.Channels.Flag2;
      if (shown.Flag3 == 0) shown.Flag3 = event.Channels.Flag3;
      if (shown.Flag4 == 0) shown.Flag4 = event.Channels.Flag4;
      if (shown.Flag5 == 0) shown.Flag5 = event.Channels.Flag5;
    }
  }
}

void CNotificationList::RebuildTree() {
  m_Rows.clear();
  CListItem* const list = m_pItem != nullptr && m_pItem->m_strItemType == "list" ? List() : nullptr;
  CRowNode* const root = list != nullptr ? list->GetRootRowNode() : nullptr;
  for (cBLNotifySettingsPerSeverity_NDP& group : m_Component->Severities) {
    CRowNode* const groupNode = root != nullptr ? root->AddChildNode() : nullptr;
    // Rows are stored in tree order, each group followed by its events. Groups of two events and
    // one event give five rows, with the second group at index 3. A group with an unknown severity
    // still takes a place, as null, so that later indexes keep matching the nodes.
    m_Rows.push_back(group.Severity < kGroups ? &m_Groups[group.Severity] : nullptr);
    for (cBLNotifySettingsPerId_NDP& event : group.Events) {
      if (groupNode != nullptr) groupNode->AddChildNode();
      // This is the event's address inside the component, so adding or removing events there would
      // make the rows stale until the tree is rebuilt.
      m_Rows.push_back(&event);
    }
  }
  // The flags are brought up to date before the reload, so the list shows current group rows.
  UpdateGroupFlags();
  if (list != nullptr) list->ReloadRows();
}

namespace taskview {

CItemSink* CreateNotificationDlgSink(CItemBase* item, void* context) {
  // Without a context the item's root is used; with neither, the view gets null and falls back to
  // the calling thread's root.
  return new cNotificationDlg(kModeEdit, context != nullptr ? context : (item != nullptr ? item->GetRoot() : nullptr));
}
CItemSink* CreateNotificationListSink(CItemBase* item, void* /*context*/) { return new CNotificationList(item); }
CItemSink* CreateScheduleIntervalsSink(CItemBase* item, void* context) {
  return new CScheduleIntervals(kModeEdit, context != nullptr ? context : (item != nullptr ? item->GetRoot() : nullptr));
}

}  // namespace taskview
