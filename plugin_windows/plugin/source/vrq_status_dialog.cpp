/*
 * Lets GUI scripts reset the integrity monitor's reasons through a call to the host. The sink
 * creates the operator by its script name; when run, the operator obtains the call interface from
 * the global GUI stub, makes the named call with a time limit and turns the answer into a boolean.
 * Failures along the way become exceptions that are caught in the operator, so a script sees only
 * true or false.
 */
#include <plugin/vrq_status_dialog.h>

#include <plugin/gui_stub.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <cstring>
#include <string>

namespace plugin {

// Returns an empty pointer when there is no stub, when it holds no calls object or when that
// object lacks the interface, so callers must test it.
uvo::iface_ptr_t<QNGUICALLS::GuiCalls> PluginGuiCalls() {
  uvo::iface_ptr_t<QNGUICALLS::GuiCalls> calls;
  QNSTD::QNBaseQI* const held = g_GuiStub != nullptr ? g_GuiStub->GuiCalls() : nullptr;
  if (held != nullptr && !held->QueryInterface("QNGUICALLS::GuiCalls", calls.put_void())) calls.reset();
  return calls;
}

}  // namespace plugin

namespace product::ui {
namespace {

constexpr const char* kSource = "vrq_status_dialog";
constexpr std::uint32_t kCallTimeoutMs = 15000;
constexpr std::uint32_t kTraceLevelCall = 700;

}  // namespace

bool ResetIntegrityMonitorVrqReasons::Exec(cNodeValue& result, cNodeContext* /*context*/, bool /*execute*/) {
  static constexpr const char* kName = "product::ui::ResetIntegrityMonitorVrqReasons::Exec";
  TraceOperatorName(kName, kTraceLevelCall);
  try {
    const uvo::iface_ptr_t<QNGUICALLS::GuiCalls> calls = plugin::PluginGuiCalls();
    if (!calls) throw uvo::CheckFailedException(kSource, __LINE__);
    uvo::iface_ptr_t<QNGUICALLS::CallResult> answer;
    calls->Call(u"ResetIntegrityMonitorVrqReasonsGuiCall", nullptr, kCallTimeoutMs, answer.put());
    // A missing answer counts as failure, just like a result code other than zero.
    if (!answer) throw uvo::CheckFailedException(kSource, __LINE__);
    const std::int32_t code = answer->GetResultCode();
    TraceOperatorName(kName, kTraceLevelCall, ("callResult = " + std::to_string(code)).c_str());
    if (code != 0) throw uvo::CheckFailedException(kSource, __LINE__);
    result.SetBool(true);
  } catch (...) {
    ManageCurrentGuiException("ADM");
    result.SetBool(false);
  }
  // The return value is true even after a failure; the outcome is in the result node.
  return true;
}

cNode* VrqStatusDialog::CreateOperator(const char* name, cNode** /*args*/, void* /*allocator*/) {
  // The name must match exactly. Null tells the caller that this sink has no such operator.
  if (name == nullptr || std::strcmp(name, "reset_integrity_monitor_vrq_reasons") != 0) return nullptr;
  return new ResetIntegrityMonitorVrqReasons();
}

CItemSink* CreateVrqStatusDialogSink(CItemBase* /*item*/, void* /*context*/, tDWORD /*first*/, tDWORD /*second*/) {
  return new VrqStatusDialog();
}

}  // namespace product::ui
