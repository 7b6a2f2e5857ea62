#pragma once
// What the stub-request fuzz targets run on: the services a stub's creation context needs, made
// once per process, and for the stubs of a PS map a connection double and the run of one request
// that requires it to leave no memory and no connection reference behind.

#include "remoting/proxy_test_support.h"
#include "support/fuzz_require.h"
#include "support/serializer_services.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace uvo::test {

class StubFuzzServices {
 public:
  StubFuzzServices() {
    locator.Set(IAllocator::Iid, &allocator);
    locator.Set(ITracer::Iid, &tracer);
    Require(serialization.emplace(locator).Status() == sOk);
  }
  StubFuzzServices(const StubFuzzServices&) = delete;
  StubFuzzServices& operator=(const StubFuzzServices&) = delete;

  // A record the stubs read, beside the framework's own.
  void AddRecord(std::uint32_t serializationId, const SerObjDescriptor* descriptor) {
    Require(serialization->MetaInfo()->AddMetaInfoWithId(serializationId, descriptor) == sOk);
  }

  remoting::CreationContext Context(std::uint32_t flags) {
    return remoting::CreationContext{&locator, &allocator, &tracer, serialization->Serializer(),
                                     &engine,  nullptr,    nullptr, serialization->MetaInfo(),
                                     flags};
  }

  CountingAllocator allocator;
  CapturingTracer tracer;
  TestLocator locator;
  std::optional<SerializerServices> serialization;
  remoting::test::EngineDouble engine;
};

class PSMapFuzzServices : public StubFuzzServices {
 public:
  // Hands `data` to a stub made from `row` over `target`; the stub's answer is free.
  void Serve(const remoting::detail::PSMapRow& row, std::uint32_t flags, IObject* target, std::uint32_t methodId,
             const std::uint8_t* data, std::size_t size) {
    const std::int64_t blocks = allocator.LiveBlocks();
    {
      iface_ptr_t<IObjectStub2> stub;
      Require(remoting::detail::CreateStubFromRow(row, Context(flags), target, stub.put_void()) == sOk);
      remoting::ByteVector reply;
      stub->Invoke(methodId, data, static_cast<std::uint32_t>(size), &reply, &connection);
    }
    Require(connection.RefCount() == 1);
    Require(connection.RemoteObject().RefCount() == 1);
    Require(allocator.LiveBlocks() == blocks);
  }

  remoting::test::ConnectionDouble connection{false};
};

// The fuzz target's services, made on first use and kept for the process.
template <class Services>
Services& SharedFuzzServices() {
  static Services* const services = new Services;
  return *services;
}

}  // namespace uvo::test
