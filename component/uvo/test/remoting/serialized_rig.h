#pragma once
// Two loopback ends with real serializers, for the tests of generated proxies and stubs: each
// end's metainfo also knows a module's descriptor table, its PS factory registry holds the maps
// the test names, and an optional factory of the test serves chosen interfaces. Targets live on
// the first end, proxies on the second.
//
//   SerializedRig rig({.descriptors = Table(), .maps = {{&MakeMap<MyPSFactory>}}});
//   ASSERT_NO_FATAL_FAILURE(rig.Start());
//   auto proxy = rig.Proxy<IMyInterface>(&target);

#include "remoting/loopback_rig.h"
#include "support/serializer_services.h"

#include <component/uvo/rtl/query_interface_cast.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace uvo::remoting::test {

// What a host does with a module's descriptor registry: each record it lists becomes known to
// the metainfo.
inline result_t AddDescriptors(IMetaInfoProvider* metaInfo, std::span<const serialization::DescriptorTableEntry> table) {
  for (const serialization::DescriptorTableEntry& entry : table) {
    const result_t added = metaInfo->AddMetaInfoWithId(entry.serializationId, entry.descriptor);
    if (UVO_FAILED(added)) return added;
  }
  return sOk;
}

// Makes one PS factory registry (a map) for an end's locator.
using MakeMapFn = result_t (*)(IServiceLocator* locator, iface_ptr_t<IPSFactoryRegistry2>& map);

template <class Factory>
result_t MakeMap(IServiceLocator* locator, iface_ptr_t<IPSFactoryRegistry2>& map) {
  return CreateObjectInstance<Factory, LocatorObjectFactory>(locator, map);
}

class SerializedRig {
 public:
  struct PSMapSlot {
    MakeMapFn make = nullptr;
    // Unregistered maps are only reached through Map().
    bool registered = true;
  };
  // Makes the factory an end serves `Setup::iids` with, once the end's maps are made.
  using MakeFactory = std::function<result_t(EndServices& end, uvo::test::SerializerServices& serialization,
                                             std::span<iface_ptr_t<IPSFactoryRegistry2>> maps,
                                             iface_ptr_t<IPSFactory>& factory)>;

  // Every member has a default, so that a rig names only what it uses.
  struct Setup {
    std::span<const serialization::DescriptorTableEntry> descriptors{};
    std::vector<PSMapSlot> maps{};
    std::vector<iid_t> iids{};
    MakeFactory factory{};
    loopback::Options options{};
  };

  explicit SerializedRig(Setup setup) : setup_(std::move(setup)) {}
  SerializedRig(const SerializedRig&) = delete;
  SerializedRig& operator=(const SerializedRig&) = delete;
  ~SerializedRig() { Stop(); }

  // Call it under ASSERT_NO_FATAL_FAILURE.
  void Start() {
    std::size_t index = 0;
    ASSERT_NO_FATAL_FAILURE(ends_.Start(
        setup_.iids,
        [&](EndServices& end, iface_ptr_t<IPSFactory>& factory) {
          auto& serialization = serialization_[index].emplace(end.locator);
          if (UVO_FAILED(serialization.Status())) return serialization.Status();
          result_t result = AddDescriptors(serialization.MetaInfo(), setup_.descriptors);
          if (UVO_FAILED(result)) return result;
          end.locator.Set(ISerializationEngine::Iid, &end.engine);
          auto& maps = maps_[index++];
          maps.resize(setup_.maps.size());
          for (std::size_t i = 0; i < maps.size() && UVO_SUCCEEDED(result); ++i)
            result = setup_.maps[i].make(&end.locator, maps[i]);
          for (std::size_t i = 0; i < maps.size() && UVO_SUCCEEDED(result); ++i)
            if (setup_.maps[i].registered)
              result = query_interface_cast<ICompositePSFactoryRegistry>(end.registry.get())->Register(maps[i].get());
          if (UVO_SUCCEEDED(result) && setup_.factory) result = setup_.factory(end, serialization, maps, factory);
          return result;
        },
        setup_.options));
    started_ = true;
  }

  // A proxy on the calling end for `target`, served as `iid` on the serving end. The proxy's
  // factory comes from `maps` (the calling end's registry when null); it talks over `via` (the
  // calling end when null).
  template <class I>
  iface_ptr_t<I> Proxy(IObject* target, iid_t iid = I::Iid, IPSFactoryRegistry2* maps = nullptr,
                       IConnection* via = nullptr) {
    iface_ptr_t<I> proxy;
    const std::uint64_t handle = Serve(target, iid);
    iface_ptr_t<IObject> factory;
    EXPECT_EQ((maps != nullptr ? maps : ends_.End(1).registry.get())->GetFactory(iid, factory.put()), sOk);
    const auto made = query_interface_cast<IPSFactory>(factory.get());
    if (!made) return proxy;
    EXPECT_EQ(made->CreateProxy(iid, via != nullptr ? via : ends_.Second(), HandleLow(handle), HandleHigh(handle),
                                proxy.put_void()),
              sOk);
    return proxy;
  }

  // `target` registered as a stub of `iid` on the serving end: its handle.
  std::uint64_t Serve(IObject* target, iid_t iid) {
    std::uint64_t handle = 0;
    EXPECT_EQ(query_interface_cast<IStubRegistry>(ends_.First())->RegisterStub(iid, target, &handle), sOk);
    return handle;
  }

  // A flat request of `methodId` carrying `data` to `target` served as `iid`: what the serving
  // stub answers; its reply's bytes go to `reply`.
  result_t Raw(IObject* target, iid_t iid, std::uint32_t methodId, const std::vector<std::uint8_t>& data = {},
               ByteVector* reply = nullptr) {
    const std::uint64_t handle = Serve(target, iid);
    ByteVector ignored;
    return ends_.Second()->SendReceive(HandleLow(handle), HandleHigh(handle), methodId,
                                       static_cast<std::uint32_t>(data.size()), data.empty() ? nullptr : data.data(),
                                       reply != nullptr ? reply : &ignored);
  }

  // Disconnects, runs `dropHeld`, and checks that the ends' allocators hold nothing. False when
  // the rig was not started.
  bool Stop(const std::function<void()>& dropHeld = {}) {
    if (!started_) return false;
    started_ = false;
    ends_.Stop([&] {
      if (dropHeld) dropHeld();
    });
    for (std::size_t i = 0; i < 2; ++i) {
      maps_[i].clear();
      ends_.End(i).locator.Remove(ISerializationEngine::Iid);
      serialization_[i].reset();
      EXPECT_EQ(ends_.End(i).allocator.LiveBlocks(), 0) << "end " << i;
    }
    return true;
  }

  EndServices& End(std::size_t end) { return ends_.End(end); }
  uvo::test::SerializerServices& Serialization(std::size_t end) { return *serialization_[end]; }
  IPSFactoryRegistry2* Map(std::size_t end, std::size_t index) { return maps_[end][index].get(); }
  IConnection* First() const { return ends_.First(); }
  IConnection* Second() const { return ends_.Second(); }
  IConnection* Flat() { return ends_.Flat(); }

 private:
  Setup setup_;
  LoopbackEnds ends_;
  std::optional<uvo::test::SerializerServices> serialization_[2];
  std::vector<iface_ptr_t<IPSFactoryRegistry2>> maps_[2];
  bool started_ = false;
};

}  // namespace uvo::remoting::test
