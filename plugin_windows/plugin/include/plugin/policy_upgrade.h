// The rule engine that the policy store's upgrade driver (CProfileAdm::UpgradePolicy) runs: the
// destination over the store's profile tree, the old sections appended in order, one run. The
// plug-in's engine is the upgrade library's; tests put a double in its place.
#pragma once

#include <quindle/types.h>

#include <mostrel/qnpar.h>

#include <memory>

class CProfileAdm;

namespace plugin {

// The old sections of a 5.1 policy the driver reads, in this order.
inline constexpr char16_t kOldPolicySections[] =
    u"AVService,Hips,NetWatch,Corvane,Protection,SW2U,ThreatsDisinfector,TrafficMonitor,IntegrityMonitor,Product,"
    u"QNPRSS_TASKS_POLICY";

class IPolicyUpgradeEngine {
 public:
  virtual ~IPolicyUpgradeEngine() = default;
  // The destination view over the store's profile tree; a result code.
  virtual tERROR BuildDestination(CProfileAdm& profile) = 0;
  // One old section {name, its "QNPRSS_Val" container value, its "QNPRSS_Mnd" value or null, the
  // section}; the engine takes its own references.
  virtual void AppendSection(const char16_t* name, QNPAR::Value* value, QNPAR::Value* mandatory,
                             QNPAR::Params* section) = 0;
  // The rule table from the old sections into the destination.
  virtual tERROR Run() = 0;
};

// A new engine for one upgrade; null means none (the driver then stops with 0x80000043).
using PolicyUpgradeEngineFactory = std::unique_ptr<IPolicyUpgradeEngine> (*)();
// Null puts the upgrade library's engine back.
void SetPolicyUpgradeEngineFactoryForTesting(PolicyUpgradeEngineFactory factory) noexcept;
std::unique_ptr<IPolicyUpgradeEngine> CreatePolicyUpgradeEngine();

}  // namespace plugin
