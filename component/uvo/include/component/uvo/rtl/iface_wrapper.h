#pragma once
// uvo::detail::IFaceWrapper<I>: the base of a hand-written object that is the one interface I: its
// reference count and its share of the module's live-object count. The derived class answers
// QueryInterface (and I's own operations) and is destroyed through its virtual destructor when the
// count reaches 0.

#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>

#include <cstdint>

namespace uvo::detail {

template <class I>
class IFaceWrapper : public I, private ObjectModuleAutoLockTyped<IFaceWrapper<I>> {
 public:
  IFaceWrapper(const IFaceWrapper&) = delete;
  IFaceWrapper& operator=(const IFaceWrapper&) = delete;

  std::int32_t AddRef() noexcept override { return count_.AddRef(); }
  std::int32_t Release() noexcept override {
    const std::int32_t count = count_.Release();
    if (count == 0) delete this;
    return count;
  }

 protected:
  // 0: the creator takes the first reference.
  IFaceWrapper() noexcept : count_(0) {}
  virtual ~IFaceWrapper() = default;

 private:
  ObjectRefCount count_;
};

}  // namespace uvo::detail
