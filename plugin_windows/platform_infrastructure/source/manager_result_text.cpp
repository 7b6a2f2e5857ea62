/*
 * Turns a result code into English text for messages. The facility bits of the code choose one of
 * four manager lookups; a code of another facility is written as hex digits, followed by uvo's own
 * text in brackets if there is one. Text is appended to the caller's string, so what it already
 * holds stays in front. The manager lookups return views of string literals, which callers may
 * keep without copying.
 */
#include <platform_infrastructure/manager_result_text.h>

#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>

#include <array>
#include <cstdint>

namespace marlet {
namespace {

// Leaves out the top bit, which marks failure, and the low 16 bits, which number the code.
// 0x26410001 and 0xA6410001 both reduce to 0x26410000 and so reach the same lookup.
constexpr std::uint32_t kFacilityMask = 0x7FFF0000u;
constexpr std::uint32_t kTaskManager = 0x26410000u;
constexpr std::uint32_t kTaskScheduler = 0x26420000u;
constexpr std::uint32_t kSettingsManager = 0x26430000u;
constexpr std::uint32_t kServiceManager = 0x26440000u;

// Differs from the first failure code only in the top bit, so it lies far below the table's range
// and needs its own test.
constexpr std::uint32_t kServiceNotAlive = 0x26440001u;
// Row 0 of the table. Rows are found by subtraction, so a row inserted or removed in the middle
// shifts the text of every later code; a code without text needs an empty row to hold its place.
constexpr std::uint32_t kFirstServiceFailure = 0xA6440001u;

// Shared by the success code 0x26440001 and by row 22 of the table, the failure 0xA6440017.
constexpr std::string_view kNotAliveText = "Service is not alive (but may be under construction or destruction)";

// Row k is the code 0xA6440001 + k; an empty view is a code without a text.
constexpr std::array<std::string_view, 53> kServiceManagerTexts = {
    "There are more then one service that provide the interface requested",
    "Service is trying to request it's own interface",
    "Can't find service specified",
    "Can't find component specified",
    "Settings management is disabled, ZCF does not provide services, that requires the settings",
    "Settings in storage have different type then type specified in component's configuration (attribute "
    "settings_type_id)",
    "Service has no settings",
    "Service does not support interface requested",
    "Service does not support IXxxConstruct interface",
    "Service does not support IXxxSettings interface",
    "Service does not support IObjectState interface",
    "Service does not support IStorageObjectState interface",
    "Service does not support IUpdateDelegate interface",
    "Service does not support IStorageUpdateDelegate interface",
    {},
    "Service object factory returned an error (IObjectFactory::CreateInstance)",
    "Can't obtain updater::IUpdateableCategoriesProvider interface",
    "Can't obtain storage::IDataStorageFactory interface",
    "Update is already in progress",
    "Service Manager is not available in service-locator provided",
    "Service Manager's configuration contains an error(s), or it is not an xml-file",
    "Configuration contains a service or a component, which is already registered",
    kNotAliveText,
    "Service returned an error in IStorageObjectState::SetStorage",
    "Service returned an error in IXxxConstruct::Construct or in IXxxSettings::SetSettings",
    "Service returned an error in IUpdateDelegate::VerifyUpdate or in IStorageUpdateDelegate::VerifyUpdate",
    "Module does not export object factory v2",
    "External service creator returned an error (IServiceHandler::CreateService)",
    "External service configurator returned an error (IServiceHandler::ConfigureService)",
    "The service is not locked. See IServiceManager::UnlockService for details",
    "Can't find category specified",
    "Storage for service's bases is not found",
    "Service returned an error in IObjectState::Verify",
    "Can't put updatable file to cache",
    "Module does not export 'uvoGetObjectFactory' symbol",
    "Can't get effective service settings",
    "Can't create host for service",
    "Category is of inappopriate type",
    "Category of old service does not match category of updated service",
    "Remoting sybsystem is not initialized",
    "Can't find host specified",
    "Can't find access point specified",
    "Access to access point is denied",
    "Host control access point is not available",
    "Service is disabled",
    "There is no one or more than one access point that provide the service",
    {},
    "An operation can not be completed because ZCF cache is disabled by configuration",
    "An operation is supported only in main host",
    "A host process can not be opened",
    "Attempt to modify settings declared as constant",
    "Can't create update validator",
    "Update validator returned an error in IUpdateDelegate::VerifyUpdate or in IStorageUpdateDelegate::VerifyUpdate",
};

// Compares the whole code, top bit included: 0x26410001 is "Request accepted" while 0xA6410001 is
// "Pending removal". An unlisted number still gets a text, so the result is not empty.
std::string_view TaskManagerText(std::uint32_t code) noexcept {
  switch (code) {
    case 0x26410001u: return "Request accepted";
    case 0xA6410001u: return "Pending removal";
    case 0xA6410002u: return "Task already exists";
    case 0xA6410003u: return "Task is disabled";
    case 0xA6410004u: return "Wrong task kind";
    case 0xA6410005u: return "Unknown task";
    case 0xA6410006u: return "Unknown task type";
    case 0xA6410007u: return "Unknown task session";
    case 0xA6410008u: return "Invalid task state";
    case 0xA6410009u: return "Storage error";
    case 0xA641000Au: return "Task configuration error";
    default: return "Unknown TaskManager result code";
  }
}

// Both listed codes are failures; the same numbers with the top bit clear, such as 0x26420001,
// fall to the default text.
std::string_view TaskSchedulerText(std::uint32_t code) noexcept {
  switch (code) {
    case 0xA6420001u: return "Schedule not set";
    case 0xA6420002u: return "Unknown schedule time";
    default: return "Unknown TaskScheduler result code";
  }
}

std::string_view SettingsManagerText(std::uint32_t code) noexcept {
  switch (code) {
    case 0xA6430001u: return "Settings not found";
    case 0xA6430002u: return "Settings serialization failed";
    case 0xA6430003u: return "Settings deserialization failed";
    default: return "Unknown SettingsManager result code";
  }
}

// The step through unsigned char keeps a byte above 0x7F from being sign-extended where char is
// signed: 0xE9 would otherwise become 0xFFE9.
void AppendAscii(uvo::types::u16string_t& out, std::string_view text) {
  for (const char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

}  // namespace

// An empty view means that the code has no text here, either because it lies outside the table or
// because its row is empty, as for 0xA644000F (row 14) and 0xA644002F (row 46).
std::string_view GetServiceManagerResultText(uvo::result_t code) noexcept {
  // Failure codes are negative as result_t; unsigned values make the range test and the
  // subtraction below work on the plain code number.
  const auto value = static_cast<std::uint32_t>(code);
  if (value == kServiceNotAlive) return kNotAliveText;
  // The last row is 52: 0xA6440035 still finds a text, while 0xA6440036 gives 53 and returns
  // empty.
  if (value < kFirstServiceFailure || value - kFirstServiceFailure >= kServiceManagerTexts.size()) return {};
  const std::string_view text = kServiceManagerTexts[value - kFirstServiceFailure];
  return text.empty() ? std::string_view{} : text;
}

void GetManagerResultText(uvo::types::u16string_t& out, uvo::result_t code) {
  const auto value = static_cast<std::uint32_t>(code);
  switch (value & kFacilityMask) {
    case kTaskManager: return AppendAscii(out, TaskManagerText(value));
    case kTaskScheduler: return AppendAscii(out, TaskSchedulerText(value));
    case kSettingsManager: return AppendAscii(out, SettingsManagerText(value));
    // Unlike the three lookups above, this one can return an empty view, and then nothing is
    // appended.
    case kServiceManager: return AppendAscii(out, GetServiceManagerResultText(code));
    default: break;
  }
  // 0x8000004C has no facility bits under the mask, so it lands here and comes out as "0x8000004c
  // (Not found)". Without an own text only the number is written.
  out.append(u"0x");
  uvo::text::AppendHex32(out, value, uvo::text::HexCase::Lower);
  const std::string_view text = uvo::GetOwnResultCodeText(code);
  if (!text.empty()) {
    out.append(u" (");
    out.append(uvo::text::MultiByteToWide(text));
    out.append(u")");
  }
}

}  // namespace marlet
