/*
 * Declares the descriptors that let IP addresses, endpoints, networks and MAC addresses take part
 * in serialization as structures or fields.
 */
#pragma once
// The network value types as described structures.

#include <component/uvo/net/ip_types.h>
#include <component/uvo/serialization/descriptor.h>

namespace uvo {

UVO_SER_DECLARE_DESCRIBED(network::ipv4_t);
UVO_SER_DECLARE_DESCRIBED(network::ipv6_t);
UVO_SER_DECLARE_DESCRIBED(network::ip_t);
UVO_SER_DECLARE_DESCRIBED(network::ipv4_endpoint_t);
UVO_SER_DECLARE_DESCRIBED(network::ipv6_endpoint_t);
UVO_SER_DECLARE_DESCRIBED(network::ip_endpoint_t);
UVO_SER_DECLARE_DESCRIBED(network::ipv4_network_t);
UVO_SER_DECLARE_DESCRIBED(network::ipv6_network_t);
UVO_SER_DECLARE_DESCRIBED(network::ip_network_t);
// The nine types above have whole-value serializers in network_value_serializers.h; that header
// declares none for these MAC types.
UVO_SER_DECLARE_DESCRIBED(network::mac48_value_type);
UVO_SER_DECLARE_DESCRIBED(network::mac64_value_type);
UVO_SER_DECLARE_DESCRIBED(network::mac48_address_t);
UVO_SER_DECLARE_DESCRIBED(network::mac64_address_t);

}  // namespace uvo
