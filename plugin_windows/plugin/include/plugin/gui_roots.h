// The GUI roots of the console plug-in: one loaded base GUI with one root item, bound to a root
// sink. The GUI stub holds the per-thread records and the controller's; making roots for console
// threads and for localization comes with the administration root sink.
#pragma once

#include <quindle/root.h>

#include <pal/windows.h>

#include <string>

class CRootItem;

struct GuiRootContext {
  GuiRootContext() = default;
  explicit GuiRootContext(std::string contextName) : name(std::move(contextName)) {}
  GuiRootContext(const GuiRootContext&) = delete;
  GuiRootContext& operator=(const GuiRootContext&) = delete;
  ~GuiRootContext() { DestroyRoot(); }

  // Destroys the root item, then shuts the base GUI session down ("QL_BASE_GUIUNLOAD_PROP" with
  // the name) when the base GUI was loaded through a root; the loaded module is the runtime's.
  void DestroyRoot() noexcept;

  hOBJECT baseGui = nullptr;   // the loaded "ornwick.qlm", null while not loaded
  CRootItem* rootItem = nullptr;
  IQuindleRoot* root = nullptr;  // the root that loaded the base GUI, kept for its shutdown
  std::string name;              // the base GUI session's name; empty for a console thread's root
  DWORD threadId = 0;            // the thread whose root it is (a console thread's record)
};

// The calling thread's GUI root: the item in the thread's slot when one of the GUI stub's records
// of this thread holds it (a slot left from an earlier load counts for nothing); null without a
// stub or a root.
CRootItem* GetGuiRoot();
