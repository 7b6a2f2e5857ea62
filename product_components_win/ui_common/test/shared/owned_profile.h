// A top profile whose owner is the runtime's task manager, as the console's store is; for the tests
// of the profiles and of the views over them. Its descriptor is defined here: include it from one
// test file of a program.
#pragma once

#include <ui_common/profile.h>

#include <product/common/catalogue.h>

namespace product::ui::test {

#define OwnedProfile_FIELDS(F)
PRODUCT_SETTINGS_CLASS(OwnedProfile, 0x7E5C3300, CProfile)
  IQuindleTaskManager* GetOwner() override { return owner; }
  IQuindleTaskManager* owner = nullptr;
};
PRODUCT_DESCRIBE_SETTINGS_CLASS(OwnedProfile, product_catalogue_NoPart)

}  // namespace product::ui::test
