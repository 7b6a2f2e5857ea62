// What the product answers the base GUI (ornwick/product_calls.h): the calls on its sinks, script
// values, texts, browse records, property bags and the settings fields an item's description
// names, found through the settings model's descriptors.
#pragma once

#include <quindle/types.h>

class IQuindleRoot;

namespace tgbgui {

// Publishes the table on the root, for the base GUI's items built over it; the root's answer.
tERROR PublishBaseGuiCalls(IQuindleRoot& root) noexcept;

// Loads the base GUI ("ornwick.qlm") through the root and publishes the table on it: the base
// GUI makes no root without it. The module into *module (null on a failure); the first failure.
tERROR LoadBaseGui(IQuindleRoot& root, hOBJECT* module) noexcept;

}  // namespace tgbgui
