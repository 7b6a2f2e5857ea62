// CCorvane: the process monitor object. Its settings hand the trusted applications to the host's
// exclusion service and are broadcast; it subscribes to process-monitor messages at the task
// manager and publishes its framework objects while initialised.
#include "corvane.h"

#include <agent/trusted_applications.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/system/service_locator_registry.h>
#include <gui_runtime/root_trace.h>
#include <product/common/wstring.h>
#include <quindle/exports.h>

#include <cstring>
#include <exception>
#include <vector>

// The process monitor's formats carry the runtime's format tag in front of the text.
#define PMN_FORMAT(text) QL_FORMAT_TAG "pmn\t" text

namespace corvane {

// Filled through g_imports when LoadProcessMonitor resolves the import table. ExpandPath leaves
// paths as they are while this is null.
QlFunction g_pathFunction = nullptr;

namespace {

// The row of nulls ends the table, as ResolveImportTable is given no count.
QlImportTableEntry g_imports[] = {
    {&g_pathFunction, quindle::kExportKindPaths, quindle::kExportExpandPath},
    {nullptr, 0, 0},
};

// The answer is a template argument because a table slot holds just a function pointer, with no
// room for data of its own.
template <tERROR Answer>
tERROR Answering(hOBJECT) noexcept {
  return Answer;
}

// Method 3: the flag is whether the value is 1.
tERROR SetFlag(hOBJECT object, tDWORD value) noexcept {
  InstanceOf(object).flag = value == 1 ? 1 : 0;
  return kMethod3Answer;
}

// Closing has nothing to do here: ObjectShutdown unpublishes and ObjectNew with 0 releases what
// the instance holds.
tERROR ObjectCloseHook(hOBJECT) noexcept { return quindle::kOk; }

// The cast drops the signature, so the compiler no longer checks that a slot's function fits the
// way it is called.
template <class F>
QlFunction Entry(F* function) noexcept {
  return reinterpret_cast<QlFunction>(function);
}

std::array<QlFunction, kMethodCount> BuildMethodTable() noexcept {
  std::array<QlFunction, kMethodCount> table{};
  // Filling comes first so that a slot without its own function answers an error and is not null;
  // the assignments below then replace single slots.
  table.fill(Entry(&Answering<kErrNotSupported>));
  table[0] = Entry(&SetSettings);
  table[2] = Entry(&Answering<kErrNotImplemented>);
  table[3] = Entry(&SetFlag);
  table[6] = Entry(&NormalizeNameMethod);
  const auto& queries = QueryMethods();
  // The index is not checked, so kFirstQueryMethod + kQueryCount must not exceed kMethodCount.
  // This block is written last and would replace an earlier assignment in its range.
  for (std::size_t i = 0; i < kQueryCount; ++i) table[kFirstQueryMethod + i] = queries[i];
  return table;
}

// Item flags of a trusted application and the entry flags they become; 0x20 has none.
struct FlagMapping {
  tDWORD item;
  std::uint32_t entry;
};
// The two sets of bits part from 0x40 on, and 0x80 keeps its value while 0x100 moves below it, so
// neither a mask nor a shift can stand in for the table.
constexpr FlagMapping kFlagMappings[] = {
    {0x1, 0x1},   {0x2, 0x2},     {0x4, 0x4},     {0x8, 0x8},     {0x10, 0x10},   {0x40, 0x20},
    {0x80, 0x80}, {0x100, 0x40}, {0x200, 0x100}, {0x400, 0x200}, {0x800, 0x400},
};
// These two bits do double duty: they are passed on as entry flags and also decide whether the
// item's addresses and ports are copied.
constexpr tDWORD kItemAddresses = 0x4;
constexpr tDWORD kItemPorts = 0x8;

// Bits without a row are dropped. For 0x144 the rows 0x4, 0x40 and 0x100 match and give 0x4 | 0x20
// | 0x40 = 0x64, while 0x20 alone gives 0.
std::uint32_t EntryFlags(tDWORD itemFlags) noexcept {
  std::uint32_t flags = 0;
  for (const FlagMapping& mapping : kFlagMappings) {
    if ((itemFlags & mapping.item) != 0) flags |= mapping.entry;
  }
  return flags;
}

// The entry of an enabled application (enabled 1); any other enabled value leaves it empty.
exclude::TrustedAppEntry BuildEntry(const cBLTrustedApp& item) {
  exclude::TrustedAppEntry entry;
  if (item.Trusted1 != 1) return entry;
  entry.trusted = item.Trusted6 != 0;
  entry.path.append(item.Trusted3.Text(), item.Trusted3.Length());
  entry.flags = EntryFlags(item.Trusted2);
  // Without its bit a list stays empty in the entry, even when the item holds ports or addresses.
  if ((item.Trusted2 & kItemPorts) != 0) {
    for (const std::uint16_t port : item.Ports) entry.ports.push_back(port);
  }
  if ((item.Trusted2 & kItemAddresses) != 0) {
    for (const cIP& ip : item.Addresses) {
      exclude::TrustedAppAddress address{};
      address.kind = ip.Version;
      address.ipv4 = ip.IPv4;
      // The size comes from the destination, so the source array must hold at least that many
      // bytes. Both address forms are copied whatever the version; kind carries the version along.
      std::memcpy(address.ipv6, ip.IPv6.Address.data(), sizeof address.ipv6);
      entry.addresses.push_back(address);
    }
  }
  return entry;
}

// The host may rewrite the path: a string object carries it through message (0x7CF3D716,
// 0x7A254E21) and back; without a string object the path is empty.
void LetHostRewritePath(hOBJECT object, cWString& path) {
  cStringHandle handle(path);
  tDWORD length = 0;
  // The answer is not looked at, so ApplySettings goes on with the item whether or not the host
  // handled the message.
  object->system->SendMessage(kMsgClassPath, kMsgPathRewrite, handle.Object(), nullptr, &length);
  if (handle.Object() == nullptr) path.Clear();
}

// The path function's answer 1 gives a new path; 0x80000044 asks for a buffer of the size it wrote.
void ExpandPath(cWString& path) {
  const auto expand = reinterpret_cast<QlExpandPathFunction>(g_pathFunction);
  if (expand == nullptr) return;
  // The size counts UTF-16 characters, not bytes, and goes in as the room available.
  constexpr tDWORD kInlineCharacters = 260;
  char16_t inlineBuffer[kInlineCharacters] = {};
  std::vector<char16_t> larger;
  char16_t* buffer = inlineBuffer;
  tDWORD size = kInlineCharacters;
  tERROR answer = expand(path.Text(), buffer, &size);
  if (answer == kErrBufferTooSmall) {
    // If the first call wants 300 characters, it leaves 300 in size; the vector then gets 300
    // zeroed characters and the call is repeated once. The vector is declared outside this block
    // because buffer still points into it when the path is assigned.
    larger.assign(size, 0);
    buffer = larger.data();
    answer = expand(path.Text(), buffer, &size);
  }
  // After any other answer, a second request for a larger buffer included, the path stays as it
  // was.
  if (answer == quindle::kFalse) path.Assign(buffer, quindle::kCodePageUtf16);
}

// Exchanges two settings objects as bytes: their strings, vectors and held settings are blocks of
// the root heap that nothing inside the objects points back to, so they may change places.
void SwapSettings(cProcessMonitorSettings& a, cProcessMonitorSettings& b) noexcept {
  // Raw bytes and not a settings object, so no destructor runs on them. After the three copies
  // each heap block again has exactly one owner; stopping halfway would leave two.
  alignas(cProcessMonitorSettings) std::byte kept[sizeof(cProcessMonitorSettings)];
  std::memcpy(kept, static_cast<void*>(&a), sizeof kept);
  std::memcpy(static_cast<void*>(&a), static_cast<const void*>(&b), sizeof kept);
  std::memcpy(static_cast<void*>(&b), kept, sizeof kept);
}

// Takes over the settings first, then builds the list for the exclusion service, then tells the
// others. Strings and vectors may throw here, which is why SetSettings wraps the call in
// uvo::Guarded. An exception in the loop comes after the swap, so the object then has the new
// settings while the service has not been called.
tERROR ApplySettings(hOBJECT object, const cSerializable* settings) {
  CorvaneInstance& instance = InstanceOf(object);
  cProcessMonitorSettings& own = instance.Settings();
  {
    // A failed assignment leaves the object's settings as they were.
    cProcessMonitorSettings copy;
    const tERROR assigned = copy.Assign(settings, false, false);
    if (assigned < 0) {
      RootTrace(object, 300, PMN_FORMAT("CCorvane::SetSettings: error=%08X"), assigned);
      return assigned;
    }
    // From here copy holds the previous settings and frees them at the end of this block.
    SwapSettings(own, copy);
  }
  // The count includes items that are switched off, so it can be higher than the number of entries
  // handed over.
  const tDWORD count = own.TrustedApps.Count();
  RootTrace(object, 400, PMN_FORMAT("set trusted items, total=%d"), count);
  exclude::TrustedAppList list;
  // Taken by reference: the path steps below change Trusted3 in the object's own settings, which
  // therefore keep the final paths.
  for (cBLTrustedApp& item : own.TrustedApps) {
    if (item.Trusted1 == 0) {
      RootTrace(object, 400, PMN_FORMAT("skip trusted item %S"), item.Trusted3.Text());
      continue;
    }
    // The host goes first, so the expansion works on the path the host gave back.
    LetHostRewritePath(object, item.Trusted3);
    ExpandPath(item.Trusted3);
    RootTrace(object, 400, PMN_FORMAT("add trusted item %S"), item.Trusted3.Text());
    list.push_back(BuildEntry(item));
  }
  // Called with an empty list too, so the service also hears of settings in which no item is
  // enabled.
  instance.trustedApplications->SetTrustedApplications(&list);
  tDWORD length = kLengthSerializable;
  // Sends the caller's settings, not the object's copy with its changed paths. The cast is needed
  // because the message buffer is not const; the answer is ignored.
  object->system->SendMessage(kMsgClassSettings, kMsgSettingsApplied, nullptr, const_cast<cSerializable*>(settings),
                              &length);
  return quindle::kOk;
}

// Sets the pointers to null before looking anything up, because Destroy tests each of them before
// releasing. A missing exclusion service is only traced: the object still comes up, and
// SetSettings then returns without applying anything.
void Construct(hOBJECT object) {
  quindle_plugins::WriteObjectTables(object, MethodTable().data());
  CorvaneInstance& instance = InstanceOf(object);
  instance.hostLocator = nullptr;
  instance.serviceLocator = nullptr;
  instance.provider = nullptr;
  instance.shutdownEvent = nullptr;
  instance.trustedApplications = nullptr;
  // Built in place inside the instance's storage, so Destroy has to call the destructor by hand.
  new (instance.settingsStorage) cProcessMonitorSettings();
  IQuindleRoot* const root = g_QuindleRoot;
  instance.hostLocator =
      root != nullptr ? static_cast<uvo::IServiceLocator*>(root->GetPropPtr(quindle::kPropServiceLocator)) : nullptr;
  // Starts as an error so that a missing host locator ends in the same trace as a failed lookup.
  tERROR found = kErrInvalidArgument;
  if (instance.hostLocator != nullptr) {
    void* service = nullptr;
    found = instance.hostLocator->GetInterface(exclude::ITrustedApplications::Iid,
                                               exclude::ITrustedApplications::kLocatorParam, &service);
    // Keeps the reference that GetInterface handed out; Destroy releases it.
    if (found >= 0) instance.trustedApplications = static_cast<exclude::ITrustedApplications*>(service);
  }
  if (found < 0) {
    RootTrace(object, 300, PMN_FORMAT("Cannot get exclude::ITrustedApplications interface, error=%08X"), found);
  }
}

void Destroy(hOBJECT object) noexcept {
  CorvaneInstance& instance = InstanceOf(object);
  if (instance.trustedApplications != nullptr) instance.trustedApplications->Release();
  instance.trustedApplications = nullptr;
  // The settings class has no virtual destructor and lives in the instance's storage as itself.
  instance.Settings().cProcessMonitorSettings::~cProcessMonitorSettings();
  if (instance.shutdownEvent != nullptr) CloseHandle(instance.shutdownEvent);
  instance.shutdownEvent = nullptr;
  // ObjectShutdown has normally cleared this and the locator already. They are still set when it
  // found no registry or did not run. Other holders may keep the provider longer than this object
  // lives, so it is detached before the reference is dropped.
  if (instance.provider != nullptr) {
    DetachProvider(instance.provider);
    instance.provider->Release();
  }
  instance.provider = nullptr;
  if (instance.serviceLocator != nullptr) instance.serviceLocator->Release();
  instance.serviceLocator = nullptr;
}

}  // namespace

QlImportTableEntry* ImportTable() noexcept { return g_imports; }

// Built on first use and kept for the life of the module, which matters because Construct writes
// the table's address into the objects.
const std::array<QlFunction, kMethodCount>& MethodTable() noexcept {
  static const std::array<QlFunction, kMethodCount> table = BuildMethodTable();
  return table;
}

void WriteCorvaneProperties(CorvaneInterface::Properties& table) {
  using namespace quindle;
  // The two field rows hold offsets into CorvaneInstance and so follow its layout, while the
  // others hold a value or an address. The task manager reaches the instance as such a field, and
  // ObjectInitDone fails while it is null.
  table = {{
      {0x21A00082, 1, 4, kPropValue, nullptr, nullptr},
      {0x20900083, reinterpret_cast<std::uintptr_t>(kInterfaceComment), sizeof kInterfaceComment, kPropConstData,
       nullptr, nullptr},
      {kPropTaskManager, offsetof(CorvaneInstance, taskManager), sizeof(hOBJECT), kPropField, nullptr, nullptr},
      {0x21400087, 23, 4, kPropValue, nullptr, nullptr},
      {kPropFrameworkField, offsetof(CorvaneInstance, frameworkField), sizeof(tDWORD), kPropFieldFlagged, nullptr,
       nullptr},
  }};
}

void WriteCorvaneInternal(quindle_plugins::InternalTable& table) {
  table[kQlObjectNew] = Entry(&ObjectNew);
  table[kQlObjectInitDone] = Entry(&ObjectInitDone);
  // Unpublishing and waiting belong to the step before closing; the close slot itself only answers
  // ok.
  table[kQlObjectPreClose] = Entry(&ObjectShutdown);
  table[kQlObjectClose] = Entry(&ObjectCloseHook);
  table[kQlMsgReceive] = Entry(&MsgReceive);
}

void FillCorvaneExternal(CorvaneInterface::External& table) {
  quindle_plugins::FillOwnMethodForwarders<kForwardedCount>(table);
}

// One entry for both directions: 0 destroys, anything else constructs. Exceptions have to end
// here, since one that left a noexcept function would end the process.
tERROR ObjectNew(hOBJECT object, tDWORD construct) noexcept {
  if (object == nullptr) return quindle::kOk;
  if (construct == 0) {
    Destroy(object);
    return quindle::kOk;
  }
  try {
    Construct(object);
    return quindle::kOk;
  } catch (const std::exception& error) {
    RootTrace(nullptr, 300, "krn\tException in CCorvane::ObjectNew: %s", error.what());
  } catch (...) {
    RootTrace(nullptr, 300, "krn\tException in CCorvane::ObjectNew");
  }
  return quindle::kErrNotAvailable;
}

tERROR ObjectInitDone(hOBJECT object) noexcept {
  CorvaneInstance& instance = InstanceOf(object);
  // Manual reset and initially unset: once the provider's last release sets it, it stays set, so
  // the wait in ObjectShutdown passes even if that release came first.
  HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Read at once, because the CloseHandle below may change the thread's last error.
  const DWORD eventError = event == nullptr ? GetLastError() : 0;
  if (instance.shutdownEvent != nullptr) CloseHandle(instance.shutdownEvent);
  instance.shutdownEvent = event;
  if (event == nullptr && uvo::ResultFromWin32Error(eventError) < 0) {
    RootTrace(object, 300, PMN_FORMAT("cannot create uvo event"));
    return quindle::kErrUnexpected;
  }
  // Checked before anything is published, since the handlers at the end are registered through the
  // task manager.
  if (instance.taskManager == nullptr) {
    RootTrace(object, 300, PMN_FORMAT("no task manager found.."));
    return quindle::kErrUnexpected;
  }
  EnableRestorePrivilege();
  RootTrace(object, 400, "pmn\tObjectInitDone result %terr", quindle::kOk);
  if (instance.hostLocator != nullptr) {
    // The result is not used: a failure is traced inside and the monitor runs on without its
    // framework objects. The locator field then stays null, which makes ObjectShutdown return
    // early.
    PublishFrameworkObjects(object);
  } else {
    RootTrace(object, 350, PMN_FORMAT("cannot register service locator"));
  }
  // These are the two message classes that MsgReceive tells apart. The registration's answer
  // becomes the answer of the whole initialisation.
  const QlMessageHandlerRecord handlers[2] = {
      {object, 1, kMsgClassHost, {0, 0, 0, 0}},
      {object, 1, kMsgClassProcessMonitor, {0, 0, 0, 0}},
  };
  return instance.taskManager->system->RegisterMessageHandlers(handlers, 2);
}

tERROR ObjectShutdown(hOBJECT object) noexcept {
  CorvaneInstance& instance = InstanceOf(object);
  // Null when nothing was published or an earlier call already finished. Without this return the
  // wait below would have no release to end it.
  if (instance.serviceLocator == nullptr) return quindle::kOk;
  uvo::iface_ptr_t<uvo::IServiceLocatorRegistry> registry;
  const uvo::result_t asked =
      instance.hostLocator != nullptr
          ? instance.hostLocator->QueryInterface(uvo::IServiceLocatorRegistry::Iid, registry.put_void())
          : kErrInvalidArgument;
  if (asked < 0) registry.reset();
  if (registry == nullptr) {
    // Nothing will let the provider go while the locator stays published: it must not reach this
    // object any more, and there is nothing to wait for.
    DetachProvider(instance.provider);
    return quindle::kOk;
  }
  // The locator holds no reference to the provider, so it must leave the chain before the
  // provider's reference is dropped below.
  registry->RemoveLocator(instance.serviceLocator);
  instance.serviceLocator->Release();
  instance.serviceLocator = nullptr;
  if (instance.provider != nullptr) instance.provider->Release();
  instance.provider = nullptr;
  // Let go before the wait, which lasts until every other holder has released the provider.
  registry.reset();
  // The provider's last release, by whichever holder lets go last, sets the event.
  const DWORD waited = WaitForSingleObject(instance.shutdownEvent, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) (void)GetLastError();
  return quindle::kOk;
}

tERROR MsgReceive(hOBJECT object, tDWORD msgClass, tDWORD msgId, hOBJECT, hOBJECT context, hOBJECT, void* buffer,
                  tDWORD* length) noexcept {
  using quindle_plugins::MethodWord;
  using quindle_plugins::OwnMethod;
  const auto word = [](const void* pointer) { return reinterpret_cast<MethodWord>(pointer); };
  if (msgClass == kMsgClassHost) {
    if (msgId == kMsgHostContext) return OwnMethod(object, 5)(object, word(context), word(buffer), 0, 0, 0);
    // This length marks the buffer as a serializable object and not plain bytes, so other lengths
    // must not reach the settings method.
    if (msgId == kMsgHostSettings && length != nullptr && *length == kLengthSerializable) {
      // The method's answer is reduced to 1 or 0, so the sender does not see the error code.
      return OwnMethod(object, 1)(object, word(buffer), 0, 0, 0, 0) >= 0 ? 1 : 0;
    }
    return quindle::kOk;
  }
  if (msgClass == kMsgClassProcessMonitor) {
    RootTrace(g_QuindleRoot, 400, "pmn\tMsgReceive pmc_PROCESS_MONITOR:0x%x", msgId);
    // These two ids get an error. Other ids, apart from the check below, fall through to the ok at
    // the end.
    if (msgId == 18 || msgId == 23) return kErrNotSupported;
    if (msgId == kMsgProcessMonitorCheck) return OwnMethod(object, 8)(object, word(buffer), 0, 0, 0, 0);
  }
  return quindle::kOk;
}

tERROR SetSettings(hOBJECT object, const cSerializable* settings) noexcept {
  RootTrace(object, 400, PMN_FORMAT("CCorvane::SetSettings"));
  // Tested before the argument, so without the service even a null settings pointer is answered
  // with ok.
  if (InstanceOf(object).trustedApplications == nullptr) {
    RootTrace(object, 300, PMN_FORMAT("CCorvane::SetSettings: m_trustedApplications is null"));
    return quindle::kOk;
  }
  if (settings == nullptr || !settings->IsBasedOn(kSettingsSerId)) {
    RootTrace(object, 300, PMN_FORMAT("Failed to set corvane settings: invalid argument."));
    return kErrInvalidArgument;
  }
  // Keeps exceptions from the strings and vectors inside ApplySettings from leaving this noexcept
  // function.
  return uvo::Guarded([&] { return ApplySettings(object, settings); });
}

}  // namespace corvane
