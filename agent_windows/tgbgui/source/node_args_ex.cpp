/*
 * Runs operators that take exactly two arguments and checks those arguments strictly. Exec calls
 * Run, which packs the call into a frame for ExecImpl; the frame's getters evaluate an argument
 * and throw if its index, presence or kind is wrong. Run turns these exceptions into an error
 * code, so operator code can use the getters without checks of its own. ScanNumberArgument stands
 * apart and answers 0 where the getters would throw.
 */
#include <tgbgui/node_args_ex.h>

#include <tgbgui/node_value.h>

#include <quindle/serializable.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t kArgumentCount = 2;
constexpr char kInvalidIndex[] = "invalid argument index";
constexpr char kNullPointer[] = "pointer is null";
constexpr char kNotIntegral[] = "argument is not an integral value";

}  // namespace

void CheckArgumentIndex(std::size_t index) {
  // This exception and std::invalid_argument both derive from std::logic_error, the type that Run
  // catches. A check that throws something else would escape it.
  if (index >= kArgumentCount) throw std::out_of_range(kInvalidIndex);
}

void CheckNotNull(const void* pointer) {
  if (pointer == nullptr) throw std::invalid_argument(kNullPointer);
}

// Keeps the low 32 bits: 0x100000001 becomes 1.
std::int32_t cNodeValue::ToInt32() const noexcept { return static_cast<std::int32_t>(ToInt64()); }

cSerializable* cNodeValue::GetRequiredObject(tDWORD serId) const {
  cSerializable* const object = kind_ == kObject ? payload_.object : nullptr;
  // Every class is based on kAnyClass: it names no class an operator could require.
  if (object == nullptr || serId == quindle::kAnyClass || !object->IsBasedOn(serId)) {
    throw std::invalid_argument(kNullPointer);
  }
  return object;
}

// The kind must match exactly: a text "5" is refused where an integer is asked for, although
// ToInt64 could read it. `out` is empty after any failure, so no partial result is left behind.
cNodeValue& cNodeArgsEx<2>::cExecFrame::CheckArg(cNodeValue& out, cNode* argument, tDWORD kind) const {
  CheckNotNull(argument);
  out.Clear();
  try {
    // Arguments are read: run with the flag clear, a node would store `out` into what it names.
    argument->Exec(out, context, true);
    if (out.GetKind() != kind) throw std::invalid_argument(kNotIntegral);
  } catch (...) {
    out.Clear();
    throw;
  }
  return out;
}

tDWORD cNodeArgsEx<2>::cExecFrame::GetIntArgText(std::size_t index) const {
  CheckArgumentIndex(index);
  cNodeValue value;
  CheckArg(value, node->Argument(index), cNodeValue::kInteger);
  // A negative number keeps its bits: -1 is returned as 0xFFFFFFFF.
  return static_cast<tDWORD>(value.ToInt32());
}

cSerializable* cNodeArgsEx<2>::cExecFrame::GetSerializableArg(std::size_t index, tDWORD serId) const {
  CheckArgumentIndex(index);
  cNodeValue value;
  CheckArg(value, node->Argument(index), cNodeValue::kObject);
  // The settings tree that owns the object keeps it alive once the value lets go.
  return value.GetRequiredObject(serId);
}

tERROR cNodeArgsEx<2>::Run(cNodeValue& result, cNodeContext* context, bool execute) {
  const cExecFrame frame{this, context, execute, &result};
  try {
    return ExecImpl(frame);
  } catch (const std::logic_error&) {
    // With the flag clear, `result` is the caller's input to be stored, so it must survive the
    // failure.
    if (execute) result.Clear();
    return quindle::kErrInvalidArgument;
  }
}

// The error code is dropped here; a caller that needs it has to use Run.
bool cNodeArgsEx<2>::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  Run(result, context, execute);
  return true;
}

std::int64_t ScanNumberArgument(const cNodeValue& value) {
  if (value.IsNumeric()) return value.ToInt64();
  if (value.GetKind() != cNodeValue::kText) return 0;
  std::string text;
  long long number = 0;
  // The format detects the base and stops at the first character that does not fit: "0x10" gives
  // 16, "010" gives 8, "12abc" gives 12 and "abc" gives 0.
  return std::sscanf(value.ToString(text).c_str(), "%lli", &number) == 1 ? number : 0;
}
