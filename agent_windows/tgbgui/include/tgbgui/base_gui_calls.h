// What the product answers the base GUI (ornwick/product_calls.h): script values and the settings
// fields an item's description names, found through the settings model's descriptors.
#pragma once

#include <quindle/types.h>

class IQuindleRoot;

namespace tgbgui {

// Publishes the table on the root, for the base GUI's items built over it; the root's answer.
tERROR PublishBaseGuiCalls(IQuindleRoot& root) noexcept;

}  // namespace tgbgui
