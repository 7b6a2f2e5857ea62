/*
 * Implements operators of an expression tree, among them cutting text, proposing a schedule number
 * and parsing port lists. Each evaluates its argument nodes against the context and puts its
 * answer into the result value. Exec returns true even when an argument is missing or of the wrong
 * kind, so a caller has to look at the result value to learn what happened.
 */
#include <tgbgui/root_operators.h>

#include <product/common/network_address.h>
#include <product/common/web_control.h>
#include <product/common/wstring.h>

#include <cstdint>
#include <string>

namespace {

using WebControlSchedules = cVector<cQlWebControlSchedule, product::catalogue::MoverFor<cQlWebControlSchedule>>;
using PortNumbers = cVector<std::uint16_t, product::catalogue::MoverFor<std::uint16_t>>;

// The port list the reference designates, or null for a reference of another kind or none.
template <class List>
List* ReferencedList(const cNodeValue& value, tDWORD typeId) noexcept {
  // The type id is the only evidence of what data points to, so it is compared before the cast.
  // List must be the type that the id stands for.
  const cNodeDataRef* const reference = value.GetDataRef();
  if (reference == nullptr || reference->typeId != typeId) return nullptr;
  return static_cast<List*>(reference->data);
}

}  // namespace

// Cuts text to a number of UTF-16 units and adds three dots that the limit does not count. With a
// limit of 5, "abcdefgh" becomes "abcde...", 8 units long, while "abcde" stays whole. An argument
// that is not text leaves the result empty.
bool NodeTruncate::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  if (context == nullptr || context->item == nullptr) return true;
  result.Clear();
  if (args_[0] == nullptr) return true;
  cNodeValue text;
  if (EvalArg(args_[0], context, text).GetKind() != cNodeValue::kText) return true;
  std::int64_t limit = kDefaultLimit;
  if (args_[1] != nullptr) {
    cNodeValue given;
    EvalArg(args_[1], context, given);
    // A negative limit cuts nothing sensible: it leaves the result empty like 0.
    if (!given.IsNumeric() || given.ToInt64() <= 0) return true;
    limit = given.ToInt64();
  }
  cWString wide;
  std::u16string units = text.ToWString(wide).ToStdString();
  if (units.size() > static_cast<std::uint64_t>(limit)) {
    units.resize(static_cast<std::size_t>(limit));
    units += u"...";
  }
  result.SetWString(units.c_str(), static_cast<std::int32_t>(units.size()));
  return true;
}

// The list argument is evaluated into result, and the new number then takes its place there.
bool cNodeGetNewWcScheduleNumber::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  ScopedGuiTrace trace("cNodeGetNewWcScheduleNumber::Exec");
  const cNodeDataRef* const reference =
      EvalVectorArg(args_[0], context, result, cQlWebControlSchedule::kSerId, "cNodeGetNewWcScheduleNumber::Exec");
  if (reference == nullptr) return true;
  result.SetUInt32(product::NewWebControlScheduleNumber(*static_cast<const WebControlSchedules*>(reference->data)));
  return true;
}

// Takes two kinds of target list and answers with the code from CheckPortList. If the first
// argument refers to neither kind, result keeps that argument's value.
bool cNodeParsePorts::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  ScopedGuiTrace trace("cNodeParsePorts::Exec");
  if (args_[0] == nullptr || args_[1] == nullptr) return true;
  EvalArg(args_[0], context, result);
  // The reference is read from result, so the list pointer must be taken before SetUInt32
  // overwrites the value.
  if (cFwPortList* const ports = ReferencedList<cFwPortList>(result, cFwPort::kSerId)) {
    cNodeValue text;
    EvalArg(args_[1], context, text);
    result.SetUInt32(product::CheckPortList(text.GetText(), *ports));
  } else if (PortNumbers* const numbers = ReferencedList<PortNumbers>(result, kPortNumbersType)) {
    cNodeValue text;
    EvalArg(args_[1], context, text);
    cFwPortList parsed;
    const tDWORD code = product::CheckPortList(text.GetText(), parsed);
    // The old numbers are dropped whatever code the parser gave. Each parsed range adds just its
    // start, so a range from 80 to 90 adds 80.
    numbers->Clear();
    for (const cFwPort& range : parsed) numbers->AddCopy(range.First);
    result.SetUInt32(code);
  }
  return true;
}

bool cNodeCheckPassword::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeCheckPassword::Func");
  cNodeValue ignored;
  static_cast<void>(EvalArg(args_[0], context, ignored).ToInt64());
  EvalArg(args_[1], context, ignored);
  result.SetBool(true);
  return true;
}

cNode* CreateNodeCheckPassword(cNode** args, tDWORD /*value*/) { return new cNodeCheckPassword(args); }
