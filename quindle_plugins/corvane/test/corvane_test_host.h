// What corvane's tests share: the runtime loaded, and a host locator over test services that is
// also the host's locator registry (unless a test takes the registry away).
#pragma once

#include "loaded_root.h"
#include "trace_lines.h"

#include "support/test_services.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/system/service_locator_registry.h>

#include <gui_runtime/root_trace.h>
#include <product/common/wstring.h>
#include <quindle/exports.h>
#include <quindle/test_hooks.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace corvane::test {

// Chains locators as the framework's registry does (a reference to each, 0x8000004C for one not
// chained); `registryAvailable` false makes QueryInterface refuse the registry.
class HostLocator final : public uvo::IServiceLocator, public uvo::IServiceLocatorRegistry {
 public:
  // Only a reference is kept, so the services must outlive the host.
  explicit HostLocator(uvo::IServiceLocator& services) : services_(services) {}

  std::int32_t AddRef() override { return ++references_; }
  // Only counts and deletes nothing, as the host is a member of the fixture. The count starts at
  // 1, so a test that gives back every reference ends at 1 again.
  std::int32_t Release() override { return --references_; }
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    *out = nullptr;
    if (iid == 0 || iid == uvo::IServiceLocator::Iid)
      *out = static_cast<uvo::IServiceLocator*>(this);
    else if (iid == uvo::IServiceLocatorRegistry::Iid && registryAvailable)
      *out = static_cast<uvo::IServiceLocatorRegistry*>(this);
    if (*out == nullptr) return uvo::eNoInterface;
    AddRef();
    return uvo::sOk;
  }
  uvo::result_t GetInterface(uvo::iid_t iid, std::uint32_t param, void** out) override {
    return services_.GetInterface(iid, param, out);
  }
  uvo::result_t AddLocator(uvo::IServiceLocator* locator) override {
    // A test sets addResult to an error to play a registry that refuses; nothing is chained then.
    if (UVO_FAILED(addResult)) return addResult;
    std::lock_guard lock(mutex_);
    chain_.emplace_back(locator);
    return uvo::sOk;
  }
  uvo::result_t RemoveLocator(uvo::IServiceLocator* locator) override {
    // Declared outside the locked block so that the chain's reference is dropped after the mutex
    // is free. If it is the last one, the locator's destruction does not run under the lock.
    uvo::iface_ptr_t<uvo::IServiceLocator> removed;
    {
      std::lock_guard lock(mutex_);
      for (auto at = chain_.begin(); at != chain_.end(); ++at)
        if (at->get() == locator) {
          removed = std::move(*at);
          chain_.erase(at);
          break;
        }
    }
    // Runs with the mutex free, so it may call Chain, and while removed still keeps the locator
    // alive. It is called even if the locator was not found.
    if (onRemove) onRemove();
    return removed ? uvo::sOk : static_cast<uvo::result_t>(0x8000004Cu);
  }

  // The pointers carry no references and are good only while the chain or the test keeps the
  // locators alive.
  std::vector<uvo::IServiceLocator*> Chain() {
    std::lock_guard lock(mutex_);
    std::vector<uvo::IServiceLocator*> chain;
    for (const auto& locator : chain_) chain.push_back(locator.get());
    return chain;
  }
  std::int32_t References() const noexcept { return references_; }

  bool registryAvailable = true;
  uvo::result_t addResult = uvo::sOk;
  std::function<void()> onRemove;

 private:
  uvo::IServiceLocator& services_;
  std::atomic<std::int32_t> references_{1};
  std::mutex mutex_;
  std::vector<uvo::iface_ptr_t<uvo::IServiceLocator>> chain_;
};

class CorvaneTest : public quindle::test::LoadedRoot {
 protected:
  void SetUp() override {
    // A count above 0 means an object from an earlier test still lives, which would spoil the
    // checks in TearDown.
    ASSERT_EQ(uvo::detail::ModuleLockCount(), 0) << "another object is alive";
    LoadedRoot::SetUp();
    // Construct takes the host locator from this global root, so it must be set before a test
    // creates a monitor.
    g_QuindleRoot = root_;
    // The provider and the locator ask the host for both of these when they are constructed.
    services_.Set(uvo::IAllocator::Iid, &allocator_);
    services_.Set(uvo::ITracer::Iid, &tracer_);
  }
  void TearDown() override {
    // Cleared before the runtime is taken down, so nothing uses a root that is gone.
    g_QuindleRoot = nullptr;
    ResetRootTraceEntry();
    ResetStringServiceEntries();
    LoadedRoot::TearDown();
    // Checked after the runtime is down, when objects, memory blocks and host references must all
    // have been given back. A reference the monitor failed to release shows up here as a count
    // above 1.
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 0);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(host_.References(), 1);
  }

  // The lines the root's trace export took at a level, in order.
  static std::vector<std::string> TracesAt(tDWORD level) {
    std::vector<std::string> texts;
    for (const auto& line : quindle_plugins::test::TraceLines())
      if (line.level == level) texts.push_back(line.text);
    return texts;
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  // Declared before host_, which refers to it, so it is destroyed after the host.
  uvo::test::TestLocator services_;
  HostLocator host_{services_};
};

}  // namespace corvane::test
