// Keeps a GUI item locked (its slots 8 and 9) while it is held, so that work reporting to it
// outlives neither the item's memory nor a second holder's lock.
#pragma once

#include <ornwick/items.h>

class CRootItemPtr {
 public:
  CRootItemPtr() noexcept = default;
  explicit CRootItemPtr(CItemBase* item) noexcept : item_(item) {
    if (item_ != nullptr) item_->Lock();
  }
  // An unlock that throws ends the process: nothing may leave the item locked behind.
  ~CRootItemPtr() noexcept { Reset(); }
  CRootItemPtr(const CRootItemPtr&) = delete;
  CRootItemPtr& operator=(const CRootItemPtr&) = delete;

  // Holds the other's item: the old one unlocked, the new one locked; the same item changes nothing.
  void Assign(const CRootItemPtr& other) noexcept { Assign(other.item_); }
  void Assign(CItemBase* item) noexcept {
    if (item == item_) return;
    Reset();
    item_ = item;
    if (item_ != nullptr) item_->Lock();
  }
  void Reset() noexcept {
    if (item_ != nullptr) item_->Unlock();
    item_ = nullptr;
  }

  CItemBase* Get() const noexcept { return item_; }

 private:
  CItemBase* item_ = nullptr;
};
