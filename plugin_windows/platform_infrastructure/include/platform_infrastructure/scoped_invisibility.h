#pragma once
// While a guard lives, the older framework's task manager treats the calling thread as invisible.

#include <product/common/principal_records.h>

#include <component/uvo/rtl/result.h>

#include <quindle/types.h>

namespace ScopedInvisibility::BySendMsg {

// Registers the calling thread with the task manager when built and unregisters it when
// destroyed; a failure of either only leaves a trace line and its code in Result(). The guarded
// work runs either way. Never throws.
class Parametrized {
 public:
  // The task manager may be null; it is not owned.
  explicit Parametrized(hOBJECT taskManager) noexcept;
  virtual ~Parametrized();
  Parametrized(const Parametrized&) = delete;
  Parametrized& operator=(const Parametrized&) = delete;

  // Asks the task manager to treat the calling thread as invisible; the outcome goes to Result().
  void stealth() noexcept;

  uvo::result_t Result() const noexcept { return result_; }
  const cFSSyncRequest& Request() const noexcept { return request_; }

 private:
  cFSSyncRequest request_;
  hOBJECT taskManager_;
  uvo::result_t result_ = uvo::eNotInitialized;
};

}  // namespace ScopedInvisibility::BySendMsg
