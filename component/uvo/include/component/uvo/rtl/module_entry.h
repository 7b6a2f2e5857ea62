#pragma once
// Module binding: a module lists its class ids with the creators of their
// factories, and one macro defines its entry points from that table.
//
//   constexpr uvo::ModuleClassEntry kClasses[] = {
//       uvo::ModuleClass<MyService>(0x12345678),                 // GenericObjectFactory<MyService>
//       uvo::ModuleFactoryClass<MyOwnFactory>(0x23456789),       // a factory class of its own
//       uvo::ModuleHeapClass<MyProduct>(0x3456789A),             // process-heap factory of MyProduct
//   };
//   UVO_DEFINE_MODULE_EXPORTS(kClasses)                          // uvoGetObjectFactory, uvoCanUnloadModule
//
// A program that binds modules without exports defines a dispatch function
// with the same contract instead:
//   UVO_DEFINE_MODULE_DISPATCH(uvoGetSystemObjectFactory, kClasses)
//
// A module made of other modules' dispatch functions chains them:
//   constexpr uvo::GetObjectFactoryFn kChain[] = {&uvoGetSerializationObjectFactory,
//                                                 &uvoGetSystemObjectFactory};
//   UVO_DEFINE_MODULE_CHAIN_EXPORTS(kChain)
//
// The exported entry ends the process for class id 0xBAD1BAD1 only in test
// builds (UVO_TEST_BUILD defined where the macro is expanded); otherwise, and
// always in dispatch functions, that id is unknown.

#include <component/uvo/rtl/generic_factory.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>

#include <cstddef>
#include <exception>
#include <span>

namespace uvo {

// The signature of uvoGetObjectFactory and of every compiled-in dispatch function.
using GetObjectFactoryFn = result_t (*)(IServiceLocator* locator, clsid_t classId, IObject** out);
using CanUnloadModuleFn = result_t (*)();

struct ModuleClassEntry {
  clsid_t classId;
  // A new factory object in *out; `locator` serves only the trace of a failure.
  result_t (*createFactory)(IServiceLocator* locator, IObjectFactory** out) noexcept;
};

// A class whose factory is the generic factory over `Impl`.
template <class Impl, class Strategy = LocatorObjectFactory>
constexpr ModuleClassEntry ModuleClass(clsid_t classId) noexcept {
  return {classId, &CreateFactoryObject<GenericObjectFactory<Impl, Strategy>>};
}

// A class with a factory class of its own (an implementation of IObjectFactory).
template <class Factory>
constexpr ModuleClassEntry ModuleFactoryClass(clsid_t classId) noexcept {
  return {classId, &CreateFactoryObject<Factory>};
}

// The process-heap factory kind: the generic factory of `Product` with the
// simple strategy, handed out as it is (no QueryInterface); eOutOfMemory when
// it cannot be made. Products made so take the locator when their constructor
// does.
template <class Product>
result_t CreateHeapFactory(IServiceLocator* /*locator*/, IObjectFactory** out) noexcept {
  using Factory = Object<GenericObjectFactory<Product, SimpleObjectFactory>, SimpleObjectFactory>;
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  Factory* factory = nullptr;
  if (UVO_FAILED(Factory::Create(nullptr, &factory))) return eOutOfMemory;
  *out = factory;
  return sOk;
}

template <class Product>
constexpr ModuleClassEntry ModuleHeapClass(clsid_t classId) noexcept {
  return {classId, &CreateHeapFactory<Product>};
}

namespace detail {

inline constexpr clsid_t kTerminateClassId = 0xBAD1BAD1;

}  // namespace detail

// The module dispatch: a new factory for a listed class id (the first entry
// whose answer is not eNotImplemented wins); otherwise *out null and
// eNotImplemented. Factories are never cached.
result_t DispatchModuleClass(std::span<const ModuleClassEntry> classes, IServiceLocator* locator, clsid_t classId,
                             IObject** out) noexcept;

// The dispatch over a chain of dispatch functions: the first answer that is
// not eNotImplemented wins (a failure included); otherwise *out null and
// eNotImplemented.
result_t DispatchModuleChain(std::span<const GetObjectFactoryFn> chain, IServiceLocator* locator, clsid_t classId,
                             IObject** out) noexcept;

}  // namespace uvo

#if defined(UVO_TEST_BUILD)
// Lets a test kill the host on purpose; never compiled into a real module.
#define UVO_DETAIL_MODULE_TERMINATE_RULE(classId, result)                                         \
  if ((result) == ::uvo::eNotImplemented && (classId) == ::uvo::detail::kTerminateClassId) \
  std::terminate()
#else
#define UVO_DETAIL_MODULE_TERMINATE_RULE(classId, result) static_cast<void>(0)
#endif

// Defines `name` with the contract of uvoGetObjectFactory over `classes`,
// including the test-build terminate rule.
#define UVO_DEFINE_MODULE_GET_OBJECT_FACTORY(name, classes)                                                  \
  ::uvo::result_t name(::uvo::IServiceLocator* locator, ::uvo::clsid_t classId, ::uvo::IObject** out) {      \
    const ::uvo::result_t uvo_result_ = ::uvo::DispatchModuleClass((classes), locator, classId, out);       \
    UVO_DETAIL_MODULE_TERMINATE_RULE(classId, uvo_result_);                                                  \
    return uvo_result_;                                                                                      \
  }

// A compiled-in dispatch function (no exports, no terminate rule).
#define UVO_DEFINE_MODULE_DISPATCH(name, classes)                                                            \
  ::uvo::result_t name(::uvo::IServiceLocator* locator, ::uvo::clsid_t classId, ::uvo::IObject** out) {      \
    return ::uvo::DispatchModuleClass((classes), locator, classId, out);                                     \
  }

// The two exported entry points of a module over a chain of dispatch functions.
#define UVO_DEFINE_MODULE_CHAIN_EXPORTS(chain)                                                              \
  extern "C" __attribute__((visibility("default"))) ::uvo::result_t uvoGetObjectFactory(                   \
      ::uvo::IServiceLocator* locator, ::uvo::clsid_t classId, ::uvo::IObject** out) {                    \
    const ::uvo::result_t uvo_result_ = ::uvo::DispatchModuleChain((chain), locator, classId, out);       \
    UVO_DETAIL_MODULE_TERMINATE_RULE(classId, uvo_result_);                                                \
    return uvo_result_;                                                                                    \
  }                                                                                                        \
  extern "C" __attribute__((visibility("default"))) ::uvo::result_t uvoCanUnloadModule() {                \
    return ::uvo::CanUnloadModule();                                                                       \
  }

// The two exported entry points of a module.
#define UVO_DEFINE_MODULE_EXPORTS(classes)                                                       \
  extern "C" __attribute__((visibility("default")))                                             \
  UVO_DEFINE_MODULE_GET_OBJECT_FACTORY(uvoGetObjectFactory, classes)                             \
  extern "C" __attribute__((visibility("default"))) ::uvo::result_t uvoCanUnloadModule() {      \
    return ::uvo::CanUnloadModule();                                                             \
  }
