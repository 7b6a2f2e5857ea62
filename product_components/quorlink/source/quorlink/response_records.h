#pragma once
// Readers of the integration server's XML answers, as response trees, into the client's records.
// They keep no state and trace nothing; each returns 0 or a negative code and leaves what it
// filled before a failure in place. Exhausted memory passes out as an exception.

#include "response_tree.h"

#include <quorlink/records.h>

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>
#include <map>
#include <string_view>

namespace quor_service::parsers {

using ResponseAttributes = uvo::types::vector_t<ResponseAttribute>;

// Property name to value, ordered by UTF-16 code units; each name once.
using PropertyMap = std::map<uvo::types::u16string_t, uvo::types::u16string_t>;

// The value of the first attribute of that name; eNotFound leaves `value` as it was.
uvo::result_t GetAttribute(const ResponseAttributes& attributes, std::u16string_view name,
                           uvo::types::u16string_t& value);

// The answer of "/api/about": one element with "name", "version" and "supportedApi" once each.
uvo::result_t ReadServiceInfo(const ResponseTree& nodes, QuorServiceInfo& info);
// The children of "supportedApi"; the "api" elements are appended.
uvo::result_t ReadApiList(const ResponseTree& nodes, uvo::types::vector_t<QuorApiInfo>& apis);

// The certificate and private-key answers parsed into one list; base64 bodies.
uvo::result_t ReadGeneratedCertificate(const ResponseTree& nodes, QuorGeneratedCertificateInfo& info);

// The "item" children of a board's single element, appended.
uvo::result_t ReadBoardRecords(const ResponseTree& nodes, uvo::types::vector_t<QuorBoardRecord>& records);

// Every "account" element in turn; a later one overwrites an earlier one.
uvo::result_t ReadAccountInfo(const ResponseTree& nodes, QuorAccountInfo& account);

// One "infrastructure" element into `item`, which is not reset first; `password` is never set.
uvo::result_t ReadInfrastructure(const ResponseNode& node, InfrastructureItem& item);
// One "warnings" element; the warnings are appended.
uvo::result_t ReadInfrastructureWarnings(const ResponseNode& node,
                                         uvo::types::vector_t<InfrastructureWarning>& warnings);
// InfrastructureError's value of a "connectionError" text; 0 for an unknown text.
std::int32_t InfrastructureErrorFromText(std::u16string_view text) noexcept;

// An "inventoryUpdate" answer; the three lists are appended to, never cleared. An empty list
// is eInvalidArgument.
uvo::result_t ReadInventoryUpdate(const ResponseTree& nodes, std::int32_t& version,
                                  uvo::types::vector_t<InventoryItem>& added,
                                  uvo::types::vector_t<InventoryItem>& modified,
                                  uvo::types::vector_t<InventoryItem>& removed);
// Object elements of any name, appended.
uvo::result_t ReadInventoryObjects(const ResponseTree& nodes, uvo::types::vector_t<InventoryItem>& items);
// InventoryObjectType's value of an object's "type" text; 0 for an unknown text.
std::int32_t InventoryObjectTypeFromText(std::u16string_view text) noexcept;

// The host "object" of a virtual machine.
uvo::result_t ReadHostInfo(const ResponseTree& nodes, HostInfo& host);

// One "nsx" element: its "address" and "username" children.
uvo::result_t ReadNsxCredentials(const ResponseNode& node, uvo::types::u16string_t& address,
                                 uvo::types::u16string_t& userName);

// The server's "properties"; on success `properties` is replaced, on failure untouched.
uvo::result_t ReadProperties(const ResponseTree& nodes, PropertyMap& properties);

}  // namespace quor_service::parsers
