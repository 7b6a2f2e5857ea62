// The profiles the pages' operators work on: the profile tree of an item's data, the plug-in's
// "Product" profile, and the "setlevel" operator.
#pragma once

#include <ui_common/profile.h>

#include <tgbgui/node.h>

class CItemBase;

namespace product::ui {

// The profile tree of the item's data: its data root's profile named "_profiles", else the
// unnamed one; null without an item or data root.
CProfile* GetProfilesList(CItemBase* item);

// The "Product" profile the loader keeps (its child "Hips" holds the HIPS settings); null until
// it is set.
void SetProductProfile(CProfile* profile) noexcept;
CProfile* GetProductProfile() noexcept;

}  // namespace product::ui

// "setlevel" (a level, an optional profile name): sets the level of the named profile, or of the
// profile bound to the item, in the item's profile tree; true and the context marked changed when
// the profile is found. Empty when not executed or while the GUI root holds both state bits 0x10
// and 0x400.
class cNodeSetLevel : public cNodeArgs<2> {
 public:
  static constexpr tDWORD kRootStateNoLevels = 0x10 | 0x400;

  explicit cNodeSetLevel(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// The creator for the endpoint root sink's "setlevel" (CEndpointRootSink::SetOperatorCreator).
cNode* CreateNodeSetLevel(cNode** args, tDWORD value);
