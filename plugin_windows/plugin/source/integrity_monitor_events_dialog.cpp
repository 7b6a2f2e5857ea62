/*
 * Fetches integrity monitor events in a timer task while a busy dialog holds the operator in a
 * modal loop, then puts them into the events dialog's bound vector. Exec shares a Fetch with the
 * task and opens the busy dialog. The task fills the fetch and sends the root a ready or failed
 * event, which the busy dialog turns into a close code, and Exec takes the events over only on the
 * ready code. Both sides touch the fetch under its lock, and its waiting flag has to be set before
 * the timer starts and cleared once the modal loop ends.
 */
#include <plugin/integrity_monitor_events_dialog.h>

#include <gui_runtime/root_trace.h>
#include <plugin/params_dump.h>
#include <plugin/vrq_status_dialog.h>

#include "profile_adm_internal.h"

#include <product/common/quindle_result.h>
#include <platform_infrastructure/serializable_object_error.h>
#include <tgbgui/threats_list.h>
#include <trenvik/params_converter.h>

#include <ornwick/items.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/threading/timer.h>
#include <component/uvo/tracer/tracer.h>
#include <shared_utils/runnable_proxy.h>

#include <thread_safety/thread_safety.h>

#include <cstring>
#include <string>

namespace product::ui {
namespace {

constexpr char kSourceFile[] = "plugin_windows/plugin/source/integrity_monitor_events_dialog";
constexpr char16_t kGuiCall[] = u"IntegrityMonitorEventsGuiCall";
constexpr std::uint32_t kCallTimeoutMs = 15000;
constexpr tDWORD kBusyDialogFlags = 3;
constexpr tDWORD kClosedReady = 1;
constexpr tDWORD kClosedFailed = 2;
constexpr tDWORD kErrorIcon = 16;

uvo::iface_ptr_t<uvo::IServiceLocator> PluginLocator() {
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  // Attach takes over the reference that GetPluginServiceLocator returns. A null locator raises
  // here, so callers use the result without testing it.
  locator.attach(GetPluginServiceLocator());
  UVO_CHECK_AT(locator, kSourceFile, __LINE__);
  return locator;
}

// The operator hears of the outcome only while it waits for it.
void NotifyWaiter(UpdateIntegrityMonitorEvents::Fetch& fetch, tDWORD event) TSA_REQUIRES(fetch.lock) {
  // The lock is the one under which Exec clears the waiting flag, so once Exec has stopped waiting
  // no event goes to a root that may be gone. The root is null when the dialog had no item.
  if (fetch.waiting && fetch.root != nullptr) fetch.root->SendEvent(event, nullptr, 0, nullptr, 0);
}

// The console's answer to the call, converted into events by the parameters converter.
IntegrityMonitorEventList FetchEvents(const char* name) {
  const uvo::iface_ptr_t<QNGUICALLS::GuiCalls> calls = plugin::PluginGuiCalls();
  UVO_CHECK_AT(calls, kSourceFile, __LINE__);
  uvo::iface_ptr_t<QNGUICALLS::CallResult> answer;
  // The call may wait up to 15000 ms, that is 15 seconds, which is why it is made from the task
  // and not from Exec.
  calls->Call(kGuiCall, nullptr, kCallTimeoutMs, answer.put());
  UVO_CHECK_AT(answer, kSourceFile, __LINE__);
  const std::int32_t code = answer->GetResultCode();
  // Traced ahead of the check, so a nonzero code is on record when the check raises.
  TraceOperatorName(name, uvo::trace::LevelInfo, ("callResult = " + std::to_string(code)).c_str());
  UVO_CHECK_AT(code == 0, kSourceFile, __LINE__);

  const uvo::iface_ptr_t<uvo::IServiceLocator> locator = PluginLocator();
  uvo::iface_ptr_t<params_converter::IParamsConverter> converter;
  UVO_CHECK_RESULT_AT(locator->GetInterface(params_converter::IParamsConverter::Iid, 0, converter.put_void()),
                      kSourceFile, __LINE__);
  const auto allocator = uvo::GetInterface<uvo::IAllocator>(locator.get());
  const auto provider = uvo::GetInterface<uvo::IMetaInfoProvider>(locator.get());
  const uvo::SerObjDescriptor& descriptor =
      marlet::helpers::GetStructDescriptor(*provider, agent_reports::Events::SerializationId);
  void* const created = descriptor.helper->Create(nullptr, allocator.get());
  UVO_CHECK_AT(created != nullptr, kSourceFile, __LINE__);
  uvo::detail::DescribedObjectPtr record(created, &descriptor, allocator.get());

  uvo::iface_ptr_t<QNPAR::Params> output;
  answer->GetOutData(output.put());
  UVO_CHECK_AT(output, kSourceFile, __LINE__);
  plugin::profile_adm::PluginTrace(uvo::trace::LevelDebug, [&](uvo::trace::TraceStream& stream) {
    stream << name << " guiCall outData ";
    plugin::ParamsDumpToText(stream, output.get());
  });

  QNPAR::Params* source = output.get();
  // The converter also hands parameters back through this pointer. They are dropped unread, so
  // leftovers there do not fail the fetch.
  uvo::iface_ptr_t<QNPAR::Params> unconsumed;
  const uvo::result_t converted = converter->ParamsToObject(source, 0, record, *unconsumed.put());
  unconsumed.reset();
  UVO_CHECK_RESULT_AT(converted, kSourceFile, __LINE__);
  // The converter received the record itself and could have bound it to another type. Descriptors
  // are compared by address, and the typed access below relies on the match.
  if (record.descriptor() != &descriptor)
    throw uvo::InvalidArgumentException(kSourceFile, __LINE__, u"Descriptors doesn`t match each other");
  const agent_reports::Events& events = *record.get_as<agent_reports::Events>();

  IntegrityMonitorEventList list;
  for (const agent_reports::Event& event : events.events) {
    IntegrityMonitorEvent* const wrapper = list.Add();
    UVO_CHECK_AT(wrapper != nullptr, kSourceFile, __LINE__);
    // The event is copied into the list's own wrapper, because the converted record goes away when
    // this function returns.
    wrapper->Structure() = event;
  }
  return list;
}

}  // namespace

IntegrityMonitorEventsDialog::IntegrityMonitorEventsDialog() {
  TraceOperatorName("product::ui::IntegrityMonitorEventsDialog::IntegrityMonitorEventsDialog", uvo::trace::LevelDebug);
}

// Binds m_Events itself, not a copy, so a later SetEvents changes what the binding refers to. Any
// other name, or a sink not yet attached to an item, gets null.
void* IntegrityMonitorEventsDialog::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  if (name == nullptr || std::strcmp(name, "Events") != 0 || m_pItem == nullptr) return nullptr;
  CRootItem* const root = m_pItem->GetRoot();
  return root != nullptr ? root->CreateBinding(&m_Events, IntegrityMonitorEvent::kSerId, kBindingVector) : nullptr;
}

cNode* IntegrityMonitorEventsDialog::CreateOperator(const char* name, cNode** /*args*/, void* /*allocator*/) {
  if (name == nullptr || std::strcmp(name, "update_integrity_monitor_events") != 0) return nullptr;
  return new UpdateIntegrityMonitorEvents(*this);
}

tERROR IntegrityMonitorEventsDialog::SetEvents(const IntegrityMonitorEventList& events) {
  return m_Events.Assign(events);
}

// Returns true on success and failure alike; the outcome is the boolean stored in result.
bool UpdateIntegrityMonitorEvents::Exec(cNodeValue& result, cNodeContext* /*context*/, bool /*execute*/) {
  // The task holds the fetch, never this node: a busy dialog that fails leaves the task running on.
  const std::shared_ptr<Fetch> fetch = std::make_shared<Fetch>();
  try {
    uvo::iface_ptr_t<uvo::IRunnable> task;
    UVO_CHECK_RESULT_AT(
        (uvo::CreateObjectInstance<shared_utils::RunnableProxy, uvo::SimpleObjectFactory>(
            nullptr, task, shared_utils::RunnableProxy::Function([fetch] { FillEventsAndNotify(*fetch); }))),
        kSourceFile, __LINE__);
    uvo::iface_ptr_t<uvo::ITimer> timer;
    UVO_CHECK_RESULT_AT(PluginLocator()->GetInterface(uvo::ITimer::Iid, 0, timer.put_void()), kSourceFile, __LINE__);
    CItemBase* const item = m_Dialog.Item();
    {
      // Root and flag are set before the timer, because the task may finish before the busy dialog
      // opens. With the flag still false its event would be dropped and the dialog would wait on.
      tsa::Lock lock(fetch->lock);
      fetch->root = item != nullptr ? item->GetRoot() : nullptr;
      fetch->waiting = true;
    }
    UVO_CHECK_RESULT_AT(timer->Set(task.get(), 0), kSourceFile, __LINE__);
    // The events dialog (and this node, its own) may go while the busy dialog runs: it then shows
    // nothing.
    const CItemSink::Keeper keeper(m_Dialog);
    BusyIndicatorDlg busy;
    const tDWORD closed = busy.DoModal(item, "BusyIndicator", kBusyDialogFlags, 0, false, 0);
    {
      tsa::Lock lock(fetch->lock);
      fetch->waiting = false;
      // Only close code 1 counts as success; 2, or any other way of closing, raises. The keeper is
      // tested before m_Dialog is used again, since that reference may be dead by now. Unwinding
      // frees the lock before the handler takes it again.
      UVO_CHECK_AT(closed == kClosedReady && !keeper.Released(), kSourceFile, __LINE__);
      UVO_CHECK_RESULT_AT(UvoResultKeptFromQlError(m_Dialog.SetEvents(fetch->events)), kSourceFile, __LINE__);
    }
    if (CDialogItem* const dialog = m_Dialog.TypedItem()) dialog->UpdateData(1, 0);
    result.SetBool(true);
  } catch (...) {
    {
      // The failure may have come after the timer was set but before the flag was cleared, and a
      // running task must then find nobody waiting.
      tsa::Lock lock(fetch->lock);
      fetch->waiting = false;
    }
    ManageCurrentGuiException("ADM");
    result.SetBool(false);
  }
  return true;
}

void UpdateIntegrityMonitorEvents::FillEventsAndNotify(Fetch& fetch) {
  static constexpr const char* kName = "product::ui::UpdateIntegrityMonitorEvents::FillEventsAndNotify";
  TraceOperatorName(kName, uvo::trace::LevelInfo);
  try {
    // Fetched before the lock is taken, so a slow call cannot block Exec on it.
    IntegrityMonitorEventList events = FetchEvents(kName);
    tsa::Lock lock(fetch.lock);
    // The list is filled before the ready event is sent, under one lock, so Exec finds it
    // complete.
    fetch.events.TakeOver(events);
    NotifyWaiter(fetch, kIntegrityEventsReady);
  } catch (...) {
    ManageCurrentGuiException("ADM");
    tsa::Lock lock(fetch.lock);
    NotifyWaiter(fetch, kIntegrityEventsFailed);
  }
}

BusyIndicatorDlg::BusyIndicatorDlg() {
  m_strSection = "BusyIndicator";
}

void BusyIndicatorDlg::OnEvent(tDWORD eventId, void* /*data*/) {
  if (eventId == kIntegrityEventsReady) {
    Close(kClosedReady);
  } else if (eventId == kIntegrityEventsFailed) {
    // Shown before Close, while the busy dialog's item can still own the message box.
    ShowGuiMessageBox(m_pItem, "ErrIntegrityMonitorEvents", "ErrIntegrityMonitorEvents.caption", kErrorIcon);
    Close(kClosedFailed);
  }
}

CItemSink* CreateIntegrityMonitorEventsDialogSink(CItemBase* /*item*/, void* /*context*/, tDWORD /*first*/,
                                                  tDWORD /*second*/) {
  return new IntegrityMonitorEventsDialog();
}

}  // namespace product::ui
