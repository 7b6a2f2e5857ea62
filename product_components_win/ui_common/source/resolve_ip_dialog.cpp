/*
 * Dialog sink that resolves the host name of an address entry in the background and adds the
 * addresses found to that entry. OnInited fills the shared state and queues ResolveHost on the
 * executor; the task adds its addresses under the lock, stores an answer and sends kResolvedEvent,
 * and OnEvent closes the dialog with that answer. OnTimer moves the progress bar and cancels when
 * it runs full. Task and dialog share the state through a shared_ptr, so a slow lookup may outlive
 * the dialog.
 */
#include <ui_common/resolve_ip_dialog.h>

#include <tgbgui/find_child_item.h>

#include <product/common/network_address.h>
#include <product/common/ser_obj.h>
#include <product_components/trace_helpers/module_object.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>

#include <ornwick/items.h>
#include <tovrin/host_name_resolver.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/tracer/tracer.h>
#include <shared_utils/runnable_proxy.h>

#include <pal/windows.h>

#include <thread_safety/thread_safety.h>

#include <string>
#include <vector>

namespace product::ui {

// Lives until both the dialog and the task have let go of it. The root and dialog members are
// plain pointers that keep nothing alive, so they may be used only with the lock held and open
// true.
struct CResolveIpDlg::Shared {
  tsa::Mutex lock;
  // While the dialog is open; every close clears it, and the task touches nothing without it.
  bool open TSA_GUARDED_BY(lock) = false;
  // The task's close code waiting for the GUI thread (0: none yet).
  tDWORD answer TSA_GUARDED_BY(lock) = 0;
  cSerObj<cFwAddress> entry TSA_GUARDED_BY(lock);
  // Set before the task starts and only read by it.
  std::string host;
  uvo::iface_ptr_t<tovrin::IHostNameResolver> resolver;
  CRootItem* root TSA_GUARDED_BY(lock) = nullptr;
  CItemBase* dialog TSA_GUARDED_BY(lock) = nullptr;
};

namespace {

constexpr char kSourceFile[] = "product_components_win/ui_common/source/resolve_ip_dialog";
constexpr tDWORD kProgressStep = 3;
constexpr tDWORD kProgressEnd = 100;
// Both codes are nonzero because 0 in Shared::answer means that there is no answer yet.
constexpr tDWORD kClosedOk = 1;
constexpr tDWORD kClosedCancel = 2;

uvo::iface_ptr_t<uvo::IServiceLocator> PluginLocator() noexcept {
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  // Takes over the reference that the getter returns and adds none of its own; the smart pointer
  // releases it.
  locator.attach(GetPluginServiceLocator());
  return locator;
}

uvo::iface_ptr_t<tovrin::IHostNameResolver> CreateResolver(uvo::IServiceLocator* locator) {
  // Finds the module only if it is already loaded in the process and adds no reference to it.
  // Nothing here loads it, so its absence ends in the check below.
  const HMODULE module = GetModuleHandleW(u"tovrin");
  UVO_CHECK_AT(module != nullptr, kSourceFile, __LINE__);
  UVO_CHECK_AT(GetProcAddress(module, "uvoGetObjectFactory") != nullptr, kSourceFile, __LINE__);
  uvo::iface_ptr_t<tovrin::IHostNameResolver> resolver;
  UVO_CHECK_RESULT_AT(product::helpers::CreateModuleObject(module, locator, tovrin::kHostNameResolverClassId,
                                                           tovrin::IHostNameResolver::Iid, resolver.put_void()),
                      kSourceFile, __LINE__);
  return resolver;
}

// While the dialog is open: the answer goes to the dialog through the GUI thread's queue.
void PostAnswer(CResolveIpDlg::Shared& shared, tDWORD answer) TSA_REQUIRES(shared.lock) {
  // Stored before the event goes out, because the event carries no data and OnEvent reads the
  // answer from here. Without a root no event is sent, and the dialog is left to its timer.
  shared.answer = answer;
  if (shared.root != nullptr) shared.root->SendEvent(CResolveIpDlg::kResolvedEvent, nullptr, 0, shared.dialog, 0);
}

// The task, on the executor's thread.
void ResolveHost(CResolveIpDlg::Shared& shared) {
  const uvo::iface_ptr_t<uvo::IServiceLocator> locator = PluginLocator();
  const uvo::result_t resolved =
      uvo::GuardedWithTrace(locator.get(), "?\tproduct::ui::CResolveIpDlg::ResolveHost", [&] {
        RootTrace(g_QuindleRoot, uvo::trace::LevelWarning, "?\tCResolveIpDlg::ResolveHost: try to resolve %s",
                  shared.host.c_str());
        uvo::types::vector_t<uvo::types::string_t> texts;
        // Runs without the lock: the GUI thread takes that lock to close the dialog and would hang
        // for as long as the lookup lasts.
        UVO_CHECK_RESULT_AT(shared.resolver->ResolveHostName(uvo::types::string_t(shared.host.c_str()), texts),
                            kSourceFile, __LINE__);
        std::vector<std::string> addresses;
        for (const uvo::types::string_t& text : texts) {
          const std::string address(text.data(), text.size());
          RootTrace(g_QuindleRoot, uvo::trace::LevelWarning, "?\tCResolveIpDlg::ResolveHost: ip is found = %s",
                    address.c_str());
          addresses.push_back(address);
        }
        tsa::Lock lock(shared.lock);
        // The dialog may have closed during the lookup. The lock stays held from this test to the
        // posting of the answer, so it cannot close in between while the entry is being changed.
        if (!shared.open) return uvo::sOk;
        for (const std::string& address : addresses) {
          cIP ip;
          // Text that does not parse as an address is skipped without failing the task.
          if (ip.FromString(address.c_str()))
            UVO_CHECK_AT(shared.entry->Addresses.AddCopy(ip) != nullptr, kSourceFile, __LINE__);
        }
        // Judged by the entry's whole list and not by what this lookup added, so addresses that
        // were there before also give kClosedOk.
        PostAnswer(shared, shared.entry->Addresses.IsEmpty() ? kClosedCancel : kClosedOk);
        return uvo::sOk;
      });
  // The lambda's lock has been released by now, so it can be taken again. A failed lookup is
  // answered with cancel at once and does not wait for the timer.
  if (UVO_FAILED(resolved)) {
    tsa::Lock lock(shared.lock);
    if (shared.open) PostAnswer(shared, kClosedCancel);
  }
}

}  // namespace

CResolveIpDlg::CResolveIpDlg(cSerializable* entry) : m_pShared(std::make_shared<Shared>()) {
  // An entry that is null or of another type is not taken over; OnInited cancels when it finds no
  // entry.
  if (entry != nullptr && entry->IsBasedOn(cFwAddress::kSerId)) {
    m_pShared->entry.Assign(entry, true);
    m_pEntry = m_pShared->entry.Get();
  }
}

CResolveIpDlg::~CResolveIpDlg() {
  // Waits for a task that is just adding addresses or posting its answer. Any later look by the
  // task finds open false.
  tsa::Lock lock(m_pShared->lock);
  m_pShared->open = false;
}

// The lock is released before Close, because closing can come back through OnClosing on the same
// thread, and that takes the lock too.
void CResolveIpDlg::CloseWith(tDWORD result) {
  {
    tsa::Lock lock(m_pShared->lock);
    m_pShared->open = false;
  }
  Close(result);
}

bool CResolveIpDlg::OnClosing(tDWORD* reason) {
  // When the base class refuses to close, the dialog goes on, so open has to stay true for the
  // answer to arrive.
  if (!CDialogSink::OnClosing(reason)) return false;
  tsa::Lock lock(m_pShared->lock);
  m_pShared->open = false;
  return true;
}

void CResolveIpDlg::OnDestroy() {
  {
    tsa::Lock lock(m_pShared->lock);
    m_pShared->open = false;
  }
  CDialogSink::OnDestroy();
}

void CResolveIpDlg::OnInited() {
  if (m_pEntry == nullptr || m_pEntry->Host.IsEmpty()) {
    CloseWith(kClosedCancel);
    return;
  }
  const uvo::iface_ptr_t<uvo::IServiceLocator> locator = PluginLocator();
  const uvo::result_t started = uvo::GuardedWithTrace(locator.get(), "?\tproduct::ui::CResolveIpDlg::OnInited", [&] {
    uvo::iface_ptr_t<tovrin::IHostNameResolver> resolver = CreateResolver(locator.get());
    const uvo::iface_ptr_t<uvo::IObject> executorObject = plugin::GuiStubExecutor();
    UVO_CHECK_AT(executorObject, kSourceFile, __LINE__);
    const auto executor = uvo::query_interface_cast<uvo::IThreadPool2>(executorObject.get());
    UVO_CHECK_AT(executor, kSourceFile, __LINE__);
    std::string host;
    UVO_CHECK_RESULT_AT(m_pEntry->Host.ToUtf8String(host), kSourceFile, __LINE__);
    {
      // Everything is in place before AddTask, because the task may start on another thread at
      // once. The steps that can fail before this point leave open false.
      tsa::Lock lock(m_pShared->lock);
      m_pShared->resolver = std::move(resolver);
      m_pShared->host = std::move(host);
      m_pShared->root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
      m_pShared->dialog = m_pItem;
      m_pShared->answer = 0;
      m_pShared->open = true;
    }
    // The task holds the shared state, never the dialog.
    const std::shared_ptr<Shared> shared = m_pShared;
    uvo::iface_ptr_t<uvo::IRunnable> task;
    UVO_CHECK_RESULT_AT((uvo::CreateObjectInstance<shared_utils::RunnableProxy, uvo::SimpleObjectFactory>(
                            nullptr, task, shared_utils::RunnableProxy::Function([shared] { ResolveHost(*shared); }))),
                        kSourceFile, __LINE__);
    UVO_CHECK_RESULT_AT(executor->AddTask(task.get(), nullptr), kSourceFile, __LINE__);
    m_pProgress = FindChildItem(m_pItem, "Progress", "progress");
    return uvo::sOk;
  });
  // Also withdraws the open flag when the failure came after it was set, as when AddTask refuses
  // the task.
  if (UVO_FAILED(started)) CloseWith(kClosedCancel);
}

void CResolveIpDlg::OnEvent(tDWORD eventId, void* data) {
  if (eventId != kResolvedEvent) {
    CDialogSink::OnEvent(eventId, data);
    return;
  }
  tDWORD answer = 0;
  {
    tsa::Lock lock(m_pShared->lock);
    // An event still queued when the dialog closed is dropped here, so it does not close a second
    // time.
    if (!m_pShared->open) return;
    // Copied out so that the lock is free again when CloseWith takes it.
    answer = m_pShared->answer;
  }
  if (answer != 0) CloseWith(answer);
}

void CResolveIpDlg::OnTimer(tWord /*timer*/) {
  // Shown only on the third tick, so that a quick answer never shows the dialog at all.
  if (m_nShowCountdown != 0 && --m_nShowCountdown == 0 && m_pItem != nullptr) m_pItem->ShowItem();
  // This is the time limit: counting from 0 in steps of 3, the 34th tick brings the value to 102
  // and the next one cancels the dialog.
  if (m_nProgress >= kProgressEnd) {
    CloseWith(kClosedCancel);
    return;
  }
  m_nProgress += kProgressStep;
  if (m_pProgress != nullptr) m_pProgress->SetValueInt(m_nProgress, 0, 0);
}

}  // namespace product::ui
