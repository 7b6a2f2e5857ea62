// The GUI roots of the console plug-in: one loaded base GUI with one root item, bound to a root
// sink. The GUI stub holds the per-thread records and the controller's, whose root serves
// localization; both kinds are made over an administration root sink.
#pragma once

#include <quindle/root.h>

#include <pal/windows.h>

#include <string>

class CItemSink;
class CRootItem;

struct GuiRootContext {
  GuiRootContext() = default;
  explicit GuiRootContext(std::string contextName) : name(std::move(contextName)) {}
  GuiRootContext(const GuiRootContext&) = delete;
  GuiRootContext& operator=(const GuiRootContext&) = delete;
  ~GuiRootContext() { DestroyRoot(); }

  // The root item, made on first call: the base GUI loaded ("ornwick.qlm") and its session
  // started when not yet, then a root item over `sink` with `flags` and `rootName`, which must
  // pass the item's first check and, with `check`, its second. Null when anything fails; an item
  // that was made is destroyed again (and its session shut down). The item owns the sink it took.
  CRootItem* CreateRoot(tDWORD flags, CItemSink* sink, const char16_t* rootName, bool check) noexcept;

  // Destroys the root item, then shuts the base GUI session down ("QL_BASE_GUIUNLOAD_PROP" with
  // the name) when the base GUI was loaded through a root; the loaded module is the runtime's.
  void DestroyRoot() noexcept;

  hOBJECT baseGui = nullptr;   // the loaded "ornwick.qlm", null while not loaded
  CRootItem* rootItem = nullptr;
  IQuindleRoot* root = nullptr;  // the root that loaded the base GUI, kept for its shutdown
  std::string name;              // the base GUI session's name; empty for a console thread's root
  DWORD threadId = 0;            // the thread whose root it is (a console thread's record)
};

// The bit the plug-in sets in the flag word of each root item it makes.
inline constexpr tDWORD kPluginRootFlag = 0x4000000;

// The calling thread's GUI root, made on the thread's first call under the GUI stub's lock: the
// item in the thread's slot while one of the stub's records of this thread holds it (a slot left
// from an earlier load makes a new root), else a new root over a new administration root sink;
// the first of a load is listed in the automation server's registry. Null without a stub or when
// the base GUI makes no root.
CRootItem* GetGuiRoot();

// The process's localization root (the controller's record), made once over one administration
// root sink; null without a stub or when the base GUI makes no root.
CRootItem* CreateLocalizationRoot();
