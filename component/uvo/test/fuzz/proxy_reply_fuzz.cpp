// Replies that reach a proxy from the serving process: a method call's reply (with its null-flag
// word), a remote QueryInterface reply and a remote service locator's reply. Whatever the bytes,
// the proxy gives one of its codes, makes a proxy only from a well-formed reply and never keeps
// a reference it was handed.
#include "support/fuzz_require.h"
#include "remoting/proxy_test_support.h"

#include <component/uvo/util/rtl_impl/remote/proxy_base_impl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace uvo;
using namespace uvo::remoting;
using namespace uvo::remoting::test;

using uvo::test::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const Bytes reply(data + 1, data + size);

  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  SerializerDouble serializer;
  EngineDouble engine;
  MetaInfoDouble metaInfo;
  ConnectionDouble connection((mode & 0x10) != 0);
  {
    ProxyBase6 base;
    const std::uint32_t flags = (mode & 0x20) != 0 ? context_flags::NullPointers : 0;
    Require(base.Initialize({nullptr, &allocator, &tracer, &serializer, &engine, &connection, &connection, &metaInfo,
                             flags},
                            5) == sOk);
    connection.Answer(reply);
    if ((mode & 0x40) != 0) connection.FailCreateProxy(eOutOfMemory);
    void* out = nullptr;
    switch (mode & 0x3) {
      case 0: {
        ScriptedCall call;
        call.outputSize = mode >> 4;
        const result_t result = base.SyncMethodProxy5({1, 2, 0}, call);
        Require(result == sOk || result == eRemoteCallFailed || result == eRemoteInvalidData);
        Require(result != sOk || call.output.size() + ((flags != 0) ? 4 : 0) == reply.size());
        break;
      }
      case 1: {
        const result_t result = base.InternalQueryInterface(0x1234, &out);
        Require((out != nullptr) == (result == sOk));
        break;
      }
      default: {
        const result_t result = base.RemoteGetInterface(0x1234, 0, &out);
        Require(out == nullptr || UVO_SUCCEEDED(result));
        Require(connection.ReleasedHandles().size() <= 1);
        Require(out == nullptr || connection.ReleasedHandles().empty());
        break;
      }
    }
    if (out != nullptr) static_cast<IObject*>(out)->Release();
  }
  Require(connection.RemoteObject().RefCount() == 1);
  Require(connection.RefCount() == 1);
  Require(allocator.LiveBlocks() == 0);
  return 0;
}
