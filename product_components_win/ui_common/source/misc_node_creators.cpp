/*
 * Maps node names to the functions that create the nodes. The table holds plain function pointers
 * of one signature, so nodes whose constructor needs an extra value get it through a template
 * argument. Lookup walks the table in order and returns null for an unknown name.
 */
#include <ui_common/misc_node_creators.h>

#include <ui_common/browse_nodes.h>
#include <ui_common/product_records.h>
#include <ui_common/report_db_nodes.h>

#include <new>

namespace product::ui {

namespace {

// Gives null instead of throwing when memory runs out, so the caller has to check the result.
template <class Node>
cNode* Make(cNode** args) {
  return new (std::nothrow) Node(args);
}

template <tDWORD Mode>
cNode* MakeBrowseObject(cNode** args) {
  return new (std::nothrow) cNodeBrowseObject(args, Mode);
}

template <bool UserOnly>
cNode* MakeBrowsePrincipal(cNode** args) {
  return new (std::nothrow) cNodeBrowsePrincipal(args, UserOnly);
}

constexpr MiscNodeCreator kCreators[] = {
    {"clearRepDb", &Make<cNodeClearRepDb>},
    {"getRepDbSize", &Make<cNodeGetRepDbSize>},
    {"getRepDbFirstTimestamp", &Make<cNodeGetRepDbFirstTimestamp>},
    {"browseobject", &MakeBrowseObject<cNodeBrowseObject::kModeObject>},
    {"browseanyapp", &MakeBrowseObject<cNodeBrowseObject::kModeAnyApplication>},
    {"browsefileopen", &MakeBrowseObject<cNodeBrowseObject::kModeFileOpen>},
    {"browsefilesave", &MakeBrowseObject<cNodeBrowseObject::kModeFileSave>},
    {"calculateFileHashSha256", &Make<cNodeCalculateFileHashSha256>},
    {"browseprincipals", &Make<cNodeBrowsePrincipals>},
    {"browseprincipal", &MakeBrowsePrincipal<false>},
    {"browseuseronly", &MakeBrowsePrincipal<true>},
    {"settingsByUserSerId", &Make<cNodeSettingsByUserSerId>},
    {"pathLastChild", &Make<cNodePathLastChild>},
    {"browsefilesave_top", &Make<cNodeBrowseFileTop>},
};

}  // namespace

// The span refers to a static table and stays valid for the whole run.
std::span<const MiscNodeCreator> MiscNodeCreators() noexcept { return kCreators; }

// Compares whole names, case included, so "browsefilesave" doesn't pick "browsefilesave_top".
const MiscNodeCreator* FindMiscNodeCreator(std::string_view name) noexcept {
  for (const MiscNodeCreator& creator : kCreators) {
    if (name == creator.name) return &creator;
  }
  return nullptr;
}

}  // namespace product::ui
