/*
 * Sorts profiles by comparing Name with two fixed names, and empties profiles and configurations
 * ahead of destruction.
 */
#include <product/common/task_profile.h>

namespace {

constexpr const char16_t* kProductProfile = u"Product";
constexpr const char16_t* kProtectionProfile = u"Protection";

}  // namespace

bool cProfileBase::IsProduct() const { return Name.Equals(kProductProfile); }
bool cProfileBase::IsProtection() const { return Name.Equals(kProtectionProfile); }
// With no string service both name tests are false, so a profile with Group 0 passes.
bool cProfileBase::IsUngroupedTask() const { return Group == 0 && !IsProduct() && !IsProtection(); }

void cProfileBase::PreDestroy() {
  for (cWString* text : {&Type, &Name, &Description}) {
    if (!text->IsEmpty()) text->Clear();
  }
  RuntimeState = 0;
}

void cCfg::PreDestroy() {
  TaskState = 0;
  TaskResult = 0;
  Settings.Clear();
  Schedule.PreDestroy();
}
