/*
 * Builds old policy containers and profile trees for the upgrade tests and runs the rule table
 * over them. The value builders hand out new references and the Put functions use them up, so
 * nested calls leave nothing to release. RunPolicyUpgrade loads the profile as the destination
 * view, records the old sections in the source view and then applies the rules. TestDeserialize
 * fills an object from a container by walking its class descriptor.
 */
#include "upgrade_support.h"

#include <gui_runtime/root_trace.h>
#include <product/common/serializable.h>

#include <cstring>

namespace upgrade::test {
namespace {

QNPAR::ValuesFactory* Factory() {
  static QNPAR::ValuesFactory* const factory = [] {
    QNPAR::ValuesFactory* made = nullptr;
    QNPAR_CreateValuesFactory(&made);
    return made;
  }();
  return factory;
}

// Answers the value inside a policy entry, or the value itself when it is not an entry. The result
// is borrowed: the reference from GetValueNoThrow is dropped at once, and the entry keeps the
// inner value alive.
QNPAR::Value* Unwrap(QNPAR::Value* value) {
  if (value == nullptr || value->GetType() != QNPAR::Value::PARAMS_T) return value;
  QNPAR::Params* const entry = static_cast<QNPAR::ParamsValue*>(value)->GetValue();
  QNPAR::Value* inner = nullptr;
  if (entry == nullptr || !entry->GetValueNoThrow(u"QNPRSS_Val", &inner) || inner == nullptr) return value;
  inner->Release();
  return inner;
}

// Walks the descriptor's fields up to the end mark and writes each one at its offset in the
// object. The class decides what is read, so container names without a field are never looked at.
tERROR Fill(QNPAR::Params* container, void* object, tDWORD serId) {
  const cSerDescriptor* const descriptor = GetDescriptor(serId);
  if (descriptor == nullptr) return static_cast<tERROR>(0x8000004Cu);
  for (const cSerDescField* field = descriptor->fields; field->flags != quindle::kFieldsEnd; ++field) {
    void* const data = static_cast<char*>(object) + field->offset;
    if ((field->flags & kFieldBasePart) != 0) {
      // The fields of a base class sit in the same container as those of the derived one, so the
      // container stays and only the data address moves.
      const tERROR result = Fill(container, data, field->type);
      if (result < 0) return result;
      continue;
    }
    if (field->name == nullptr || (field->flags & (kFieldVector | kFieldPointer)) != 0) continue;
    const cWString name(field->name);
    QNPAR::Value* value = nullptr;
    if (!container->GetValueNoThrow(name.Text(), &value) || value == nullptr) continue;
    // The container still holds the value, so it can be used after this release as long as the
    // container is not changed.
    value->Release();
    value = Unwrap(value);
    switch (value->GetType()) {
      case QNPAR::Value::INT_T:
        // An integer goes only into a 4-byte field and a text only into a string field. Any other
        // pairing leaves the field as it was.
        if (field->type == kTypeDword) {
          *static_cast<tDWORD*>(data) = static_cast<tDWORD>(static_cast<QNPAR::IntValue*>(value)->GetValue());
        }
        break;
      case QNPAR::Value::STRING_T:
        if (field->type == kTypeWString) *static_cast<cWString*>(data) = static_cast<QNPAR::StringValue*>(value)->GetValue();
        break;
      case QNPAR::Value::PARAMS_T:
        // A type above the primitive range is the id of an embedded class, whose descriptor the
        // nested call looks up.
        if (field->type > kLastPrimitiveType) {
          const tERROR result = Fill(static_cast<QNPAR::ParamsValue*>(value)->GetValue(), data, field->type);
          if (result < 0) return result;
        }
        break;
      default:
        break;
    }
  }
  return kOk;
}

}  // namespace

tERROR TestDeserialize(QNPAR::Params* container, cSerializable** object, tDWORD serId, tDWORD options) {
  if (container == nullptr || object == nullptr || options != TParamContext::kDeserializeOptions) {
    return static_cast<tERROR>(0x80000046u);
  }
  if (*object == nullptr) {
    const tERROR made = g_QuindleRoot->CreateSerializable(serId, object);
    if (made < 0) return made;
  }
  // Uses the object's own class id, because an object passed in may be of another class than
  // serId, which matters only for creating one. If filling fails, a newly made object stays in
  // *object for the caller to destroy.
  return Fill(container, *object, (*object)->GetSerId());
}

QNPAR::Params* NewParams() {
  QNPAR::Params* params = nullptr;
  QNPAR_CreateParams(&params);
  return params;
}

QNPAR::Value* IntValue(std::int32_t value) {
  QNPAR::IntValue* made = nullptr;
  Factory()->CreateIntValue(&made);
  made->SetValue(value);
  return made;
}

QNPAR::Value* BoolValue(bool value) {
  QNPAR::BoolValue* made = nullptr;
  Factory()->CreateBoolValue(&made);
  made->SetValue(value);
  return made;
}

QNPAR::Value* TextValue(const char16_t* text) {
  QNPAR::StringValue* made = nullptr;
  Factory()->CreateStringValue(&made);
  made->SetValue(text);
  return made;
}

// Takes over the caller's reference to params. A pointer kept after this call is borrowed and
// lasts only as long as something else holds the container.
QNPAR::Value* ParamsValue(QNPAR::Params* params) {
  QNPAR::ParamsValue* made = nullptr;
  Factory()->CreateParamsValue(&made);
  made->SetValue(params);
  params->Release();
  return made;
}

void PutEntry(QNPAR::Params* params, const char16_t* name, QNPAR::Value* value, bool mandatory) {
  QNPAR::Params* const entry = NewParams();
  PutPlain(entry, u"QNPRSS_Val", value);
  PutPlain(entry, u"QNPRSS_Mnd", BoolValue(mandatory));
  PutPlain(params, name, ParamsValue(entry));
}

void PutPlain(QNPAR::Params* params, const char16_t* name, QNPAR::Value* value) {
  params->ReplaceValue(name, value);
  value->Release();
}

tERROR RunPolicyUpgrade(const cProfileEx& profile,
                        const std::vector<std::pair<std::u16string, QNPAR::Params*>>& sections) {
  TProfileContext destination;
  tERROR result = destination.BuildProfileTree(profile, destination.Root());
  if (result < 0) {
    RootTrace(nullptr, 300, "UPGR\t(Policy) Failed to load default settings (%terr)", result);
    return result;
  }
  TParamContext old;
  TNamesIter names(kOldSections);
  // The outer loop runs over the fixed list of names, so records follow that order whatever the
  // order of the sections. A section whose name is not in the list is ignored.
  while (const char16_t* const name = names.Next()) {
    for (const auto& [sectionName, section] : sections) {
      if (sectionName != name) continue;
      QNPAR::Value* value = nullptr;
      if (!section->GetValueNoThrow(u"QNPRSS_Val", &value) || value == nullptr) continue;
      QNPAR::Value* mandatory = nullptr;
      // The flag may be missing from a section; the pointer then stays null and is passed on as
      // null.
      section->GetValueNoThrow(u"QNPRSS_Mnd", &mandatory);
      if (value->GetType() == QNPAR::Value::PARAMS_T) old.AppendSection(name, value, mandatory, section);
      value->Release();
      if (mandatory != nullptr) mandatory->Release();
    }
  }
  RootTrace(nullptr, 500, "UPGR\t(Policy) Upgrade 5.1 to 5.2");
  result = ApplyUpgradeRules(&destination, &old);
  if (result < 0) RootTrace(nullptr, 300, "UPGR\t(Policy) Failed to upgrade: %terr", result);
  return result;
}

cProfileEx* NewProfile(const char16_t* name, cSerializable* settings, std::vector<cProfileEx*> children) {
  cSerializable* made = nullptr;
  if (g_QuindleRoot->CreateSerializable(kProfileExSerId, &made) < 0) return nullptr;
  auto* const profile = static_cast<cProfileEx*>(made);
  profile->Name = name;
  // The profile takes hold of the settings before the caller's reference is dropped; the other way
  // round, the last reference could go first. The children below follow the same order.
  if (settings != nullptr) profile->Config.Settings.AssignPtr(settings, true);
  if (settings != nullptr) g_QuindleRoot->DestroySerializable(settings);
  for (cProfileEx* child : children) {
    profile->Children.Profiles.Add()->AssignPtr(child, true);
    g_QuindleRoot->DestroySerializable(child);
  }
  return profile;
}

}  // namespace upgrade::test
