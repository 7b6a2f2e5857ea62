// Requests as a connection hands them to the stubs of the module's PS map: byte 0 picks the row
// (bit 0) and whether the connection exchanges null flags (bit 2), bytes 1-2 the method id, the
// rest is the request. Whatever the bytes, the stub answers a code and leaves no reference or
// memory behind.
#include "fake_reports.h"
#include "report_ps.h"
#include "type_registry.h"

#include <ventrel/report_interfaces.h>

#include "support/stub_fuzz_services.h"

#include <cstdint>

namespace {

struct Services : uvo::test::PSMapFuzzServices {
  Services() {
    for (const auto& entry : product::agent_reports::AgentReportsSDMapNamespace::AgentReportsSDMap())
      AddRecord(entry.serializationId, entry.descriptor);
  }

  product::agent_reports::test::FakeReports reports;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Services& s = uvo::test::SharedFuzzServices<Services>();
  const uvo::remoting::detail::PSMapRow& row =
      product::agent_reports::proxy_factory_AgentReportsPSMap.rows[data[0] & 1];
  const std::uint32_t methodId = data[1] | (std::uint32_t{data[2]} << 8);
  const std::uint32_t flags = (data[0] & 4) != 0 ? uvo::remoting::context_flags::NullPointers : 0;
  s.Serve(row, flags, static_cast<product::agent_reports::IEventsProvider*>(&s.reports), methodId, data + 3, size - 3);
  s.reports.journal.Take();
  uvo::test::Require(s.reports.RefCount() == 1);
  return 0;
}
