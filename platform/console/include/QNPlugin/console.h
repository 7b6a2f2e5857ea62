#pragma once
// The console's plug-in interfaces that the plug-in's accessor leads to: the accessor and its
// localizer, configurators and their pages, and the console's interface set that the console
// hands to the plug-in. Slot numbers count the table of virtual operations from 0; no interface
// has a C++ virtual destructor: a counted interface declares its deleting destructor (flag bit 0:
// free the memory) as an ordinary operation where its slot is.

#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <pal/user.h>

#include <cstdint>

namespace QNPlugin {

class IQNConfigurator;
class IQNConfiguratorPage;
class IQNLocalizer;

// The console's interface set (not counted; the plug-in borrows it). One operation, slot 0:
// answers 1 and writes through `out` what the console has under `name`, or 0 when the console
// refuses the name. Objects, storages (QNPRSS::SettingsStorage*) and containers (QNPAR::Params*)
// are written as pointers that carry a new reference (possibly null); "CUSTOM_FUNCTIONALITY" is
// a 32-bit value written through `out`. The call may throw the library's error.
class IQNInterfaceSet {
 public:
  virtual std::int32_t GetInterface(const char16_t* name, void* out) = 0;

 protected:
  ~IQNInterfaceSet() = default;
};

// The plug-in's accessor (not counted; it lives as long as the library).
class IQNAccessor {
 public:
  // 0: a new configurator with one reference for the caller, or null. `taskType` may be null.
  virtual IQNConfigurator* CreateConfigurator(std::int32_t kind, std::int32_t mode, const char16_t* taskType) = 0;
  // 1: the same object's localizer.
  virtual IQNLocalizer* GetThisInterface() = 0;
  // 2: does nothing.
  virtual void Reserved2(std::uint32_t) = 0;
  // 3: fills the container with the product's events.
  virtual void GetEvents(QNPAR::Params* events) = 0;
  // 4, 5: texts that live as long as the library.
  virtual const char16_t* GetProductName() = 0;
  virtual const char16_t* GetProductVersion() = 0;

 protected:
  ~IQNAccessor() = default;
};

// The accessor's second interface (not counted).
class IQNLocalizer {
 public:
  // 0: does nothing.
  virtual void Reserved0(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) = 0;
  // 1
  virtual void LocalizeEvent(std::uint32_t resourceId, QNPAR::Params* event, QNPAR::Params* description,
                             QNPAR::Params* eventType) = 0;
  // 2: throws the library's error.
  virtual void NotImplemented() = 0;
  // 3
  virtual void LocalizeStatistic(QNPAR::Params* source, QNPAR::Params* target) = 0;
  // 4: never called by the console.
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~IQNLocalizer() = default;
};

// Slots 0 AddRef, 1 Release, 2 the deleting destructor, then 3 to 10.
class IQNConfigurator : public QNSTD::QNBase {
 public:
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  // 3
  virtual std::int32_t GetPageCount() = 0;
  // 4: `*page` receives a page with one reference for the caller, or null.
  virtual void CreatePage(IQNConfiguratorPage** page, HWND parent, std::int32_t index) = 0;
  // 5: the help file (a text of the configurator) and topic of a page; either out may be null.
  virtual void FindPage(const char* name, const char16_t** helpFile, std::int32_t* topic) = 0;
  // 6, 7: texts of the page table, or null for an index past its end.
  virtual const char16_t* GetPageName(std::uint32_t index) = 0;
  virtual const char16_t* GetPageTitle(std::uint32_t index) = 0;
  // 8
  virtual std::int32_t GetPageFlags(std::uint32_t) = 0;
  // 9: the set is borrowed.
  virtual void SetInterfaces(IQNInterfaceSet* set) = 0;
  // 10
  virtual void ApplyDefaultData() = 0;

 protected:
  ~IQNConfigurator() = default;
};

// Slots 0 AddRef, 1 Release, 2 the deleting destructor, 3 to 12 below; slots from 13 on are the
// plug-in's own.
class IQNConfiguratorPage : public QNSTD::QNBase {
 public:
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  // 3: does nothing.
  virtual void Reserved3(std::uint32_t) = 0;
  // 4
  virtual HWND GetPageWindow() = 0;
  // 5: answers 0.
  virtual std::int32_t Reserved5() = 0;
  // 6: returns on success, throws the library's error when the page refuses.
  virtual void Apply() = 0;
  // 7
  virtual bool CanLeave() = 0;
  // 8: does nothing.
  virtual void Reserved8() = 0;
  // 9: answers true.
  virtual bool Reserved9() = 0;
  // 10, 11
  virtual void OnSetActive() = 0;
  virtual bool OnKillActive() = 0;
  // 12: does nothing.
  virtual void Reserved12() = 0;

 protected:
  ~IQNConfiguratorPage() = default;
};

}  // namespace QNPlugin
