// marlet_legacy.so: the module entry pair, and the test switches.

#include "application_core.h"

UVO_DEFINE_MODULE_EXPORTS(marlet::ModuleClasses())

extern "C" __attribute__((visibility("default"))) void marletSetTestSwitches(const marlet::TestSwitches* switches) {
  marlet::SetTestSwitches(switches);
}

extern "C" __attribute__((visibility("default"))) uvo::result_t marletCopyLastStartup(
    marlet::ApplicationCoreStartup* out) {
  return marlet::CopyLastStartup(out);
}
