// The library's process-wide state, set up during static initialisation and by the library entry.

#include <plugin/plugin_module.h>

#include <plugin/core_settings.h>
#include <plugin/profile_adm.h>

#include <product/common/settings_catalogue.h>

#include <tgbgui/browse_records.h>
#include <taskview/threat_statistics.h>
#include <ui_common/scan_objects.h>

HMODULE g_PluginModule = nullptr;
DWORD g_GuiRootTlsIndex = TLS_OUT_OF_INDEXES;
std::atomic<std::int32_t> g_PluginInitCount{0};
UINT g_SetReadOnlyMessage = RegisterWindowMessageW(u"RWM_QNQWCON_PPN_SET_READONLY");

const cSerDescriptorListNode* g_SerDescriptorList = nullptr;

void PushSerDescriptor(cSerDescriptorListNode& node) noexcept {
  node.next = g_SerDescriptorList;
  g_SerDescriptorList = &node;
}

namespace {

// Linked while the library initialises (or, in tests, while nothing loads): no lock.
SerDescriptorListLink* g_firstDescriptorList = nullptr;

}  // namespace

SerDescriptorListLink::SerDescriptorListLink(const cSerDescriptorListNode* const& head) noexcept : head_(head) {
  SerDescriptorListLink** last = &g_firstDescriptorList;
  while (*last != nullptr) last = &(*last)->next_;
  *last = this;
}

SerDescriptorListLink::~SerDescriptorListLink() {
  for (SerDescriptorListLink** link = &g_firstDescriptorList; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

// The settings classes' descriptors follow the plug-in's own, the core's classes (built on them)
// last.
const SerDescriptorListLink g_settingsCatalogueLink(product::g_SettingsCatalogue);
const SerDescriptorListLink g_browseRecordsLink(tgbgui::g_BrowseRecords);
const SerDescriptorListLink g_coreSettingsLink(plugin::g_CoreSettings);
// The profiles and their stores, which the pages read and write policies with.
const SerDescriptorListLink g_profileClassesLink(product::ui::g_ProfileClasses);
const SerDescriptorListLink g_profileStoresLink(plugin::g_ProfileStoreClasses);
// The task views' threat statistics record.
const SerDescriptorListLink g_taskViewClassesLink(taskview::g_TaskViewClasses);
// The scan-object lists' rows.
const SerDescriptorListLink g_scanListClassesLink(product::ui::g_ScanListClasses);

const SerDescriptorListLink* SerDescriptorListLink::First() noexcept {
  return g_firstDescriptorList;
}
