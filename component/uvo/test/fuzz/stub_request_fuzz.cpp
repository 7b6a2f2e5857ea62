// Requests as a connection hands them to stubs: byte 0 picks the stub (a method with inputs and
// a priority-carrying method id, or the service locator's stub), bytes 1-2 the method id, the
// rest is the request. Whatever the bytes, the stub answers a code, the serving thread's
// priorities are back as they were, and no stub handle or memory is left behind.
#include "support/stub_fuzz_services.h"

#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/util/rtl_impl/remote/argument_signatures.h>
#include <component/uvo/util/rtl_impl/remote/call_priority.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

#include <cstdint>

namespace {

using namespace uvo;
using namespace uvo::remoting;

using uvo::test::Require;

struct ICounter : IObject {
  static constexpr iid_t Iid = 0x3C0FFEE1;
  virtual result_t Add(const std::uint32_t& n, std::uint32_t* total) = 0;

 protected:
  ~ICounter() = default;
};

class Counter final : public uvo::test::StackObject<ICounter> {
 public:
  result_t Add(const std::uint32_t& n, std::uint32_t* total) override {
    *total = n + 1;
    return 0;
  }
};

using AddSig = Tuple3<signatures::InU32, signatures::OutU32>;

class CounterStub : public StubBase6<ICounter> {
 protected:
  result_t Dispatch(MethodDescriptor& d, const rope_v1::ChunkNode* in, OutPacket& out,
                    IConnection* c) noexcept override {
    if ((d.methodId & kMethodIndexMask) == 0)
      return InvokeMethod<AddSig>(
          d, static_attributes::PropagateAnyPriority,
          +[](ICounter* t, const std::uint32_t& n, std::uint32_t* total) { return t->Add(n, total); }, in, out, c);
    return MethodNotFound(d, in, out, c);
  }
};

class Locator final : public uvo::test::StackObject<IServiceLocator> {
 public:
  result_t GetInterface(iid_t iid, std::uint32_t param, void** out) override {
    *out = nullptr;
    if (param != 0) return static_cast<result_t>(param);
    return counter.QueryInterface(iid, out);
  }
  Counter counter;
};

// Registers nothing lasting: every registration is dropped at once.
class Connection final : public uvo::test::StackObject<IConnection>, public IStubRegistry, public IStubHostConnection {
 public:
  Connection() = default;
  std::int32_t AddRef() override { return StackObject::AddRef(); }
  std::int32_t Release() override { return StackObject::Release(); }
  result_t QueryInterface(iid_t iid, void** out) override {
    if (iid == IStubRegistry::Iid) {
      *out = static_cast<IStubRegistry*>(this);
    } else if (iid == IStubHostConnection::Iid) {
      *out = static_cast<IStubHostConnection*>(this);
    } else {
      return StackObject::QueryInterface(iid, out);
    }
    AddRef();
    return sOk;
  }
  result_t Reserved1() override { return eNotImplemented; }
  result_t Reserved2() override { return eNotImplemented; }
  result_t SendReceive(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const void*,
                       ByteVector*) override {
    return eNotImplemented;
  }
  result_t ReleaseHandle(std::uint32_t, std::uint32_t, std::uint32_t) override { return eNotImplemented; }
  result_t RegisterStub(iid_t, IObject* object, std::uint64_t* handle) override {
    object->AddRef();
    object->Release();
    *handle = 5;
    return sOk;
  }
  result_t MarshalObject(iid_t, IObject*, std::uint64_t*) override { return eNotImplemented; }
  result_t Reserved3() override { return eNotImplemented; }
  result_t CreateProxy(std::uint32_t, std::uint32_t, iid_t, void**) override { return eNotImplemented; }
  result_t UnmarshalObject(std::uint32_t, std::uint32_t, iid_t, void**) override { return eNotImplemented; }
  std::int32_t OnProxyReleased(std::uint32_t, std::uint32_t) override { return 0; }
};

struct Services : uvo::test::StubFuzzServices {
  Connection connection;
  Locator served;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Services& s = uvo::test::SharedFuzzServices<Services>();
  const std::uint8_t pick = data[0];
  const std::uint32_t methodId = data[1] | (std::uint32_t{data[2]} << 8);
  data += 3;
  size -= 3;

  const std::int32_t thread = ReadCurrentThreadPriority();
  const std::int32_t memory = ReadCurrentMemoryPriority();
  iface_ptr_t<IObjectStub2> stub;
  const CreationContext context = s.Context((pick & 2) != 0 ? context_flags::NullPointers : 0);
  if ((pick & 1) == 0)
    Require(remoting::detail::StubObject3<CounterStub>::Create(context, &s.served.counter, stub.put_void()) == sOk);
  else
    Require(remoting::detail::StubObject3<ServiceLocatorStub>::Create(context, &s.served, stub.put_void()) == sOk);
  ByteVector reply;
  const result_t result = stub->Invoke(methodId, data, static_cast<std::uint32_t>(size), &reply, &s.connection);
  if (UVO_SUCCEEDED(result) && (methodId & kMethodIndexMask) >= kQueryInterfaceMethod) Require(reply.size() == 12);
  stub.reset();

  Require(ReadCurrentThreadPriority() == thread);
  Require(ReadCurrentMemoryPriority() == memory);
  Require(s.served.counter.RefCount() == 1);
  Require(s.connection.RefCount() == 1);
  return 0;
}
