// What the upgrade tests and the fuzz target share: a deserialization for the parameter view,
// containers in policy-entry form, profiles, and a driver that does what the policy store's
// upgrade does around the engine.
#pragma once

#include <tgb/upg_param_context.h>
#include <tgb/upg_profile_context.h>
#include <tgb/upg_rule.h>

#include <product/common/profile_records.h>

#include <mostrel/qnpar.h>

#include <string>
#include <utility>
#include <vector>

namespace upgrade::test {

// Fills values, texts and embedded objects of the object's class by field name from a container
// whose entries are policy entries or plain values (a new object of serId when *object is null);
// names the class lacks are skipped.
tERROR TestDeserialize(QNPAR::Params* container, cSerializable** object, tDWORD serId, tDWORD options);

// Builders of containers; each answers a new reference.
QNPAR::Params* NewParams();
QNPAR::Value* IntValue(std::int32_t value);
QNPAR::Value* BoolValue(bool value);
QNPAR::Value* TextValue(const char16_t* text);
QNPAR::Value* ParamsValue(QNPAR::Params* params);
// params[name] = {"QNPRSS_Val": value, "QNPRSS_Mnd": mandatory}; the value's reference is taken.
void PutEntry(QNPAR::Params* params, const char16_t* name, QNPAR::Value* value, bool mandatory);
void PutPlain(QNPAR::Params* params, const char16_t* name, QNPAR::Value* value);

// The old sections the driver reads, in the order it reads them.
inline constexpr char16_t kOldSections[] =
    u"AVService,Hips,NetWatch,Corvane,Protection,SW2U,ThreatsDisinfector,TrafficMonitor,IntegrityMonitor,Product,"
    u"QNPRSS_TASKS_POLICY";

// The driver's side: the profile view over the profile, one record per old section (by the order
// above) whose "QNPRSS_Val" is a container, the trace line, and the rule run. Its answer.
tERROR RunPolicyUpgrade(const cProfileEx& profile, const std::vector<std::pair<std::u16string, QNPAR::Params*>>& sections);

// A profile of the name with its settings object (taken over) and children (taken over).
cProfileEx* NewProfile(const char16_t* name, cSerializable* settings, std::vector<cProfileEx*> children = {});

}  // namespace upgrade::test
