/*
 * Walks and, on request, builds trees of nested parameter containers. GetChildParams takes one
 * step and GetParamsByPath a chain of them, both through Child, and each hands its result out with
 * a reference for the caller.
 */
#include <product/common/converter.h>

#include <mostrel/qnprss.h>

#include <component/uvo/rtl/ref.h>

#include <utility>

namespace {

using uvo::Ref;

using QNPRSS::kPolicyMandatory;
using QNPRSS::kPolicyValue;

// One step of a path walk: the container held under `name`, made when missing and asked for.
Ref<QNPAR::Params> Child(QNPAR::Params* params, const char16_t* name, bool create) {
  Ref<QNPAR::Params> child;
  Ref<QNPAR::Value> value;
  if (!params->GetValueNoThrow(name, value.put()) || value == nullptr) {
    if (!create) return child;
    QNPAR_CreateParams(child.put());
    Ref<QNPAR::ParamsValue> holder;
    QNPAR::CreateValue(child.get(), holder.put());
    params->ReplaceValue(name, holder.get());
    // A new value container of a policy also gets a mandatory flag, set to false, beside it in the
    // parent.
    if (std::u16string_view(name) == kPolicyValue) {
      Ref<QNPAR::BoolValue> mandatory;
      QNPAR::CreateValue(false, mandatory.put());
      params->ReplaceValue(kPolicyMandatory, mandatory.get());
    }
    return child;
  }
  // An existing value of another type is never replaced, even with create; the result is then
  // null.
  if (value->GetType() == QNPAR::Value::PARAMS_T)
    child = Ref<QNPAR::Params>(static_cast<QNPAR::ParamsValue*>(value.get())->GetValue());
  return child;
}

}  // namespace

void GetChildParams(QNPAR::Params** out, const char16_t* name, QNPAR::Params* params, bool create) {
  *out = nullptr;
  if (params == nullptr || name == nullptr) return;
  *out = Child(params, name, create).detach();
}

void GetParamsByPath(QNPAR::Params** out, const std::vector<std::u16string>& path, QNPAR::Params* root, bool create) {
  *out = nullptr;
  if (root == nullptr) return;
  Ref<QNPAR::Params> current(root);
  // An empty path gives the root itself. With create, containers made before a step that fails
  // stay in the tree.
  for (const std::u16string& name : path) {
    current = Child(current.get(), name.c_str(), create);
    if (current == nullptr) return;
  }
  *out = current.detach();
}

void CreateArrayValue(QNPAR::ArrayValue** out) {
  Ref<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  factory->CreateArrayValue(out);
}

bool GetBoolValue(const QNPAR::Params* params, const char16_t* name) {
  Ref<QNPAR::BoolValue> value;
  QNPAR::GetValue(params, name, value.put());
  return value->GetValue();
}
