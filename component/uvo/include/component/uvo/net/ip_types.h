#pragma once
// Network address values as they travel through the framework: fixed-layout
// records that type descriptors describe, so member order and sizes matter.
// The version-tagged variants (ip_t, ip_endpoint_t, ip_network_t) keep either
// form in raw leading bytes read and written through accessors, so that no
// inactive union member is ever read.

#include <array>
#include <cstdint>
#include <cstring>

namespace uvo::network {

// Values of the version word of ip_t, ip_endpoint_t and ip_network_t.
inline constexpr std::uint32_t IpVersionNone = 0;
inline constexpr std::uint32_t IpVersion4 = 4;
inline constexpr std::uint32_t IpVersion6 = 6;

// a.b.c.d held as a << 24 | b << 16 | c << 8 | d.
struct ipv4_t {
  static constexpr std::uint32_t SerializationId = 0x58E5A230;

  std::uint32_t value = 0;

  static constexpr ipv4_t FromOctets(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) noexcept {
    return ipv4_t{static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
                  static_cast<std::uint32_t>(c) << 8 | d};
  }
  // Octet 0 is the first one written (a of a.b.c.d).
  constexpr std::uint8_t Octet(unsigned index) const noexcept {
    return static_cast<std::uint8_t>(value >> (24 - 8 * (index & 3)));
  }

  friend constexpr bool operator==(const ipv4_t&, const ipv4_t&) = default;
};

// The 128-bit address as two numbers in host order (not bytes in network order).
struct ipv6_t {
  static constexpr std::uint32_t SerializationId = 0x5B61765E;
  using groups_t = std::array<std::uint16_t, 8>;

  // Groups 5 to 8, group 5 in the top 16 bits.
  std::uint64_t low = 0;
  // Groups 1 to 4, group 1 in the top 16 bits.
  std::uint64_t high = 0;

  // groups[0] is group 1, the first one written.
  static constexpr ipv6_t FromGroups(const groups_t& groups) noexcept {
    ipv6_t address;
    for (unsigned i = 0; i < 4; ++i) {
      address.high = address.high << 16 | groups[i];
      address.low = address.low << 16 | groups[i + 4];
    }
    return address;
  }
  // Index 0 is group 1.
  constexpr std::uint16_t Group(unsigned index) const noexcept {
    const std::uint64_t half = index < 4 ? high : low;
    return static_cast<std::uint16_t>(half >> (48 - 16 * (index & 3)));
  }
  constexpr groups_t Groups() const noexcept {
    groups_t groups{};
    for (unsigned i = 0; i < 8; ++i) groups[i] = Group(i);
    return groups;
  }
  constexpr bool IsZero() const noexcept { return low == 0 && high == 0; }

  friend constexpr bool operator==(const ipv6_t&, const ipv6_t&) = default;
};

namespace detail {

template <class T, std::size_t N>
T ReadLeading(const unsigned char (&bytes)[N]) noexcept {
  static_assert(sizeof(T) <= N);
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// Stores the value in the leading bytes and zeroes the rest.
template <class T, std::size_t N>
void WriteLeading(unsigned char (&bytes)[N], const T& value) noexcept {
  static_assert(sizeof(T) <= N);
  std::memset(bytes, 0, N);
  std::memcpy(bytes, &value, sizeof(T));
}

}  // namespace detail

// An address of either version. Equal values compare only what their version holds.
struct ip_t {
  static constexpr std::uint32_t SerializationId = 0xB1550054;

  // An ipv4_t in the first 4 bytes (the rest 0), or an ipv6_t.
  alignas(ipv6_t) unsigned char address[16] = {};
  std::uint32_t version = IpVersionNone;
  std::uint32_t reserved = 0;

  constexpr ip_t() noexcept = default;
  ip_t(const ipv4_t& v4) noexcept : version(IpVersion4) { detail::WriteLeading(address, v4); }
  ip_t(const ipv6_t& v6) noexcept : version(IpVersion6) { detail::WriteLeading(address, v6); }

  ipv4_t Ipv4() const noexcept { return detail::ReadLeading<ipv4_t>(address); }
  ipv6_t Ipv6() const noexcept { return detail::ReadLeading<ipv6_t>(address); }

  friend bool operator==(const ip_t& a, const ip_t& b) noexcept {
    if (a.version != b.version) return false;
    if (a.version == IpVersion4) return a.Ipv4() == b.Ipv4();
    if (a.version == IpVersion6) return a.Ipv6() == b.Ipv6();
    return true;
  }
};

struct ipv4_endpoint_t {
  static constexpr std::uint32_t SerializationId = 0xFADBE59C;

  ipv4_t address;
  // 0 for none.
  std::uint16_t port = 0;

  friend constexpr bool operator==(const ipv4_endpoint_t&, const ipv4_endpoint_t&) = default;
};

struct ipv6_endpoint_t {
  static constexpr std::uint32_t SerializationId = 0x16E07B03;

  ipv6_t address;
  // 0 for none.
  std::uint32_t scopeId = 0;
  // 0 for none.
  std::uint16_t port = 0;

  friend constexpr bool operator==(const ipv6_endpoint_t&, const ipv6_endpoint_t&) = default;
};

// An endpoint of either version.
struct ip_endpoint_t {
  static constexpr std::uint32_t SerializationId = 0x0202D02F;

  alignas(ipv6_endpoint_t) unsigned char endpoint[24] = {};
  std::uint32_t version = IpVersionNone;

  constexpr ip_endpoint_t() noexcept = default;
  ip_endpoint_t(const ipv4_endpoint_t& v4) noexcept : version(IpVersion4) { detail::WriteLeading(endpoint, v4); }
  ip_endpoint_t(const ipv6_endpoint_t& v6) noexcept : version(IpVersion6) { detail::WriteLeading(endpoint, v6); }

  ipv4_endpoint_t Ipv4() const noexcept { return detail::ReadLeading<ipv4_endpoint_t>(endpoint); }
  ipv6_endpoint_t Ipv6() const noexcept { return detail::ReadLeading<ipv6_endpoint_t>(endpoint); }

  friend bool operator==(const ip_endpoint_t& a, const ip_endpoint_t& b) noexcept {
    if (a.version != b.version) return false;
    if (a.version == IpVersion4) return a.Ipv4() == b.Ipv4();
    if (a.version == IpVersion6) return a.Ipv6() == b.Ipv6();
    return true;
  }
};

struct ipv4_network_t {
  static constexpr std::uint32_t SerializationId = 0x2549B7ED;

  ipv4_t address;
  // At most 32.
  std::uint8_t prefixLength = 0;

  friend constexpr bool operator==(const ipv4_network_t&, const ipv4_network_t&) = default;
};

struct ipv6_network_t {
  static constexpr std::uint32_t SerializationId = 0x7D250E2C;

  ipv6_t address;
  // 0 for none.
  std::uint32_t scopeId = 0;
  // At most 128.
  std::uint8_t prefixLength = 0;

  friend constexpr bool operator==(const ipv6_network_t&, const ipv6_network_t&) = default;
};

// A network of either version.
struct ip_network_t {
  static constexpr std::uint32_t SerializationId = 0x9ED26D30;

  alignas(ipv6_network_t) unsigned char network[24] = {};
  std::uint32_t version = IpVersionNone;

  constexpr ip_network_t() noexcept = default;
  ip_network_t(const ipv4_network_t& v4) noexcept : version(IpVersion4) { detail::WriteLeading(network, v4); }
  ip_network_t(const ipv6_network_t& v6) noexcept : version(IpVersion6) { detail::WriteLeading(network, v6); }

  ipv4_network_t Ipv4() const noexcept { return detail::ReadLeading<ipv4_network_t>(network); }
  ipv6_network_t Ipv6() const noexcept { return detail::ReadLeading<ipv6_network_t>(network); }

  friend bool operator==(const ip_network_t& a, const ip_network_t& b) noexcept {
    if (a.version != b.version) return false;
    if (a.version == IpVersion4) return a.Ipv4() == b.Ipv4();
    if (a.version == IpVersion6) return a.Ipv6() == b.Ipv6();
    return true;
  }
};

// MAC addresses: plain byte arrays, described field by field (no custom serializer).
struct mac48_value_type {
  static constexpr std::uint32_t SerializationId = 0x6E547F42;

  std::uint8_t addr[6] = {};

  friend constexpr bool operator==(const mac48_value_type&, const mac48_value_type&) = default;
};

struct mac64_value_type {
  static constexpr std::uint32_t SerializationId = 0x0B028788;

  std::uint8_t addr[8] = {};

  friend constexpr bool operator==(const mac64_value_type&, const mac64_value_type&) = default;
};

struct mac48_address_t {
  static constexpr std::uint32_t SerializationId = 0xB5A0CBE9;

  mac48_value_type address;

  friend constexpr bool operator==(const mac48_address_t&, const mac48_address_t&) = default;
};

struct mac64_address_t {
  static constexpr std::uint32_t SerializationId = 0x5381C7B1;

  mac64_value_type address;

  friend constexpr bool operator==(const mac64_address_t&, const mac64_address_t&) = default;
};

}  // namespace uvo::network
