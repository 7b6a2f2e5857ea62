// The console's view of an agent's integrity-monitoring (Vrq) status: its one action resets the
// reasons the agent keeps for that status, through a GUI call of the console.
#pragma once

#include <tgbgui/dialog_sink.h>
#include <tgbgui/node.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <mostrel/qnguicalls.h>

namespace plugin {

// The console's GUI-calls interface the GUI stub keeps, with a reference of the caller's; empty
// when the console gave none.
uvo::iface_ptr_t<QNGUICALLS::GuiCalls> PluginGuiCalls();

}  // namespace plugin

namespace product::ui {

// "reset_integrity_monitor_vrq_reasons": true when the console's call answered 0.
class ResetIntegrityMonitorVrqReasons : public cNode {
 public:
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

class VrqStatusDialog : public CDialogSink {
 public:
  // "reset_integrity_monitor_vrq_reasons" only.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
};

CItemSink* CreateVrqStatusDialogSink(CItemBase* item, void* context, tDWORD first, tDWORD second);

}  // namespace product::ui
