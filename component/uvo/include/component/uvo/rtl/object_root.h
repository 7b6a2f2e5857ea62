#pragma once
// uvo::ObjectRootEx: the services an object of the locator strategy keeps from
// the locator it was created with: its allocator, its tracer and the locator.
//
//   class Handler : public IHandler, public uvo::ObjectRootEx {
//    public:
//     explicit Handler(uvo::IServiceLocator* locator) : ObjectRootEx(locator) {}
//   };
//   uvo::CreateObjectInstance<Handler, uvo::LocatorObjectFactory>(locator, handler);

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/tracer.h>

namespace uvo {

class ObjectRootEx {
 public:
  IAllocator* Allocator() const noexcept { return allocator_.get(); }
  ITracer* Tracer() const noexcept { return tracer_.get(); }
  IServiceLocator* Locator() const noexcept { return locator_.get(); }

 protected:
  // Takes the allocator, then the tracer, then a reference on the locator; a
  // missing allocator or tracer throws GetInterfaceException with its id.
  explicit ObjectRootEx(IServiceLocator* locator)
      : allocator_(GetInterface<IAllocator>(locator)), tracer_(GetInterface<ITracer>(locator)), locator_(locator) {}
  // Members go in reverse: the locator, the tracer, the allocator.
  ~ObjectRootEx() = default;
  ObjectRootEx(const ObjectRootEx&) = delete;
  ObjectRootEx& operator=(const ObjectRootEx&) = delete;

 private:
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IServiceLocator> locator_;
};

}  // namespace uvo
