#pragma once
// The named object store: serializable structures kept under UTF-16 names in
// one node of any storage. Each name is a child node (named by the name's
// UTF-8 text) into which the storage serializer writes the structure.
//
//   uvo::iface_ptr_t<uvo::INamedObjectStoreFactory> factory = ...;   // class 0x3138F78D
//   uvo::iface_ptr_t<uvo::INamedObjectStore> store;
//   factory->Create(node, store.put());
//   store->Save(u"first", uvo::detail::DescribedObjectPtr(&object, descriptor));
//
// One lock serializes the store and its enumerators, so several threads may
// share a store. An enumerator keeps its store alive; its index names a
// position among the node's current children, so changes between MoveNext
// calls shift what it stands on.

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

namespace uvo {

inline constexpr clsid_t kNamedObjectStoreFactoryClassId = 0x3138F78D;

struct INamedObjectEnumerator : IObject {
  static constexpr iid_t Iid = 0xA548C767;

  // Back before the first item.
  virtual result_t Reset() = 0;
  // sOk on an item, sFalse past the end.
  virtual result_t MoveNext() = 0;
  // eInvalidIndex before the first MoveNext.
  virtual result_t GetCurrentName(types::u16string_t* name) = 0;
  // The current name and object; an empty pair receives a new object.
  virtual result_t GetCurrent(types::u16string_t* name, detail::DescribedObjectPtr* object) = 0;

 protected:
  ~INamedObjectEnumerator() = default;
};

struct INamedObjectStore : IObject {
  static constexpr iid_t Iid = 0xDE276F45;

  // Reads the object stored under the name; ePathNotFound when there is none.
  virtual result_t Load(const types::u16string_t& name, detail::DescribedObjectPtr* object) = 0;
  // Replaces what was stored under the name. A failed write leaves nothing under it.
  virtual result_t Save(const types::u16string_t& name, const detail::DescribedObjectPtr& object) = 0;
  virtual result_t Remove(const types::u16string_t& name) = 0;
  // sOk when the name exists, sFalse when not.
  virtual result_t Contains(const types::u16string_t& name) = 0;
  virtual result_t Enumerate(INamedObjectEnumerator** out) = 0;
  // Removes every child of the node; what was removed before a failure stays removed.
  virtual result_t Clear() = 0;

 protected:
  ~INamedObjectStore() = default;
};

struct INamedObjectStoreFactory : IObject {
  static constexpr iid_t Iid = 0x6E70FD8A;

  // A store over `node`, writing through the locator's storage serializer.
  virtual result_t Create(IStorage* node, INamedObjectStore** out) = 0;

 protected:
  ~INamedObjectStoreFactory() = default;
};

// The factory object of class kNamedObjectStoreFactoryClassId, made with the
// locator strategy. Its locator must answer IAllocator, ITracer and
// IStorageSerializer (parameter: the storage serializer's class id).
class NamedObjectStoreFactory : public INamedObjectStoreFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, INamedObjectStoreFactory>,
                                     InterfaceEntry<INamedObjectStoreFactory::Iid, INamedObjectStoreFactory>>;

  explicit NamedObjectStoreFactory(IServiceLocator* locator);
  NamedObjectStoreFactory(const NamedObjectStoreFactory&) = delete;
  NamedObjectStoreFactory& operator=(const NamedObjectStoreFactory&) = delete;

  result_t Create(IStorage* node, INamedObjectStore** out) noexcept override;

 protected:
  ~NamedObjectStoreFactory() = default;

 private:
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IServiceLocator> locator_;
};

}  // namespace uvo
