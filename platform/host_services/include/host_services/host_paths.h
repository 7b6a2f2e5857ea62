#pragma once
// Stand-in for the framework host's folder provider and path-variable expansion service: one
// object answering uvo::IFolderProvider and uvo::IPathVariableExpander, which a program or a test
// registers with its service locator under both interface ids.

#include <component/uvo/rtl/object.h>

#include <string>

namespace host_services {

// The environment variable that names the data folder.
inline constexpr const char* kDataFolderVariable = "UVO_HOST_DATA_DIR";

// The data folder of this user: $UVO_HOST_DATA_DIR, else $XDG_DATA_HOME/jyvex-host, else
// ~/.local/share/jyvex-host; created (mode 0700) when missing. A POSIX path, in UTF-16.
uvo::result_t PrepareDefaultDataFolder(std::u16string& folder) noexcept;

// The host's folder services over `dataFolder`, or over PrepareDefaultDataFolder when it is null.
// An empty folder is refused with eInvalidArgument.
uvo::result_t CreateHostPaths(const char16_t* dataFolder, uvo::IObject** out) noexcept;

}  // namespace host_services
