// The console's plug-in objects: the process-wide accessor with its localizer, the configurators
// that decide and create the settings pages of a policy, task, local settings or package, the
// page groupings, the context-menu command and the compatibility answer.
#pragma once

#include <plugin/pages_manager.h>
#include <plugin/profile_adm.h>
#include <plugin/quindle_dependent.h>
#include <plugin/qn_base_impl.h>

#include <QNPlugin/console.h>
#include <QNPlugin/interfaces.h>
#include <tgbgui/item_sink.h>

#include <thread_safety/thread_safety.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "task_settings_pages.h"

inline constexpr char16_t kProductCode[] = u"DRUMO";
inline constexpr char16_t kProductVersion[] = u"5.2.0.0";
// The product version this plug-in also manages.
inline constexpr char16_t kCompatibleProductVersion[] = u"5.1.0.0";

class CAccessor : public QNPlugin::IQNAccessor {
 public:
  QNPlugin::IQNConfigurator* CreateConfigurator(std::int32_t kind, std::int32_t mode, const char16_t* taskType) override;
  QNPlugin::IQNLocalizer* GetThisInterface() override;
  void Reserved2(std::uint32_t) override {}
  // Fills "Events"; nothing when the older framework cannot be loaded.
  void GetEvents(QNPAR::Params* events) override;
  const char16_t* GetProductName() override { return kProductCode; }
  const char16_t* GetProductVersion() override { return kProductVersion; }

 protected:
  CAccessor() = default;
  ~CAccessor() = default;
};

class CLocalizer : public QNPlugin::IQNLocalizer {
 public:
  void Reserved0(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
  void LocalizeEvent(std::uint32_t resourceId, QNPAR::Params* event, QNPAR::Params* description,
                     QNPAR::Params* eventType) override;
  [[noreturn]] void NotImplemented() override;
  void LocalizeStatistic(QNPAR::Params* source, QNPAR::Params* target) override;
  // The localizer lives in the accessor object, which is never freed.
  void DeletingDestructor(std::uint32_t) override {}

 protected:
  CLocalizer() = default;
  ~CLocalizer() = default;
};

// The sink of a statistics section's item: binds a profile and its task statistics to the item
// while it is built, under the profile's name with its children (depth first), or alone under the
// empty name.
class CStatItemLoadCtx final : public CItemSink {
 public:
  CStatItemLoadCtx(cProfile* profile, bool singleItem) noexcept;
  void OnCreate() override;

 private:
  void Bind(const char* name, cProfile& profile);
  void BindTree(cProfile& profile);

  cProfile* m_pProfile;
  bool m_bSingleItem;
};

// The object GetAccessor hands out (as a plugin::ConsoleObject): the accessor's table first, the
// localizer's second.
class CAccessorObject : public CAccessor, public CLocalizer {};

// Its stores live on the root's heap: a configurator the console keeps past the unload lets them
// go then and goes on with empty ones.
// Each configurator has its own page table, built by SetInterfaces (on first use without one); a
// property grouping of its kind laid out later replaces it for the page operations until the next
// SetInterfaces. The texts it handed out stay valid while it lives, whatever others do.
class CConfigurator : public QNSTD::QNBaseImpl<QNPlugin::IQNConfigurator, 1>, private CQuindleDependent {
 public:
  // `taskType` may be null (no task type).
  CConfigurator(std::int32_t kind, std::int32_t mode, const char16_t* taskType);

  std::int32_t GetPageCount() override;
  void CreatePage(QNPlugin::IQNConfiguratorPage** page, HWND parent, std::int32_t index) override;
  void FindPage(const char* name, const char16_t** helpFile, std::int32_t* topic) override;
  // Texts of the page table the page operations read; valid while the configurator lives.
  const char16_t* GetPageName(std::uint32_t index) override;
  const char16_t* GetPageTitle(std::uint32_t index) override;
  std::int32_t GetPageFlags(std::uint32_t) override { return 0; }
  // Takes the console's server views (and, for local settings, its GUI calls) into the GUI stub
  // and builds the configurator's page table.
  void SetInterfaces(QNPlugin::IQNInterfaceSet* set) override;
  // Only a task has default data; anything else raises 1192 of "QNSTD", and so does data that was
  // not stored (no interfaces, a storage that refused).
  void ApplyDefaultData() override;

  std::int32_t Kind() const noexcept { return m_nKind; }
  std::int32_t Mode() const noexcept { return m_nMode; }
  const std::string& TaskType() const noexcept { return m_strTaskType; }
  const std::u16string& HelpFile() const noexcept { return m_strHelpFile; }
  // The table the page operations read now: the configurator's own, or the later layout of its
  // kind's grouping.
  CPageTablePtr PageTable() TSA_EXCLUDES(m_TableMutex);

 protected:
  ~CConfigurator() override;

 private:
  // The page store and the policy stores made anew, empty.
  void ReleaseQuindleObjects() noexcept override;
  // The page table for the kind, mode and task type, with or without the "Control" wizard page.
  CPageTablePtr Init(bool wholeControlGroup) const;
  void AddTaskPropertyPage(CPageTable& table) const;
  // The entry's text, keeping its table while the configurator lives; null past the end.
  const char16_t* HandOutText(std::uint32_t index, std::u16string CPageEntry::*text) TSA_EXCLUDES(m_TableMutex);

  std::int32_t m_nKind;
  std::int32_t m_nMode;
  std::string m_strTaskType;
  QNPlugin::IQNInterfaceSet* m_pInterfaces = nullptr;
  // The task and wizard pages' store, which they share.
  CProfileAdmHolder m_PageProfile;
  std::u16string m_strHelpFile;
  std::array<CProfileAdmHolder, 3> m_PolicyProfiles;
  PolicyStores m_PolicyStores;
  tsa::Mutex m_TableMutex;
  // Stamp 0: built on first use, before any grouping.
  CPageLayout m_OwnTable TSA_GUARDED_BY(m_TableMutex);
  // The tables whose texts went to the console.
  std::vector<CPageTablePtr> m_HandedOut TSA_GUARDED_BY(m_TableMutex);
};

// The product's defaults for a new policy, task or installation package, built on a store of its
// own per call. The interface set is borrowed. Defaults that were not stored (no product tree, no
// interfaces, a storage that refused) raise 1192 of "QNSTD" as a page's apply does; an error the
// storage throws passes unchanged.
class CDefaultsProvider : public QNSTD::QNBaseImpl<QNPlugin::IDefaultsProvider2, 1> {
 public:
  // Loads the older framework first: without it raises 1185 of "QNSTD" and keeps no set.
  void SetInterfaces(QNPlugin::IQNInterfaceSet* set) override;
  // Policy kinds: 4 the defaults' own storage with the update files only; 1 update files,
  // notifications, template and upgrade; 2 notifications, template and the default switches; 3
  // and 5 upgrade too (5 without the notification defaults).
  void ApplyDefaultPolicySettings(std::int32_t kind) override;
  // Kind 3 migrates the previous version's task; any other kind stores the type's defaults (a new
  // scan task's scope and, for kind 2, its switches). A type without profile raises 1192.
  void ApplyDefaultTaskSettings(std::int32_t kind, const char16_t* taskType) override;
  // The default package settings into the console's "PACKAGE_SETTINGS".
  void ApplyDefaultPackageSettings(const void*) override;
  void SetMode(std::int32_t mode) override { m_nMode = mode; }

  QNPlugin::IQNInterfaceSet* Interfaces() const noexcept { return m_pInterfaces; }
  std::int32_t Mode() const noexcept { return m_nMode; }

 protected:
  ~CDefaultsProvider() override = default;

 private:

  QNPlugin::IQNInterfaceSet* m_pInterfaces = nullptr;
  std::int32_t m_nMode = 0;
};

class CPropGrouping : public QNSTD::QNBaseImpl<QNPlugin::IPropGrouping, 1> {
 public:
  // The property pages of the kind and their groups, laid out anew for the configurators of the
  // kind (policies or local settings).
  QNPAR::Params* GetGrouping(std::int32_t kind, const void*) override;
};

class CTaskpadLinkGrouping : public QNSTD::QNBaseImpl<QNPlugin::INHTaskpadLinkGrouping, 1> {
 public:
  // A container holding the links under "groups"; null when the older framework cannot be loaded
  // or there is no group.
  QNPAR::Params* GetGrouping(QNPlugin::IQNInterfaceSet* set) override;
};

class CContextMenuExtender : public QNSTD::QNBaseImpl<QNPlugin::IContextMenuExtender, 1> {
 public:
  void SetContext(QNPlugin::IQNInterfaceSet* context) override { m_pContext = context; }
  // "Offline_Data_Access" shows the access-rights manager modally on the calling thread's GUI root.
  void RunCommand(const void*, const char16_t* command) override;

 private:
  QNPlugin::IQNInterfaceSet* m_pContext = nullptr;
};

class CCompatibilityInfo : public QNSTD::QNBaseImpl<QNPlugin::ICompatibilityInfo, 1> {
 public:
  bool IsCompatible(std::int32_t kind, const char16_t* product, const char16_t* version, const void*) override;
};

// The process-wide accessor object, built on first use.
CAccessorObject& TheAccessorObject();
