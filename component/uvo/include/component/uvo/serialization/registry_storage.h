#pragma once
// The registry storage: a key of the registry seen as a storage node. Child
// nodes are sub-keys, values are registry values.
//
//   uvo::iface_ptr_t<uvo::IRegistryStorageFactory> factory;   // service 0x65507D11
//   uvo::iface_ptr_t<uvo::IStorage> node;
//   const std::uint8_t view = uvo::registry_view::Bits64;
//   factory->Open("hklm\\SOFTWARE\\Vendor", &view, true, node.put());
//
// Paths start with a root key name ("hklm", "HKEY_LOCAL_MACHINE", "hkcu", ...,
// compared without regard to case and followed by "\" or the end), optionally
// after one leading "\". Child names given to CreateNode, GetNode and
// RemoveNode are single key components: a name holding "\" is refused with
// eInvalidArgument, so no name reaches another subtree.
//
// Values by kind (reference kinds as their base kind):
//   bool, int8/16/32 (sign-extended), uint8/16/32     REG_DWORD
//   int64, uint64, date-time                          REG_QWORD
//   double                                            REG_BINARY, its 8 bytes
//   string                                            REG_SZ
//   wide string                                       REG_SZ through the wide API
//   byte range, byte vector                           REG_BINARY
//   Empty                                             deletes the value
// With a converter the converter's text is stored as REG_SZ. Reading with an
// Empty variant gives wide string (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ), byte
// vector (REG_BINARY), uint32 (REG_DWORD) or int64 (REG_QWORD); numbers also
// read from REG_SZ digits, strings also from REG_DWORD and REG_QWORD.
//
// Missing keys give ePathNotFound, missing values eFileNotFound.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>

namespace uvo {

inline constexpr clsid_t kRegistryStorageFactoryClassId = 0x6DF6C1D8;
inline constexpr char kRegistryStorageFactoryServiceName[] = "UVO Registry Storage Factory";

// Access flags of a registry node; children inherit the flags of their parent.
namespace registry_access {

inline constexpr std::uint32_t View64 = 0x01;
inline constexpr std::uint32_t View32 = 0x02;
inline constexpr std::uint32_t ReadValues = 0x04;
inline constexpr std::uint32_t WriteValues = 0x08;
inline constexpr std::uint32_t CreateSubKeys = 0x10;
inline constexpr std::uint32_t EnumerateSubKeys = 0x20;
inline constexpr std::uint32_t Notify = 0x40;
// All rights in the process's own view.
inline constexpr std::uint32_t Default = ReadValues | WriteValues | CreateSubKeys | EnumerateSubKeys | Notify;

// The registry access mask of a set of flags.
std::uint32_t ToAccessMask(std::uint32_t flags) noexcept;

// Splits a full path into its root key (the predefined handle's value: 0x80000002 for "hklm" or
// "HKEY_LOCAL_MACHINE", ...) and the path below it; false when it starts with no root name.
bool SplitRootKey(const char* path, std::uint32_t& rootKey, const char*& rest) noexcept;

}  // namespace registry_access

// View bytes of IRegistryStorageFactory::Open; any other value opens without rights.
namespace registry_view {

inline constexpr std::uint8_t Default = 0;
inline constexpr std::uint8_t Bits64 = 1;
inline constexpr std::uint8_t Bits32 = 2;

// The access flags a view byte stands for.
constexpr std::uint32_t ToAccessFlags(std::uint8_t view) noexcept {
  switch (view) {
    case Default:
      return registry_access::Default;
    case Bits64:
      return registry_access::Default | registry_access::View64;
    case Bits32:
      return registry_access::Default | registry_access::View32;
    default:
      return 0;
  }
}

}  // namespace registry_view

// Opens registry nodes at full paths. On success *out holds a new reference;
// on failure it is not written.
struct IRegistryStorageFactory : IObject {
  static constexpr iid_t Iid = 0x65507D11;
  // Earlier ids of the same interface, still answered.
  static constexpr iid_t kIidV1 = 0x0707FE14;
  static constexpr iid_t kIidV2 = 0x7000CE82;

  // Opens in the default view.
  virtual result_t Open(const char* path, IStorage** out, bool create) = 0;
  virtual result_t Open(const char* path, const std::uint8_t* view, bool create, IStorage** out) = 0;
  virtual result_t Open(const char* path, const std::uint32_t* accessFlags, bool create, IStorage** out) = 0;

 protected:
  ~IRegistryStorageFactory() = default;
};

// The factory object of class kRegistryStorageFactoryClassId, made with the
// locator strategy (uvo::ModuleClass<RegistryStorageFactory>). Its nodes are
// created through its locator, which must answer IAllocator and ITracer.
class RegistryStorageFactory : public IRegistryStorageFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IRegistryStorageFactory>,
                                     InterfaceEntry<IRegistryStorageFactory::Iid, IRegistryStorageFactory>,
                                     InterfaceEntry<IRegistryStorageFactory::kIidV1, IRegistryStorageFactory>,
                                     InterfaceEntry<IRegistryStorageFactory::kIidV2, IRegistryStorageFactory>>;

  explicit RegistryStorageFactory(IServiceLocator* locator);
  RegistryStorageFactory(const RegistryStorageFactory&) = delete;
  RegistryStorageFactory& operator=(const RegistryStorageFactory&) = delete;

  result_t Open(const char* path, IStorage** out, bool create) noexcept override;
  result_t Open(const char* path, const std::uint8_t* view, bool create, IStorage** out) noexcept override;
  result_t Open(const char* path, const std::uint32_t* accessFlags, bool create, IStorage** out) noexcept override;

 protected:
  ~RegistryStorageFactory() = default;

 private:
  result_t OpenWithFlags(const char* path, std::uint32_t accessFlags, bool create, IStorage** out) noexcept;

  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IServiceLocator> locator_;
};

}  // namespace uvo
