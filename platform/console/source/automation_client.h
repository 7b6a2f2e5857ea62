#pragma once
// The console host as an automation client: objects made from a ProgID and their members called
// by name through IDispatch, as a script host calls them.

#include <pal/windows.h>

#include <string>
#include <vector>

namespace console {

// An instance of the class the ProgID names, through its class object; the failing HRESULT (the
// object null) otherwise. The calling thread needs an apartment.
HRESULT CreateAutomationObject(const char16_t* progId, IDispatch** object);

// A member's answer: the call's HRESULT and the value, cleared with the answer.
class AutomationAnswer {
 public:
  AutomationAnswer() noexcept { VariantInit(&value); }
  ~AutomationAnswer() { VariantClear(&value); }
  AutomationAnswer(const AutomationAnswer&) = delete;
  AutomationAnswer& operator=(const AutomationAnswer&) = delete;

  // The object the answer holds, with a reference of its own for the caller; null when it holds none.
  IDispatch* TakeObject() noexcept;

  HRESULT result = S_OK;
  VARIANT value;
  // The description of the error object the call left on the thread (UTF-8), whatever it
  // answered; empty when it left none.
  std::string errorInfo;
};

// One argument as a script writes it: a number (VT_I4), true or false (VT_BOOL), else a text.
struct AutomationArgument {
  enum class Kind { Number, Flag, Text, Object } kind = Kind::Text;
  std::int32_t number = 0;
  bool flag = false;
  std::u16string text;
  IDispatch* object = nullptr;  // not owned: lent as VT_DISPATCH for the call
};

// Calls the member by name (methods and property reads both answer); arguments in the order
// written. A name the object does not know answers its GetIDsOfNames error. The thread's error
// object is cleared before the call and taken after it.
void InvokeMember(IDispatch* object, const std::u16string& member, const std::vector<AutomationArgument>& arguments,
                  AutomationAnswer& answer);

}  // namespace console
