/*
 * Builds a table from serialization id to descriptor on the first call and returns that same table
 * afterwards.
 */
#include "type_registry.h"

#include <quormeta/client_records.h>

#include <array>
#include <cstddef>

namespace quor_service::QuorClientSDMapNamespace {

uvo::serialization::DescriptorTable ClientDescriptorMap() noexcept {
  using Map = std::array<uvo::serialization::DescriptorTableEntry, quormeta::kMappedRecordCount>;
  static const Map map = [] {
    Map pairs{};
    const auto descriptors = quormeta::ClientRecordDescriptors();
    // Takes the first kMappedRecordCount descriptors, so a record's place in that list decides
    // whether it is mapped; none of these may be null.
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {descriptors[i]->serializationId, descriptors[i]};
    return pairs;
  }();
  return map;
}

}  // namespace quor_service::QuorClientSDMapNamespace
