#pragma once
// uvo::GenericObjectFactory: the object factory of one class. It has no
// state beyond its reference count and is itself a framework object made
// with the simple strategy.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>

#include <type_traits>

namespace uvo {

template <class Impl, class Strategy = LocatorObjectFactory>
class GenericObjectFactory : public IObjectFactory {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IObjectFactory>, InterfaceEntry<IObjectFactory::Iid, IObjectFactory>>;

  result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) noexcept override {
    // Simple-strategy classes receive the locator when they have a public
    // constructor taking one.
    if constexpr (std::is_same_v<Strategy, SimpleObjectFactory> && std::is_constructible_v<Impl, IServiceLocator*>)
      return CreateObjectInstance<Impl, Strategy>(locator, iid, out, locator);
    else
      return CreateObjectInstance<Impl, Strategy>(locator, iid, out);
  }

 protected:
  GenericObjectFactory() = default;
  ~GenericObjectFactory() = default;
};

// Creates a factory object of class `Factory` (an implementation class of
// IObjectFactory) with the simple strategy and stores its IObjectFactory
// interface in *out. `locator` serves only the trace of a failed construction.
template <class Factory>
result_t CreateFactoryObject(IServiceLocator* locator, IObjectFactory** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  void* factory = nullptr;
  const result_t result = CreateObjectInstance<Factory, SimpleObjectFactory>(locator, IObjectFactory::Iid, &factory);
  *out = static_cast<IObjectFactory*>(factory);
  return result;
}

}  // namespace uvo
