/*
 * Carries calls on four product interfaces from one process to another. On the calling side a
 * proxy turns each method into Call with an argument signature and a method index; on the other
 * side the stub's Dispatch picks the branch for that index, and InvokeMethod runs a small function
 * on the real object. The two sides share only the signature aliases and the index numbers, so a
 * change to one needs the same change to the other. The rows at the end pair each proxy with its
 * stub, and the PS map over them is what ProductPsFactory serves.
 */
#include "platform_ps.h"

#include <pallimor/platform_interfaces.h>
#include <pallimor/product_events.h>

#include <component/uvo/util/rtl_impl/remote/argument_abstraction.h>
#include <component/uvo/util/rtl_impl/remote/proxy_object.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

#include <iterator>

namespace meta_info {
namespace {

namespace arg = uvo::remoting::arg;
namespace ser = uvo::ser;
using uvo::iid_t;
using uvo::result_t;
using uvo::remoting::IConnection;
using uvo::remoting::MethodDescriptor;
using uvo::remoting::OutPacket;
using uvo::remoting::StubBase6;
using uvo::remoting::detail::ProxyImpl;
using uvo::types::u16string_t;
namespace rope_v1 = uvo::rope_v1;

using InBool = arg::InValue<bool, ser::kTypeBool>;
using InOutBool = arg::InOutValue<bool, ser::kTypeBool>;
using InWideString = arg::InValue<u16string_t, ser::kTypeWideString>;
using OutWideString = arg::OutValue<u16string_t, ser::kTypeWideString>;

using NoArguments = uvo::remoting::Tuple1;
using StateSignature = uvo::remoting::Tuple2<InOutBool>;
using SwitchSignature = uvo::remoting::Tuple2<InBool>;
using SinkSignature = uvo::remoting::Tuple2<arg::InObject<product::IJyProductEvents::Iid>>;
using LocalizeSignature = uvo::remoting::Tuple4<InWideString, InWideString, OutWideString>;

// Selects the method index within a descriptor's methodId; the remaining bits have no say in which
// branch a stub takes.
constexpr std::uint16_t kIndexMask = uvo::remoting::kMethodIndexMask;

// modify_installation::IModifyTaskFacade.

class ModifyTaskFacadeProxy : public ProxyImpl<modify_installation::IModifyTaskFacade> {
 public:
  // The signature marks state as in-out: the caller's value travels to the callee and the new one
  // comes back, hence the address. The number in a TupleN alias is one more than the arguments it
  // lists, so this single argument needs Tuple2 and Execute, with none, uses Tuple1.
  result_t QueryState(bool& state) override { return Call<StateSignature>(0, &state); }
  result_t Execute() override { return Call<NoArguments>(1); }
};

class ModifyTaskFacadeStub : public StubBase6<modify_installation::IModifyTaskFacade> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override {
    switch (descriptor.methodId & kIndexMask) {
      case 0:
        // The unary plus turns the captureless lambda into a plain function pointer. Its
        // parameters after target must follow the signature: inputs come as const references,
        // in-out and output values as pointers.
        return InvokeMethod<StateSignature>(
            descriptor, 0, +[](Interface* target, bool* state) { return target->QueryState(*state); }, request, reply,
            connection);
      case 1:
        return InvokeMethod<NoArguments>(
            descriptor, 0, +[](Interface* target) { return target->Execute(); }, request, reply, connection);
      // An index this interface does not have ends here without touching the target object.
      default:
        return MethodNotFound(descriptor, request, reply, connection);
    }
  }
};

// product::IJyProductEvents.

class ProductEventsProxy : public ProxyImpl<product::IJyProductEvents> {
 public:
  // Indexes 1, 2 and 3 share the NoArguments signature, so swapping two of them on one side only
  // would still compile and marshal, but would raise the wrong event on the other side.
  result_t OnRnhSwitch(bool enabled) override { return Call<SwitchSignature>(0, enabled); }
  result_t OnRnhConnectionRestoring() override { return Call<NoArguments>(1); }
  result_t OnRnhConnectionRestored() override { return Call<NoArguments>(2); }
  // In use despite its name: the dispatcher's tests expect this event when the bases have been
  // loaded, so index 3 cannot be given to another method.
  result_t OnProductEventReserved() override { return Call<NoArguments>(3); }
};

class ProductEventsStub : public StubBase6<product::IJyProductEvents> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override {
    switch (descriptor.methodId & kIndexMask) {
      case 0:
        return InvokeMethod<SwitchSignature>(
            descriptor, 0, +[](Interface* target, const bool& enabled) { return target->OnRnhSwitch(enabled); },
            request, reply, connection);
      case 1:
        return InvokeMethod<NoArguments>(
            descriptor, 0, +[](Interface* target) { return target->OnRnhConnectionRestoring(); }, request, reply,
            connection);
      case 2:
        return InvokeMethod<NoArguments>(
            descriptor, 0, +[](Interface* target) { return target->OnRnhConnectionRestored(); }, request, reply,
            connection);
      case 3:
        return InvokeMethod<NoArguments>(
            descriptor, 0, +[](Interface* target) { return target->OnProductEventReserved(); }, request, reply,
            connection);
      default:
        return MethodNotFound(descriptor, request, reply, connection);
    }
  }
};

// product::IJyProductEventsSubscription. Sinks arrive as objects of the sink interface.

class ProductEventsSubscriptionProxy : public ProxyImpl<product::IJyProductEventsSubscription> {
 public:
  // Both methods send the same signature, and only the index tells them apart: 0 adds the sink, 1
  // removes it.
  result_t Subscribe(product::IJyProductEvents* sink) override { return Call<SinkSignature>(0, sink); }
  result_t Unsubscribe(product::IJyProductEvents* sink) override { return Call<SinkSignature>(1, sink); }
};

class ProductEventsSubscriptionStub : public StubBase6<product::IJyProductEventsSubscription> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override {
    switch (descriptor.methodId & kIndexMask) {
      case 0:
        return InvokeMethod<SinkSignature>(
            descriptor, 0,
            +[](Interface* target, uvo::IObject* sink) {
              // The sink arrives typed as a bare IObject, and static_cast checks nothing at run
              // time. The cast fits because SinkSignature names IJyProductEvents::Iid; a different
              // interface in the signature would need a different cast here and in Unsubscribe.
              return target->Subscribe(static_cast<product::IJyProductEvents*>(sink));
            },
            request, reply, connection);
      case 1:
        return InvokeMethod<SinkSignature>(
            descriptor, 0,
            +[](Interface* target, uvo::IObject* sink) {
              return target->Unsubscribe(static_cast<product::IJyProductEvents*>(sink));
            },
            request, reply, connection);
      default:
        return MethodNotFound(descriptor, request, reply, connection);
    }
  }
};

// product::ILocalizationProvider.

class LocalizationProviderProxy : public ProxyImpl<product::ILocalizationProvider> {
 public:
  result_t GetLocalizedString(const u16string_t& section, const u16string_t& key, u16string_t& text) override {
    // The order is that of LocalizeSignature, two inputs and then the output by address. section
    // and key have the same type, so the compiler would not notice if they were exchanged here or
    // in the stub.
    return Call<LocalizeSignature>(0, section, key, &text);
  }
};

class LocalizationProviderStub : public StubBase6<product::ILocalizationProvider> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override {
    // With a single method a comparison with 0 does the work of the switch in the other stubs; a
    // second method would need a branch of its own.
    if ((descriptor.methodId & kIndexMask) == 0)
      return InvokeMethod<LocalizeSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& section, const u16string_t& key, u16string_t* text) {
            return target->GetLocalizedString(section, key, *text);
          },
          request, reply, connection);
    return MethodNotFound(descriptor, request, reply, connection);
  }
};

using uvo::remoting::detail::ProxyStubRow;

// The order is the lookup order given in platform_ps.h. The request fuzzer also picks a row with
// two bits of its input, so it indexes exactly 0 to 3: with fewer rows it would read past the
// array, and a fifth would never be reached.
constexpr uvo::remoting::detail::PSMapRow kProductRows[] = {
    ProxyStubRow<ModifyTaskFacadeProxy, ModifyTaskFacadeStub>(),
    ProxyStubRow<ProductEventsProxy, ProductEventsStub>(),
    ProxyStubRow<ProductEventsSubscriptionProxy, ProductEventsSubscriptionStub>(),
    ProxyStubRow<LocalizationProviderProxy, LocalizationProviderStub>(),
};

}  // namespace

// A const object at namespace scope normally has internal linkage; the extern declaration in the
// included header makes this one visible to other sources, which name it as the template argument
// of ProductPsFactory. The map refers to kProductRows, whose static storage lasts as long as the
// program.
const uvo::remoting::detail::PSMap proxy_factory_ProductPsFactoryRegistry{
    kProductRows, static_cast<std::uint32_t>(std::size(kProductRows))};

}  // namespace meta_info
