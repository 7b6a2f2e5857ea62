// The tenants report service through a fake session to the test server. The report's JSON is
// checked byte for byte and, with jq when it is installed (else nlohmann-json), as JSON.

#include "quor_tenant_report_service_impl.h"

#include "fake_session.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quor_service::services {
namespace {

using test::ServiceBench;
using uvo::types::string_t;

// The start of 1970 in ticks of 100 nanoseconds counted from 1601, the scale of the packet's
// start.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
constexpr const char* kPropertiesPath = "/api/2.0/properties";
constexpr const char* kReportPath = "/api/2.0/virtualization/tenants/report";

// The other property comes first and is true, so code that read the first entry instead of
// matching the name would allow reports wrongly. The value is inserted as it is and must not hold
// XML markup.
std::string Properties(const std::string& value) {
  return "<properties><property name=\"Other\">true</property>"
         "<property name=\"EnableTenantsProtectionReports\">" +
         value + "</property></properties>";
}

bool HaveJq() { return std::system("command -v jq >/dev/null 2>&1") == 0; }

// Whether `json` is a JSON text for which the jq `filter` (no single quotes) is true; without jq,
// whether nlohmann-json reads it.
bool JsonHolds(const std::string& json, const std::string& filter) {
  // Without jq the filter is ignored and only the syntax is checked. A test may therefore expect
  // false only for text that is not JSON at all, not for a filter that does not hold.
  if (!HaveJq()) return nlohmann::json::accept(json);
  // The filter is put between single quotes for the shell, which is why it may hold none. With -e,
  // jq exits with zero only if its last result is neither false nor null.
  FILE* jq = ::popen(("jq -e '" + filter + "' >/dev/null 2>&1").c_str(), "w");
  if (jq == nullptr) return false;
  std::fwrite(json.data(), 1, json.size(), jq);
  // Closing the pipe ends jq's input and waits for its exit status, which is non-zero for text it
  // cannot parse as well.
  return ::pclose(jq) == 0;
}

tenants::QuorAgentProtectionSpan Span(std::uint8_t startTick, std::uint8_t ticksCount) {
  tenants::QuorAgentProtectionSpan span;
  span.startTick = startTick;
  span.ticksCount = ticksCount;
  return span;
}

// The spans are appended in the given order, and an empty list is allowed; the report must then
// show an empty array.
tenants::QuorReportAgentProtectionInfo Agent(const char* uuid, std::uint16_t osType, std::uint8_t productType,
                                             std::initializer_list<tenants::QuorAgentProtectionSpan> spans) {
  tenants::QuorReportAgentProtectionInfo agent;
  agent.agentUuid = uuid;
  agent.osType = osType;
  agent.osProductType = productType;
  for (const auto& span : spans) agent.protectionInfo.push_back(span);
  return agent;
}

// The base class supplies the service under test and the bench with its fake session, server and
// trace.
class TenantsReportServiceTest : public test::ServiceTest<tenants::IQuorReportService, CreateTenantsReportService> {
 protected:
  // The body of the one report the server got.
  std::string SentReport() {
    // SentReport expects exactly one logged request, so a test that sends several packets must
    // clear the log before each.
    const auto requests = bench.server.Requests();
    EXPECT_EQ(requests.size(), 1u);
    // EXPECT does not stop the function, so this return keeps an empty log from being indexed.
    if (requests.size() != 1) return {};
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, kReportPath);
    EXPECT_EQ(requests[0].query, "");
    return requests[0].body;
  }
};

// The whole value must match, with letter case ignored: spaces are not trimmed, and "01" is not
// read as a number. A refusal is sFalse, which is an answer and not an error, so a caller has to
// compare with sOk.
TEST_F(TenantsReportServiceTest, TheReportsPropertyIsTrueInAnyCaseOrOne) {
  const struct {
    const char* value;
    uvo::result_t result;
  } cases[] = {
      {"true", uvo::sOk}, {"TRUE", uvo::sOk},     {"tRuE", uvo::sOk},     {"1", uvo::sOk},
      {" true", uvo::sFalse}, {"true ", uvo::sFalse}, {"01", uvo::sFalse}, {"yes", uvo::sFalse},
      {"", uvo::sFalse},      {"false", uvo::sFalse}, {"0", uvo::sFalse},  {"truee", uvo::sFalse},
  };
  for (const auto& c : cases) {
    bench.Answer(kPropertiesPath, 200, Properties(c.value));
    EXPECT_EQ(service->IsReportsAllowed(), c.result) << "[" << c.value << "]";
  }
  const auto requests = bench.server.Requests();
  // One request per call: the answer is not remembered, and a changed property takes effect at the
  // next question.
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, kPropertiesPath);
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_TRUE(bench.services.Traced("quor_trs\tquor_service::services::QuorTenantsReportServiceImpl::IsReportsAllowed"));
  EXPECT_TRUE(bench.services.Traced("quor_service::services::QuorTenantsReportServiceImpl::IsReportsAllowed Got 1 records"));
  // A property that is present with a negative value must not be reported as missing.
  EXPECT_FALSE(bench.services.Traced("was not found"));
}

TEST_F(TenantsReportServiceTest, AMissingPropertyMeansNoReports) {
  // The name differs only in its first letter. Names are matched by exact case, although values
  // are not.
  bench.Answer(kPropertiesPath, 200,
               "<properties><property name=\"enableTenantsProtectionReports\">true</property></properties>");
  EXPECT_EQ(service->IsReportsAllowed(), uvo::sFalse);
  EXPECT_TRUE(bench.services.Traced("quor_trs\tquor_service::services::QuorTenantsReportServiceImpl::IsReportsAllowed"
                                    " Property EnableTenantsProtectionReports was not found"));
}

TEST_F(TenantsReportServiceTest, StatusesAndBrokenAnswersOfTheProperties) {
  // The failing statuses carry a body that would allow reports, so the result shows that the
  // status is judged before the body is read.
  const struct {
    std::uint16_t status;
    std::string body;
    uvo::result_t result;
  } cases[] = {
      // Only 200 and 201 are read.
      {201, Properties("true"), uvo::sOk},
      {201, Properties("no"), uvo::sFalse},
      {205, Properties("true"), uvo::MakeResult(0x80000066)},
      {400, Properties("true"), uvo::eInvalidArgument},
      {401, Properties("true"), uvo::eAccessDenied},
      {404, Properties("true"), uvo::eNotFound},
      {405, Properties("true"), uvo::eNotImplemented},
      {409, Properties("true"), uvo::MakeResult(0x80010105)},
      {500, Properties("true"), uvo::eUnspecified},
      // Answers of the wrong shape give the reader's code.
      {200, "<other/>", uvo::eUnexpected},
      {200, "<properties><property>true</property></properties>", uvo::eNotFound},
  };
  for (const auto& c : cases) {
    bench.Answer(kPropertiesPath, c.status, c.body);
    EXPECT_EQ(service->IsReportsAllowed(), c.result) << c.status << " " << c.body;
  }
  // Bodies that are no XML document give the parser's failure.
  for (const char* body : {"", "<properties>", "not xml"}) {
    // The exact code belongs to the XML parser, so only the fact of failing is checked, not a
    // particular value.
    bench.Answer(kPropertiesPath, 200, body);
    EXPECT_TRUE(UVO_FAILED(service->IsReportsAllowed())) << body;
  }
  EXPECT_TRUE(bench.services.Traced("quor_trs\tCan't parse response"));
  EXPECT_TRUE(bench.services.Traced("quor_trs\tCan't convert nodes to properties"));
}

TEST_F(TenantsReportServiceTest, SendPacketWritesTheReportAsJson) {
  bench.Answer(kReportPath, 201);
  tenants::QuorReportAgentProtectionPacket packet;
  // Hyphens and the outer braces are dropped from ids, while the letter case stays as given.
  packet.rnhUuid = "{0A1b2C3d-4E5f-6789-ABCD-ef0123456789}";
  // The extra 5000000 ticks are half a second, which the written time leaves out.
  packet.start = kUnixEpoch + 17000000005000000ull;  // 2023-11-14T22:13:20.5 UTC
  // Two pairs of braces check that more than one is stripped at each end. The counts are 8-bit
  // values, and 255 shows that they are written as numbers and not as characters.
  packet.agentsInfo.push_back(Agent("{{11111111-2222-3333-4444-555555555555}}", 2, 1, {Span(0, 1), Span(7, 255)}));
  // The id is not checked for the form of a UUID: "a-b-c" simply becomes "abc". The other values
  // are the largest their types hold.
  packet.agentsInfo.push_back(Agent("a-b-c", 65535, 255, {}));
  EXPECT_EQ(service->SendPacket(packet), uvo::sOk);
  const std::string json = SentReport();
  // Key order and spacing are part of this comparison. The periods are the packet's defaults, held
  // in milliseconds: 1800000 is written as 30 minutes and 10000 as 10 seconds.
  EXPECT_EQ(json,
            "{\"RnhUuid\":\"0A1b2C3d4E5f6789ABCDef0123456789\",\"Start\":\"2023-11-14T22:13:20\",\"SendPeriod\":30,"
            "\"PollPeriod\":10,\"Agents\":[{\"AgentUuid\":\"11111111222233334444555555555555\",\"OsType\":2,"
            "\"OsProductType\":1,\"ProtectionInfo\":[{\"StartTick\":0,\"TicksCount\":1},{\"StartTick\":7,"
            "\"TicksCount\":255}]},{\"AgentUuid\":\"abc\",\"OsType\":65535,\"OsProductType\":255,"
            "\"ProtectionInfo\":[]}]}");
  // Checks the meaning apart from the exact text, including that ticks are numbers and that the
  // second agent has an empty list.
  EXPECT_TRUE(JsonHolds(json,
                        ".RnhUuid == \"0A1b2C3d4E5f6789ABCDef0123456789\" and .SendPeriod == 30 and .PollPeriod == 10"
                        " and (.Agents | length) == 2 and .Agents[0].ProtectionInfo[1] == {StartTick: 7, TicksCount: 255}"
                        " and (.Agents[0].ProtectionInfo[0].StartTick | type) == \"number\""
                        " and .Agents[1].OsProductType == 255 and .Agents[1].ProtectionInfo == []"))
      << json;
  // The trace shows the packet as the caller gave it: the id with its braces and hyphens, the
  // periods in milliseconds and only the number of agents.
  EXPECT_TRUE(bench.services.Traced(
      "quor_trs\tquor_service::services::QuorTenantsReportServiceImpl::SendPacket "
      "QuorReportAgentProtectionPacket{rnhUuid={0A1b2C3d-4E5f-6789-ABCD-ef0123456789},start=2023-11-14T22:13:20,"
      "sendPeriod=1800000,pollPeriod=10000,agentsInfo=2}"));
  EXPECT_TRUE(bench.services.Traced("quor_service::services::QuorTenantsReportServiceImpl::WritePacketToJson {\"RnhUuid\""));
  EXPECT_FALSE(bench.services.Traced("Send empty packet"));
}

TEST_F(TenantsReportServiceTest, PeriodsStartsAndEmptyPackets) {
  bench.Answer(kReportPath, 200);
  // Periods are divided and rounded down, SendPeriod by 60000 and PollPeriod by 1000: 59999 gives
  // 0, 60000 gives 1, and 4294967295 gives 71582 and 4294967. A start of zero is a real date in
  // 1601, while all bits set is written as an empty text.
  const struct {
    std::uint64_t start;
    std::uint32_t sendPeriod;
    std::uint32_t pollPeriod;
    const char* json;
  } cases[] = {
      {0, 59999, 999, "{\"RnhUuid\":\"\",\"Start\":\"1601-01-01T00:00:00\",\"SendPeriod\":0,\"PollPeriod\":0,\"Agents\":[]}"},
      {~std::uint64_t{0}, 60000, 1000, "{\"RnhUuid\":\"\",\"Start\":\"\",\"SendPeriod\":1,\"PollPeriod\":1,\"Agents\":[]}"},
      {kUnixEpoch, 4294967295u, 4294967295u,
       "{\"RnhUuid\":\"\",\"Start\":\"1970-01-01T00:00:00\",\"SendPeriod\":71582,\"PollPeriod\":4294967,\"Agents\":[]}"},
  };
  for (const auto& c : cases) {
    bench.server.ClearRequests();
    tenants::QuorReportAgentProtectionPacket packet;
    packet.start = c.start;
    packet.sendPeriod = c.sendPeriod;
    packet.pollPeriod = c.pollPeriod;
    // A packet without agents is still sent; the only difference is a line in the trace.
    EXPECT_EQ(service->SendPacket(packet), uvo::sOk) << c.json;
    const std::string json = SentReport();
    EXPECT_EQ(json, c.json);
    EXPECT_TRUE(JsonHolds(json, ".Agents == [] and (.SendPeriod | type) == \"number\"")) << json;
  }
  EXPECT_TRUE(bench.services.Traced("quor_trs\tquor_service::services::QuorTenantsReportServiceImpl::SendPacket Send empty packet. "));
}

// A packet from the remote interface carries only the ids and the lists; the rest is at its defaults.
TEST_F(TenantsReportServiceTest, APacketWithDefaultsOnly) {
  bench.Answer(kReportPath, 200);
  tenants::QuorReportAgentProtectionPacket packet;
  packet.rnhUuid = "r";
  tenants::QuorReportAgentProtectionInfo agent;
  agent.agentUuid = "g";
  // A span left at its defaults starts at tick 0 and covers one tick, not none.
  agent.protectionInfo.push_back(tenants::QuorAgentProtectionSpan{});
  packet.agentsInfo.push_back(agent);
  EXPECT_EQ(service->SendPacket(packet), uvo::sOk);
  EXPECT_EQ(SentReport(),
            "{\"RnhUuid\":\"r\",\"Start\":\"1601-01-01T00:00:00\",\"SendPeriod\":30,\"PollPeriod\":10,\"Agents\":"
            "[{\"AgentUuid\":\"g\",\"OsType\":0,\"OsProductType\":0,\"ProtectionInfo\":[{\"StartTick\":0,"
            "\"TicksCount\":1}]}]}");
}

// An id that holds a quotation mark or a backslash cannot end its text or break the document.
TEST_F(TenantsReportServiceTest, IdsAreJsonEscaped) {
  bench.Answer(kReportPath, 200);
  tenants::QuorReportAgentProtectionPacket packet;
  // The outer braces go first, then the quotation mark and the backslash inside are escaped.
  packet.rnhUuid = "{a\"b\\c}";
  // Unescaped, this id would close its agent and open another. Its braces stand in the middle and
  // are kept, since only those at the ends are stripped. The line break becomes \n, and the UTF-8
  // letter passes through unchanged.
  packet.agentsInfo.push_back(Agent("x\"},{\"y\n\xC3\xA9", 1, 1, {}));
  EXPECT_EQ(service->SendPacket(packet), uvo::sOk);
  const std::string json = SentReport();
  // The first 21 characters run through the comma after the id, so the comparison covers its
  // closing quotation mark too.
  EXPECT_EQ(json.substr(0, 21), "{\"RnhUuid\":\"a\\\"b\\\\c\",");
  EXPECT_NE(json.find("\"AgentUuid\":\"x\\\"},{\\\"y\\n\xC3\xA9\","), std::string::npos) << json;
  // A single agent in the parsed result proves that the id stayed one text value.
  EXPECT_TRUE(JsonHolds(json, ".RnhUuid == \"a\\\"b\\\\c\" and .Agents[0].AgentUuid == \"x\\\"},{\\\"y\\n\u00e9\""
                              " and (.Agents | length) == 1"))
      << json;
  // The check itself refuses what an unescaped id would have written.
  EXPECT_FALSE(JsonHolds("{\"RnhUuid\":\"a\"b\\c\"}", "true"));
}

TEST_F(TenantsReportServiceTest, PacketsThatCannotBeWrittenAreNotSent) {
  tenants::QuorReportAgentProtectionPacket notUtf8;
  // JSON text has to be UTF-8, so an id with a stray byte is refused as an argument.
  notUtf8.rnhUuid = "\xFF";
  EXPECT_EQ(service->SendPacket(notUtf8), uvo::eInvalidArgument);
  // A start beyond what the calendar holds fails the writer with the time error.
  tenants::QuorReportAgentProtectionPacket late;
  // Unlike all bits set, which is written as an empty text, this value is treated as a time and
  // cannot be converted.
  late.start = 0x8000000000000000ull;
  EXPECT_TRUE(UVO_FAILED(service->SendPacket(late)));
  // The packet's trace line formats the start as well. Limiting the trace to warnings and
  // repeating the call shows that the failure does not depend on that line being written.
  bench.services.tracer.SetMaxLevel(uvo::trace::LevelWarning);
  EXPECT_TRUE(UVO_FAILED(service->SendPacket(late)));
  EXPECT_TRUE(bench.server.Requests().empty());
  EXPECT_TRUE(bench.services.Traced("quor_trs\tCan't serialize package to json"));
}

TEST_F(TenantsReportServiceTest, StatusesOfTheReportAndSendFailures) {
  const test::StatusCase cases[] = {
      {200, uvo::sOk},
      {201, uvo::sOk},
      {400, uvo::eInvalidArgument},
      {404, uvo::eNotFound},
      {409, uvo::MakeResult(0x80010105)},
      {500, uvo::eUnspecified},
  };
  tenants::QuorReportAgentProtectionPacket packet;
  for (const auto& c : cases) {
    // The body is not JSON, so a method that tried to read it would fail even on 200 and 201.
    bench.Answer(kReportPath, c.status, "<not json");
    EXPECT_EQ(service->SendPacket(packet), c.result) << c.status;
  }
  EXPECT_EQ(bench.server.Requests().size(), std::size(cases));

  // From here the fake session fails before anything reaches the server, and both methods must
  // return its code as it is.
  bench.Fake().sendFailure = uvo::eAccessDenied;
  EXPECT_EQ(service->SendPacket(packet), uvo::eAccessDenied);
  EXPECT_EQ(service->IsReportsAllowed(), uvo::eAccessDenied);
  EXPECT_TRUE(bench.services.Traced("quor_trs\tCan't send request"));
  // The count is the same as before the failed sends.
  EXPECT_EQ(bench.server.Requests().size(), std::size(cases));
}

TEST_F(TenantsReportServiceTest, InterfacesOfTheObject) {
  uvo::iface_ptr_t<IQuorClientService> common;
  ASSERT_EQ(service->QueryInterface(0xD1959F81, common.put_void()), uvo::sOk);
  uvo::iface_ptr_t<tenants::IQuorReportService> again;
  // Either interface leads back to the same object, and the numeric ids are fixed for callers
  // outside this build.
  ASSERT_EQ(common->QueryInterface(0x2EA616C5, again.put_void()), uvo::sOk);
  EXPECT_EQ(again.get(), service.get());
  void* other = nullptr;
  // The tags interface belongs to a different service object and must be refused here.
  EXPECT_EQ(service->QueryInterface(IQuorTagsService::Iid, &other), uvo::eNoInterface);
}

}  // namespace
}  // namespace quor_service::services
