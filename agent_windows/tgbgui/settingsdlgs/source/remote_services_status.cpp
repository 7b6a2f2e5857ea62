/*
 * Keeps the fields of a connection status view up to date from service events. OnInit creates the
 * translator and subscribes it to two event sources, then reads the current state under the sink's
 * lock. From then on events pass through Forward, which takes the translator's lock, then the
 * sink's, and changes the bound fields. Subscribing and unsubscribing are done without the
 * translator's lock. DeInitialize cuts the link to the sink before the sink goes away, and
 * Snapshot gives a consistent copy of the fields.
 */
#include <settingsdlgs/remote_services_status.h>

#include <tgbgui/ql_uvo_remote.h>
#include <tgbgui/settings/remote_services_provider_settings.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/trace/trace_stream.h>
#include <gui_runtime/loader_tracer.h>
#include <gui_runtime/root_trace.h>
#include <product/common/quindle_result.h>
#include <quindle/type_ids.h>
#include <ui_common/hips_lists.h>

#include <thread_safety/thread_safety.h>

#include <cstring>
#include <type_traits>
#include <utility>

namespace product::ui {
namespace {

constexpr const char* kSourceFile = "remote_services_status";
constexpr std::uint32_t kNoteLevel = 500;

// The wide text into the older framework's text the view binds.
void AssignText(cWString& target, const uvo::types::u16string_t& text) {
  const std::u16string copy(text.c_str(), text.size());
  UVO_CHECK_RESULT_AT(UvoResultKeptFromQlError(target.Assign(copy.c_str(), quindle::kCodePageUtf16, 0)), kSourceFile,
                      __LINE__);
}

std::u16string CopyOf(const cWString& text) { return std::u16string(text.Text(), text.Length()); }

}  // namespace

// ---- The translator --------------------------------------------------------------------------

using Translator = CRemoteServicesConnectionStatus::RemoteServicesProviderEventsTranslator;

Translator::RemoteServicesProviderEventsTranslator(uvo::IServiceLocator* locator) {
  // A missing locator is treated like a failed lookup, and a lookup that succeeds but gives no
  // tracer becomes eNoInterface. Construction then throws, so the methods below can rely on
  // tracer_ when they report.
  const uvo::result_t found =
      locator != nullptr ? locator->GetInterface(uvo::ITracer::Iid, 0, tracer_.put_void()) : uvo::eInvalidArgument;
  if (UVO_FAILED(found) || !tracer_) {
    throw uvo::GetInterfaceException(uvo::ITracer::Iid, UVO_FAILED(found) ? found : uvo::eNoInterface);
  }
}

Translator::~RemoteServicesProviderEventsTranslator() = default;

// Errors are traced, not passed on: without its subscriptions the view gets no events, but OnInit
// still reads the starting state. If the second subscription fails, the first stays held and is
// ended by DeInitialize.
void Translator::Initialize(CRemoteServicesConnectionStatus* sink) {
  try {
    {
      // Set before subscribing, because an event may come as soon as Subscribe is called and
      // Forward drops events that find no sink.
      tsa::Lock lock(lock_);
      sink_ = sink;
    }
    // A dispatcher raises under its own lock and then takes ours: it is not asked for anything
    // while ours is held.
    const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
    // The member by its pointer: it is reached only under the lock.
    const auto subscribe = [&](auto member, auto* events) {
      using Subscription = typename std::remove_reference_t<decltype((this->*member).subscription)>::element_type;
      uvo::iface_ptr_t<Subscription> subscription;
      UVO_CHECK_RESULT_AT(locator->GetInterface(Subscription::Iid, 0, subscription.put_void()), kSourceFile, __LINE__);
      UVO_CHECK_AT(subscription != nullptr, kSourceFile, __LINE__);
      UVO_CHECK_RESULT_AT(subscription->Subscribe(events), kSourceFile, __LINE__);
      // Stored only after Subscribe has succeeded, so DeInitialize does not try to end a
      // subscription that was not made.
      tsa::Lock lock(lock_);
      auto& held = this->*member;
      held.subscription = std::move(subscription);
      held.sink.assign(events);
    };
    subscribe(&Translator::productEvents_, static_cast<IJyProductEvents*>(this));
    subscribe(&Translator::discovererEvents_, static_cast<IQuorDiscovererEvents*>(this));
  } catch (...) {
    uvo::ManageCurrentException(
        tracer_.get(), "gui\tCRemoteServicesConnectionStatus::RemoteServicesProviderEventsTranslator::Initialize ");
  }
}

template <class Subscription>
void Translator::Unsubscribe(Subscribed<Subscription>& held) {
  // Each subscription is ended under its own try, so a failure with the first does not keep the
  // second from being ended. A pair that was never filled is skipped.
  try {
    if (held.subscription && held.sink) {
      UVO_CHECK_RESULT_AT(held.subscription->Unsubscribe(held.sink.get()), kSourceFile, __LINE__);
    }
  } catch (...) {
    uvo::ManageCurrentException(
        tracer_.get(), "gui\tCRemoteServicesConnectionStatus::RemoteServicesProviderEventsTranslator::DeInitialize ");
  }
}

// Called from OnDestroy and again from the destructor. Forward holds the translator's lock during
// a whole change, so taking it here waits for a running event, and later events find sink_ null.
// After this returns, Forward no longer touches the sink.
void Translator::DeInitialize() {
  // The dispatchers hold their own lock while they raise an event, which then waits for ours:
  // the subscriptions are ended outside it, after the sink is gone.
  Subscribed<IJyProductEventsSubscription> productEvents;
  Subscribed<IQuorDiscovererEventsSubscription> discovererEvents;
  {
    tsa::Lock lock(lock_);
    sink_ = nullptr;
    productEvents = std::move(productEvents_);
    discovererEvents = std::move(discovererEvents_);
  }
  Unsubscribe(productEvents);
  Unsubscribe(discovererEvents);
}

// The changes run under the sink's lock, taken here; the analysis cannot carry a lock named through
// a lambda's parameter into the call, so the changes go unchecked (TSA_NO_ANALYSIS).
template <class Change>
uvo::result_t Translator::Forward(Change change) {
  // Held until the change is done, so the sink cannot be detached halfway through. An event that
  // finds no sink still reports success.
  tsa::Lock lock(lock_);
  if (sink_ == nullptr) return uvo::sOk;
  tsa::Lock sinkLock(sink_->lock_);
  change(*sink_);
  return uvo::sOk;
}

uvo::result_t Translator::OnRnhSwitch(bool local) {
  return Forward([local](CRemoteServicesConnectionStatus& sink) TSA_NO_ANALYSIS {
    sink.connectionStatus_ = 1;
    // The flag comes with the event, so only the address has to be asked for again.
    sink.isLocal_ = local ? 1 : 0;
    sink.UpdateRnhConnectionInfo(kRnhAddress);
  });
}

uvo::result_t Translator::OnRnhConnectionRestoring() {
  return Forward([](CRemoteServicesConnectionStatus& sink) TSA_NO_ANALYSIS {
    sink.connectionStatus_ = 1;
    // The address and the local flag are loaded here only if OnInit or an earlier event has not
    // done so. OnRnhSwitch reads the address anew without looking at this flag.
    if (!sink.rnhInfoLoaded_) {
      sink.UpdateRnhConnectionInfo(kRnhAddress | kRnhLocal);
      sink.rnhInfoLoaded_ = true;
    }
  });
}

uvo::result_t Translator::OnRnhConnectionRestored() {
  return Forward([](CRemoteServicesConnectionStatus& sink) TSA_NO_ANALYSIS { sink.connectionStatus_ = 0; });
}

uvo::result_t Translator::OnProductEventReserved() {
  return Forward([](CRemoteServicesConnectionStatus&) {});
}

uvo::result_t Translator::OnQuorConnectionRestoring() {
  return Forward([](CRemoteServicesConnectionStatus& sink) TSA_NO_ANALYSIS {
    sink.isQuorConnected_ = 1;
    sink.UpdateQuorConnectionInfo();
  });
}

uvo::result_t Translator::OnQuorConnectionLost() {
  return Forward([](CRemoteServicesConnectionStatus& sink) TSA_NO_ANALYSIS { sink.isQuorConnected_ = 0; });
}

// ---- The sink --------------------------------------------------------------------------------

CRemoteServicesConnectionStatus::~CRemoteServicesConnectionStatus() {
  // A view destroyed without its close notice must not be reached by a late event.
  if (translator_) translator_->DeInitialize();
  translator_.reset();
  provider_.reset();
}

void* CRemoteServicesConnectionStatus::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "connectionStatus") == 0) return BindSinkField(m_pItem, &connectionStatus_, quindle::kTypeBool32);
  if (std::strcmp(name, "address") == 0) return BindSinkField(m_pItem, &address_, quindle::kTypeWString);
  if (std::strcmp(name, "isLocal") == 0) return BindSinkField(m_pItem, &isLocal_, quindle::kTypeBool32);
  if (std::strcmp(name, "isQuorConnected") == 0) return BindSinkField(m_pItem, &isQuorConnected_, quindle::kTypeBool32);
  if (std::strcmp(name, "quorAddress") == 0) return BindSinkField(m_pItem, &quorAddress_, quindle::kTypeWString);
  return nullptr;
}

void CRemoteServicesConnectionStatus::OnInit() {
  try {
    // Subscribed before the sink's lock is taken: events take the translator's lock first.
    using TranslatorObject = uvo::Object<RemoteServicesProviderEventsTranslator, uvo::LocatorObjectFactory>;
    const uvo::iface_ptr_t<uvo::IServiceLocator> plugin = uvo::adopt_iface(GetPluginServiceLocator());
    TranslatorObject* created = nullptr;
    UVO_CHECK_RESULT_AT(TranslatorObject::Create(plugin.get(), &created), kSourceFile, __LINE__);
    translator_.attach(created);
    translator_->Initialize(this);

    // The state is read after subscribing, so a change in between is not lost. Events that arrive
    // during the read wait in Forward for this lock and are applied on top.
    tsa::Lock lock(lock_);
    const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
    UVO_CHECK_RESULT_AT(locator->GetInterface(IRemoteServicesProvider::Iid, 0, provider_.put_void()), kSourceFile,
                        __LINE__);
    UVO_CHECK_AT(provider_ != nullptr, kSourceFile, __LINE__);

    const uvo::result_t restoring = provider_->IsRnhConnectionRestoring();
    UVO_CHECK_RESULT_AT(restoring, kSourceFile, __LINE__);
    // A result of 0 means yes and any other success means no; failures have already thrown. So 0
    // sets connectionStatus_ to 1 and loads the address and local flag, while 1 sets it to 0 and
    // loads nothing.
    if (restoring == 0) {
      connectionStatus_ = 1;
      UVO_CHECK_RESULT_AT(UpdateRnhConnectionInfo(kRnhAddress | kRnhLocal), kSourceFile, __LINE__);
      rnhInfoLoaded_ = true;
    } else {
      connectionStatus_ = 0;
    }

    uvo::iface_ptr_t<IQuorDiscovererStatusProvider> discoverer;
    UVO_CHECK_RESULT_AT(locator->GetInterface(IQuorDiscovererStatusProvider::Iid, 0, discoverer.put_void()),
                        kSourceFile, __LINE__);
    UVO_CHECK_AT(discoverer != nullptr, kSourceFile, __LINE__);
    std::uint32_t status = 0;
    const uvo::result_t asked = discoverer->GetStatus(&status);
    // A failed query is traced instead of thrown, and status goes back to 0 whatever the call may
    // have written.
    if (UVO_FAILED(asked)) {
      UVO_TRACE(GetTracer(), kNoteLevel,
                "quorDiscovererStatusProvider->GetStatus(quorDiscovererStatus) call failed, result = "
                    << uvo::trace::ResultCode(asked, &uvo::GetResultCodeText));
      status = 0;
    }
    if (status == IQuorDiscovererStatusProvider::kConnected) {
      isQuorConnected_ = 1;
      UVO_CHECK_RESULT_AT(UpdateQuorConnectionInfo(), kSourceFile, __LINE__);
    } else {
      isQuorConnected_ = 0;
    }
  } catch (...) {
    ManageCurrentGuiException("gui\tCRemoteServicesConnectionStatus::OnInit ");
  }
}

// Events are cut off before the base class handles the closing.
void CRemoteServicesConnectionStatus::OnDestroy() {
  if (translator_) translator_->DeInitialize();
  CDialogSink::OnDestroy();
}

// parts selects what to read again: kRnhAddress, kRnhLocal or both. Forward and OnInit already
// hold lock_ when they call this, so the lock has to let the same thread in twice.
uvo::result_t CRemoteServicesConnectionStatus::UpdateRnhConnectionInfo(std::uint32_t parts) {
  tsa::Lock lock(lock_);
  try {
    UVO_CHECK_AT(provider_ != nullptr, kSourceFile, __LINE__);
    if ((parts & kRnhAddress) != 0) {
      uvo::types::u16string_t address;
      UVO_CHECK_RESULT_AT(provider_->GetRnhAddress(address), kSourceFile, __LINE__);
      cWString text;
      AssignText(text, address);
      // Moved in only after the read and the conversion have worked, so a failure leaves the old
      // address in place.
      address_ = std::move(text);
    }
    if ((parts & kRnhLocal) != 0) {
      const uvo::result_t local = provider_->IsRnhLocal();
      UVO_CHECK_RESULT_AT(local, kSourceFile, __LINE__);
      // The result is a code, not a flag: 0 gives isLocal_ 1, and a success code of 1 gives 0.
      isLocal_ = local == 0 ? 1 : 0;
    }
    return uvo::sOk;
  } catch (...) {
    return ManageCurrentGuiException("gui\tCRemoteServicesConnectionStatus::UpdateRnhConnectionInfo ");
  }
}

// Reads the address from the provider's settings on each call, through a second interface of the
// same object. The old quorAddress_ stays if a step fails.
uvo::result_t CRemoteServicesConnectionStatus::UpdateQuorConnectionInfo() {
  tsa::Lock lock(lock_);
  try {
    UVO_CHECK_AT(provider_ != nullptr, kSourceFile, __LINE__);
    uvo::iface_ptr_t<IRemoteServicesProviderSettings> settingsProvider;
    UVO_CHECK_RESULT_AT(provider_->QueryInterface(IRemoteServicesProviderSettings::Iid, settingsProvider.put_void()),
                        kSourceFile, __LINE__);
    UVO_CHECK_AT(settingsProvider != nullptr, kSourceFile, __LINE__);
    RemoteServicesProviderSettings settings;
    UVO_CHECK_RESULT_AT(settingsProvider->GetSettings(&settings), kSourceFile, __LINE__);
    cWString text;
    AssignText(text, settings.quorDiscovererSettings.quorSettings.serviceAddress);
    quorAddress_ = std::move(text);
    return uvo::sOk;
  } catch (...) {
    return ManageCurrentGuiException("gui\tCRemoteServicesConnectionStatus::UpdateQuorConnectionInfo ");
  }
}

// The values are copied while the lock is held, so they belong to the same moment and can be used
// afterwards without it.
CRemoteServicesConnectionStatus::Values CRemoteServicesConnectionStatus::Snapshot() {
  tsa::Lock lock(lock_);
  return {connectionStatus_ != 0, CopyOf(address_), isLocal_ != 0, isQuorConnected_ != 0, CopyOf(quorAddress_)};
}

CItemSink* CreateRemoteServicesConnectionStatusSink(CItemBase* /*item*/, void* /*context*/) {
  return new CRemoteServicesConnectionStatus();
}

}  // namespace product::ui
