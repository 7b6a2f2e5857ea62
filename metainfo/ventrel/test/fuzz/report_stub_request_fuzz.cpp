// Requests as a connection hands them to the stubs of the module's PS map: byte 0 picks the row
// (bit 0) and whether the connection exchanges null flags (bit 2), bytes 1-2 the method id, the
// rest is the request. Whatever the bytes, the stub answers a code and leaves no reference or
// memory behind.
#include "fake_reports.h"
#include "report_ps.h"
#include "type_registry.h"

#include <ventrel/report_interfaces.h>

#include "remoting/proxy_test_support.h"
#include "support/fuzz_require.h"
#include "support/serializer_services.h"

#include <component/uvo/rtl/iface_ptr.h>

#include <cstdint>
#include <optional>

namespace {

using namespace uvo;
using namespace uvo::remoting;
using uvo::test::Require;

struct Services {
  Services() {
    locator.Set(IAllocator::Iid, &allocator);
    locator.Set(ITracer::Iid, &tracer);
    Require(serialization.emplace(locator).Status() == sOk);
    for (const auto& entry : product::agent_reports::AgentReportsSDMapNamespace::AgentReportsSDMap())
      Require(serialization->MetaInfo()->AddMetaInfoWithId(entry.serializationId, entry.descriptor) == sOk);
  }

  CreationContext Context(std::uint32_t flags) {
    return CreationContext{&locator, &allocator, &tracer, serialization->Serializer(), &engine, nullptr, nullptr,
                           serialization->MetaInfo(), flags};
  }

  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
  std::optional<uvo::test::SerializerServices> serialization;
  uvo::remoting::test::EngineDouble engine;
  uvo::remoting::test::ConnectionDouble connection{false};
  product::agent_reports::test::FakeReports reports;
};

Services& Shared() {
  static Services* const services = new Services;
  return *services;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Services& s = Shared();
  const uvo::remoting::detail::PSMapRow& row = product::agent_reports::proxy_factory_AgentReportsPSMap.rows[data[0] & 1];
  const std::uint32_t methodId = data[1] | (std::uint32_t{data[2]} << 8);
  const std::uint32_t flags = (data[0] & 4) != 0 ? context_flags::NullPointers : 0;
  data += 3;
  size -= 3;

  const std::int64_t blocks = s.allocator.LiveBlocks();
  {
    iface_ptr_t<IObjectStub2> stub;
    Require(uvo::remoting::detail::CreateStubFromRow(
                row, s.Context(flags), static_cast<product::agent_reports::IEventsProvider*>(&s.reports),
                stub.put_void()) == sOk);
    ByteVector reply;
    stub->Invoke(methodId, data, static_cast<std::uint32_t>(size), &reply, &s.connection);
  }
  s.reports.journal.Take();
  Require(s.reports.RefCount() == 1);
  Require(s.connection.RefCount() == 1);
  Require(s.connection.RemoteObject().RefCount() == 1);
  Require(s.allocator.LiveBlocks() == blocks);
  return 0;
}
