// The creators of the browse, file, report-database and per-user operators by operator name, for
// the operator factory's rows.
#pragma once

#include <tgbgui/node.h>

#include <span>
#include <string_view>

namespace product::ui {

// Makes the operator over the caller's arguments (taking those it needs and nulling them there;
// null arguments: all missing).
struct MiscNodeCreator {
  const char* name;
  cNode* (*create)(cNode** args);
};

// "browseobject", "browseanyapp", "browsefileopen", "browsefilesave", "browsefilesave_top",
// "calculateFileHashSha256", "browseprincipals", "browseprincipal", "browseuseronly",
// "pathLastChild", "clearRepDb", "getRepDbSize", "getRepDbFirstTimestamp", "settingsByUserSerId".
std::span<const MiscNodeCreator> MiscNodeCreators() noexcept;

// The creator of the exact name, or null.
const MiscNodeCreator* FindMiscNodeCreator(std::string_view name) noexcept;

}  // namespace product::ui
