#include "sample_sections.h"

#include "sample_product.h"

#include <plugin/console_structures.h>
#include <plugin/settings_pages.h>

#include <product/common/converter.h>
#include <product/common/general_settings.h>
#include <product/common/task_profile.h>

#include <quindle/type_ids.h>

#include <component/uvo/rtl/ref.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace plugin::sample {
namespace {

// Embedded objects nest at most this deep on a page; deeper ones are left out.
constexpr int kMaxGroupDepth = 6;

std::string Narrow(const char16_t* text) {
  std::string narrow;
  if (text != nullptr) (void)uvo::text::Utf16ToUtf8(std::u16string_view(text), narrow);
  return narrow;
}

DescribedItem Item(std::string type, std::string id, std::string alias = {}, std::string props = {}) {
  return DescribedItem{std::move(type), std::move(id), std::move(alias), std::move(props), {}};
}

bool IsBoolean(tDWORD type) {
  return type == quindle::kTypeBool32 || type == quindle::kTypeBoolByte;
}

// Plain fields first, then lists, then groups, each in name order: a path matched by prefix, depth
// first, then finds a plain field's own item before any longer name or any nested one.
int Rank(const DescribedItem& item) {
  if (item.type == "group") return 2;
  return item.type == "list" ? 1 : 0;
}
void Order(std::vector<DescribedItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const DescribedItem& a, const DescribedItem& b) {
    return Rank(a) != Rank(b) ? Rank(a) < Rank(b) : a.id < b.id;
  });
}

// What of a task configuration a page's storage keeps: policies and local settings keep the
// fields the configuration's record names; task parameters keep the schedule's flags as well.
enum class ConfigFields { kNone, kStored, kTaskParams };

bool IsStoredConfigField(std::string_view name) {
  const auto& names = product::catalogue::RecordNames<cCfg>::kNames;
  return std::any_of(names.begin(), names.end(), [name](const auto& naming) { return name == naming.name; });
}

// Items a policy's page shows but a policy does not store take no edit there: the pages that a
// policy shares with local settings and tasks publish whether they are a policy's.
constexpr char kOffPolicy[] = "disabled(IsPolicyPage)";

void DisableOnPolicyPages(DescribedItem& item) {
  item.props += item.props.empty() ? kOffPolicy : std::string(" ") + kOffPolicy;
}

// What a policy's store leaves out of a profile's section beyond what the converter drops from its
// classes: "Protection" keeps no settings, "Protection" and "Controls" are always enabled, and
// application control's custom categories go to a references section that no load reads back.
struct PolicyOmission {
  const char* profile;
  const char* item;  // the view's child, "Config.NAME" one of its configuration; null: every setting
};
constexpr PolicyOmission kPolicyOmissions[] = {
    {"Protection", nullptr},
    {"Protection", "Config.enabled"},
    {"Controls", "Config.enabled"},
    {"EntAppControl", "CustomCategories"},
};

DescribedItem* ChildNamed(DescribedItem& item, std::string_view id) {
  for (DescribedItem& child : item.children) {
    if (child.id == id) return &child;
  }
  return nullptr;
}

void DisableOmissions(DescribedItem& view, const std::string& profile) {
  for (const PolicyOmission& omission : kPolicyOmissions) {
    if (profile != omission.profile) continue;
    if (omission.item == nullptr) {
      for (DescribedItem& child : view.children) {
        if (child.id != "Config") DisableOnPolicyPages(child);
      }
      continue;
    }
    const std::string_view path(omission.item);
    const std::size_t dot = path.find('.');
    DescribedItem* found = ChildNamed(view, path.substr(0, dot));
    if (found != nullptr && dot != std::string_view::npos) found = ChildNamed(*found, path.substr(dot + 1));
    if (found != nullptr) DisableOnPolicyPages(*found);
  }
}

class Describer {
 public:
  explicit Describer(IQuindleRoot& root) : root_(root) {
    // The view binds the profile record before the settings: a settings field of a name the
    // record has would edit the record's.
    Visit(CProfile::kSerId, [this](const cSerDescField& field) { profileNames_.insert(field.name); });
    // A policy's lock and mandatory masks are the lock buttons' to edit, not a field's item.
    Visit(cPolicySettings::kSerId, [this](const cSerDescField& field) { maskNames_.insert(field.name); });
  }

  // The items of the fields of class `serId` (those `keep` accepts at the top), bound by paths
  // after `prefix`.
  template <class Keep>
  std::vector<DescribedItem> Fields(tDWORD serId, const std::string& prefix, Keep&& keep) {
    std::vector<DescribedItem> items;
    Visit(serId, [&](const cSerDescField& field) {
      if (maskNames_.count(field.name) != 0 || !keep(std::string_view(field.name))) return;
      if (IsCredential(serId, field.name)) return;
      auto item = FieldItem(field, prefix);
      if (!item) return;
      if (policyView_ && PolicyDrops(serId).count(field.name) != 0) DisableOnPolicyPages(*item);
      items.push_back(std::move(*item));
    });
    Order(items);
    return items;
  }

  // A settings view over the named profile whose class is `serId`: its settings' fields (those
  // `keep` accepts) and, unless `config` is kNone, its task configuration as "Config". A view that
  // a policy's page may show (`config` kStored, or a part of the settings) disables there what a
  // policy does not store.
  template <class Keep>
  DescribedItem View(const std::string& id, const std::string& profile, tDWORD serId, Keep&& keep,
                     ConfigFields config) {
    policyView_ = config != ConfigFields::kTaskParams;
    DescribedItem view = Item("group", id, "settingsview", profile.empty() ? "" : "ns(" + profile + ")");
    view.children = Fields(serId, "", [&](std::string_view name) { return !IsProfileName(name) && keep(name); });
    if (config != ConfigFields::kNone) view.children.push_back(Config(serId, config));
    Order(view.children);
    if (policyView_) DisableOmissions(view, profile);
    policyView_ = false;
    return view;
  }
  DescribedItem View(const std::string& id, const std::string& profile, tDWORD serId, ConfigFields config) {
    return View(id, profile, serId, [](std::string_view) { return true; }, config);
  }

  // The editor of each row class that a list described so far shows, its fields laid out as a
  // page's; the lists in an editor ask for the editors of their rows in turn, each class once.
  std::vector<DescribedSection> Editors() {
    std::vector<DescribedSection> sections;
    for (std::size_t i = 0; i < editors_.size(); ++i) {
      const auto [rowType, name] = editors_[i];
      DescribedItem dialog = Item("dialog", name, "", "size(3)");
      open_.push_back(rowType);
      dialog.children = Fields(rowType, "", [](std::string_view) { return true; });
      open_.pop_back();
      dialog.children.push_back(Item("button", "ok"));
      dialog.children.push_back(Item("button", "cancel"));
      sections.emplace_back(name, std::move(dialog));
    }
    return sections;
  }

 private:
  const cSerDescriptor* Find(tDWORD serId) {
    const cSerDescriptor* descriptor = nullptr;
    return root_.FindDescriptor(&descriptor, serId, nullptr) >= 0 ? descriptor : nullptr;
  }

  template <class Each>
  void Visit(tDWORD serId, Each&& each) {
    quindle::VisitFields(
        Find(serId), [this](tDWORD id) { return Find(id); },
        [&](const cSerDescField& field, tDWORD) {
          if (field.name != nullptr) each(field);
          return false;
        });
  }

  bool IsProfileName(std::string_view name) const { return profileNames_.count(std::string(name)) != 0; }

  // The password's hash and salt are made from a typed password by the set-password step and
  // cleared on apply while protection is off: no page edits them as fields.
  static bool IsCredential(tDWORD serId, std::string_view name) {
    return serId == cPasswordProtectionSettings::kSerId && (name == "PasswordHash" || name == "Salt");
  }

  // The fields of class `serId` that the converter writes of a default object into other storages
  // but not into a policy.
  const std::set<std::string>& PolicyDrops(tDWORD serId) {
    const auto [at, added] = policyDrops_.try_emplace(serId);
    if (!added) return at->second;
    cSerializable* object = nullptr;
    if (root_.CreateSerializable(serId, &object) < 0 || object == nullptr) return at->second;
    const auto written = [&](tDWORD options) {
      std::set<std::string> names;
      QNParams context(nullptr, options);
      if (context.Serialize(object, serId) < 0 || context.GetParams() == nullptr) return names;
      Visit(serId, [&](const cSerDescField& field) {
        uvo::Ref<QNPAR::Value> value;
        const std::string name(field.name);
        const std::u16string wide(name.begin(), name.end());  // field names are ASCII
        if (context.GetParams()->GetValueNoThrow(wide.c_str(), value.put())) names.insert(name);
      });
      return names;
    };
    const std::set<std::string> plain = written(0);
    const std::set<std::string> policy = written(QNParams::kPolicy);
    // A class the converter cannot write at all is not judged.
    if (!policy.empty()) {
      std::set_difference(plain.begin(), plain.end(), policy.begin(), policy.end(),
                          std::inserter(at->second, at->second.end()));
    }
    root_.DestroySerializable(object);
    return at->second;
  }

  // The view binds the task configuration as an object of its own, after the profile and the
  // settings: its fields are bound by their own names, those the two have as well left out. Only
  // what the page's storage keeps is shown, so that no edit is taken that an apply then drops.
  DescribedItem Config(tDWORD serId, ConfigFields config) {
    std::set<std::string> settingsNames;
    Visit(serId, [&](const cSerDescField& field) { settingsNames.insert(field.name); });
    DescribedItem group = Item("group", "Config");
    group.children = Fields(cCfg::kSerId, "", [&](std::string_view name) {
      // The settings are the view's own object already.
      return name != "settings" && IsStoredConfigField(name) && !IsProfileName(name) &&
             settingsNames.count(std::string(name)) == 0;
    });
    if (config == ConfigFields::kTaskParams && settingsNames.count("Schedule") == 0) {
      DescribedItem schedule = Item("group", "Schedule");
      schedule.children =
          Fields(cTaskSchedule::kSerId, "Schedule.", [](std::string_view name) { return name == "Flags"; });
      group.children.push_back(std::move(schedule));
    }
    Order(group.children);
    return group;
  }

  // Whether objects of the class can be described: known, and not already open above.
  bool Describable(tDWORD type) {
    return type >= quindle::kFirstClassTypeId && type != quindle::kAnyClass && Find(type) != nullptr &&
           std::find(open_.begin(), open_.end(), type) == open_.end() &&
           static_cast<int>(open_.size()) < kMaxGroupDepth;
  }

  std::optional<DescribedItem> FieldItem(const cSerDescField& field, const std::string& prefix) {
    const std::string path = prefix + field.name;
    const std::string bound = "field(" + path + ")";
    if ((field.flags & quindle::kFieldVector) != 0) {
      // The third name picks the product's vector view as the list's sink; the buttons come
      // before the columns so that a path matched by prefix finds a button before a column whose
      // name it starts.
      DescribedItem list = Item("list", field.name, "vector", bound);
      const bool rows = field.type >= quindle::kFirstClassTypeId && field.type != quindle::kAnyClass;
      // Add and Edit open the rows' editor over the new element or the row's copy; `accept` is
      // what a run with nobody at the editor answers.
      const std::string edit =
          rows && Find(field.type) != nullptr ? "accept editor(" + EditorOf(field.type) + ")" : std::string("accept");
      list.children = {Item("button", "Add", "", edit), Item("button", "Edit", "", edit), Item("button", "Delete"),
                       Item("button", "MoveUp"), Item("button", "MoveDown")};
      if (rows) {
        for (DescribedItem& column : Columns(field.type)) list.children.push_back(std::move(column));
      }
      return list;
    }
    if (field.type < quindle::kFirstClassTypeId) {
      return Item(IsBoolean(field.type) ? "check" : "edit", field.name, "", bound);
    }
    if (!Describable(field.type)) return std::nullopt;
    DescribedItem group = Item("group", field.name);
    open_.push_back(field.type);
    group.children = Fields(field.type, path + ".", [](std::string_view) { return true; });
    open_.pop_back();
    return group;
  }

  // A list's columns: the plain fields of its rows, and those of the rows' embedded objects by
  // their paths from the row (two embedded objects of one class give columns of one name, told
  // apart by their place).
  std::vector<DescribedItem> Columns(tDWORD rowType) {
    std::vector<DescribedItem> columns;
    const auto add = [&](const cSerDescField& field, const std::string& prefix) {
      if ((field.flags & (quindle::kFieldVector | quindle::kFieldPointer)) != 0) return;
      if (field.type < quindle::kFirstClassTypeId) {
        columns.push_back(Item("column", field.name, "", "field(" + prefix + field.name + ")"));
      }
    };
    Visit(rowType, [&](const cSerDescField& field) {
      add(field, "");
      if (field.type >= quindle::kFirstClassTypeId &&
          (field.flags & (quindle::kFieldVector | quindle::kFieldPointer)) == 0 && field.type != rowType) {
        const std::string prefix = std::string(field.name) + ".";
        Visit(field.type, [&](const cSerDescField& inner) { add(inner, prefix); });
      }
    });
    return columns;
  }

  // The name of the editor section of rows of class `rowType`, which Editors() then writes.
  std::string EditorOf(tDWORD rowType) {
    for (const auto& [type, name] : editors_) {
      if (type == rowType) return name;
    }
    std::string name = "Editor." + ClassName(rowType);
    editors_.emplace_back(rowType, name);
    return name;
  }

  // A class's name as a name of the sections file and of an automation path; the serialization id
  // in hexadecimal for a class whose name is missing, is not one word or is another class's.
  std::string ClassName(tDWORD serId) {
    const cSerDescriptor* const descriptor = Find(serId);
    const std::string_view name = descriptor != nullptr && descriptor->name != nullptr ? descriptor->name : "";
    const bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
    if (word && classNames_.emplace(std::string(name), serId).first->second == serId) return std::string(name);
    std::string hex;
    uvo::text::AppendHex32(hex, serId);
    return hex;
  }

  IQuindleRoot& root_;
  std::map<std::string, tDWORD> classNames_;
  std::vector<std::pair<tDWORD, std::string>> editors_;  // in the order first asked for
  std::set<std::string> profileNames_;
  std::set<std::string> maskNames_;
  std::vector<tDWORD> open_;
  std::map<tDWORD, std::set<std::string>> policyDrops_;
  bool policyView_ = false;  // the fields described now are shown on a policy's page too
};

struct Profile {
  std::string name;
  std::string parent;  // empty: a child of "Product"
  tDWORD serId;
};

std::vector<Profile> TreeProfiles() {
  std::vector<Profile> profiles{{"Product", "", cBLSettings::kSerId}};
  std::size_t count = 0;
  const SampleProfile* const table = SampleProfiles(count);
  for (std::size_t i = 0; i < count; ++i) {
    profiles.push_back({Narrow(table[i].name), Narrow(table[i].parent), table[i].settingsId});
  }
  return profiles;
}

const Profile* Named(const std::vector<Profile>& profiles, std::string_view name) {
  for (const Profile& profile : profiles) {
    if (profile.name == name) return &profile;
  }
  return nullptr;
}

// A page of the policy's and the local settings' groupings: its name, the profile it shows and,
// for a page of one part of the product's settings, the field that part is.
struct GroupedPage {
  const char* name;
  const char* profile;
  const char* field;  // null: all of the profile's settings
};

struct PageGroup {
  const char* name;
  std::vector<GroupedPage> pages;
};

// The groups of the policy's grouping; "Control" keeps "Hips" while the console hides the rest of
// it. Local settings keep the product's own profile only, so their grouping has its pages alone.
const std::vector<PageGroup>& PageGroups(bool local) {
  static const std::vector<PageGroup> policy = {
      {"Protection",
       {{"Protection", "Protection", nullptr},
        {"File_Monitoring", "File_Monitoring", nullptr},
        {"Mail_Monitoring", "Mail_Monitoring", nullptr},
        {"Firewall", "Firewall", nullptr}}},
      {"Control",
       {{"Hips", "Hips", nullptr},
        {"HipsTask", "HipsTask", nullptr},
        {"EntAppControl", "EntAppControl", nullptr},
        {"DeviceControl", "DeviceControl", nullptr},
        {"WebControl", "WebControl", nullptr},
        {"IntegrityMonitorOnAccessTask", "IntegrityMonitorOnAccessTask", nullptr}}},
      {"Settings",
       {{"Product", "Product", nullptr},
        {"Interface", "Gui", nullptr},
        {"Password", "Product", "PasswordProtection"},
        {"TrustedZone", "Product", "DetectExclude"},
        {"Group_Scan", "Group_Scan", nullptr}}},
  };
  static const std::vector<PageGroup> localSettings = {
      {"Settings",
       {{"Product", "Product", nullptr},
        {"Password", "Product", "PasswordProtection"},
        {"TrustedZone", "Product", "DetectExclude"}}},
  };
  return local ? localSettings : policy;
}

DescribedItem Grouping(const std::string& name, bool local) {
  DescribedItem top = Item("dialog", name);
  for (const PageGroup& group : PageGroups(local)) {
    DescribedItem item = Item("group", group.name, "", std::string("text(") + group.name + ")");
    for (const GroupedPage& page : group.pages) {
      item.children.push_back(Item("page", page.name, "", std::string("v(") + page.name + ") text(" + page.name + ")"));
    }
    top.children.push_back(std::move(item));
  }
  return top;
}

// A view of the profile, or of one field of its settings.
DescribedItem ViewOf(Describer& describer, const Profile& profile, const char* field = nullptr,
                     ConfigFields config = ConfigFields::kStored) {
  if (field == nullptr) return describer.View(profile.name, profile.name, profile.serId, config);
  const std::string_view only(field);
  return describer.View(
      profile.name, profile.name, profile.serId, [only](std::string_view name) { return name == only; },
      ConfigFields::kNone);
}

// A page: its items take no edit while the page is read-only (the variable its sink offers).
DescribedItem Dialog(const std::string& id, std::vector<DescribedItem> views) {
  DescribedItem dialog = Item("dialog", id, "", "disabled(PageIsReadOnly)");
  dialog.children = std::move(views);
  Order(dialog.children);
  return dialog;
}

// What the protection page shows of the managed agent: its untreated threats and the state of its
// connection to the administration server, both read from the agent's services.
std::vector<DescribedItem> AgentViews() {
  DescribedItem status = Item("group", "status", "remoteServicesConnectionStatus");
  status.children = {Item("check", "connectionStatus", "", "var(connectionStatus)"),
                     Item("check", "isQuorConnected", "", "var(isQuorConnected)")};
  std::vector<DescribedItem> views;
  views.push_back(Item("list", "threats", "taskunthreat"));
  views.push_back(std::move(status));
  return views;
}

void WriteItem(std::string& out, const DescribedItem& item, std::size_t depth) {
  out.append(2 * depth, ' ');
  out += item.type;
  if (!item.id.empty() || !item.alias.empty()) out += " " + (item.id.empty() ? std::string("-") : item.id);
  if (!item.alias.empty()) out += " " + item.alias;
  if (!item.props.empty()) out += (item.alias.empty() && !item.id.empty() ? " - | " : " | ") + item.props;
  out += "\n";
  for (const DescribedItem& child : item.children) WriteItem(out, child, depth + 1);
}

}  // namespace

// The profile an "ods" task's pages show: a task the console opens is held under its type's group.
constexpr char kScanTasks[] = "Group_Scan";

std::vector<DescribedSection> SampleSections(IQuindleRoot& root) {
  Describer describer(root);
  const std::vector<Profile> profiles = TreeProfiles();
  std::vector<DescribedSection> sections;
  const auto add = [&](std::string name, DescribedItem item) {
    sections.emplace_back(std::move(name), std::move(item));
  };

  // What the pages manager reads for the policy's and the local settings' pages.
  add("QW_PolicyPageGrouping", Grouping("QW_PolicyPageGrouping", false));
  add("QW_LocalPolicyPageGrouping", Grouping("QW_LocalPolicyPageGrouping", true));

  // The configurator's property pages of a policy and of local settings: a view per profile.
  const auto viewsOf = [&](auto&& wanted) {
    std::vector<DescribedItem> views;
    for (const Profile& profile : profiles) {
      if (wanted(profile)) views.push_back(ViewOf(describer, profile));
    }
    return views;
  };
  const auto inGroup = [](const char* group) {
    return [group](const Profile& profile) { return profile.name == group || profile.parent == group; };
  };
  std::vector<DescribedItem> protection = viewsOf(inGroup("Protection"));
  for (DescribedItem& view : AgentViews()) protection.push_back(std::move(view));
  add("QW_PolicyProtection_QW_PolicyProtection", Dialog("QW_PolicyProtection", std::move(protection)));
  add("QW_PolicyControl_QW_PolicyControl", Dialog("QW_PolicyControl", viewsOf(inGroup("Controls"))));
  add("QW_PolicySettings_QW_PolicySettings", Dialog("QW_PolicySettings", viewsOf([](const Profile& profile) {
                                                      return profile.name == "Product" || profile.name == "Gui";
                                                    })));
  // Local settings keep the product's own profile only: a view of another would take edits that
  // no apply stores.
  add("QW_ProductSettings_QW_ProductSettings",
      Dialog("QW_ProductSettings", viewsOf([](const Profile& profile) { return profile.name == "Product"; })));

  // A page per profile: the grouping's pages, a task's page of its own (kind 2, the section is the
  // profile's name) and the local settings' pages of a component share it.
  std::set<std::string> made;
  const auto addPage = [&](const std::string& page, std::vector<DescribedItem> views) {
    if (!made.insert(page).second) return;
    const DescribedItem dialog = Dialog(page, std::move(views));
    add("QW_GroupSettingsItem_" + page, dialog);
    if (HasPolicyDialog(page)) add("QW_GroupSettingsItem_" + page + "_Policy", dialog);
  };
  for (const PageGroup& group : PageGroups(false)) {
    for (const GroupedPage& page : group.pages) {
      if (const Profile* profile = Named(profiles, page.profile))
        addPage(page.name, {ViewOf(describer, *profile, page.field)});
    }
  }
  // Pages not on the grouping are tasks' own, over task parameters.
  for (const Profile& profile : profiles)
    addPage(profile.name, {ViewOf(describer, profile, nullptr, ConfigFields::kTaskParams)});

  // The property pages that every "ods" and every "inventory" task shares: the view shows the task
  // the console opened.
  const Profile* const scan = Named(profiles, "Scan_Objects");
  if (scan != nullptr)
    add("QW_GroupSettingsItem_Group_Scan_Objects",
        Dialog("Group_Scan_Objects", {describer.View("settings", kScanTasks, scan->serId, ConfigFields::kTaskParams)}));
  const Profile* const inventory = Named(profiles, "Inventory_Scan");
  if (inventory != nullptr)
    add("QW_GroupSettingsItem_Inventory_Objects",
        Dialog("Inventory_Objects",
               {describer.View("settings", inventory->name, inventory->serId, ConfigFields::kTaskParams)}));

  // Wizard pages, one section of all the steps: a policy's and the local settings' (kinds 0 and 1)
  // and the "ods" task's (kind 2).
  DescribedItem wizard = Item("dialog", "WizardPagesQW");
  const auto step = [&](const std::string& name, std::vector<DescribedItem> views) {
    wizard.children.push_back(Dialog("WizardPagesQW_" + name, std::move(views)));
  };
  const Profile* const product = Named(profiles, "Product");
  step("Prepare", {ViewOf(describer, *product)});
  step("Control", viewsOf(inGroup("Controls")));
  step("Protection", viewsOf(inGroup("Protection")));
  step("RNHConnection", {});
  step("TrustedZone", {ViewOf(describer, *product, "DetectExclude")});
  if (const Profile* gui = Named(profiles, "Gui")) step("Interface", {ViewOf(describer, *gui)});
  step("Password", {ViewOf(describer, *product, "PasswordProtection")});
  if (scan != nullptr) {
    step("Ods_WZ", {describer.View("settings", kScanTasks, scan->serId, ConfigFields::kTaskParams)});
    step("Scan_Objects_Scope", {describer.View("settings", kScanTasks, scan->serId, ConfigFields::kTaskParams)});
  }
  if (inventory != nullptr)
    step("Inventory_WZ", {describer.View("settings", inventory->name, inventory->serId, ConfigFields::kTaskParams)});
  // The installation package's wizard (kind 3): its record under "NdpInstall", whose sink binds a
  // dialog.
  DescribedItem package = Item("dialog", "NdpInstall");
  package.children = describer.Fields(cGuiInstallPackage::kSerId, "", [](std::string_view) { return true; });
  step("InstallPackage_WZ", {package});
  add("WizardPagesQW", std::move(wizard));

  // The wizards of the tasks whose pages are task pages (kind 2, "updater" and "modifyinst") and the
  // installation package's property page (kind 3).
  DescribedItem taskWizards = Item("dialog", "QW_GroupSettingsItem");
  for (const auto& [task, page] :
       {std::pair{"Updater", "Updater_WZ"}, std::pair{"ModifyInstallation", "ModifyInstallation_WZ"}}) {
    if (const Profile* profile = Named(profiles, task)) {
      taskWizards.children.push_back(
          Dialog(std::string("QW_GroupSettingsItem_") + page,
                 {describer.View("settings", profile->name, profile->serId, ConfigFields::kTaskParams)}));
    }
  }
  add("QW_GroupSettingsItem", std::move(taskWizards));
  add("QW_GroupSettingsItem_InstallPrepare", Dialog("InstallPrepare", {package}));

  // The dialog the context menu's command opens, so that a console's run of it has something to
  // close.
  DescribedItem accessRights = Item("dialog", "QW.AccessRightsManager", "", "size(3)");
  accessRights.children = {Item("button", "ok"), Item("button", "cancel")};
  add("QW.AccessRightsManager", std::move(accessRights));

  // The list editors, after every page that opens them.
  for (auto& [name, editor] : describer.Editors()) add(std::move(name), std::move(editor));
  return sections;
}

std::string SectionsFileText(const std::vector<DescribedSection>& sections, const std::vector<TextTable>& tables) {
  std::string text =
      "# The sample installation's dialog descriptions, written by make_sample_product from the\n"
      "# settings classes' descriptors, and the texts of the event list from the product's names.\n";
  for (const auto& [name, item] : sections) {
    text += "\n[" + name + "]\n";
    WriteItem(text, item, 0);
  }
  for (const TextTable& table : tables) {
    text += "\n[texts " + table.name + "]\n";
    for (const auto& [key, value] : table.texts) text += key + " = " + value + "\n";
  }
  return text;
}

tERROR StoreSampleSections(IQuindleRoot& root, const std::string& path) {
  const std::string text = SectionsFileText(SampleSections(root), SampleTextTables());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  return file ? quindle::kOk : quindle::kErrUnexpected;
}

}  // namespace plugin::sample
