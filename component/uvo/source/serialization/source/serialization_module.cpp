/*
 * Publishes the serialization classes of this module through a table that pairs class ids with the
 * code that makes each object. Two entries make serializers directly from a locator given at
 * creation, while the others give out factories. The storage and binary serializer factories
 * defined here keep the locator they were built with and pass it to every serializer they make.
 * Their public overloads fill in missing arguments and meet in one private Create, which
 * normalizes the provider flag and goes through CreateInto. The dispatch function at the end
 * exposes the table.
 */
#include <component/uvo/serialization/serialization_module.h>

#include <component/uvo/rtl/generic_factory.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/engine/engine.h>
#include <component/uvo/serialization/json_storage.h>
#include <component/uvo/serialization/named_object_store.h>
#include <component/uvo/serialization/registry_storage.h>
#include <component/uvo/serialization/values_free_storage_adapter.h>
#include <component/uvo/serialization/xml_storage.h>

#include <cstdint>
#include <string_view>

namespace uvo {

namespace {

// Serializers created by class id trace a failed construction under this text.
constexpr const char kSerializerCreationFailure[] = "Can't create object";
// Object2FactoryClass checks its products against this text at compile time, so changing it
// affects every class registered that way.
constexpr const char kObject2FactoryFailure[] = "Object2Factory";

// The provider flag is a byte passed in a wider argument.
constexpr std::uint32_t ProviderFlag(std::uint32_t flag) noexcept {
  // Only the low byte counts: 0x100 gives 0, while 2 and 0x101 both give 1. Testing the whole
  // argument would let stray upper bits turn the flag on.
  return (flag & 0xFFu) != 0 ? 1u : 0u;
}

// Runs a creation that answers through void** and stores the interface in
// *out only on success.
template <class Interface, class CreateFn>
result_t CreateInto(Interface** out, CreateFn&& create) noexcept {
  // Checked before create runs, so no object is made that could not be handed back.
  if (out == nullptr) return eInvalidArgument;
  void* created = nullptr;
  const result_t result = create(Interface::Iid, &created);
  // On failure *out keeps whatever the caller had in it, so callers must test the result before
  // using the pointer. The cast from void* is valid only because create was asked for
  // Interface::Iid and must store a pointer to exactly that interface.
  if (UVO_SUCCEEDED(result)) *out = static_cast<Interface*>(created);
  return result;
}

// Factory of a serializer class: each CreateInstance makes a serializer with
// the default settings over the caller's locator.
template <result_t (*Create)(IServiceLocator*, iid_t, void**) noexcept>
class DefaultSerializerFactory : public IObjectFactory {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IObjectFactory>, InterfaceEntry<IObjectFactory::Iid, IObjectFactory>>;

  // Keeps no state between calls: the locator comes from the caller each time, unlike the
  // factories below that store one. Errors from Create go back unchanged.
  result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) noexcept override {
    return Create(locator, iid, out);
  }

 protected:
  // Construction and destruction are protected, so an instance exists only as the base of another
  // class, which takes charge of its lifetime.
  DefaultSerializerFactory() = default;
  ~DefaultSerializerFactory() = default;
};

// The factory template accepts only a function with exactly these three parameters, so this
// wrapper gives the creation call that shape and leaves the remaining settings at their defaults.
result_t CreateDefaultBinarySerializer(IServiceLocator* locator, iid_t iid, void** out) noexcept {
  return CreateBinarySerializer(locator, iid, out);
}

// Default settings here mean no metadata provider, a provider flag of 1 and no transformator. A
// serializer made by class id thus matches one from the transformator overload of
// StorageSerializerFactory called with null.
result_t CreateDefaultStorageSerializer(IServiceLocator* locator, iid_t iid, void** out) noexcept {
  return CreateStorageSerializer(locator, nullptr, 1, nullptr, iid, out);
}

// Storage serializers over the locator this factory was created with.
class StorageSerializerFactory : public IStorageSerializerFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IStorageSerializerFactory>,
                                     InterfaceEntry<IStorageSerializerFactory::Iid, IStorageSerializerFactory>>;
  static constexpr const char* kConstructionFailureContext = kSerializerCreationFailure;

  explicit StorageSerializerFactory(IServiceLocator* locator) noexcept : locator_(locator) {}
  StorageSerializerFactory(const StorageSerializerFactory&) = delete;
  StorageSerializerFactory& operator=(const StorageSerializerFactory&) = delete;

  // Same as the four-argument overload with no transformator.
  result_t CreateSerializer(IMetaInfoProvider* provider, std::uint32_t providerFlag,
                            IStorageSerializer2** out) noexcept override {
    return Create(provider, providerFlag, nullptr, out);
  }

  // Without a provider the flag is fixed at 1, and the result is the older IStorageSerializer
  // interface rather than IStorageSerializer2.
  result_t CreateSerializer(ISpecificDataTransformator* transformator, IStorageSerializer** out) noexcept override {
    return Create(nullptr, 1, transformator, out);
  }

  result_t CreateSerializer(IMetaInfoProvider* provider, std::uint32_t providerFlag,
                            ISpecificDataTransformator* transformator, IStorageSerializer2** out) noexcept override {
    return Create(provider, providerFlag, transformator, out);
  }

 private:
  // Interface is deduced from the type of out, which also selects the iid requested. An overload
  // that returns another interface therefore needs no change here.
  template <class Interface>
  result_t Create(IMetaInfoProvider* provider, std::uint32_t providerFlag, ISpecificDataTransformator* transformator,
                  Interface** out) noexcept {
    return CreateInto(out, [&](iid_t iid, void** created) noexcept {
      // The flag is normalized at this single point, so the public overloads can pass it on raw.
      return CreateStorageSerializer(locator_.get(), provider, ProviderFlag(providerFlag), transformator, iid, created);
    });
  }

  iface_ptr_t<IServiceLocator> locator_;
};

// The state both binary serializer factories share: the locator their
// serializers are made over.
class BinarySerializerFactoryBase {
 public:
  static constexpr const char* kConstructionFailureContext = kObject2FactoryFailure;

  BinarySerializerFactoryBase(const BinarySerializerFactoryBase&) = delete;
  BinarySerializerFactoryBase& operator=(const BinarySerializerFactoryBase&) = delete;

 protected:
  // Protected along with the destructor, because this class only supplies shared state and is not
  // meant to be created or deleted by itself.
  explicit BinarySerializerFactoryBase(IServiceLocator* locator) noexcept : locator_(locator) {}
  ~BinarySerializerFactoryBase() = default;

  // Works like the storage version: out decides the requested interface, and the flag is reduced
  // to 0 or 1 just before the call. The argument order differs, though, with iid and created
  // coming ahead of the settings.
  template <class Interface>
  result_t Create(IStructMetaInfoRegistry* source, std::uint32_t mode, std::uint32_t providerFlag,
                  ISpecificDataTransformator* transformator, Interface** out) noexcept {
    return CreateInto(out, [&](iid_t iid, void** created) noexcept {
      return CreateBinarySerializer(locator_.get(), iid, created, source, mode, ProviderFlag(providerFlag),
                                    transformator);
    });
  }

 private:
  iface_ptr_t<IServiceLocator> locator_;
};

// The base is inherited privately to keep its helper out of the public interface. That would also
// hide kConstructionFailureContext, so the using declaration makes it public again for the
// registration code that reads it from the product type.
class BinarySerializerFactory : public IBinarySerializerFactory, private BinarySerializerFactoryBase {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IBinarySerializerFactory>,
                                     InterfaceEntry<IBinarySerializerFactory::Iid, IBinarySerializerFactory>>;
  using BinarySerializerFactoryBase::kConstructionFailureContext;

  explicit BinarySerializerFactory(IServiceLocator* locator) noexcept : BinarySerializerFactoryBase(locator) {}

  result_t CreateSerializer(IStructMetaInfoRegistry* source, std::uint32_t mode, std::uint32_t providerFlag,
                            IBinarySerializer2** out) noexcept override {
    return Create(source, mode, providerFlag, nullptr, out);
  }
};

// Differs from BinarySerializerFactory in that callers can supply a transformator; creation still
// runs through the same base.
class BinarySerializerFactory2 : public IBinarySerializerFactory2, private BinarySerializerFactoryBase {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IBinarySerializerFactory2>,
                                     InterfaceEntry<IBinarySerializerFactory2::Iid, IBinarySerializerFactory2>>;
  using BinarySerializerFactoryBase::kConstructionFailureContext;

  explicit BinarySerializerFactory2(IServiceLocator* locator) noexcept : BinarySerializerFactoryBase(locator) {}

  result_t CreateSerializer(ISpecificDataTransformator* transformator, IBinarySerializer** out) noexcept override {
    // Stands for no metadata source, mode 0 and provider flag 1.
    return Create(nullptr, 0, 1, transformator, out);
  }

  result_t CreateSerializer(IStructMetaInfoRegistry* source, std::uint32_t mode, std::uint32_t providerFlag,
                            ISpecificDataTransformator* transformator, IBinarySerializer2** out) noexcept override {
    return Create(source, mode, providerFlag, transformator, out);
  }
};

// Turns a plain creation function into a table entry. Create is a template argument, so each
// function yields its own factory type and no pointer has to be stored at run time.
template <result_t (*Create)(IServiceLocator*, iid_t, void**) noexcept>
constexpr ModuleClassEntry DefaultSerializerClass(clsid_t classId) noexcept {
  return ModuleFactoryClass<DefaultSerializerFactory<Create>>(classId);
}

template <class Product>
constexpr ModuleClassEntry Object2FactoryClass(clsid_t classId) noexcept {
  // Comparing as string_view checks the characters rather than the addresses, so a product defined
  // elsewhere passes with its own copy of the text. A product with a different text, such as
  // StorageSerializerFactory, stops the build.
  static_assert(std::string_view(detail::kConstructionFailureContextOf<Product>) == kObject2FactoryFailure,
                "products of an Object2Factory trace a failed construction as \"Object2Factory\"");
  return ModuleHeapClass<Product>(classId);
}

// To add a class, append an entry using the helper that fits how it is created.
// StorageSerializerFactory goes through GenericObjectFactory because its constructor needs a
// locator and its failure text rules out Object2FactoryClass. The table is constexpr, so it is
// built at compile time and needs no initialization before the first lookup.
constexpr ModuleClassEntry kSerializationClasses[] = {
    DefaultSerializerClass<&CreateDefaultBinarySerializer>(kBinarySerializerClassId),
    DefaultSerializerClass<&CreateDefaultStorageSerializer>(kStorageSerializerClsid),
    ModuleFactoryClass<GenericObjectFactory<StorageSerializerFactory, SimpleObjectFactory>>(
        kStorageSerializerFactoryClassId),
    ModuleClass<RegistryStorageFactory>(kRegistryStorageFactoryClassId),
    ModuleClass<ValuesFreeStorageAdapterFactory>(kValuesFreeStorageAdapterClassId),
    ModuleClass<NamedObjectStoreFactory>(kNamedObjectStoreFactoryClassId),
    Object2FactoryClass<XmlStorageFactory>(kXmlStorageFactoryClassId),
    Object2FactoryClass<XmlStorageFactory2>(kXmlStorageFactory2ClassId),
    Object2FactoryClass<JsonStorageFactory>(kJsonStorageFactoryClassId),
    Object2FactoryClass<SerializationEngineFactory>(kSerializationEngineFactoryClassId),
    Object2FactoryClass<BinarySerializerFactory>(kBinarySerializerFactoryClassId),
    Object2FactoryClass<BinarySerializerFactory2>(kBinarySerializerFactory2ClassId),
};

}  // namespace

}  // namespace uvo

// Must stay in this source file, since the table lies in an unnamed namespace and cannot be
// reached from another one. It is used outside namespace uvo, hence the qualified table name.
UVO_DEFINE_MODULE_DISPATCH(uvoGetSerializationObjectFactory, uvo::kSerializationClasses)
