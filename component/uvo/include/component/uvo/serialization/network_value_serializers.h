#pragma once
// The whole-value serializer a descriptor field may carry, and the serializers
// of the network address values (uvo/net/ip_types.h).
//
// A network value has a binary form (used by the binary serializer) and a
// storage form: one string value named "value" in the type's node, holding the
// text of uvo/net/ip_text.h. Binary forms, numbers little-endian:
//   ipv4_t            4: address
//   ipv6_t           16: low half, high half
//   ip_t              version byte (0, 4, 6), then the ipv4_t or ipv6_t form
//   ipv4_endpoint_t   6: address, port (16-bit)
//   ipv6_endpoint_t  22: address, port (16-bit), scope id (32-bit)
//   ip_endpoint_t     version byte, then one of the two forms above
//   ipv4_network_t    5: address, prefix length (8-bit)
//   ipv6_network_t   21: address, prefix length (8-bit), scope id (32-bit)
//   ip_network_t      version byte, then one of the two forms above
// Version 0 is the single byte 0x00. Reading: too few bytes give eInvalidSize
// and leave the value untouched; an unknown version byte gives eNotSupported,
// as does writing a value of an unknown version. Text that does not match its
// form gives eUnspecified; storage failures are returned as they are.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace uvo {

struct IStorage;

// Stateless static objects, not IObjects. Every operation returns a result code
// and lets no exception out. `value` points to the value itself; the restoring
// operations take a pointer to the value pointer.
class ICustomValueSerializer {
 public:
  // Bytes still to read: Restore advances `position` past what it consumed.
  struct InputRange {
    const std::uint8_t* position;
    const std::uint8_t* end;
  };

  // Replaces the vector's content with the value's binary form.
  virtual result_t StoreBinary(const void* value, types::byte_vector_t* bytes) = 0;
  virtual result_t Store(const void* value, IStorage* node) = 0;
  // Reads the binary form from the first `count` bytes; does not say how many it read.
  virtual result_t RestoreBinary(void** value, const std::uint8_t* bytes, std::uint32_t count) = 0;
  virtual result_t Restore(void** value, IStorage* node) = 0;
  // Above 1: the forms taking a service locator exist.
  virtual std::uint32_t GetVersion() = 0;
  virtual result_t Store(IServiceLocator* locator, const void* value, IStorage* node) = 0;
  virtual result_t StoreBinary(IServiceLocator* locator, const void* value, types::byte_vector_t* bytes) = 0;
  virtual result_t Restore(IServiceLocator* locator, void** value, IStorage* node) = 0;
  virtual result_t RestoreBinary(IServiceLocator* locator, void** value, InputRange* input) = 0;

 protected:
  ~ICustomValueSerializer() = default;
};

namespace serialization {

// The serializers that the descriptors of the network value types point to.
// The objects live for the whole process and are ready before any dynamic
// initialisation runs.
ICustomValueSerializer* Ipv4ValueSerializer() noexcept;
ICustomValueSerializer* Ipv6ValueSerializer() noexcept;
ICustomValueSerializer* IpValueSerializer() noexcept;
ICustomValueSerializer* Ipv4EndpointValueSerializer() noexcept;
ICustomValueSerializer* Ipv6EndpointValueSerializer() noexcept;
ICustomValueSerializer* IpEndpointValueSerializer() noexcept;
ICustomValueSerializer* Ipv4NetworkValueSerializer() noexcept;
ICustomValueSerializer* Ipv6NetworkValueSerializer() noexcept;
ICustomValueSerializer* IpNetworkValueSerializer() noexcept;

}  // namespace serialization
}  // namespace uvo
