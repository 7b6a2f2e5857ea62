#pragma once
// The framework's root service locator started on the real system and serialization modules, over a
// parent that gives it an allocator and a tracer; shut down and released when the scope ends.
// Programs that include this link the system module (uvo_system_module).

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/system_module.h>

#include "support/test_services.h"

#include <gtest/gtest.h>

namespace uvo::test {

class FrameworkRoot {
 public:
  FrameworkRoot() {
    parent_.Set(IAllocator::Iid, &allocator_);
    parent_.Set(ITracer::Iid, &tracer_);
    iface_ptr_t<IObjectFactory> factory;
    EXPECT_EQ(CreateRootServiceLocatorFactory(DefaultRootLocatorStartup(), nullptr, factory.put()), sOk);
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(&parent_, IServiceLocator::Iid, root_.put_void()), sOk);
    }
  }
  ~FrameworkRoot() { Shutdown(); }
  FrameworkRoot(const FrameworkRoot&) = delete;
  FrameworkRoot& operator=(const FrameworkRoot&) = delete;

  IServiceLocator* get() const noexcept { return root_.get(); }
  CapturingTracer& Tracer() noexcept { return tracer_; }

  // Shuts the locator down (its registries and services go) and drops the scope's reference.
  void Shutdown() {
    if (!root_) return;
    if (auto shutdown = query_interface_cast<IShutdown>(root_.get())) {
      EXPECT_EQ(shutdown->Shutdown(), sOk);
    }
    root_.reset();
  }

 private:
  CountingAllocator allocator_;
  CapturingTracer tracer_;
  TestLocator parent_;
  iface_ptr_t<IServiceLocator> root_;
};

}  // namespace uvo::test
