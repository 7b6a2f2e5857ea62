// How the script operators hold a settings object an argument gives them: one root reference of
// their own for the call.
#pragma once

#include <tgbgui/node.h>

#include <product/common/ser_obj.h>

namespace product::ui {

// Holds the object the value refers to by one root reference of its own; stays empty when the
// value is not an object of that class.
template <class T>
void HoldObject(const cNodeValue& value, cSerObj<T>& held) {
  if (cSerializable* const object = value.GetObject(T::kSerId); object != nullptr) held.Assign(object, true);
}

// The argument evaluated, then held as HoldObject holds it.
template <class T>
void HoldArgumentObject(cNode* argument, cNodeContext* context, cSerObj<T>& held) {
  cNodeValue value;
  cNode::EvalArg(argument, context, value);
  HoldObject(value, held);
}

}  // namespace product::ui
