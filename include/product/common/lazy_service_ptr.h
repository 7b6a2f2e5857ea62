// cLazyServicePtr<T>: a service of the older framework's task manager, asked for by name the
// first time it is wanted and kept from then on, until its owner hands it back (Release,
// Destroy): the holder does not give it back by itself. No lock: a holder belongs to one thread,
// or its owner guards it.
#pragma once

#include <product/common/wstring.h>

namespace product {

// What every instance shares, over the untyped service pointer. Fields in this order: task
// manager, service, name, last result.
class cLazyServiceSlot {
 public:
  cLazyServiceSlot() noexcept = default;
  // The name in the narrow system code page; the task manager comes later.
  explicit cLazyServiceSlot(const char* name);

  // Not referenced; null makes every load fail.
  void SetTaskManager(hOBJECT taskManager) noexcept { taskManager_ = taskManager; }
  hOBJECT TaskManager() const noexcept { return taskManager_; }
  const cWString& Name() const noexcept { return name_; }
  // The code of the last attempt or check.
  tERROR LastResult() const noexcept { return lastResult_; }

  // With a task manager and a loaded service: the service goes back through the task manager's
  // release-service, whose answer becomes the last result. Else nothing.
  void Release() noexcept;
  // Release, then the state before the first attempt, without a name.
  void Destroy() noexcept;

 protected:
  // The service, loaded now when it is not yet; null when it cannot be. A failed load leaves
  // nothing behind, so the next call asks again.
  hOBJECT Load();

 private:
  hOBJECT taskManager_ = nullptr;
  hOBJECT service_ = nullptr;
  cWString name_;
  tERROR lastResult_ = quindle::kErrNotLoaded;
};

}  // namespace product

template <class T>
class cLazyServicePtr : public product::cLazyServiceSlot {
 public:
  using cLazyServiceSlot::cLazyServiceSlot;

  T* Get() { return reinterpret_cast<T*>(Load()); }
  T* operator->() { return Get(); }
  explicit operator bool() { return Get() != nullptr; }
};
