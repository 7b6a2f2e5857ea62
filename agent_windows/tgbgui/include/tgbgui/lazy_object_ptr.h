// An older-framework object created by interface and plug-in id through the root the first time it
// is wanted, and kept until the owner closes the slot (while the root still lives: destruction
// leaves the object alone). No lock: a slot belongs to one thread, or its owner guards it.
#pragma once

#include <quindle/types.h>

class cLazyObjectPtr {
 public:
  cLazyObjectPtr(tIID iid, tPID pid) noexcept : iid_(iid), pid_(pid) {}
  cLazyObjectPtr(const cLazyObjectPtr&) = delete;
  cLazyObjectPtr& operator=(const cLazyObjectPtr&) = delete;

  // The object, created now when it is not yet; null when it cannot be. A failure leaves nothing
  // behind, so the next call tries again.
  hOBJECT Get();
  // Closes the object; the slot starts over.
  void Close() noexcept;

  tIID Iid() const noexcept { return iid_; }
  tPID Pid() const noexcept { return pid_; }
  // The code of the last creation attempt.
  tERROR LastResult() const noexcept { return result_; }

 private:
  hOBJECT object_ = nullptr;
  tIID iid_;
  tPID pid_;
  tERROR result_ = quindle::kErrNotLoaded;
};
