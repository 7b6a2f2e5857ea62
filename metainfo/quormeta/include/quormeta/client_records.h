#pragma once
// The type descriptors of the integration-server client's records.

#include <component/uvo/serialization/descriptor.h>

#include <cstdint>

namespace quormeta {

// The descriptor of a record by serialization id, or null; the 19 of the descriptor map and the two
// reached only through lists.
const uvo::SerObjDescriptor* FindClientRecordDescriptor(std::uint32_t serializationId) noexcept;

}  // namespace quormeta
