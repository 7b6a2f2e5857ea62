#pragma once
// Two loopback ends that serve a PS map of the client's interfaces beside the framework's own map
// (which remotes task handles), with real serializers whose metainfo knows the records that the
// module's descriptor registry lists. Targets live on the first end, proxies on the second.
//
//   PSRig<kMap> rig(NullFlags::Carried);
//   ASSERT_NO_FATAL_FAILURE(rig.Start());
//   auto proxy = rig.Proxy<IQuorNsxService>(&target);
//
// The connection's own factories make proxies and stubs whose calls carry no null flags; with
// NullFlags::Carried the map's interfaces are made by a factory whose contexts have them travel.
// Beside it, what the module's proxy tests share: their case rows and the text of their journals.

#include "type_registry.h"

#include "remoting/loopback_rig.h"
#include "remoting/serialized_rig.h"
#include "support/serializer_services.h"

#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quormeta::test {

using uvo::iface_ptr_t;
using uvo::iid_t;
using uvo::result_t;
using uvo::sOk;
using uvo::remoting::test::EndServices;
using uvo::remoting::test::MakeMap;
using uvo::remoting::test::SerializedRig;

// Text of either width as UTF-8, for journals and expectations.
inline std::string Text(std::u16string_view text) {
  std::string narrow;
  EXPECT_EQ(uvo::text::Utf16ToUtf8(text, narrow), sOk);
  return narrow;
}
inline std::string Text(std::string_view text) {
  return std::string(text);
}

// One call through a proxy: `run` makes it and checks what came back (also after a failing
// result), `journal` is what the target saw.
struct MethodCase {
  const char* name;
  iid_t iid;
  std::function<result_t(uvo::IObject* proxy)> run;
  std::vector<std::string> journal;
};

template <class I>
I* As(uvo::IObject* proxy) {
  return static_cast<I*>(proxy);
}

// What a host does with the module's registry: each record it lists becomes known to the
// connection's metainfo.
inline result_t AddClientRecords(uvo::IMetaInfoProvider* metaInfo) {
  return uvo::remoting::test::AddDescriptors(metaInfo, quor_service::QuorClientSDMapNamespace::ClientDescriptorMap());
}

enum class NullFlags { NotCarried, Carried };

// Proxies and stubs of a map's factory, made with contexts whose flags say that null flags travel.
class FlaggedPSFactory : public uvo::IPSFactory {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IPSFactory>, uvo::InterfaceEntry<uvo::IPSFactory::Iid, uvo::IPSFactory>>;

  FlaggedPSFactory(EndServices* end, uvo::test::SerializerServices* serialization, uvo::IProxyStubFactory* map)
      : end_(end), serialization_(serialization), map_(map) {}

  result_t CreateProxy(iid_t iid, uvo::remoting::IConnection* connection, std::uint32_t handleLow,
                       std::uint32_t handleHigh, void** out) noexcept override {
    const auto registry = uvo::query_interface_cast<uvo::remoting::IStubRegistry>(connection);
    const uvo::remoting::CreationContext context = Context(connection, registry.get());
    return map_->CreateProxy(iid, &context, uvo::remoting::kCreationContextVersion, handleLow, handleHigh, out);
  }
  result_t CreateStub(iid_t iid, uvo::IObject* object, void** out) noexcept override {
    const uvo::remoting::CreationContext context = Context(nullptr, nullptr);
    return map_->CreateStub(iid, &context, uvo::remoting::kCreationContextVersion, object, out);
  }

 private:
  uvo::remoting::CreationContext Context(uvo::remoting::IConnection* connection,
                                         uvo::remoting::IStubRegistry* registry) const {
    return uvo::remoting::CreationContext{&end_->locator,
                                          &end_->allocator,
                                          &end_->tracer,
                                          serialization_->Serializer(),
                                          &end_->engine,
                                          connection,
                                          registry,
                                          serialization_->MetaInfo(),
                                          uvo::remoting::context_flags::NullPointers};
  }

  EndServices* end_;
  uvo::test::SerializerServices* serialization_;
  iface_ptr_t<uvo::IProxyStubFactory> map_;
};

template <const uvo::remoting::detail::PSMap& Map>
class PSRig {
 public:
  explicit PSRig(NullFlags nullFlags = NullFlags::Carried)
      : liveBefore_(uvo::detail::ModuleLockCount()),
        rig_({.descriptors = quor_service::QuorClientSDMapNamespace::ClientDescriptorMap(),
              .maps = {{&MakeMap<uvo::remoting::detail::ProxyStubStaticFactory<Map>>},
                       {&MakeMap<uvo::remoting::detail::ProxyStubStaticFactory<uvo::remoting::detail::SystemPSMap>>}},
              .iids = Flagged(nullFlags),
              .factory = [](EndServices& end, uvo::test::SerializerServices& serialization,
                            std::span<iface_ptr_t<uvo::IPSFactoryRegistry2>> maps,
                            iface_ptr_t<uvo::IPSFactory>& factory) {
                return uvo::CreateObjectInstance<FlaggedPSFactory, uvo::SimpleObjectFactory>(
                    nullptr, factory, &end, &serialization,
                    uvo::query_interface_cast<uvo::IProxyStubFactory>(maps[0].get()).get());
              }}) {}
  PSRig(const PSRig&) = delete;
  PSRig& operator=(const PSRig&) = delete;
  ~PSRig() { Stop(); }

  void Start() { ASSERT_NO_FATAL_FAILURE(rig_.Start()); }

  // A proxy on the calling end for `target`, served as `iid` on the serving end.
  template <class I>
  iface_ptr_t<I> Proxy(uvo::IObject* target, iid_t iid = I::Iid) {
    return rig_.Proxy<I>(target, iid);
  }

  // A flat request of `methodId` carrying `data` to `target` served as `iid`: what the serving
  // stub answers; its reply's bytes go to `reply`.
  result_t Raw(uvo::IObject* target, iid_t iid, std::uint32_t methodId, const std::vector<std::uint8_t>& data = {},
               uvo::remoting::ByteVector* reply = nullptr) {
    return rig_.Raw(target, iid, methodId, data, reply);
  }

  // Disconnects; `dropHeld` lets the test release what it holds of either end first.
  void Stop(const std::function<void()>& dropHeld = {}) {
    if (rig_.Stop(dropHeld)) {
      EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_);
    }
  }

 private:
  // With null flags carried, the map's interfaces are served by the flagged factory.
  static std::vector<iid_t> Flagged(NullFlags nullFlags) {
    std::vector<iid_t> flagged;
    if (nullFlags == NullFlags::Carried)
      for (std::uint32_t i = 0; i < Map.count; ++i) flagged.push_back(Map.rows[i].interfaceId);
    return flagged;
  }

  std::int32_t liveBefore_;
  SerializedRig rig_;
};

}  // namespace quormeta::test
