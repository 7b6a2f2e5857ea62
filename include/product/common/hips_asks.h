// Before a HIPS settings object is stored, every "ask" access of its two rule lists is decided:
// 3 for the camera and audio resources, for untrusted applications and, for rules of kind 5 and 7,
// for high-restricted applications; 0 for everything else.
#pragma once

#include <quindle/types.h>

struct cHipsSettings;

namespace app_ctrl::hips {


// Both rule lists, the rules first. In each access field (4 bits, bit 3 inherited) an ask is the
// value 1 in bits 0 to 2; the decided value replaces those bits and the inherited bit stays. Rules
// of kind 4 are left. quindle::kErrInvalidState, before any change, when "QNAppRestrictedHi" or
// "QNAppUntrusted" is missing from the group tree; and, with the fields already decided left as
// they are and the second list untouched, when a rule's group is not in the tree or has no group
// below the root above it.
tERROR ResolveHipsSettingsAsks(cHipsSettings& settings);

}  // namespace app_ctrl::hips
