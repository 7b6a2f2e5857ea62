// The scan scope a new scan task starts with: the product's default objects, written unexpanded.
#pragma once

#include <product/common/task_type_settings.h>

namespace plugin {

// Memory, boot sectors and startup objects, then the system folder and its driver folders.
inline constexpr std::size_t kDefaultScanObjectCount = 9;

// The list emptied and filled with the default objects in order; 0 or the heap's code (the list
// may then hold the first of them, the last one possibly without its path).
tERROR FillDefaultScanScope(decltype(cScanObjectsSettings::ScanObjects)& objects);

}  // namespace plugin
