/*
 * Keeps an ordered list of service locators and asks them in turn for an interface. The list sits
 * in a reference-counted block that is copied on write: a lookup takes a reference under the lock
 * and walks the block after leaving it, and a change made meanwhile goes into a new block. Adding
 * and removing therefore never alter a list that a lookup is walking.
 */
#include <platform_infrastructure/service_locator_registry.h>

#include <component/uvo/rtl/object_impl.h>

#include <memory>
#include <utility>

namespace uvo {

struct ServiceLocatorRegistry::Block {
  // 1 while only the registry holds the block: then it may change in place.
  std::atomic<std::int32_t> references{1};
  types::vector_t<iface_ptr_t<IServiceLocator>> locators;
};

void LockGuard::Lock() {
  // A guard refuses a second Lock even though a critical section may be re-entered by its thread,
  // so each Enter has one Leave.
  if (locked_) throw LockError();
  EnterCriticalSection(&section_->native());
  locked_ = true;
}

void LockGuard::Unlock() {
  if (!locked_) throw LockError();
  locked_ = false;
  LeaveCriticalSection(&section_->native());
}

result_t ServiceLocatorRegistry::Create(IServiceLocatorRegistry** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  Object<ServiceLocatorRegistry, SimpleObjectFactory>* object = nullptr;
  const result_t created = Object<ServiceLocatorRegistry, SimpleObjectFactory>::Create(nullptr, &object);
  if (UVO_FAILED(created)) return created;
  *out = object;
  return sOk;
}

ServiceLocatorRegistry::ServiceLocatorRegistry() : block_(NewBlock()) {}

ServiceLocatorRegistry::~ServiceLocatorRegistry() {
  Block* old = nullptr;
  {
    LockGuard guard(lock_);
    old = std::exchange(block_, nullptr);
  }
  // Outside the lock: a locator's last release may run anything.
  ReleaseBlock(old);
}

ServiceLocatorRegistry::Block* ServiceLocatorRegistry::NewBlock() { return new Block; }

void ServiceLocatorRegistry::AddRefBlock(Block* block) noexcept {
  block->references.fetch_add(1, std::memory_order_relaxed);
}

void ServiceLocatorRegistry::ReleaseBlock(Block* block) noexcept {
  // Null is accepted because callers pass their old block unconditionally, and it stays null when
  // the list was changed in place. Whoever drops the last reference, registry or lookup, deletes
  // the block.
  if (block != nullptr && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
}

result_t ServiceLocatorRegistry::GetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  if (parameter == 0 && (iid == IServiceLocator::Iid || iid == IServiceLocatorRegistry::Iid))
    return static_cast<IServiceLocator*>(this)->QueryInterface(iid, out);
  Block* snapshot = nullptr;
  {
    LockGuard guard(lock_);
    snapshot = block_;
    AddRefBlock(snapshot);
  }
  // This stays the answer when the list is empty.
  result_t answer = eNoInterface;
  for (const iface_ptr_t<IServiceLocator>& locator : snapshot->locators) {
    answer = locator->GetInterface(iid, parameter, out);
    // Only eNoInterface passes the question on; success or any other failure ends the walk.
    if (answer != eNoInterface) break;
  }
  ReleaseBlock(snapshot);
  return answer;
}

result_t ServiceLocatorRegistry::AddLocator(IServiceLocator* locator) {
  if (locator == nullptr) return eInvalidArgument;
  const iface_ptr_t<IServiceLocator> added(locator);
  Block* old = nullptr;
  {
    LockGuard guard(lock_);
    // Lookups take their references under this same lock, so a count of 1 cannot rise while it is
    // held. With one lookup running the count is 2 and the list is copied.
    if (block_->references.load(std::memory_order_acquire) == 1) {
      block_->locators.push_back(added);
    } else {
      std::unique_ptr<Block> copy(NewBlock());
      copy->locators.reserve(block_->locators.size() + 1);
      for (const iface_ptr_t<IServiceLocator>& entry : block_->locators) copy->locators.push_back(entry);
      copy->locators.push_back(added);
      // The swap comes after the copy is complete, so an exception while copying leaves the
      // current block in place.
      old = std::exchange(block_, copy.release());
    }
  }
  ReleaseBlock(old);
  return sOk;
}

result_t ServiceLocatorRegistry::RemoveLocator(IServiceLocator* locator) {
  Block* old = nullptr;
  {
    LockGuard guard(lock_);
    auto& locators = block_->locators;
    std::size_t found = 0;
    while (found < locators.size() && locators[found].get() != locator) ++found;
    // Leaving here changes nothing, and the guard frees the lock. It also ensures that the size is
    // at least 1 for the subtraction below.
    if (found == locators.size()) return eNotFound;
    if (block_->references.load(std::memory_order_acquire) == 1) {
      // The removed locator's last release may run here, under the lock.
      locators.erase(locators.begin() + found);
    } else {
      std::unique_ptr<Block> copy(NewBlock());
      copy->locators.reserve(locators.size() - 1);
      for (std::size_t i = 0; i < locators.size(); ++i) {
        if (i != found) copy->locators.push_back(locators[i]);
      }
      old = std::exchange(block_, copy.release());
    }
  }
  ReleaseBlock(old);
  return sOk;
}

}  // namespace uvo
