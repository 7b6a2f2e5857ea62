// The product's default policy, as the console would create it for a new policy, as a container
// of one member per policy section, for the JSON exports.
#pragma once

#include <mostrel/qnpar.h>

#include <component/uvo/rtl/iface_ptr.h>

// Loads the older framework when it is not loaded, then builds the default policy from the
// "Product" profile into `holder` (what it held is released): the notification section
// "QNEVP_NF_SECTION" and every section of the group-policy save. True when the framework loaded
// and the save answered 0. Throws what the steps throw.
bool BuildDefaultPolicyParams(uvo::iface_ptr_t<QNPAR::Params>& holder);
