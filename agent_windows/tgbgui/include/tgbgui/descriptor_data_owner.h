// The sink that owns the data a list row describes (the layer under the list item sinks), and the
// small holders GUI classes embed: three owned interfaces, the GUID maker and the lock wrapper.
#pragma once

#include <tgbgui/item_sink.h>

#include <quindle/types.h>

#include <pal/sync.h>

class CDescriptorDataOwner : public CItemSink {
 public:
  CDescriptorDataOwner() noexcept { m_pItem = nullptr; }
  // The bound item forgets this sink (CItemSink's destructor).
  ~CDescriptorDataOwner() override = default;

  // 47: nothing here.
  virtual void OnDescriptorData(void* /*data*/) {}
};

// Three owned references (each may be null), released last first.
template <class TFirst, class TSecond, class TThird>
struct ServiceRefs {
  ServiceRefs() noexcept = default;
  ServiceRefs(const ServiceRefs&) = delete;
  ServiceRefs& operator=(const ServiceRefs&) = delete;
  ~ServiceRefs() {
    if (third != nullptr) third->Release();
    if (second != nullptr) second->Release();
    if (first != nullptr) first->Release();
  }

  TFirst* first = nullptr;
  TSecond* second = nullptr;
  TThird* third = nullptr;
};

namespace tgbgui {

// A new GUID from the operating system into 16 bytes; 0.
tERROR MakeGuid(void* guid);

// A Windows critical section by handle.
LPCRITICAL_SECTION InitLock();
void EnterLock(LPCRITICAL_SECTION lock);
void LeaveLock(LPCRITICAL_SECTION lock);
void DeleteLock(LPCRITICAL_SECTION lock);

}  // namespace tgbgui
