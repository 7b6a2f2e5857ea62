/*
 * Routes the work of the settings reseter to a table of functions installed at run time, and
 * implements operators that use it, fill a resource from a network activity or send a number to
 * the task manager. SetOperations has to run first: without a table the reseter's methods do
 * nothing, and operator creation falls back to the base sink. Each operator clears its result and
 * does its work only when execute is set.
 */
#include <tgbgui/settings_operators.h>
#include <tgbgui/settings_reseter.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/task_manager_object.h>
#include <ornwick/items.h>
#include <product/common/network_service.h>

#include <quindle/core.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// The table is borrowed and must outlive its use, since every reseter method, the destructor
// included, loads the pointer afresh.
std::atomic<const CSettingsReseter::Operations*> g_reseterOperations{nullptr};

// The two directions for which cNodeInitFrom takes the activity's second port.
constexpr std::uint8_t kOutgoing = 2;
constexpr std::uint8_t kOutgoingOther = 5;
// Full prefix lengths, which leave no host bits free: 32 for an IPv4 address and 128 for an IPv6
// one.
constexpr std::uint8_t kPrefixIPv4 = 32;
constexpr std::uint8_t kPrefixIPv6 = 128;

}  // namespace

void CSettingsReseter::SetOperations(const Operations* operations) noexcept { g_reseterOperations = operations; }

CSettingsReseter::~CSettingsReseter() {
  // The pointer is loaded once into a local, so the test and the call use the same table even if
  // another one is installed in between.
  if (const Operations* const operations = g_reseterOperations.load()) operations->destroy(*this);
}

void CSettingsReseter::Init(CItemBase* item, const char* profileName) {
  if (const Operations* const operations = g_reseterOperations.load()) operations->init(*this, item, profileName);
}

void CSettingsReseter::Reset() {
  if (const Operations* const operations = g_reseterOperations.load()) operations->reset(*this);
}

cNode* CSettingsReseter::CreateOperator(const char* name, cNode** args, void* allocator) {
  const Operations* const operations = g_reseterOperations.load();
  // This is the one entry tested for null; an installed table must provide the other three.
  if (operations == nullptr || operations->createOperator == nullptr) return CItemSink::CreateOperator(name, args, allocator);
  return operations->createOperator(*this, name, args);
}

// Resets the settings of the profile named by the second argument, provided that the first one
// evaluates to true. The result becomes true only after Reset was called and otherwise stays
// empty.
bool cNodeResetSettings::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeResetSettings::Func");
  if (args_[0] == nullptr) return true;
  CSettingsReseter reseter;
  cNodeValue nameValue;
  EvalArg(args_[1], context, nameValue);
  CItemBase* const item = context != nullptr ? context->item : nullptr;
  reseter.Init(item, nameValue.GetText());

  // The condition gets a context of its own, with the calling item's owner as its item, so the
  // caller's context is not altered by the evaluation.
  cNodeContext derived;
  if (item != nullptr) {
    derived.rootItem = item->GetRoot();
    derived.item = item->GetOwner(1, 0, nullptr, nullptr);
  }
  // The description's expression selects in the reset item through its bindings; it never reads
  // the item as a settings object.
  derived.data = reinterpret_cast<cSerializable*>(&reseter.ResetItem());
  cNodeValue condition;
  // Evaluating the condition also makes the selection in the reset item, so it has to happen after
  // Init and before Reset.
  if (!EvalArg(args_[0], &derived, condition).ToBool()) return true;
  reseter.Reset();
  // The change is noted in the caller's context, because the derived one ends with this call.
  if (context != nullptr) context->changeFlags |= ornwick::kContextDataChanged;
  result.SetBool(true);
  return true;
}

// Returns the target itself as the result. If the source is missing or the target is of neither
// kind handled here, the target comes back unchanged.
bool cNodeInitFrom::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeInitFrom::Func");
  cNodeValue targetValue;
  cSerializable* const target = EvalArg(args_[0], context, targetValue).GetObject(quindle::kAnyClass);
  if (target == nullptr) return true;
  result.SetObject(target);
  cNodeValue sourceValue;
  auto* const source =
      static_cast<cNetworkActivityRecord*>(EvalArg(args_[1], context, sourceValue).GetObject(cNetworkActivityRecord::kSerId));
  if (source == nullptr) return true;

  if (target->IsBasedOn(cNetworkServiceResourceData::kSerId)) {
    auto& service = *static_cast<cNetworkServiceResourceData*>(target);
    service.Flags = product::kServiceProtocolSet;
    service.Protocol = source->Protocol;
    service.Direction = source->Direction;
    // The first list is matched against the activity's second port, the second against its first.
    const bool outgoing = source->Direction == kOutgoing || source->Direction == kOutgoingOther;
    // With a first port of 50000 and a second of 443, an outgoing activity adds 443 to 443 to
    // FirstPorts, and any other adds 50000 to 50000 to SecondPorts.
    const std::uint16_t port = outgoing ? source->SecondPort : source->FirstPort;
    if (cFwPort* const range = (outgoing ? service.FirstPorts : service.SecondPorts).Add()) {
      range->First = port;
      range->Last = port;
    }
  } else if (target->IsBasedOn(cIpRangeResourceData::kSerId)) {
    auto& range = *static_cast<cIpRangeResourceData*>(target);
    if (cFwAddress* const address = range.Addresses.Add()) {
      // One host, as the text of a single address reads.
      static_cast<cIP&>(address->Mask) = source->Address;
      // Only version 6 gets the long prefix; every other version value is handled as IPv4.
      address->Mask.Prefix = source->Address.Version == 6 ? kPrefixIPv6 : kPrefixIPv4;
    }
  }
  return true;
}

// The result is 0 while there is no task manager or gui stub to ask. Once the message is sent, it
// becomes a bool that is true for any non-negative answer.
bool cNodeExitPolicy::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeExitPolicy::Func");
  result.SetUInt32(0);
  const hOBJECT manager = g_TaskManager;
  if (manager == nullptr || !plugin::HasGuiStub()) return true;
  cNodeValue numberValue;
  const auto number = static_cast<std::uint32_t>(EvalArg(args_[0], context, numberValue).ToInt64());
  std::uint8_t buffer[sizeof(number)];
  // The number travels as its four raw bytes in the machine's own order, with the length passed by
  // address.
  std::memcpy(buffer, &number, sizeof(number));
  tDWORD length = sizeof(buffer);
  const tERROR answer = QlSystemOf(manager)->SendMessage(kMsgClassExitPolicy, 0, nullptr, buffer, &length);
  result.SetBool(answer >= 0);
  return true;
}
