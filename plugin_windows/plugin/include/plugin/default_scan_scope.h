// The scan scope a new scan task starts with: the nine default objects, also what the console's
// defaults put back into a scan task.
#pragma once

#include <product/common/task_type_settings.h>

namespace plugin {

// Empties the settings' scan-object list and fills it with the default objects in their order.
// Throws uvo::CheckFailedException when an entry cannot be added.
void SetDefaultScanScope(cScanObjectsSettings& settings);

}  // namespace plugin
