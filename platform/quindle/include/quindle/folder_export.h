// Export 0x31725308 of kind 3 (exports.h): makes the folder a string object names.
#pragma once

#include <quindle/serializable.h>

namespace quindle {
inline constexpr tDWORD kExportCreateFolder = 0x31725308;
}  // namespace quindle

// 0 when the folder was made or was there already, else the file error's code.
using QlCreateFolderFunction = tERROR (*)(const QlWString* path);
