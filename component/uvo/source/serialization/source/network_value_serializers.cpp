/*
 * Converts network addresses, endpoints and networks to and from two forms: a compact
 * little-endian byte sequence and a text kept as one string value of a storage node. A codec knows
 * the layout and text of one concrete type; FixedForm adds the length check for it, and
 * VersionedForm combines an IPv4 and an IPv6 codec behind a version byte. NetworkValueSerializer
 * wraps either form in the ICustomValueSerializer interface, checks the pointers and changes the
 * caller's object only after the whole conversion has succeeded. The instances hold no state, and
 * the functions at the end hand out their addresses.
 */
#include <component/uvo/serialization/network_value_serializers.h>

#include <component/uvo/net/ip_text.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/variant.h>

#include <string_view>
#include <utility>

namespace uvo::serialization {
namespace {

using namespace uvo::network;

// The string value that holds a network value's text in its node.
constexpr char kValueName[] = "value";

// Little-endian binary form of one value; the longest form has 23 bytes.
class ByteWriter {
 public:
  // None of the writers checks for room; the buffer size has to cover the longest form a codec can
  // produce.
  void U8(std::uint8_t value) noexcept { data_[size_++] = value; }
  void U16(std::uint16_t value) noexcept { Put(value, 2); }
  void U32(std::uint32_t value) noexcept { Put(value, 4); }
  // The low half goes first, so the 16 bytes are the little-endian form of the whole 128-bit
  // number. ByteReader::Ipv6 has to read the halves in the same order.
  void Ipv6(const ipv6_t& address) noexcept {
    Put(address.low, 8);
    Put(address.high, 8);
  }
  const std::uint8_t* begin() const noexcept { return data_; }
  const std::uint8_t* end() const noexcept { return data_ + size_; }

 private:
  // Writes the lowest byte first, whatever the byte order of the machine: the port 8080 is 0x1F90
  // and becomes 90 1F.
  void Put(std::uint64_t value, unsigned count) noexcept {
    for (unsigned i = 0; i < count; ++i) data_[size_++] = static_cast<std::uint8_t>(value >> (8 * i));
  }

  // The longest form is an IPv6 endpoint behind a version byte, 1 + 22 = 23 bytes. A new or longer
  // codec must be checked against this size.
  std::uint8_t data_[24] = {};
  std::uint32_t size_ = 0;
};

// Reads only after Has() has confirmed the bytes are there.
class ByteReader {
 public:
  // Borrows the caller's bytes, which must stay valid while the reader is in use. Two null
  // pointers make an empty input.
  ByteReader(const std::uint8_t* position, const std::uint8_t* end) noexcept : position_(position), end_(end) {}

  // Compares the remaining length instead of computing position_ + count, which could point past
  // the end of the input.
  bool Has(std::uint32_t count) const noexcept { return static_cast<std::size_t>(end_ - position_) >= count; }
  std::uint8_t U8() noexcept { return *position_++; }
  std::uint16_t U16() noexcept { return static_cast<std::uint16_t>(Get(2)); }
  std::uint32_t U32() noexcept { return static_cast<std::uint32_t>(Get(4)); }
  ipv6_t Ipv6() noexcept {
    ipv6_t address;
    address.low = Get(8);
    address.high = Get(8);
    return address;
  }
  // The first byte not yet read; RestoreBinary passes it back to tell the caller how much was
  // consumed.
  const std::uint8_t* position() const noexcept { return position_; }

 private:
  std::uint64_t Get(unsigned count) noexcept {
    std::uint64_t value = 0;
    // The byte is widened to 64 bits before the shift. Without the cast it would be an int, and
    // the shifts by 32 to 56 bits needed for an 8-byte number would be undefined.
    for (unsigned i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(*position_++) << (8 * i);
    return value;
  }

  const std::uint8_t* position_;
  const std::uint8_t* end_;
};

// Formatting that cannot fail but for memory; std::bad_alloc is converted at the boundary.
template <class T>
result_t FormatText(int (*format)(const T&, types::string_t&), const T& value, types::string_t& text) {
  // Only the sign of the formatter's result counts; the text itself comes back through the string.
  return format(value, text) < 0 ? eUnspecified : sOk;
}

// Each codec gives a type's binary form (Write/Read, with its exact length) and its text (Format/Parse).

struct Ipv4Codec {
  using value_type = ipv4_t;
  // In every codec kSize must equal the number of bytes that Write produces and Read takes,
  // because the forms check the input once against kSize and Read then goes ahead without checks.
  static constexpr std::uint32_t kSize = 4;
  static void Write(const ipv4_t& value, ByteWriter& out) noexcept { out.U32(value.value); }
  static ipv4_t Read(ByteReader& in) noexcept { return ipv4_t{in.U32()}; }
  static result_t Format(const ipv4_t& value, types::string_t& text) {
    return FormatIpv4(value, text) < 0 ? eUnspecified : sOk;
  }
  // A port after the address is read and dropped.
  static result_t Parse(std::string_view text, ipv4_t* value) noexcept {
    // Parsed into a local endpoint, so *value is written only when the text was accepted.
    ipv4_endpoint_t endpoint;
    const result_t result = ParseIpv4Endpoint(text, &endpoint);
    if (!UVO_FAILED(result)) *value = endpoint.address;
    return result;
  }
};

// The 16 bytes are the two 8-byte halves of the address. An ipv6_t has no place for a scope or a
// port, so the endpoint and network codecs below store those separately.
struct Ipv6Codec {
  using value_type = ipv6_t;
  static constexpr std::uint32_t kSize = 16;
  static void Write(const ipv6_t& value, ByteWriter& out) noexcept { out.Ipv6(value); }
  static ipv6_t Read(ByteReader& in) noexcept { return in.Ipv6(); }
  static result_t Format(const ipv6_t& value, types::string_t& text) { return FormatText(FormatIpv6, value, text); }
  // Scope and port in the text are dropped.
  static result_t Parse(std::string_view text, ipv6_t* value) noexcept { return ParseIpv6(text, value); }
};

struct Ipv4EndpointCodec {
  using value_type = ipv4_endpoint_t;
  // 4 bytes of address and then 2 of port. The order of the calls in Write is the stored layout,
  // and Read has to mirror it.
  static constexpr std::uint32_t kSize = 6;
  static void Write(const ipv4_endpoint_t& value, ByteWriter& out) noexcept {
    out.U32(value.address.value);
    out.U16(value.port);
  }
  static ipv4_endpoint_t Read(ByteReader& in) noexcept {
    ipv4_endpoint_t value;
    value.address.value = in.U32();
    value.port = in.U16();
    return value;
  }
  static result_t Format(const ipv4_endpoint_t& value, types::string_t& text) {
    return FormatText(FormatIpv4Endpoint, value, text);
  }
  static result_t Parse(std::string_view text, ipv4_endpoint_t* value) noexcept {
    return ParseIpv4Endpoint(text, value);
  }
};

struct Ipv6EndpointCodec {
  using value_type = ipv6_endpoint_t;
  // 16 bytes of address, 2 of port and 4 of scope, 22 in all. The scope is last here although
  // ParseIpv6 takes it before the port.
  static constexpr std::uint32_t kSize = 22;
  static void Write(const ipv6_endpoint_t& value, ByteWriter& out) noexcept {
    out.Ipv6(value.address);
    out.U16(value.port);
    out.U32(value.scopeId);
  }
  static ipv6_endpoint_t Read(ByteReader& in) noexcept {
    ipv6_endpoint_t value;
    value.address = in.Ipv6();
    value.port = in.U16();
    value.scopeId = in.U32();
    return value;
  }
  static result_t Format(const ipv6_endpoint_t& value, types::string_t& text) {
    return FormatText(FormatIpv6Endpoint, value, text);
  }
  static result_t Parse(std::string_view text, ipv6_endpoint_t* value) noexcept {
    // The parser fills three separate fields; collecting them in a local keeps a failed parse from
    // leaving a half-written endpoint in *value.
    ipv6_endpoint_t parsed;
    const result_t result = ParseIpv6(text, &parsed.address, &parsed.scopeId, &parsed.port);
    if (!UVO_FAILED(result)) *value = parsed;
    return result;
  }
};

struct Ipv4NetworkCodec {
  using value_type = ipv4_network_t;
  // 4 bytes of address and one byte of prefix length.
  static constexpr std::uint32_t kSize = 5;
  static void Write(const ipv4_network_t& value, ByteWriter& out) noexcept {
    out.U32(value.address.value);
    out.U8(value.prefixLength);
  }
  static ipv4_network_t Read(ByteReader& in) noexcept {
    ipv4_network_t value;
    value.address.value = in.U32();
    value.prefixLength = in.U8();
    return value;
  }
  static result_t Format(const ipv4_network_t& value, types::string_t& text) {
    return FormatText(FormatIpv4Network, value, text);
  }
  static result_t Parse(std::string_view text, ipv4_network_t* value) noexcept { return ParseIpv4Network(text, value); }
};

struct Ipv6NetworkCodec {
  using value_type = ipv6_network_t;
  // 16 bytes of address, one of prefix length and 4 of scope. The scope follows the prefix length
  // directly, without padding.
  static constexpr std::uint32_t kSize = 21;
  static void Write(const ipv6_network_t& value, ByteWriter& out) noexcept {
    out.Ipv6(value.address);
    out.U8(value.prefixLength);
    out.U32(value.scopeId);
  }
  static ipv6_network_t Read(ByteReader& in) noexcept {
    ipv6_network_t value;
    value.address = in.Ipv6();
    value.prefixLength = in.U8();
    value.scopeId = in.U32();
    return value;
  }
  static result_t Format(const ipv6_network_t& value, types::string_t& text) {
    return FormatText(FormatIpv6Network, value, text);
  }
  static result_t Parse(std::string_view text, ipv6_network_t* value) noexcept { return ParseIpv6Network(text, value); }
};

// Fixed-size forms: exactly kSize bytes.
template <class Codec>
struct FixedForm : Codec {
  using value_type = typename Codec::value_type;
  // Writing a fixed form cannot fail; the result is there so that NetworkValueSerializer can treat
  // this form and VersionedForm alike.
  static result_t WriteBinary(const value_type& value, ByteWriter& out) noexcept {
    Codec::Write(value, out);
    return sOk;
  }
  // Input shorter than kSize is refused before any byte is taken, and *value stays as it was.
  // Longer input is accepted, and the bytes after kSize are left in the reader.
  static result_t ReadBinary(ByteReader& in, value_type* value) noexcept {
    if (!in.Has(Codec::kSize)) return eInvalidSize;
    *value = Codec::Read(in);
    return sOk;
  }
};

// Version-tagged forms: a version byte, then nothing (0) or the form of that version.
template <class Variant, class Codec4, class Codec6, int (*FormatVariant)(const Variant&, types::string_t&),
          result_t (*ParseVariant)(std::string_view, Variant*) noexcept>
struct VersionedForm {
  using value_type = Variant;

  // An IPv4 endpoint takes 1 + 6 = 7 bytes, an IPv6 endpoint 1 + 22 = 23, and a value without a
  // version only the tag byte. An unknown version is refused before anything is written.
  static result_t WriteBinary(const Variant& value, ByteWriter& out) noexcept {
    switch (value.version) {
      case IpVersionNone:
        out.U8(IpVersionNone);
        return sOk;
      case IpVersion4:
        out.U8(IpVersion4);
        Codec4::Write(value.Ipv4(), out);
        return sOk;
      case IpVersion6:
        out.U8(IpVersion6);
        Codec6::Write(value.Ipv6(), out);
        return sOk;
      default:
        return eNotSupported;
    }
  }
  static result_t ReadBinary(ByteReader& in, Variant* value) noexcept {
    // The input is checked in two steps, since the length needed after the tag is known only once
    // the tag has been read.
    if (!in.Has(1)) return eInvalidSize;
    switch (in.U8()) {
      case IpVersionNone:
        *value = Variant();
        return sOk;
      case IpVersion4:
        if (!in.Has(Codec4::kSize)) return eInvalidSize;
        *value = Variant(Codec4::Read(in));
        return sOk;
      case IpVersion6:
        if (!in.Has(Codec6::kSize)) return eInvalidSize;
        *value = Variant(Codec6::Read(in));
        return sOk;
      // An unknown tag gives no length to skip, so the rest of the input cannot be interpreted.
      default:
        return eNotSupported;
    }
  }
  static result_t Format(const Variant& value, types::string_t& text) {
    // Accepts the same versions as WriteBinary, so that a value is storable either in both forms
    // or in neither.
    if (value.version != IpVersionNone && value.version != IpVersion4 && value.version != IpVersion6)
      return eNotSupported;
    return FormatText(FormatVariant, value, text);
  }
  static result_t Parse(std::string_view text, Variant* value) noexcept { return ParseVariant(text, value); }
};

using IpForm = VersionedForm<ip_t, Ipv4Codec, Ipv6Codec, FormatIpAddress, ParseIpAddress>;
using IpEndpointForm =
    VersionedForm<ip_endpoint_t, Ipv4EndpointCodec, Ipv6EndpointCodec, FormatIpEndpoint, ParseIpEndpoint>;
using IpNetworkForm = VersionedForm<ip_network_t, Ipv4NetworkCodec, Ipv6NetworkCodec, FormatIpNetwork, ParseIpNetwork>;

// One stateless serializer per value type. The locator is not used: the forms
// without it forward to the forms with it.
template <class Form>
class NetworkValueSerializer final : public ICustomValueSerializer {
  using value_type = typename Form::value_type;

 public:
  // A constexpr constructor is what allows the instances below to be constinit.
  constexpr NetworkValueSerializer() noexcept = default;

  result_t StoreBinary(const void* value, types::byte_vector_t* bytes) override {
    return StoreBinary(nullptr, value, bytes);
  }
  result_t Store(const void* value, IStorage* node) override { return Store(nullptr, value, node); }
  result_t RestoreBinary(void** value, const std::uint8_t* bytes, std::uint32_t count) override {
    // A null pointer is allowed for zero bytes. It then counts as an empty input, which the forms
    // answer with eInvalidSize.
    if (bytes == nullptr && count != 0) return eInvalidArgument;
    InputRange input{bytes, bytes + count};
    // The range is local, so this overload does not tell the caller how many bytes were used.
    return RestoreBinary(nullptr, value, &input);
  }
  result_t Restore(void** value, IStorage* node) override { return Restore(nullptr, value, node); }
  std::uint32_t GetVersion() override { return 2; }

  // Formats first and touches the node only afterwards, so a value that cannot be formatted leaves
  // the node unchanged. The text is moved into the variant and stored without a converter.
  result_t Store(IServiceLocator*, const void* value, IStorage* node) override {
    if (value == nullptr || node == nullptr) return eInvalidArgument;
    return Guarded([&] {
      types::string_t text;
      const result_t formatted = Form::Format(*static_cast<const value_type*>(value), text);
      if (UVO_FAILED(formatted)) return formatted;
      types::variant_t stored;
      stored.SetString(std::move(text));
      return node->SetValue(kValueName, &stored, nullptr);
    });
  }

  result_t StoreBinary(IServiceLocator*, const void* value, types::byte_vector_t* bytes) override {
    if (value == nullptr || bytes == nullptr) return eInvalidArgument;
    return Guarded([&] {
      ByteWriter out;
      const result_t written = Form::WriteBinary(*static_cast<const value_type*>(value), out);
      if (UVO_FAILED(written)) return written;
      // The new vector uses the target's own allocator, so that the swap exchanges storage of the
      // same origin. The former content of *bytes is replaced, not appended to, and stays
      // untouched if writing the form or allocating fails.
      types::byte_vector_t form(out.begin(), out.end(), bytes->get_allocator());
      bytes->swap(form);
      return sOk;
    });
  }

  result_t Restore(IServiceLocator*, void** value, IStorage* node) override {
    // *value must already point at an object of the form's value type. Nothing is allocated here
    // despite the double pointer.
    if (value == nullptr || *value == nullptr || node == nullptr) return eInvalidArgument;
    return Guarded([&] {
      types::variant_t stored;
      stored.MakeDefault(types::value_kind::String);  // asks the storage for text
      const result_t read = node->GetValue(kValueName, &stored, nullptr);
      if (UVO_FAILED(read)) return read;
      const types::string_t* text = stored.GetString();
      // The storage may have left the variant with another kind than the one asked for; then there
      // is no text to parse.
      if (text == nullptr) return eUnspecified;
      value_type parsed;
      const result_t parsedResult = Form::Parse(text->view(), &parsed);
      if (UVO_FAILED(parsedResult)) return parsedResult;
      *static_cast<value_type*>(*value) = parsed;
      return sOk;
    });
  }

  result_t RestoreBinary(IServiceLocator*, void** value, InputRange* input) override {
    if (value == nullptr || *value == nullptr || input == nullptr) return eInvalidArgument;
    // Both pointers null is an empty range. Only one of them null, or a start after the end, is
    // refused, because ByteReader takes the difference of the two as a length.
    if ((input->position == nullptr) != (input->end == nullptr) || input->position > input->end)
      return eInvalidArgument;
    ByteReader in(input->position, input->end);
    value_type parsed;
    const result_t read = Form::ReadBinary(in, &parsed);
    if (UVO_FAILED(read)) return read;
    *static_cast<value_type*>(*value) = parsed;
    // The position moves only on success, so that several values can be read in a row. From 10
    // bytes an IPv4 endpoint takes 6 and leaves 4, while a failed read leaves the range where it
    // was.
    input->position = in.position();
    return sOk;
  }
};

// constinit makes these ready before any start-up code runs, so the initialiser that enters their
// addresses in the descriptor tables does not depend on the order in which the modules are
// initialised.
constinit NetworkValueSerializer<FixedForm<Ipv4Codec>> ipv4Serializer;
constinit NetworkValueSerializer<FixedForm<Ipv6Codec>> ipv6Serializer;
constinit NetworkValueSerializer<IpForm> ipSerializer;
constinit NetworkValueSerializer<FixedForm<Ipv4EndpointCodec>> ipv4EndpointSerializer;
constinit NetworkValueSerializer<FixedForm<Ipv6EndpointCodec>> ipv6EndpointSerializer;
constinit NetworkValueSerializer<IpEndpointForm> ipEndpointSerializer;
constinit NetworkValueSerializer<FixedForm<Ipv4NetworkCodec>> ipv4NetworkSerializer;
constinit NetworkValueSerializer<FixedForm<Ipv6NetworkCodec>> ipv6NetworkSerializer;
constinit NetworkValueSerializer<IpNetworkForm> ipNetworkSerializer;

}  // namespace

// Each of these functions returns the address of an object with static lifetime. The caller does
// not own it and must not delete it.
ICustomValueSerializer* Ipv4ValueSerializer() noexcept {
  return &ipv4Serializer;
}
ICustomValueSerializer* Ipv6ValueSerializer() noexcept {
  return &ipv6Serializer;
}
ICustomValueSerializer* IpValueSerializer() noexcept {
  return &ipSerializer;
}
ICustomValueSerializer* Ipv4EndpointValueSerializer() noexcept {
  return &ipv4EndpointSerializer;
}
ICustomValueSerializer* Ipv6EndpointValueSerializer() noexcept {
  return &ipv6EndpointSerializer;
}
ICustomValueSerializer* IpEndpointValueSerializer() noexcept {
  return &ipEndpointSerializer;
}
ICustomValueSerializer* Ipv4NetworkValueSerializer() noexcept {
  return &ipv4NetworkSerializer;
}
ICustomValueSerializer* Ipv6NetworkValueSerializer() noexcept {
  return &ipv6NetworkSerializer;
}
ICustomValueSerializer* IpNetworkValueSerializer() noexcept {
  return &ipNetworkSerializer;
}

}  // namespace uvo::serialization
