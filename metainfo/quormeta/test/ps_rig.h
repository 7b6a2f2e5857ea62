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
#include "support/serializer_services.h"

#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quormeta::test {

using uvo::iface_ptr_t;
using uvo::iid_t;
using uvo::result_t;
using uvo::sOk;
using uvo::remoting::test::EndServices;
using uvo::remoting::test::LoopbackEnds;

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
  for (const uvo::serialization::DescriptorTableEntry& entry :
       quor_service::QuorClientSDMapNamespace::ClientDescriptorMap()) {
    const result_t added = metaInfo->AddMetaInfoWithId(entry.serializationId, entry.descriptor);
    if (UVO_FAILED(added)) return added;
  }
  return sOk;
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
      : nullFlags_(nullFlags), liveBefore_(uvo::detail::ModuleLockCount()) {}
  PSRig(const PSRig&) = delete;
  PSRig& operator=(const PSRig&) = delete;
  ~PSRig() { Stop(); }

  void Start() {
    std::vector<iid_t> flagged;
    if (nullFlags_ == NullFlags::Carried)
      for (std::uint32_t i = 0; i < Map.count; ++i) flagged.push_back(Map.rows[i].interfaceId);
    std::size_t index = 0;
    ASSERT_NO_FATAL_FAILURE(ends_.Start(flagged, [&](EndServices& end, iface_ptr_t<uvo::IPSFactory>& factory) {
      auto& serialization = serialization_[index].emplace(end.locator);
      if (UVO_FAILED(serialization.Status())) return serialization.Status();
      result_t result = AddClientRecords(serialization.MetaInfo());
      if (UVO_FAILED(result)) return result;
      end.locator.Set(uvo::ISerializationEngine::Iid, &end.engine);
      auto& maps = maps_[index++];
      result = uvo::CreateObjectInstance<uvo::remoting::detail::ProxyStubStaticFactory<Map>, uvo::LocatorObjectFactory>(
          &end.locator, maps[0]);
      if (UVO_SUCCEEDED(result))
        result = uvo::CreateObjectInstance<uvo::remoting::detail::ProxyStubStaticFactory<uvo::remoting::detail::SystemPSMap>,
                                           uvo::LocatorObjectFactory>(&end.locator, maps[1]);
      const auto composite = uvo::query_interface_cast<uvo::ICompositePSFactoryRegistry>(end.registry.get());
      for (auto& map : maps)
        if (UVO_SUCCEEDED(result)) result = composite->Register(map.get());
      if (UVO_SUCCEEDED(result))
        result = uvo::CreateObjectInstance<FlaggedPSFactory, uvo::SimpleObjectFactory>(
            nullptr, factory, &end, &serialization,
            uvo::query_interface_cast<uvo::IProxyStubFactory>(maps[0].get()).get());
      return result;
    }));
    started_ = true;
  }

  // A proxy on the calling end for `target`, served as `iid` on the serving end.
  template <class I>
  iface_ptr_t<I> Proxy(uvo::IObject* target, iid_t iid = I::Iid) {
    iface_ptr_t<I> proxy;
    std::uint64_t handle = 0;
    EXPECT_EQ(Serving()->RegisterStub(iid, target, &handle), sOk);
    iface_ptr_t<uvo::IObject> factory;
    EXPECT_EQ(ends_.End(1).registry->GetFactory(iid, factory.put()), sOk);
    const auto made = uvo::query_interface_cast<uvo::IPSFactory>(factory.get());
    if (!made) return proxy;
    EXPECT_EQ(made->CreateProxy(iid, ends_.Second(), uvo::remoting::HandleLow(handle),
                                uvo::remoting::HandleHigh(handle), proxy.put_void()),
              sOk);
    return proxy;
  }

  // A flat request of `methodId` carrying `data` to `target` served as `iid`: what the serving
  // stub answers; its reply's bytes go to `reply`.
  result_t Raw(uvo::IObject* target, iid_t iid, std::uint32_t methodId, const std::vector<std::uint8_t>& data = {},
               uvo::remoting::ByteVector* reply = nullptr) {
    std::uint64_t handle = 0;
    EXPECT_EQ(Serving()->RegisterStub(iid, target, &handle), sOk);
    uvo::remoting::ByteVector ignored;
    return ends_.Second()->SendReceive(uvo::remoting::HandleLow(handle), uvo::remoting::HandleHigh(handle), methodId,
                                       static_cast<std::uint32_t>(data.size()), data.empty() ? nullptr : data.data(),
                                       reply != nullptr ? reply : &ignored);
  }

  // Disconnects; `dropHeld` lets the test release what it holds of either end first.
  void Stop(const std::function<void()>& dropHeld = {}) {
    if (!started_) return;
    started_ = false;
    ends_.Stop([&] {
      if (dropHeld) dropHeld();
    });
    for (std::size_t i = 0; i < 2; ++i) {
      for (auto& map : maps_[i]) map.reset();
      ends_.End(i).locator.Remove(uvo::ISerializationEngine::Iid);
      serialization_[i].reset();
      EXPECT_EQ(ends_.End(i).allocator.LiveBlocks(), 0) << "end " << i;
    }
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_);
  }

 private:
  iface_ptr_t<uvo::remoting::IStubRegistry> Serving() {
    return uvo::query_interface_cast<uvo::remoting::IStubRegistry>(ends_.First());
  }

  NullFlags nullFlags_;
  std::int32_t liveBefore_;
  LoopbackEnds ends_;
  std::optional<uvo::test::SerializerServices> serialization_[2];
  iface_ptr_t<uvo::IPSFactoryRegistry2> maps_[2][2];
  bool started_ = false;
};

}  // namespace quormeta::test
