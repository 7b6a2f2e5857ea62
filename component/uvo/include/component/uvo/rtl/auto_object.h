#pragma once
// uvo::AutoObject<Impl>: an implementation class made into a framework object
// that counts no references. AddRef and Release do nothing and answer 0; the
// object lives as long as its storage (a static, a member) and does not count
// towards the module's live objects, so whoever hands it out must outlive its
// users. QueryInterface answers from the class's interface list.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>

#include <cstdint>
#include <utility>

namespace uvo {

template <class Impl>
class AutoObject final : public Impl {
 public:
  template <class... Args>
  explicit AutoObject(Args&&... args) : Impl(std::forward<Args>(args)...) {}
  ~AutoObject() = default;
  AutoObject(const AutoObject&) = delete;
  AutoObject& operator=(const AutoObject&) = delete;

  std::int32_t AddRef() noexcept override { return 0; }
  std::int32_t Release() noexcept override { return 0; }
  result_t QueryInterface(iid_t iid, void** out) noexcept override {
    return QueryInterfaceFromMap(static_cast<Impl*>(this), iid, out, [] {});
  }
};

}  // namespace uvo
