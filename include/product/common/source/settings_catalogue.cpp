/*
 * Builds the linked catalogue of settings classes, registers their descriptors with the runtime
 * root, and keeps a second list of relocation functions by class id. The catalogue nodes are
 * linked once during static initialisation, whereas relocation entries can be pushed from several
 * threads. The policy methods at the end turn field names into mask bits through FieldIndex, using
 * the class id of the object they are called on.
 */
#include <product/common/settings_catalogue.h>
#include <product/common/task_profile.h>
#include <product/common/task_schedule_wrapper.h>
#include <product/common/task_settings.h>
#include <product/common/week_schedule.h>
#include <product/common/alert_records.h>
#include <product/common/scan_settings.h>
#include <product/common/threat_records.h>
#include <product/common/notification_settings.h>
#include <product/common/network_address.h>
#include <product/common/app_control_groups.h>
#include <product/common/resource_tree.h>
#include <product/common/hips_settings.h>
#include <product/common/hips_policy_extended.h>
#include <product/common/process_records.h>
#include <product/common/exclusions.h>
#include <product/common/trusted_apps.h>
#include <product/common/network_service.h>
#include <product/common/app_statistics.h>
#include <product/common/principal_records.h>
#include <product/common/traffic_statistics.h>
#include <product/common/general_settings.h>
#include <product/common/applications.h>
#include <product/common/integrity_monitoring.h>
#include <product/common/web_control.h>
#include <product/common/gui_records.h>
#include <product/common/app_categories.h>
#include <product/common/device_control.h>
#include <product/common/device_info.h>
#include <product/common/process_monitor_records.h>
#include <product/common/task_type_settings.h>
#include <product/common/profile_records.h>
#include <product/common/per_user_settings.h>
#include <product/common/script_node_records.h>
#include <product/common/service_task_settings.h>
#include <product/common/app_control_records.h>
#include <product/common/mail_records.h>
#include <product/common/quor_validation_records.h>
#include <product/common/traffic_monitor.h>

#include <atomic>

PRODUCT_SETTINGS_CATALOGUE(PRODUCT_DESCRIBE_SETTINGS_CLASS)

namespace {

::product::CatalogueNode g_nodes[] = {PRODUCT_SETTINGS_CATALOGUE(PRODUCT_CATALOGUE_NODE)};

// The bit of a named field of the object's class, or false when it has none.
bool SetNamed(const cSerializable& object, cFieldMask& set, const char* name, bool on) noexcept {
  const tDWORD index = FieldIndex(object, name);
  // A class may count more fields than the mask has bits, so a valid index can be refused here as
  // well.
  if (index >= cFieldMask::kBits) return false;
  set.Set(index, on);
  return true;
}

}  // namespace

namespace product {

// g_nodes has to stand above this line: within one source file, dynamic initialisation follows the
// order of definition.
const CatalogueNode* const g_SettingsCatalogue = LinkNodes(g_nodes);

const CatalogueNode* LinkNodes(CatalogueNode* nodes, std::size_t count) noexcept {
  // Three nodes give the links 0 to 1 and 1 to 2. The last node's next is not written, so it must
  // already be null for a walk to stop. Writing i + 1 < count keeps a count of 0 from wrapping, as
  // count - 1 would.
  for (std::size_t i = 0; i + 1 < count; ++i) nodes[i].next = &nodes[i + 1];
  return count != 0 ? &nodes[0] : nullptr;
}

tERROR RegisterDescriptors(IQuindleRoot& root, const CatalogueNode* head) noexcept {
  for (const CatalogueNode* node = head; node != nullptr; node = node->next) {
    const tERROR registered = root.RegisterDescriptor(node->descriptor);
    // A class that is already registered is no failure, so the catalogue can be registered again.
    // Another error stops the walk, and the classes before it stay registered.
    if (registered < 0 && registered != quindle::kErrAlreadyExists) return registered;
  }
  return quindle::kOk;
}

tERROR RegisterSettingsCatalogue(IQuindleRoot& root) noexcept {
  return RegisterDescriptors(root, g_SettingsCatalogue);
}

namespace catalogue {
namespace {

// Entries are pushed once each and never taken off, so readers walk the list without a lock.
std::atomic<const RelocationEntry*> g_relocations{nullptr};

}  // namespace

// The entry itself becomes part of the list, so it must live as long as lookups can happen.
// Listing it twice would close the list into a ring.
void ListRelocation(RelocationEntry& entry) noexcept {
  const RelocationEntry* head = g_relocations.load(std::memory_order_relaxed);
  do {
    // When another thread pushed first, the exchange reloads head, and the loop sets next again.
    // The release order pairs with the acquire in FindRelocation, so a reader that sees the entry
    // also sees its contents.
    entry.next = head;
  } while (!g_relocations.compare_exchange_weak(head, &entry, std::memory_order_release, std::memory_order_relaxed));
}

RelocateElements FindRelocation(tDWORD serId) noexcept {
  // New entries go in front, so for a repeated class id the latest one is found.
  for (const RelocationEntry* entry = g_relocations.load(std::memory_order_acquire); entry != nullptr;
       entry = entry->next) {
    if (entry->serId == serId) return entry->relocate;
  }
  return nullptr;
}

}  // namespace catalogue

}  // namespace product

bool cPolicySettings::IsLocked(const char* name) const noexcept {
  return IsFieldInMask(*this, LockedFields, name);
}
bool cPolicySettings::IsMandatory(const char* name) const noexcept {
  return IsFieldInMask(*this, MandatoriedFields, name);
}
// The result of these four tells whether the name has a bit, not whether the bit changed.
bool cPolicySettings::Lock(const char* name) noexcept { return SetNamed(*this, LockedFields, name, true); }
bool cPolicySettings::Unlock(const char* name) noexcept { return SetNamed(*this, LockedFields, name, false); }
bool cPolicySettings::Mark(const char* name) noexcept { return SetNamed(*this, MandatoriedFields, name, true); }
bool cPolicySettings::Unmark(const char* name) noexcept { return SetNamed(*this, MandatoriedFields, name, false); }
