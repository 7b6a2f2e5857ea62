// Descriptors of the network value types. Each address type is one unnamed
// value stored whole by its custom serializer; the MAC addresses are a nested
// byte array.

#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/serialization/network_descriptors.h>
#include <component/uvo/serialization/network_value_serializers.h>

#include <cstddef>

namespace uvo {
namespace {

using namespace ser;      // NOLINT: field-table vocabulary
using namespace network;  // NOLINT: the described value types

// The serializer word is filled at start-up (the serializers' addresses are not constants here).
template <class T>
struct CustomValueFields {
  // One mutable table per T: entry 0 is the value itself and EndField closes the list. It cannot
  // be const, because SetSerializer writes into entry 0 after the descriptors have been built.
  static inline SerFieldDescriptor fields[] = {CustomValueField<T>(), EndField()};
};

template <class T>
constexpr SerObjDescriptor DescribeValue(const char* name) noexcept {
  // The descriptor can still be a compile-time constant because it needs only the address of the
  // table, not its contents. A serializer written later is therefore seen through the same
  // descriptor.
  return MakeDescriptor<T>(name, CustomValueFields<T>::fields);
}

constexpr SerObjDescriptor kIpv4 = DescribeValue<ipv4_t>("ipv4_t");
constexpr SerObjDescriptor kIpv6 = DescribeValue<ipv6_t>("ipv6_t");
constexpr SerObjDescriptor kIp = DescribeValue<ip_t>("ip_t");
constexpr SerObjDescriptor kIpv4Endpoint = DescribeValue<ipv4_endpoint_t>("ipv4_endpoint_t");
constexpr SerObjDescriptor kIpv6Endpoint = DescribeValue<ipv6_endpoint_t>("ipv6_endpoint_t");
constexpr SerObjDescriptor kIpEndpoint = DescribeValue<ip_endpoint_t>("ip_endpoint_t");
constexpr SerObjDescriptor kIpv4Network = DescribeValue<ipv4_network_t>("ipv4_network_t");
constexpr SerObjDescriptor kIpv6Network = DescribeValue<ipv6_network_t>("ipv6_network_t");
constexpr SerObjDescriptor kIpNetwork = DescribeValue<ip_network_t>("ip_network_t");

// T picks the table, so the template argument and the serializer passed in must belong together;
// the parameter type is the same for all of them and the compiler cannot catch a mix-up.
template <class T>
void SetSerializer(ICustomValueSerializer* serializer) noexcept {
  // Index 0 relies on the value field being the first entry of CustomValueFields.
  CustomValueFields<T>::fields[0].customSerializer = serializer;
}

// Runs with the other start-up initialisers of this module, before any table is read.
const bool kSerializersSet = [] {
  // Each type described with DescribeValue above needs its line here. A type left out would keep
  // the serializer word that CustomValueField gave it.
  SetSerializer<ipv4_t>(serialization::Ipv4ValueSerializer());
  SetSerializer<ipv6_t>(serialization::Ipv6ValueSerializer());
  SetSerializer<ip_t>(serialization::IpValueSerializer());
  SetSerializer<ipv4_endpoint_t>(serialization::Ipv4EndpointValueSerializer());
  SetSerializer<ipv6_endpoint_t>(serialization::Ipv6EndpointValueSerializer());
  SetSerializer<ip_endpoint_t>(serialization::IpEndpointValueSerializer());
  SetSerializer<ipv4_network_t>(serialization::Ipv4NetworkValueSerializer());
  SetSerializer<ipv6_network_t>(serialization::Ipv6NetworkValueSerializer());
  SetSerializer<ip_network_t>(serialization::IpNetworkValueSerializer());
  // The result carries no information; it only gives the constant an initialiser, so that the
  // lambda runs once at start-up.
  return true;
}();

// The inner types hold the raw bytes, 6 for mac48 and 8 for mac64, and the array helper's length
// has to match the addr member.
constexpr SerFieldDescriptor kMac48ValueFields[] = {
    UVO_SER_FIELD_EX(mac48_value_type, addr, kTypeByte, kFlagsByteArray, (&kValueArrayHelper<std::uint8_t, 6>)),
    EndField()};
constexpr SerFieldDescriptor kMac64ValueFields[] = {
    UVO_SER_FIELD_EX(mac64_value_type, addr, kTypeByte, kFlagsByteArray, (&kValueArrayHelper<std::uint8_t, 8>)),
    EndField()};
// The outer address types add one level: a field named "address" at its offset, whose type is the
// inner value type. No custom serializer is involved, so these tables can be constexpr.
constexpr SerFieldDescriptor kMac48AddressFields[] = {
    NestedField<mac48_value_type>("address", offsetof(mac48_address_t, address)), EndField()};
constexpr SerFieldDescriptor kMac64AddressFields[] = {
    NestedField<mac64_value_type>("address", offsetof(mac64_address_t, address)), EndField()};

constexpr SerObjDescriptor kMac48Value = MakeDescriptor<mac48_value_type>("mac48_value_type", kMac48ValueFields);
constexpr SerObjDescriptor kMac64Value = MakeDescriptor<mac64_value_type>("mac64_value_type", kMac64ValueFields);
constexpr SerObjDescriptor kMac48Address = MakeDescriptor<mac48_address_t>("mac48_address_t", kMac48AddressFields);
constexpr SerObjDescriptor kMac64Address = MakeDescriptor<mac64_address_t>("mac64_address_t", kMac64AddressFields);

}  // namespace

// Ties each type to its descriptor. The slots stand outside the unnamed namespace, while the
// descriptors stay private to it.
UVO_SER_DEFINE_SLOT(network::ipv4_t, kIpv4);
UVO_SER_DEFINE_SLOT(network::ipv6_t, kIpv6);
UVO_SER_DEFINE_SLOT(network::ip_t, kIp);
UVO_SER_DEFINE_SLOT(network::ipv4_endpoint_t, kIpv4Endpoint);
UVO_SER_DEFINE_SLOT(network::ipv6_endpoint_t, kIpv6Endpoint);
UVO_SER_DEFINE_SLOT(network::ip_endpoint_t, kIpEndpoint);
UVO_SER_DEFINE_SLOT(network::ipv4_network_t, kIpv4Network);
UVO_SER_DEFINE_SLOT(network::ipv6_network_t, kIpv6Network);
UVO_SER_DEFINE_SLOT(network::ip_network_t, kIpNetwork);
// The inner MAC types get slots of their own as well as the outer ones, since NestedField names
// them by type alone and is given no descriptor.
UVO_SER_DEFINE_SLOT(network::mac48_value_type, kMac48Value);
UVO_SER_DEFINE_SLOT(network::mac64_value_type, kMac64Value);
UVO_SER_DEFINE_SLOT(network::mac48_address_t, kMac48Address);
UVO_SER_DEFINE_SLOT(network::mac64_address_t, kMac64Address);

}  // namespace uvo
