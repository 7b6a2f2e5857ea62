#pragma once
// uvo::GenericObjectFactory: the object factory of one class. It has no
// state beyond its reference count and is itself a framework object made
// with the simple strategy.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>

#include <cstdint>
#include <type_traits>

namespace uvo {

namespace detail {

// Implementation classes stay abstract until uvo::Object supplies the IObject
// members, so std::is_constructible on them is always false. This probe
// supplies those members and inherits the class's public constructors, which
// makes it ask what the object's construction would ask.
template <class Impl>
class ConstructionProbe final : public Impl {
 public:
  using Impl::Impl;
  std::int32_t AddRef() noexcept override { return 0; }
  std::int32_t Release() noexcept override { return 0; }
  result_t QueryInterface(iid_t, void**) noexcept override { return eNoInterface; }
};

template <class Impl, class... Args>
concept PubliclyConstructibleFrom = std::is_constructible_v<ConstructionProbe<Impl>, Args...>;

}  // namespace detail

template <class Impl, class Strategy = LocatorObjectFactory>
class GenericObjectFactory : public IObjectFactory {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IObjectFactory>, InterfaceEntry<IObjectFactory::Iid, IObjectFactory>>;

  result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) noexcept override {
    // Simple-strategy classes receive the locator when they have a public
    // constructor taking one.
    if constexpr (std::is_same_v<Strategy, SimpleObjectFactory> &&
                  detail::PubliclyConstructibleFrom<Impl, IServiceLocator*>)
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
