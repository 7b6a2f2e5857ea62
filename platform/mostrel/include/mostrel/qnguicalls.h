#pragma once
// The console's GUI calls to a managed agent ("GUI_CALLS"): a named call with input parameters and
// a time-out, answered by a result that carries the call's code and its output parameters.

#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <cstdint>

namespace QNGUICALLS {

// What one call gave back.
class CallResult : public QNSTD::QNBaseQI {
 public:
  // 3: the call's result code; 0 is success.
  virtual std::int32_t GetResultCode() = 0;
  // 4: the output parameters with a new reference; null when the call gave none.
  virtual void GetOutData(QNPAR::Params** out) = 0;
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~CallResult() = default;
};

class GuiCalls : public QNSTD::QNBaseQI {
 public:
  // 3: performs the named call (input null: none), waiting at most `timeoutMs`; the result with a
  // reference of the caller's in `result`. A null name or result throws STDE_BADPARAM.
  virtual void Call(const char16_t* name, QNPAR::Params* input, std::uint32_t timeoutMs, CallResult** result) = 0;
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~GuiCalls() = default;
};

}  // namespace QNGUICALLS
