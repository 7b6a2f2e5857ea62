#pragma once
// The values-free storage adapter: presents a node of another storage as a
// full uvo::IStorage while writing nothing but child nodes into it. Every
// named value becomes a child whose unnamed value holds the data, and every
// index-named child ("0000", "0001", ...) a child named "item"; only
// "unique_id" stays a real value. An XML document thus gets one element per
// value, its text being the value, and one "item" element per container item.
//
//   uvo::iface_ptr_t<uvo::IValuesFreeStorageAdapter> adapters = ...;   // class 0x51EFB850
//   uvo::iface_ptr_t<uvo::IStorage> node;
//   adapters->CreateAdapter(xmlNode, node.put());
//   serializer->Serialize(object, node.get());
//
// Reading: a child without values and child nodes is a value; a node created
// through the adapter and left without content carries the value "empty" = 1
// so that it is not taken for one (unless kValuesFreeNoEmptyMarker is set).
// Nodes with 32 or more children keep name caches for lookups by index and
// by name. A node belongs to one caller at a time.
//
// Removing an item by index name removes that child by its position: the
// wrapped node must answer IStorageNodeRemoval for that, unless the item is
// the first child of its name (eNotImplemented otherwise).

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/storage_node_removal.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>

namespace uvo {

inline constexpr clsid_t kValuesFreeStorageAdapterClassId = 0x51EFB850;

struct IValuesFreeStorageAdapter : IObject {
  static constexpr iid_t Iid = 0xCFD465F9;

  // Wraps `node` into a new adapter node (flags 0, no own name); *out gets the
  // caller's reference and is written only on success.
  virtual result_t CreateAdapter(IStorage* node, IStorage** out) = 0;

 protected:
  ~IValuesFreeStorageAdapter() = default;
};

// New child nodes are not marked with "empty"; such a child then reads as a value.
inline constexpr std::uint32_t kValuesFreeNoEmptyMarker = 0x1;

// Per adapter node; children take the flags of the node that created them.
struct IValuesFreeStorageFlags : IObject {
  static constexpr iid_t Iid = 0x730B16DB;

  virtual result_t GetFlags(std::uint32_t* flags) = 0;
  virtual result_t SetFlags(std::uint32_t flags) = 0;

 protected:
  ~IValuesFreeStorageFlags() = default;
};

// The factory object of class kValuesFreeStorageAdapterClassId, made with the
// locator strategy. Its adapter nodes are created through its locator, which
// must answer IAllocator and ITracer.
class ValuesFreeStorageAdapterFactory : public IValuesFreeStorageAdapter {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IValuesFreeStorageAdapter>,
                                     InterfaceEntry<IValuesFreeStorageAdapter::Iid, IValuesFreeStorageAdapter>>;

  explicit ValuesFreeStorageAdapterFactory(IServiceLocator* locator);
  ValuesFreeStorageAdapterFactory(const ValuesFreeStorageAdapterFactory&) = delete;
  ValuesFreeStorageAdapterFactory& operator=(const ValuesFreeStorageAdapterFactory&) = delete;

  result_t CreateAdapter(IStorage* node, IStorage** out) noexcept override;

 protected:
  ~ValuesFreeStorageAdapterFactory() = default;

 private:
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IServiceLocator> locator_;
};

}  // namespace uvo
