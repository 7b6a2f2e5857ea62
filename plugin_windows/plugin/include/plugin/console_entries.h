// Every operation the console can call on the plug-in's objects is an entry from the console: a
// modal run opened under any of them (a wizard's check in CanLeave, a page's apply) hands control to
// the console, and what the console asks meanwhile (a deinitialisation, a page released) waits for
// the entry to return (tgbgui::ConsoleBoundary). The objects the console gets are made as
// ConsoleObject<Class>, which marks each operation of the console's interfaces Class implements;
// the plug-in's own slots (a page's from 13 on) are no entries.
//
//   return new plugin::ConsoleObject<CConfigurator>(kind, mode, taskType);
#pragma once

#include <QNPlugin/console.h>
#include <QNPlugin/interfaces.h>
#include <tgbgui/modal_runs.h>

#include <cstdint>
#include <type_traits>

namespace plugin {
namespace console_entries {

// One operation of the base, as an entry.
#define PLUGIN_CONSOLE_ENTRY(Result, Name, Parameters, Arguments) \
  Result Name Parameters override {                               \
    const tgbgui::ConsoleBoundary entry;                          \
    return Base::Name Arguments;                                  \
  }

// Each layer derives from the class it wraps, so its overrides become the final ones and a call
// through any interface pointer of the object lands here first. The inherited constructors pass
// the arguments of Class through every layer unchanged; construction itself opens no boundary.
template <class Base>
class Counted : public Base {
 public:
  using Base::Base;
  // Release and DeletingDestructor may free the object while the call runs. That is harmless to
  // the boundary because it is a local on the stack, not a member, and nothing of the object is
  // touched after the base call returns. Keep it so.
  PLUGIN_CONSOLE_ENTRY(unsigned long, AddRef, (), ())
  PLUGIN_CONSOLE_ENTRY(unsigned long, Release, (), ())
  PLUGIN_CONSOLE_ENTRY(void, DeletingDestructor, (std::uint32_t flags), (flags))
};

template <class Base>
class Queried : public Base {
 public:
  using Base::Base;
  // Only the query itself is covered here. A call made later through the pointer written to out
  // opens its own boundary if it reaches an operation marked by a layer of that object.
  PLUGIN_CONSOLE_ENTRY(bool, QueryInterface, (const char* name, void** out), (name, out))
};

template <class Base>
class Accessor : public Base {
 public:
  using Base::Base;
  // The parameter and argument lists are each wrapped in parentheses so that their commas do not
  // split the macro's arguments; an operation without parameters passes () twice.
  PLUGIN_CONSOLE_ENTRY(QNPlugin::IQNConfigurator*, CreateConfigurator,
                       (std::int32_t kind, std::int32_t mode, const char16_t* taskType), (kind, mode, taskType))
  PLUGIN_CONSOLE_ENTRY(QNPlugin::IQNLocalizer*, GetThisInterface, (), ())
  PLUGIN_CONSOLE_ENTRY(void, Reserved2, (std::uint32_t word), (word))
  PLUGIN_CONSOLE_ENTRY(void, GetEvents, (QNPAR::Params * events), (events))
  PLUGIN_CONSOLE_ENTRY(const char16_t*, GetProductName, (), ())
  PLUGIN_CONSOLE_ENTRY(const char16_t*, GetProductVersion, (), ())
};

template <class Base>
class Localizer : public Base {
 public:
  using Base::Base;
  // Every line must repeat the interface's signature exactly, since the macro adds override and a
  // mismatch stops the build. An operation left out still works, but runs without a boundary.
  PLUGIN_CONSOLE_ENTRY(void, Reserved0, (std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d),
                       (a, b, c, d))
  PLUGIN_CONSOLE_ENTRY(void, LocalizeEvent,
                       (std::uint32_t resourceId, QNPAR::Params * event, QNPAR::Params * description,
                        QNPAR::Params * eventType),
                       (resourceId, event, description, eventType))
  PLUGIN_CONSOLE_ENTRY(void, NotImplemented, (), ())
  PLUGIN_CONSOLE_ENTRY(void, LocalizeStatistic, (QNPAR::Params * source, QNPAR::Params * target), (source, target))
  PLUGIN_CONSOLE_ENTRY(void, DeletingDestructor, (std::uint32_t flags), (flags))
};

template <class Base>
class Configurator : public Base {
 public:
  using Base::Base;
  // Base::Name is a qualified call and so skips virtual dispatch. An unqualified call of one of
  // these operations from inside the wrapped class does dispatch, comes back through this layer
  // and opens a further boundary.
  PLUGIN_CONSOLE_ENTRY(std::int32_t, GetPageCount, (), ())
  PLUGIN_CONSOLE_ENTRY(void, CreatePage, (QNPlugin::IQNConfiguratorPage * *page, HWND parent, std::int32_t index),
                       (page, parent, index))
  PLUGIN_CONSOLE_ENTRY(void, FindPage, (const char* name, const char16_t** helpFile, std::int32_t* topic),
                       (name, helpFile, topic))
  PLUGIN_CONSOLE_ENTRY(const char16_t*, GetPageName, (std::uint32_t index), (index))
  PLUGIN_CONSOLE_ENTRY(const char16_t*, GetPageTitle, (std::uint32_t index), (index))
  PLUGIN_CONSOLE_ENTRY(std::int32_t, GetPageFlags, (std::uint32_t word), (word))
  PLUGIN_CONSOLE_ENTRY(void, SetInterfaces, (QNPlugin::IQNInterfaceSet * set), (set))
  PLUGIN_CONSOLE_ENTRY(void, ApplyDefaultData, (), ())
};

template <class Base>
class Page : public Base {
 public:
  using Base::Base;
  // The numbered names give the slots: Reserved3 is 3, GetPageWindow 4, CanLeave 7, Reserved12 is
  // 12. The list therefore ends just before slot 13, where the plug-in's own operations begin.
  PLUGIN_CONSOLE_ENTRY(void, Reserved3, (std::uint32_t word), (word))
  PLUGIN_CONSOLE_ENTRY(HWND, GetPageWindow, (), ())
  PLUGIN_CONSOLE_ENTRY(std::int32_t, Reserved5, (), ())
  PLUGIN_CONSOLE_ENTRY(void, Apply, (), ())
  PLUGIN_CONSOLE_ENTRY(bool, CanLeave, (), ())
  PLUGIN_CONSOLE_ENTRY(void, Reserved8, (), ())
  PLUGIN_CONSOLE_ENTRY(bool, Reserved9, (), ())
  PLUGIN_CONSOLE_ENTRY(void, OnSetActive, (), ())
  PLUGIN_CONSOLE_ENTRY(bool, OnKillActive, (), ())
  PLUGIN_CONSOLE_ENTRY(void, Reserved12, (), ())
};

template <class Base>
class DefaultsProvider : public Base {
 public:
  using Base::Base;
  // These operations report failed defaults by raising an error. The boundary is closed by its
  // destructor, so it also ends when an exception unwinds through the call.
  PLUGIN_CONSOLE_ENTRY(void, SetInterfaces, (QNPlugin::IQNInterfaceSet * set), (set))
  PLUGIN_CONSOLE_ENTRY(void, ApplyDefaultPolicySettings, (std::int32_t kind), (kind))
  PLUGIN_CONSOLE_ENTRY(void, ApplyDefaultTaskSettings, (std::int32_t kind, const char16_t* taskType),
                       (kind, taskType))
  PLUGIN_CONSOLE_ENTRY(void, ApplyDefaultPackageSettings, (const void* unused), (unused))
};

template <class Base>
class DefaultsProvider2 : public Base {
 public:
  using Base::Base;
  // SetMode is the only addition here; the other defaults operations get their boundary from the
  // DefaultsProvider layer, which AllLayers tests for separately.
  PLUGIN_CONSOLE_ENTRY(void, SetMode, (std::int32_t mode), (mode))
};

template <class Base>
class PropGrouping : public Base {
 public:
  using Base::Base;
  // TaskpadLinkGrouping has a GetGrouping with other parameters, and a declaration in one layer
  // hides the other's in the layers above. Keep the two interfaces on separate classes, as
  // CPropGrouping and CTaskpadLinkGrouping are.
  PLUGIN_CONSOLE_ENTRY(QNPAR::Params*, GetGrouping, (std::int32_t kind, const void* unused), (kind, unused))
};

template <class Base>
class TaskpadLinkGrouping : public Base {
 public:
  using Base::Base;
  PLUGIN_CONSOLE_ENTRY(QNPAR::Params*, GetGrouping, (QNPlugin::IQNInterfaceSet * set), (set))
};

template <class Base>
class CompatibilityInfo : public Base {
 public:
  using Base::Base;
  PLUGIN_CONSOLE_ENTRY(bool, IsCompatible,
                       (std::int32_t kind, const char16_t* product, const char16_t* version, const void* unused),
                       (kind, product, version, unused))
};

template <class Base>
class ContextMenuExtender : public Base {
 public:
  using Base::Base;
  // RunCommand can show a modal dialog, as CContextMenuExtender does for "Offline_Data_Access";
  // the boundary then stays open until that dialog has closed.
  PLUGIN_CONSOLE_ENTRY(void, SetContext, (QNPlugin::IQNInterfaceSet * context), (context))
  PLUGIN_CONSOLE_ENTRY(void, RunCommand, (const void* unused, const char16_t* command), (unused, command))
};

template <class Base>
class FirstTimeProductSetup : public Base {
 public:
  using Base::Base;
  PLUGIN_CONSOLE_ENTRY(void, GetObjectsList,
                       (std::int32_t scope, const void* first, const void* second, QNPAR::Params** list),
                       (scope, first, second, list))
  PLUGIN_CONSOLE_ENTRY(void, CreateObject, (const void* unused, std::int32_t id, QNPlugin::IQNInterfaceSet* source),
                       (unused, id, source))
  PLUGIN_CONSOLE_ENTRY(void, Done, (const void* first, const void* second), (first, second))
};

#undef PLUGIN_CONSOLE_ENTRY

// The layer's operations over Base when Base implements the interface, else Base as it is.
template <class Interface, template <class> class Layer, class Base>
using If = std::conditional_t<std::is_base_of_v<Interface, Base>, Layer<Base>, Base>;

// Read from the inside out: Class is wrapped first by Counted, last by FirstTimeProductSetup. A
// wrapped class keeps its bases, so each later test still sees the interfaces of Class.
// CAccessorObject, for example, gets Accessor and then Localizer around it. A layer that is not
// chosen is named but never instantiated, so its overrides cannot fail on a class without the
// interface. Class must be complete here, and a new interface needs both a layer and an If.
template <class Class>
using AllLayers = If<
    QNPlugin::IFirstTimeProductSetup, FirstTimeProductSetup,
    If<QNPlugin::IContextMenuExtender, ContextMenuExtender,
       If<QNPlugin::ICompatibilityInfo, CompatibilityInfo,
          If<QNPlugin::INHTaskpadLinkGrouping, TaskpadLinkGrouping,
             If<QNPlugin::IPropGrouping, PropGrouping,
                If<QNPlugin::IDefaultsProvider2, DefaultsProvider2,
                   If<QNPlugin::IDefaultsProvider, DefaultsProvider,
                      If<QNPlugin::IQNConfiguratorPage, Page,
                         If<QNPlugin::IQNConfigurator, Configurator,
                            If<QNPlugin::IQNLocalizer, Localizer,
                               If<QNPlugin::IQNAccessor, Accessor,
                                  If<QNSTD::QNBaseQI, Queried, If<QNSTD::QNBase, Counted, Class>>>>>>>>>>>>>;

}  // namespace console_entries

// An object of Class whose console operations are entries from the console.
template <class Class>
class ConsoleObject final : public console_entries::AllLayers<Class> {
  using Layers = console_entries::AllLayers<Class>;

 public:
  using Layers::Layers;
};

}  // namespace plugin
