/*
 * Asks the server's property list whether tenant reports are wanted, and posts a protection packet
 * as hand-built JSON. Both public calls follow one path: build a request, send it, trace the
 * answer, then turn the HTTP status into the result. SendPacket gets its body from
 * WritePacketToJson and does not itself ask IsReportsAllowed, so that check is up to the caller.
 * Inside the lambdas given to Run, failures travel as exceptions thrown by Require or
 * UVO_CHECK_RESULT.
 */
#include "quor_tenant_report_service_impl.h"

#include "response_records.h"
#include "rest_client.h"
#include "services.h"

#include <component/uvo/serialization/json_document.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>

#include <cwctype>
#include <string_view>

namespace quor_service::services {

namespace {

constexpr const char* kTracePrefix = "quor_trs\t";
constexpr const char* kIsReportsAllowed = "quor_service::services::QuorTenantsReportServiceImpl::IsReportsAllowed";
constexpr const char* kSendPacket = "quor_service::services::QuorTenantsReportServiceImpl::SendPacket";
constexpr const char* kWritePacketToJson = "quor_service::services::QuorTenantsReportServiceImpl::WritePacketToJson";
constexpr std::u16string_view kReportsProperty = u"EnableTenantsProtectionReports";

// Traces `message` at level 300 and throws `code` when it is a failure.
void Require(uvo::ITracer* tracer, uvo::result_t code, const char* message) {
  if (UVO_SUCCEEDED(code)) return;
  // The trace has to come first, because the check below throws and the caller's next step is then
  // skipped.
  UVO_TRACE(tracer, uvo::trace::LevelError, kTracePrefix << message);
  UVO_CHECK_RESULT(code);
}

// "true" in any letter case, or "1".
bool IsTrue(std::u16string_view value) {
  if (value == u"1") return true;
  static constexpr std::u16string_view kTrue = u"TRUE";
  // Equal lengths keep the index into kTrue in range and rule out longer words that merely start
  // with "true".
  if (value.size() != kTrue.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A surrogate is no letter and never matches.
    if (static_cast<char16_t>(std::towupper(static_cast<std::wint_t>(value[i]))) != kTrue[i]) return false;
  }
  return true;
}

// The id without its enclosing braces.
std::string_view TrimBraces(std::string_view id) {
  while (!id.empty() && (id.front() == '{' || id.front() == '}')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == '{' || id.back() == '}')) id.remove_suffix(1);
  return id;
}

// A JSON text value: the cleaned id, escaped so that no id can end the text early.
void AppendJsonId(uvo::types::string_t& json, std::string_view id) {
  // Dashes go as well as the outer braces: "{12-ab}" is written as "12ab" in quotes. An empty id
  // still gives a valid empty JSON text.
  uvo::types::string_t cleaned;
  for (const char c : TrimBraces(id))
    if (c != '-') cleaned.push_back(c);
  json.push_back('"');
  uvo::json::StringSink sink(json);
  UVO_CHECK_RESULT(uvo::json::WriteString(cleaned.view(), sink));
  json.push_back('"');
}

// "YYYY-MM-DDTHH:MM:SS" in UTC; nothing for a time that is not set. Throws the time error for a
// value the calendar cannot hold.
template <class String>
void AppendCalendarTime(String& text, std::uint64_t value) {
  const uvo::datetime::TimeStamp time(value);
  // Returning without output leaves the caller's text well formed: in the report, an unset start
  // becomes an empty quoted value.
  if (!time.IsValid()) return;
  SYSTEMTIME fields{};
  uvo::datetime::FileTimeToSystemTime(time, fields);
  // The fixed widths keep the layout constant, so 5 March 2024 at 07:08:09 reads
  // 2024-03-05T07:08:09. SYSTEMTIME already counts months from 1, so no correction is added.
  uvo::text::AppendDecimalPadded(text, static_cast<unsigned>(fields.wYear), 4);
  text.push_back('-');
  uvo::text::AppendDecimalPadded(text, static_cast<unsigned>(fields.wMonth), 2);
  text.push_back('-');
  uvo::text::AppendDecimalPadded(text, static_cast<unsigned>(fields.wDay), 2);
  text.push_back('T');
  uvo::text::AppendDecimalPadded(text, static_cast<unsigned>(fields.wHour), 2);
  text.push_back(':');
  uvo::text::AppendDecimalPadded(text, static_cast<unsigned>(fields.wMinute), 2);
  text.push_back(':');
  uvo::text::AppendDecimalPadded(text, static_cast<unsigned>(fields.wSecond), 2);
}

// The packet as the entry trace shows it.
uvo::types::string_t PacketTraceText(const tenants::QuorReportAgentProtectionPacket& packet) {
  // Only the number of agents is shown, not their details; the periods appear in the packet's own
  // units, before the conversion made for the server.
  uvo::types::string_t text("QuorReportAgentProtectionPacket{rnhUuid=");
  text += packet.rnhUuid.view();
  text += std::string_view(",start=");
  AppendCalendarTime(text, packet.start);
  text += std::string_view(",sendPeriod=");
  uvo::text::AppendDecimal(text, packet.sendPeriod);
  text += std::string_view(",pollPeriod=");
  uvo::text::AppendDecimal(text, packet.pollPeriod);
  text += std::string_view(",agentsInfo=");
  uvo::text::AppendDecimal(text, packet.agentsInfo.size());
  text.push_back('}');
  return text;
}

}  // namespace

uvo::result_t CreateTenantsReportService(uvo::IServiceLocator* locator, IQuorClientSession* session,
                                         tenants::IQuorReportService** service) {
  return QuorTenantsReportServiceImpl::Create<QuorTenantsReportServiceImpl>(locator, session, service);
}

// Gives sOk when the property is present and true, sFalse when it is absent or holds another
// value, and an error code when the request, the status or the parsing fails. Callers should
// compare with sOk, since sFalse means "no" and not an error.
uvo::result_t QuorTenantsReportServiceImpl::IsReportsAllowed() noexcept {
  return Run([&] {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kTracePrefix << kIsReportsAllowed);
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Get;
    request.path = u"/api/2.0/properties";
    rest::ResponseParams response;
    Require(Tracer(), SendRequest(request, response), "Can't send request");
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kTracePrefix << response.body);

    const uvo::result_t status = rest::HttpStatusToResult(response.statusCode);
    // The status is tested before parsing, so the body of an error page is not read as a property
    // list.
    if (status != uvo::sOk) return status;

    parsers::ResponseTree nodes;
    Require(Tracer(), GetResponseParser()->ParseResponse(response.body, nodes), "Can't parse response");
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kIsReportsAllowed << " Got " << nodes.size() << " records");

    parsers::PropertyMap properties;
    Require(Tracer(), parsers::ReadProperties(nodes, properties), "Can't convert nodes to properties");
    // The lookup needs the exact name, including letter case, unlike the test of the value.
    const auto found = properties.find(uvo::types::u16string_t(kReportsProperty));
    if (found == properties.end()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
                kTracePrefix << kIsReportsAllowed << " Property " << kReportsProperty << " was not found");
      return uvo::sFalse;
    }
    return IsTrue(found->second.view()) ? uvo::sOk : uvo::sFalse;
  });
}

uvo::result_t QuorTenantsReportServiceImpl::SendPacket(const tenants::QuorReportAgentProtectionPacket& packet) noexcept {
  return Run([&] {
    {
      uvo::BufferHolder holder;
      // The text is built only when Init hands back a buffer, which spares the formatting when
      // there is nowhere to write it. The inner block ends the holder's life before the request
      // work starts.
      if (holder.Init(Tracer(), uvo::trace::LevelDebug) != nullptr) {
        const uvo::types::string_t text = PacketTraceText(packet);
        uvo::trace::TraceStream stream(holder);
        stream << kTracePrefix << kSendPacket << " " << text;
        stream.Commit();
      }
    }
    // A packet without agents is only warned about; it still goes out, with an empty "Agents"
    // array.
    if (packet.agentsInfo.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelWarning, kTracePrefix << kSendPacket << " Send empty packet. ");
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Post;
    request.path = u"/api/2.0/virtualization/tenants/report";
    // Serialization comes before sending, so a packet with a bad time or malformed text never
    // reaches the server.
    Require(Tracer(), WritePacketToJson(packet, request.body), "Can't serialize package to json");

    rest::ResponseParams response;
    Require(Tracer(), SendRequest(request, response), "Can't send request");
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kTracePrefix << response.body);
    // The answer's body is only traced; the outcome rests on the HTTP status alone.
    return rest::HttpStatusToResult(response.statusCode);
  });
}

// Builds the whole report in a narrow string first and converts it in one step at the end. It has
// its own Run, so it can be called alone and reports failures as a result code, which SendPacket
// passes to Require.
uvo::result_t QuorTenantsReportServiceImpl::WritePacketToJson(const tenants::QuorReportAgentProtectionPacket& packet,
                                                              uvo::types::u16string_t& body) noexcept {
  return Run([&] {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kWritePacketToJson);
    uvo::types::string_t json("{\"RnhUuid\":");
    AppendJsonId(json, packet.rnhUuid.view());
    json += std::string_view(",\"Start\":\"");
    AppendCalendarTime(json, packet.start);
    json += std::string_view("\",\"SendPeriod\":");
    // Milliseconds become 100-nanosecond ticks and then whole minutes: 3600000 gives 60, and 90000
    // gives 1 because the rest is dropped. The cast comes before the multiplication so that the
    // product is formed in 64 bits.
    uvo::text::AppendDecimal(json, static_cast<std::uint64_t>(packet.sendPeriod) * 10000 / 600000000);
    json += std::string_view(",\"PollPeriod\":");
    // The poll period is sent in seconds, not minutes: 60000 gives 60, and anything below 1000
    // gives 0.
    uvo::text::AppendDecimal(json, static_cast<std::uint64_t>(packet.pollPeriod) * 10000 / 10000000);
    json += std::string_view(",\"Agents\":[");
    // A comma is written before each element except the first, so an empty list gives a bare pair
    // of brackets and no comma trails. The spans below follow the same pattern with a flag of
    // their own, reset for each agent.
    bool firstAgent = true;
    for (const auto& agent : packet.agentsInfo) {
      if (!firstAgent) json.push_back(',');
      firstAgent = false;
      json += std::string_view("{\"AgentUuid\":");
      AppendJsonId(json, agent.agentUuid.view());
      json += std::string_view(",\"OsType\":");
      // Both system fields go out as plain numbers, so the values behind them are part of what the
      // server receives.
      uvo::text::AppendDecimal(json, static_cast<unsigned>(agent.osType));
      json += std::string_view(",\"OsProductType\":");
      uvo::text::AppendDecimal(json, static_cast<unsigned>(agent.osProductType));
      json += std::string_view(",\"ProtectionInfo\":[");
      bool firstSpan = true;
      for (const auto& span : agent.protectionInfo) {
        if (!firstSpan) json.push_back(',');
        firstSpan = false;
        json += std::string_view("{\"StartTick\":");
        uvo::text::AppendDecimal(json, static_cast<unsigned>(span.startTick));
        json += std::string_view(",\"TicksCount\":");
        uvo::text::AppendDecimal(json, static_cast<unsigned>(span.ticksCount));
        json.push_back('}');
      }
      json += std::string_view("]}");
    }
    json += std::string_view("]}");
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kWritePacketToJson << " " << json);

    // Only well-formed UTF-8 goes out: the server reads the body as JSON text.
    uvo::types::u16string_t wide;
    UVO_CHECK_RESULT(uvo::text::StrictUtf8ToUtf16(json.view(), wide));
    // The caller's body is replaced only after the conversion has succeeded; on any earlier
    // failure it keeps its old content.
    body = std::move(wide);
    return uvo::sOk;
  });
}

}  // namespace quor_service::services
