// What the console may hold past DeinitPlugin: objects it was handed that hold older-framework
// objects (texts and profiles on the root's heap, locks on GUI items whose code is the base GUI's).
// Each is listed while it lives; the loader's unload has every listed object let go of them while
// the older framework is still there. The object then answers as one that never had them.
#pragma once

#include <component/uvo/rtl/critical_section.h>

class CQuindleDependent {
 public:
  CQuindleDependent(const CQuindleDependent&) = delete;
  CQuindleDependent& operator=(const CQuindleDependent&) = delete;

  // Every listed object lets go of its older-framework objects; the unload, before it takes the
  // older framework down.
  static void ReleaseAll() noexcept;

 protected:
  CQuindleDependent() noexcept;
  ~CQuindleDependent();

  // Lets go of what the object holds of the older framework; runs under the list's lock.
  virtual void ReleaseQuindleObjects() noexcept = 0;

  // Leaves the list and lets go, with no unload in between; for the destructor of the class that
  // overrides ReleaseQuindleObjects. Again: nothing.
  void UnlistAndRelease() noexcept;
  // Leaves the list only; for a destructor that still needs what it holds. Again: nothing.
  void Unlist() noexcept;

 private:
  void Remove() noexcept TSA_REQUIRES(listLock_);

  static uvo::CriticalSection listLock_;
  static CQuindleDependent* first_ TSA_GUARDED_BY(listLock_);
  CQuindleDependent* previous_ TSA_GUARDED_BY(listLock_) = nullptr;
  CQuindleDependent* next_ TSA_GUARDED_BY(listLock_) = nullptr;
  bool listed_ TSA_GUARDED_BY(listLock_) = false;
};
