// The state blob that reaches a temporary by-value proxy from the sending process (class id, then
// the object's bytes). Whatever the bytes and whichever later step fails, the proxy gives a
// code, hands the object's bytes over without the class id, and keeps nothing.
#include "support/fuzz_require.h"
#include "remoting/by_value_peer.h"
#include "support/test_services.h"

#include <component/uvo/util/rtl_impl/remote/marshal_by_value.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace uvo;
using namespace uvo::remoting;
using namespace uvo::remoting::test;

using uvo::test::Require;

class MadeObject final : public uvo::test::StackObject<IObject> {};

// Both factories in one: CreateInstance gives itself, CreateFromState gives `made`.
class Factories final : public uvo::test::StackObject<IObjectFactory2>, public IMarshalledObjectFactory {
 public:
  // Both bases declare the reference counting methods, so they are forwarded to StackObject to
  // keep a single count for the whole object.
  std::int32_t AddRef() override { return StackObject::AddRef(); }
  std::int32_t Release() override { return StackObject::Release(); }
  result_t QueryInterface(iid_t iid, void** out) override {
    // StackObject is not asked for this interface: the pointer handed out has to be the one of the
    // second base.
    if (iid != IMarshalledObjectFactory::Iid) return StackObject::QueryInterface(iid, out);
    AddRef();
    *out = static_cast<IMarshalledObjectFactory*>(this);
    return sOk;
  }
  result_t CreateInstance(clsid_t classId, iid_t iid, IServiceLocator*, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                          std::uintptr_t, void** out) override {
    *out = nullptr;
    this->classId = classId;
    if (failInstance) return eNotFound;
    return QueryInterface(iid, out);
  }
  result_t CreateFromState(MarshalledState* state, iid_t, void** out) override {
    *out = nullptr;
    // Copied before the failure switch is looked at, so the bytes can be checked even when this
    // step is told to fail.
    data.assign(state->data.begin(), state->data.end());
    if (failState) return eInvalidType;
    made.AddRef();
    *out = &made;
    return sOk;
  }

  bool failInstance = false;
  bool failState = false;
  clsid_t classId = 0;
  std::string data;
  MadeObject made;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];

  // These are made anew for each input, so the checks at the end can expect zero live blocks and
  // exact reference counts.
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
  SerializerDouble serializer;
  EngineDouble engine;
  MetaInfoDouble metaInfo;
  Factories factories;
  // Each of the low three bits makes one step fail: 0x1 the factory, 0x2 the object's creation,
  // 0x4 the peer's replacement. They can be combined, as in 0x6.
  factories.failInstance = (mode & 0x1) != 0;
  factories.failState = (mode & 0x2) != 0;
  locator.Set(IObjectFactory2::Iid, static_cast<IObjectFactory2*>(&factories));
  ScriptedPeer peer;
  peer.blob.assign(data + 1, data + size);
  if ((mode & 0x4) != 0) peer.replaceResult = eNotFound;
  {
    const remoting::detail::PSMapRow* row =
        remoting::detail::FindRow(remoting::detail::SystemPSMap, IMarshalByValue::Iid);
    Require(row != nullptr);
    iface_ptr_t<IObject> proxy;
    // The shift binds tighter than the or, so the handle is 0x4000000000000003.
    Require(remoting::detail::CreateProxyFromRow(
                *row, {&locator, &allocator, &tracer, &serializer, &engine, &peer, &peer, &metaInfo, 0},
                RemoteHandle{1} << 62 | 3, proxy.put_void()) == sOk);
    void* out = nullptr;
    // This call does the work under test: the proxy reads the blob, asks for the factory and has
    // the object made from its state.
    const result_t result = proxy->QueryInterface(0, &out);
    // Four bytes are enough, as the class id may be followed by an empty state. The result and the
    // output pointer must agree with this in both directions.
    const bool complete = peer.blob.size() >= 4 && (mode & 0x7) == 0;
    Require((result == sOk) == complete && (out != nullptr) == complete);
    if (peer.blob.size() < 4) Require(result == eInvalidSize);
    // Once the factory was obtained, the state must have reached it, whether or not a later step
    // failed.
    if (peer.blob.size() >= 4 && (mode & 0x1) == 0) {
      Require(factories.data == std::string(peer.blob.begin() + 4, peer.blob.end()));
      // The class id is little-endian: the bytes 01 02 00 00 give 0x0201. The last byte is widened
      // to unsigned first, so that a value of 0x80 or more does not shift into the sign bit.
      Require(factories.classId ==
              (peer.blob[0] | peer.blob[1] << 8 | peer.blob[2] << 16 | static_cast<std::uint32_t>(peer.blob[3]) << 24));
    }
    if (out != nullptr) static_cast<IObject*>(out)->Release();
    // The peer outlives this scope, so the replacement it was given has to be let go before the
    // reference counts are checked.
    peer.replacement.reset();
  }
  Require(allocator.LiveBlocks() == 0);
  Require(peer.RefCount() == 1 && factories.made.RefCount() == 1 && factories.RefCount() == 1);
  return 0;
}
