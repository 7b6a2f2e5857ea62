/*
 * Turns the trees of ResponseNode built from the server's XML into plain client records. Readers
 * for a whole answer check the shape of the top level first, then walk the children by exact name
 * and hand nested parts on: service info to the API list, an infrastructure to its warnings, an
 * inventory update to its objects and their properties. Attributes are fetched through
 * GetAttribute, and numbers and fixed texts pass through the small converters at the top. The
 * functions share no state, so the only thing carried between calls is what the caller's output
 * arguments already hold.
 */
#include "response_records.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/text/base64.h>
#include <component/uvo/text/conversion.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

namespace quor_service::parsers {
namespace {

using uvo::types::u16string_t;
using namespace std::string_view_literals;

// Used only when "updatePeriodSeconds" is present but unreadable; without that element the item
// keeps the period it came with.
constexpr std::int32_t kDefaultUpdatePeriod = 300;  // seconds
// 134774 days of 86400 seconds lie between the two epochs.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
// One tick is 100 nanoseconds.
constexpr std::uint64_t kTicksPerSecond = 10000000;

// Names and fixed texts compare by length and code units: no case folding, no trimming.
bool Is(const u16string_t& text, std::u16string_view expected) noexcept {
  return text.view() == expected;
}

// An optional sign and at least one decimal digit, nothing else; the magnitude must not exceed
// `limit`. A sign-only text, blanks and separators fail.
bool ReadMagnitude(std::u16string_view text, std::uint64_t limit, bool& negative, std::uint64_t& magnitude) noexcept {
  // `negative` is written even when the read fails, `magnitude` only on success.
  negative = false;
  // One sign at most is taken off, so "+-5" fails in the loop on its second sign.
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - u'0');
    // Tests before multiplying, so `value` never passes `limit` or wraps. With limit 65535 and
    // value 6553, digit 5 passes because (65535 - 5) / 10 is 6553, while digit 6 fails because
    // (65535 - 6) / 10 is 6552. The limit must be at least 9, or the subtraction itself would
    // wrap.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  magnitude = value;
  return true;
}

// Reads a signed number of the target's width, and leaves `value` untouched on failure;
// ReadInfrastructure and ReadInventoryProperty depend on that result to choose between the number
// and a fallback.
template <class Signed>
bool ReadSigned(std::u16string_view text, Signed& value) noexcept {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<Signed>::max());
  bool negative = false;
  std::uint64_t magnitude = 0;
  // One more than the maximum is let through because the negative side reaches one further. For 32
  // bits "-2147483648" is accepted, and "2147483648" gets past this line but is refused by the
  // next.
  if (!ReadMagnitude(text, kMax + 1, negative, magnitude)) return false;
  if (!negative && magnitude > kMax) return false;
  // The most negative value's magnitude has no positive counterpart: negate in unsigned arithmetic.
  value = negative ? static_cast<Signed>(0 - magnitude) : static_cast<Signed>(magnitude);
  return true;
}

// A leading minus wraps modulo 65536, so "-1" is 65535.
bool ReadUnsigned16(std::u16string_view text, std::uint16_t& value) noexcept {
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!ReadMagnitude(text, 0xFFFF, negative, magnitude)) return false;
  // "-0" gives 0x10000, which the cast brings back to 0; "-65535" gives 1.
  value = static_cast<std::uint16_t>(negative ? 0x10000 - magnitude : magnitude);
  return true;
}

// Seconds since 1970 to the framework date-time. Times before 1601 or beyond the date-time's
// range have no value rather than a wrapped one.
bool UnixSecondsToDateTime(std::int64_t seconds, std::uint64_t& dateTime) noexcept {
  std::int64_t since1601 = 0;
  // The sum is tested for overflow and for a negative result before the cast below, which would
  // turn a time before 1601 into a huge positive one. The earliest accepted input is -11644473600,
  // which becomes 0.
  if (__builtin_add_overflow(seconds, kSecondsFrom1601To1970, &since1601) || since1601 < 0) return false;
  const std::uint64_t whole = static_cast<std::uint64_t>(since1601);
  // The largest whole second that still fits is 1844674407370; one more would overflow the
  // multiplication.
  if (whole > std::numeric_limits<std::uint64_t>::max() / kTicksPerSecond) return false;
  // Input 0, the start of 1970, gives 116444736000000000.
  dateTime = whole * kTicksPerSecond;
  return true;
}

// Bodies may come without their "=" fill; white space and line breaks are refused.
uvo::types::byte_vector_t DecodeBody(const u16string_t& text) {
  const uvo::types::string_t narrow = uvo::text::WideToMultiByte(text.view());
  return uvo::text::DecodeBase64(narrow.view(), uvo::text::Base64Decoding::Lenient);
}

// An unknown, empty or differently cased text is no error: it becomes Unrecognised and the rest of
// the record is still read.
std::int32_t ConnectionStateFromText(std::u16string_view text) noexcept {
  if (text == u"CONNECTED"sv) return static_cast<std::int32_t>(InfrastructureState::Connected);
  if (text == u"NONE"sv) return static_cast<std::int32_t>(InfrastructureState::None);
  if (text == u"CONNECTING"sv) return static_cast<std::int32_t>(InfrastructureState::Connecting);
  return static_cast<std::int32_t>(InfrastructureState::Unrecognised);
}

// Unknown warning types map to Unrecognised, so the caller can keep the warning instead of losing
// the whole answer.
std::int32_t WarningTypeFromText(std::u16string_view text) noexcept {
  if (text == u"NSX_CONNECTION_PROBLEM"sv)
    return static_cast<std::int32_t>(InfrastructureWarningType::NsxConnectionProblem);
  if (text == u"NSX_CERTIFICATE_PROBLEM"sv)
    return static_cast<std::int32_t>(InfrastructureWarningType::NsxCertificateProblem);
  return static_cast<std::int32_t>(InfrastructureWarningType::Unrecognised);
}

// Copies one "property" element into the matching field of the item. A property without a "name"
// attribute fails the whole read, but one with an unfamiliar name is passed over, so new
// properties do not break the client.
uvo::result_t ReadInventoryProperty(const ResponseNode& property, InventoryItem& item) {
  u16string_t name;
  const uvo::result_t result = GetAttribute(property.attributes, u"name"sv, name);
  if (UVO_FAILED(result)) return result;
  std::int32_t number = 0;
  if (Is(name, u"NumberOfCores"sv)) {
    // An unreadable count leaves the field as it was and is not an error, unlike the same property
    // in ReadHostProperties.
    if (ReadSigned(property.value.view(), number)) item.numberOfCores = number;
  } else if (Is(name, u"NumberOfProcessors"sv)) {
    if (ReadSigned(property.value.view(), number)) item.numberOfCPUs = number;
  } else if (Is(name, u"Address"sv)) {
    item.address = property.value;
  } else if (Is(name, u"Uuid"sv)) {
    item.uuid = property.value;
  } else if (Is(name, u"Name"sv)) {
    item.name = property.value;
  }
  return uvo::sOk;
}

// Fields whose property is absent keep the caller's values, and a repeated property overwrites the
// earlier one.
uvo::result_t ReadHostProperties(const ResponseNode& object, HostInfo& host) {
  for (const ResponseNode& child : object.children) {
    if (!Is(child.name, u"property"sv)) continue;
    u16string_t name;
    const uvo::result_t result = GetAttribute(child.attributes, u"name"sv, name);
    if (UVO_FAILED(result)) return result;
    if (Is(name, u"Address"sv)) {
      host.address = child.value;
    } else if (Is(name, u"NumberOfCores"sv)) {
      // An unreadable count, or one such as "65536" that does not fit 16 bits, refuses the host.
      if (!ReadUnsigned16(child.value.view(), host.numberOfCores)) return uvo::eInvalidArgument;
    } else if (Is(name, u"NumberOfProcessors"sv)) {
      if (!ReadUnsigned16(child.value.view(), host.numberOfProcessors)) return uvo::eInvalidArgument;
    }
  }
  return uvo::sOk;
}

}  // namespace

// Readers pass eNotFound straight out for a required attribute and ignore the result for an
// optional one, which works because `value` then keeps its former content.
uvo::result_t GetAttribute(const ResponseAttributes& attributes, std::u16string_view name, u16string_t& value) {
  for (const ResponseAttribute& attribute : attributes) {
    if (Is(attribute.name, name)) {
      value = attribute.value;
      return uvo::sOk;
    }
  }
  return uvo::eNotFound;
}

uvo::result_t ReadServiceInfo(const ResponseTree& nodes, QuorServiceInfo& info) {
  // Only the number of top-level elements is checked; the element's own name is not.
  if (nodes.size() != 1) return uvo::eInvalidArgument;
  int found = 0;
  for (const ResponseNode& child : nodes[0].children) {
    if (Is(child.name, u"name"sv)) {
      info.serviceName = child.value;
    } else if (Is(child.name, u"version"sv)) {
      info.serviceVersion = child.value;
    } else if (Is(child.name, u"supportedApi"sv)) {
      const uvo::result_t result = ReadApiList(child.children, info.supportedApi);
      if (UVO_FAILED(result)) return result;
    } else {
      // Skips the counter below, so unknown children neither help nor harm the total.
      continue;
    }
    ++found;
  }
  // Each recognised child counts once, so a missing one gives 2 and an extra one gives 4, and both
  // are refused.
  return found == 3 ? uvo::sOk : uvo::eInvalidArgument;
}

// An empty list is refused, which makes an empty "supportedApi" fail in ReadServiceInfo. A list
// that has elements but no "api" among them succeeds and appends nothing.
uvo::result_t ReadApiList(const ResponseTree& nodes, uvo::types::vector_t<QuorApiInfo>& apis) {
  if (nodes.empty()) return uvo::eInvalidArgument;
  for (const ResponseNode& child : nodes) {
    if (!Is(child.name, u"api"sv)) continue;
    QuorApiInfo api;
    uvo::result_t result = GetAttribute(child.attributes, u"version"sv, api.apiVersion);
    if (UVO_FAILED(result)) return result;
    result = GetAttribute(child.attributes, u"location"sv, api.apiLocation);
    if (UVO_FAILED(result)) return result;
    // Appended only after both attributes were found, so the list never receives a half-filled
    // entry; entries appended before a failure remain.
    apis.push_back(std::move(api));
  }
  return uvo::sOk;
}

uvo::result_t ReadGeneratedCertificate(const ResponseTree& nodes, QuorGeneratedCertificateInfo& info) {
  if (nodes.empty()) return uvo::eInvalidArgument;
  try {
    for (const ResponseNode& node : nodes) {
      // The certificate and the key are expected in separate "certificate" elements, and only the
      // first child of each is looked at. Two elements, one starting with "body" and the next with
      // "privatekey", fill both fields in either order.
      if (!Is(node.name, u"certificate"sv) || node.children.empty()) continue;
      const ResponseNode& first = node.children[0];
      if (Is(first.name, u"body"sv)) {
        info.certificate = DecodeBody(first.value);
      } else if (Is(first.name, u"privatekey"sv)) {
        info.privateKey = DecodeBody(first.value);
      }
    }
  } catch (...) {
    // An exception thrown while decoding becomes a plain result code here.
    return uvo::eUnspecified;
  }
  // Both parts must be present in the end, so an answer with only one of them fails after its part
  // has been stored.
  if (info.certificate.empty() || info.privateKey.empty()) return uvo::eUnspecified;
  return uvo::sOk;
}

// The single top-level element may have any name; its "item" children must each carry a key and a
// timestamp.
uvo::result_t ReadBoardRecords(const ResponseTree& nodes, uvo::types::vector_t<QuorBoardRecord>& records) {
  if (nodes.size() != 1) return uvo::eInvalidArgument;
  for (const ResponseNode& child : nodes[0].children) {
    if (!Is(child.name, u"item"sv)) continue;
    QuorBoardRecord record;
    record.recordValue = child.value;
    uvo::result_t result = GetAttribute(child.attributes, u"key"sv, record.recordKey);
    if (UVO_FAILED(result)) return result;
    u16string_t timestamp;
    result = GetAttribute(child.attributes, u"timestamp"sv, timestamp);
    if (UVO_FAILED(result)) return result;
    std::int64_t seconds = 0;
    // The text must be a whole number and the time must be representable: "0" becomes
    // 116444736000000000, while "-11644473601" is one second before 1601 and fails.
    if (!ReadSigned(timestamp.view(), seconds) || !UnixSecondsToDateTime(seconds, record.recordTimestamp))
      return uvo::eInvalidArgument;
    records.push_back(std::move(record));
  }
  return uvo::sOk;
}

// A non-empty list without an "account" element succeeds and leaves the account as the caller
// passed it, so success alone does not prove that a login was read.
uvo::result_t ReadAccountInfo(const ResponseTree& nodes, QuorAccountInfo& account) {
  if (nodes.empty()) return uvo::eInvalidArgument;
  for (const ResponseNode& node : nodes) {
    if (!Is(node.name, u"account"sv)) continue;
    uvo::result_t result = GetAttribute(node.attributes, u"user"sv, account.login);
    if (UVO_FAILED(result)) return result;
    // Without a role the caller's value stands.
    GetAttribute(node.attributes, u"role"sv, account.role);
    result = GetAttribute(node.attributes, u"password"sv, account.password);
    if (UVO_FAILED(result)) return result;
  }
  return uvo::sOk;
}

// "id" and "type" are required and are read before the children. Child elements are optional: an
// absent one leaves its field alone, and a repeated text element overwrites the earlier value.
uvo::result_t ReadInfrastructure(const ResponseNode& node, InfrastructureItem& item) {
  if (!Is(node.name, u"infrastructure"sv)) return uvo::eUnexpected;
  uvo::result_t result = GetAttribute(node.attributes, u"id"sv, item.id);
  if (UVO_FAILED(result)) return result;
  result = GetAttribute(node.attributes, u"type"sv, item.type);
  if (UVO_FAILED(result)) return result;
  for (const ResponseNode& child : node.children) {
    if (Is(child.name, u"address"sv)) {
      item.address = child.value;
    } else if (Is(child.name, u"username"sv)) {
      item.username = child.value;
    } else if (Is(child.name, u"name"sv)) {
      item.name = child.value;
    } else if (Is(child.name, u"version"sv)) {
      item.version = child.value;
    } else if (Is(child.name, u"edition"sv)) {
      item.edition = child.value;
    } else if (Is(child.name, u"connectionStatus"sv)) {
      item.state = ConnectionStateFromText(child.value.view());
    } else if (Is(child.name, u"connectionError"sv)) {
      item.error = InfrastructureErrorFromText(child.value.view());
    } else if (Is(child.name, u"updatePeriodSeconds"sv)) {
      // ReadSigned does not touch the field on failure, so the default has to be assigned here.
      if (!ReadSigned(child.value.view(), item.updatePeriod)) item.updatePeriod = kDefaultUpdatePeriod;
    } else if (Is(child.name, u"warnings"sv)) {
      // A failure inside one warning fails the whole infrastructure, though the fields read so far
      // stay filled.
      result = ReadInfrastructureWarnings(child, item.warnings);
      if (UVO_FAILED(result)) return result;
    }
  }
  return uvo::sOk;
}

uvo::result_t ReadInfrastructureWarnings(const ResponseNode& node,
                                         uvo::types::vector_t<InfrastructureWarning>& warnings) {
  if (!Is(node.name, u"warnings"sv)) return uvo::eUnexpected;
  for (const ResponseNode& child : node.children) {
    if (!Is(child.name, u"infrastructureWarning"sv)) continue;
    u16string_t type;
    const uvo::result_t result = GetAttribute(child.attributes, u"type"sv, type);
    if (UVO_FAILED(result)) return result;
    InfrastructureWarning warning;
    // A missing "type" attribute is an error, but an unknown type text still yields a warning in
    // the list.
    warning.type = WarningTypeFromText(type.view());
    warning.date = 0;  // a "detectionDate" has no agreed format and is not read
    warnings.push_back(warning);
  }
  return uvo::sOk;
}

// Exact, case-sensitive match; an empty text also ends as Unrecognised.
std::int32_t InfrastructureErrorFromText(std::u16string_view text) noexcept {
  if (text == u"NO_ERROR"sv) return static_cast<std::int32_t>(InfrastructureError::NoError);
  if (text == u"SERVER_ERROR"sv) return static_cast<std::int32_t>(InfrastructureError::ServerError);
  if (text == u"NETWORK_ERROR"sv) return static_cast<std::int32_t>(InfrastructureError::NetworkError);
  if (text == u"INVALID_CERTIFICATE"sv) return static_cast<std::int32_t>(InfrastructureError::InvalidCertificate);
  if (text == u"ACCESS_DENIED"sv) return static_cast<std::int32_t>(InfrastructureError::AccessDenied);
  return static_cast<std::int32_t>(InfrastructureError::Unrecognised);
}

uvo::result_t ReadInventoryUpdate(const ResponseTree& nodes, std::int32_t& version,
                                  uvo::types::vector_t<InventoryItem>& added,
                                  uvo::types::vector_t<InventoryItem>& modified,
                                  uvo::types::vector_t<InventoryItem>& removed) {
  if (nodes.empty()) return uvo::eInvalidArgument;
  // Only the first top-level element is read; further ones are ignored.
  const ResponseNode& update = nodes[0];
  if (!Is(update.name, u"inventoryUpdate"sv)) return uvo::eUnexpected;
  u16string_t versionText;
  uvo::result_t result = GetAttribute(update.attributes, u"version"sv, versionText);
  if (UVO_FAILED(result)) return result;
  // The version is stored before the lists are read, so after a later failure it may already be
  // the new one. Callers should act on it only when the whole call succeeds.
  if (!ReadSigned(versionText.view(), version)) return uvo::eInvalidArgument;
  for (const ResponseNode& child : update.children) {
    // Chooses the target first so that the three kinds share one reading path. A repeated group,
    // such as two "addObjects", appends to the same list in document order.
    uvo::types::vector_t<InventoryItem>* list = nullptr;
    if (Is(child.name, u"addObjects"sv)) {
      list = &added;
    } else if (Is(child.name, u"modifyObjects"sv)) {
      list = &modified;
    } else if (Is(child.name, u"removeObjects"sv)) {
      list = &removed;
    } else {
      continue;
    }
    result = ReadInventoryObjects(child.children, *list);
    if (UVO_FAILED(result)) return result;
  }
  return uvo::sOk;
}

// An empty list is valid here, so an update may carry an empty group. Removed objects go through
// the same path and therefore need "type" and "id" just as added ones do.
uvo::result_t ReadInventoryObjects(const ResponseTree& nodes, uvo::types::vector_t<InventoryItem>& items) {
  for (const ResponseNode& node : nodes) {
    InventoryItem item;
    u16string_t type;
    uvo::result_t result = GetAttribute(node.attributes, u"type"sv, type);
    if (UVO_FAILED(result)) return result;
    item.type = InventoryObjectTypeFromText(type.view());
    GetAttribute(node.attributes, u"parentId"sv, item.parent);  // a root object has none
    result = GetAttribute(node.attributes, u"id"sv, item.id);
    if (UVO_FAILED(result)) return result;
    for (const ResponseNode& child : node.children) {
      if (!Is(child.name, u"property"sv)) continue;
      result = ReadInventoryProperty(child, item);
      if (UVO_FAILED(result)) return result;
    }
    // The item joins the list only when all its properties were read; earlier items stay if a
    // later one fails.
    items.push_back(std::move(item));
  }
  return uvo::sOk;
}

// Case matters: "Host" is recognised, "host" becomes Unrecognised.
std::int32_t InventoryObjectTypeFromText(std::u16string_view text) noexcept {
  if (text == u"Cluster"sv) return static_cast<std::int32_t>(InventoryObjectType::Cluster);
  if (text == u"Datacenter"sv) return static_cast<std::int32_t>(InventoryObjectType::Datacenter);
  if (text == u"Folder"sv) return static_cast<std::int32_t>(InventoryObjectType::Folder);
  if (text == u"Host"sv) return static_cast<std::int32_t>(InventoryObjectType::Host);
  if (text == u"VirtualInfrastructure"sv) return static_cast<std::int32_t>(InventoryObjectType::VirtualInfrastructure);
  if (text == u"VirtualMachine"sv) return static_cast<std::int32_t>(InventoryObjectType::VirtualMachine);
  return static_cast<std::int32_t>(InventoryObjectType::Unrecognised);
}

// An empty list gives eInvalidArgument and a wrong first element eUnexpected, so callers can tell
// the two apart. Elements after the first are ignored.
uvo::result_t ReadHostInfo(const ResponseTree& nodes, HostInfo& host) {
  if (nodes.empty()) return uvo::eInvalidArgument;
  const ResponseNode& object = nodes[0];
  if (!Is(object.name, u"object"sv)) return uvo::eUnexpected;
  const uvo::result_t result = GetAttribute(object.attributes, u"id"sv, host.id);
  if (UVO_FAILED(result)) return result;
  return uvo::GuardedOr(uvo::eInvalidArgument, [&] { return ReadHostProperties(object, host); });
}

// Success only means that the element was "nsx": an absent child leaves its argument unchanged, so
// a caller that must notice this should pass empty strings.
uvo::result_t ReadNsxCredentials(const ResponseNode& node, u16string_t& address, u16string_t& userName) {
  if (!Is(node.name, u"nsx"sv)) return uvo::eUnexpected;
  for (const ResponseNode& child : node.children) {
    if (Is(child.name, u"address"sv)) {
      address = child.value;
    } else if (Is(child.name, u"username"sv)) {
      userName = child.value;
    }
  }
  return uvo::sOk;
}

uvo::result_t ReadProperties(const ResponseTree& nodes, PropertyMap& properties) {
  if (nodes.size() != 1) return uvo::eInvalidArgument;
  if (!Is(nodes[0].name, u"properties"sv)) return uvo::eUnexpected;
  // Collected aside and swapped in at the end, so an error or an exception on the way leaves the
  // caller's map whole.
  PropertyMap read;
  for (const ResponseNode& child : nodes[0].children) {
    if (!Is(child.name, u"property"sv)) continue;
    u16string_t name;
    const uvo::result_t result = GetAttribute(child.attributes, u"name"sv, name);
    if (UVO_FAILED(result)) return result;
    read.emplace(std::move(name), child.value);  // a repeated name keeps its first value
  }
  properties.swap(read);
  return uvo::sOk;
}

}  // namespace quor_service::parsers
