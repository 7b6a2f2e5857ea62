/*
 * Checks the serializers of nine network value types in both of their forms: an exact byte layout,
 * and a text kept as a string value named "value". Traits gives each type its serializer and a
 * list of samples, and the typed tests run the same checks over that list. The order of the
 * samples matters: the first is what a refused restore must leave in place, and the last is what a
 * target holds before a restore that should succeed. Separate tests cover version tags and a table
 * of further texts, where values of different types are compared through their binary forms.
 */
#include <component/uvo/serialization/network_value_serializers.h>

#include <component/uvo/net/ip_types.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/variant.h>

#include "support/memory_storage.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace uvo::serialization {
namespace {

using namespace uvo::network;
using Bytes = std::vector<std::uint8_t>;

// Builds a composite form from its fields, for example version tag, address, port and scope, in
// the order they appear in the stream.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

const ipv6_t kFe80_1 = ipv6_t::FromGroups({0xfe80, 0, 0, 0, 0, 0, 0, 1});
const ipv6_t kFe80 = ipv6_t::FromGroups({0xfe80, 0, 0, 0, 0, 0, 0, 0});
const ipv6_t kLoopback6 = ipv6_t::FromGroups({0, 0, 0, 0, 0, 0, 0, 1});
// Low half (groups 5 to 8) first, each half little-endian.
const Bytes kFe80_1Bytes = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE};
// The low half of fe80:: is zero, and its high half 0xFE80000000000000 written low byte first ends
// in 80 FE.
const Bytes kFe80Bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE};
const Bytes kLoopback6Bytes = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

const ipv4_t kPrivate = ipv4_t::FromOctets(192, 168, 0, 1);
const ipv4_t kTen = ipv4_t::FromOctets(10, 0, 0, 1);
const ipv4_t kTenNet = ipv4_t::FromOctets(10, 0, 0, 0);

// One value with both of its expected forms. The text also labels failures through SCOPED_TRACE,
// so it is blank there for the unset versioned values.
template <class T>
struct Sample {
  T value;
  Bytes binary;
  std::string_view text;
};

// Left undefined on purpose of the type list: a type added to NetworkTypes without its own
// specialization does not compile. Samples() must not be empty, and its first and last entries
// should differ, or a restore that writes nothing could go unnoticed.
template <class T>
struct Traits;

template <>
struct Traits<ipv4_t> {
  static ICustomValueSerializer* Serializer() { return Ipv4ValueSerializer(); }
  static std::vector<Sample<ipv4_t>> Samples() {
    return {{kPrivate, {0x01, 0x00, 0xA8, 0xC0}, "192.168.0.1"}, {ipv4_t{}, {0, 0, 0, 0}, "0.0.0.0"}};
  }
};

template <>
struct Traits<ipv6_t> {
  static ICustomValueSerializer* Serializer() { return Ipv6ValueSerializer(); }
  static std::vector<Sample<ipv6_t>> Samples() {
    return {{kFe80_1, kFe80_1Bytes, "fe80::1"}, {kLoopback6, kLoopback6Bytes, "::1"}};
  }
};

template <>
struct Traits<ip_t> {
  static ICustomValueSerializer* Serializer() { return IpValueSerializer(); }
  // A version byte, 4 or 6, comes before the plain address form. A value without an address is the
  // single byte 0 and has the empty text.
  static std::vector<Sample<ip_t>> Samples() {
    return {{ip_t(kPrivate), {0x04, 0x01, 0x00, 0xA8, 0xC0}, "192.168.0.1"},
            {ip_t(kFe80_1), Join({{0x06}, kFe80_1Bytes}), "fe80::1"},
            {ip_t(), {0x00}, ""}};
  }
};

template <>
struct Traits<ipv4_endpoint_t> {
  static ICustomValueSerializer* Serializer() { return Ipv4EndpointValueSerializer(); }
  // The port follows the address as two bytes, low byte first, so 80 is 50 00. Port 0 still takes
  // its two bytes in the binary form but is left out of the text.
  static std::vector<Sample<ipv4_endpoint_t>> Samples() {
    return {{{kTen, 80}, {0x01, 0x00, 0x00, 0x0A, 0x50, 0x00}, "10.0.0.1:80"},
            {{kTen, 0}, {0x01, 0x00, 0x00, 0x0A, 0x00, 0x00}, "10.0.0.1"}};
  }
};

template <>
struct Traits<ipv6_endpoint_t> {
  static ICustomValueSerializer* Serializer() { return Ipv6EndpointValueSerializer(); }
  // Address, then two bytes of port, then four bytes of scope: 8080 is 0x1F90 and so 90 1F, and
  // scope 12 is 0C 00 00 00. In the text the brackets appear only together with a port, and a
  // scope of 0 is not written.
  static std::vector<Sample<ipv6_endpoint_t>> Samples() {
    return {{{kFe80_1, 12, 8080}, Join({kFe80_1Bytes, {0x90, 0x1F}, {0x0C, 0, 0, 0}}), "[fe80::1%12]:8080"},
            {{kFe80_1, 12, 0}, Join({kFe80_1Bytes, {0, 0}, {0x0C, 0, 0, 0}}), "fe80::1%12"},
            {{ipv6_t{}, 0, 443}, Join({Bytes(16, 0), {0xBB, 0x01}, {0, 0, 0, 0}}), "[::]:443"}};
  }
};

template <>
struct Traits<ip_endpoint_t> {
  static ICustomValueSerializer* Serializer() { return IpEndpointValueSerializer(); }
  // The version byte is followed by exactly the form of the matching endpoint type, so the layouts
  // of those two types must change together with this one.
  static std::vector<Sample<ip_endpoint_t>> Samples() {
    return {{ip_endpoint_t(ipv4_endpoint_t{kTen, 80}), {0x04, 0x01, 0x00, 0x00, 0x0A, 0x50, 0x00}, "10.0.0.1:80"},
            {ip_endpoint_t(ipv6_endpoint_t{kFe80_1, 12, 8080}),
             Join({{0x06}, kFe80_1Bytes, {0x90, 0x1F}, {0x0C, 0, 0, 0}}), "[fe80::1%12]:8080"},
            {ip_endpoint_t(), {0x00}, ""}};
  }
};

template <>
struct Traits<ipv4_network_t> {
  static ICustomValueSerializer* Serializer() { return Ipv4NetworkValueSerializer(); }
  // One byte of prefix length follows the address, 0x20 for /32. The text keeps the prefix even
  // when it covers the whole address.
  static std::vector<Sample<ipv4_network_t>> Samples() {
    return {{{kTenNet, 8}, {0x00, 0x00, 0x00, 0x0A, 0x08}, "10.0.0.0/8"},
            {{kPrivate, 32}, {0x01, 0x00, 0xA8, 0xC0, 0x20}, "192.168.0.1/32"}};
  }
};

template <>
struct Traits<ipv6_network_t> {
  static ICustomValueSerializer* Serializer() { return Ipv6NetworkValueSerializer(); }
  // Here the prefix byte comes before the four scope bytes, so fe80::%2/64 ends in 40 02 00 00 00.
  // The text has them the other way round, with the scope before the slash.
  static std::vector<Sample<ipv6_network_t>> Samples() {
    return {{{kFe80, 2, 64}, Join({kFe80Bytes, {0x40}, {0x02, 0, 0, 0}}), "fe80::%2/64"},
            {{kLoopback6, 0, 128}, Join({kLoopback6Bytes, {0x80}, {0, 0, 0, 0}}), "::1/128"}};
  }
};

template <>
struct Traits<ip_network_t> {
  static ICustomValueSerializer* Serializer() { return IpNetworkValueSerializer(); }
  // As with the other versioned types, 4 or 6 selects the form that follows, and the unset network
  // is one zero byte.
  static std::vector<Sample<ip_network_t>> Samples() {
    return {{ip_network_t(ipv4_network_t{kTenNet, 8}), {0x04, 0x00, 0x00, 0x00, 0x0A, 0x08}, "10.0.0.0/8"},
            {ip_network_t(ipv6_network_t{kFe80, 2, 64}), Join({{0x06}, kFe80Bytes, {0x40}, {0x02, 0, 0, 0}}),
             "fe80::%2/64"},
            {ip_network_t(), {0x00}, ""}};
  }
};

Bytes ToBytes(const types::byte_vector_t& bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// The text stored under "value", or "<missing>" / "<not a string>".
std::string StoredText(const test::MemoryStorage& node) {
  const types::variant_t* value = node.FindValue("value");
  // The markers differ from each sample text, so a value that was never written cannot be taken
  // for the empty text of an unset address.
  if (value == nullptr) return "<missing>";
  if (value->GetKind() != types::value_kind::String) return "<not a string>";
  return std::string(value->GetString()->view());
}

// ---------------------------------------------------------------------------
// Behaviour shared by the nine serializers.

template <class T>
class NetworkValueSerializerTest : public testing::Test {
 protected:
  ICustomValueSerializer* serializer_ = Traits<T>::Serializer();
  std::vector<Sample<T>> samples_ = Traits<T>::Samples();
  // What a failed restore must leave in place.
  T untouched_ = samples_.front().value;
};

using NetworkTypes = testing::Types<ipv4_t, ipv6_t, ip_t, ipv4_endpoint_t, ipv6_endpoint_t, ip_endpoint_t,
                                    ipv4_network_t, ipv6_network_t, ip_network_t>;
TYPED_TEST_SUITE(NetworkValueSerializerTest, NetworkTypes);

TYPED_TEST(NetworkValueSerializerTest, StoreBinaryReplacesTheVectorWithTheExactForm) {
  for (const auto& sample : this->samples_) {
    SCOPED_TRACE(sample.text);
    types::byte_vector_t bytes(40);  // old content must not survive
    ASSERT_EQ(this->serializer_->StoreBinary(&sample.value, &bytes), sOk);
    EXPECT_EQ(ToBytes(bytes), sample.binary);

    // The form with a leading locator accepts a null locator and must also replace what the vector
    // held.
    types::byte_vector_t viaLocator{0xEE};
    ASSERT_EQ(this->serializer_->StoreBinary(nullptr, &sample.value, &viaLocator), sOk);
    EXPECT_EQ(ToBytes(viaLocator), sample.binary);
  }
}

TYPED_TEST(NetworkValueSerializerTest, RestoreBinaryReadsTheFormAndTheLocatorFormAdvancesPastIt) {
  for (const auto& sample : this->samples_) {
    SCOPED_TRACE(sample.text);
    // Starting from the last sample makes a restore that does nothing visible for the samples
    // before it.
    TypeParam value = this->samples_.back().value;
    // The serializer gets the address of this pointer. Since it already points at an object, that
    // object is filled in place.
    void* target = &value;
    ASSERT_EQ(this->serializer_->RestoreBinary(&target, sample.binary.data(),
                                               static_cast<std::uint32_t>(sample.binary.size())),
              sOk);
    EXPECT_EQ(value, sample.value);

    // Trailing bytes belong to whatever follows in the stream.
    const Bytes stream = Join({sample.binary, {0xEE, 0xEE, 0xEE}});
    // Put back to the starting value, so the second restore is judged on its own and not on what
    // the first one wrote.
    value = this->samples_.back().value;
    ICustomValueSerializer::InputRange input{stream.data(), stream.data() + stream.size()};
    ASSERT_EQ(this->serializer_->RestoreBinary(nullptr, &target, &input), sOk);
    EXPECT_EQ(value, sample.value);
    // The position moves by the size of the form alone, 4 bytes for an ipv4_t and 1 for an unset
    // ip_t, and the end stays where it was.
    EXPECT_EQ(input.position, stream.data() + sample.binary.size());
    EXPECT_EQ(input.end, stream.data() + stream.size());
  }
}

TYPED_TEST(NetworkValueSerializerTest, TruncatedBinaryIsRefusedWithoutTouchingValueOrPosition) {
  for (const auto& sample : this->samples_) {
    SCOPED_TRACE(sample.text);
    // Tries each length from 0 up to one byte short. At 0 the vector is empty and its data() may
    // be null, which must count as too short and not as a null argument.
    for (std::size_t length = 0; length < sample.binary.size(); ++length) {
      TypeParam value = this->untouched_;
      void* target = &value;
      const Bytes cut(sample.binary.begin(), sample.binary.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(this->serializer_->RestoreBinary(&target, cut.data(), static_cast<std::uint32_t>(length)), eInvalidSize)
          << length;
      ICustomValueSerializer::InputRange input{cut.data(), cut.data() + cut.size()};
      EXPECT_EQ(this->serializer_->RestoreBinary(nullptr, &target, &input), eInvalidSize) << length;
      // The position must not move even when the version byte or the address could have been read,
      // so that a caller can still report or retry from the start of the value.
      EXPECT_EQ(input.position, cut.data());
      EXPECT_EQ(value, this->untouched_);
    }
  }
}

TYPED_TEST(NetworkValueSerializerTest, StoreWritesTheTextAsStringValueAndRestoreReadsItBack) {
  for (const auto& sample : this->samples_) {
    SCOPED_TRACE(sample.text);
    auto node = test::MemoryStorage::Create("field");
    ASSERT_EQ(this->serializer_->Store(&sample.value, node.get()), sOk);
    EXPECT_EQ(StoredText(*node), sample.text);
    // One string value and no child nodes is the whole stored shape; anything more would change
    // the storage format.
    EXPECT_EQ(node->ValueNames(), std::vector<std::string>{"value"});
    EXPECT_TRUE(node->NodeNames().empty());

    TypeParam value = this->samples_.back().value;
    void* target = &value;
    ASSERT_EQ(this->serializer_->Restore(&target, node.get()), sOk);
    EXPECT_EQ(value, sample.value);

    // The locator forms behave alike.
    auto other = test::MemoryStorage::Create("field");
    ASSERT_EQ(this->serializer_->Store(nullptr, &sample.value, other.get()), sOk);
    EXPECT_EQ(StoredText(*other), sample.text);
    value = this->samples_.back().value;
    ASSERT_EQ(this->serializer_->Restore(nullptr, &target, other.get()), sOk);
    EXPECT_EQ(value, sample.value);
  }
}

TYPED_TEST(NetworkValueSerializerTest, StorageFailuresComeBackAsTheyAre) {
  auto node = test::MemoryStorage::Create("field");
  TypeParam value = this->untouched_;
  void* target = &value;
  // The node is empty, so the storage's own code for a missing value has to come through
  // unchanged.
  EXPECT_EQ(this->serializer_->Restore(&target, node.get()), eFileNotFound);

  node->FailOperation(test::MemoryStorage::Operation::SetValue, eAccessDenied);
  EXPECT_EQ(this->serializer_->Store(&value, node.get()), eAccessDenied);

  auto wrongKind = test::MemoryStorage::Create("field");
  types::variant_t number;
  number.SetUInt32(7);
  ASSERT_EQ(wrongKind->SetValue("value", &number, nullptr), sOk);
  // A number where a string belongs must fail, but only the sign is checked: failure codes are
  // negative, and the test does not fix which one it is.
  EXPECT_LT(this->serializer_->Restore(&target, wrongKind.get()), 0);
  EXPECT_EQ(value, this->untouched_);
}

TYPED_TEST(NetworkValueSerializerTest, NullArgumentsAreRefused) {
  ICustomValueSerializer* s = this->serializer_;
  TypeParam value;
  void* target = &value;
  void* none = nullptr;
  types::byte_vector_t bytes;
  auto node = test::MemoryStorage::Create("field");
  const std::uint8_t byte = 0;
  // Only the addresses matter here. One past a single object is a valid pointer, and it puts the
  // position behind the end.
  ICustomValueSerializer::InputRange backwards{&byte + 1, &byte};

  EXPECT_EQ(s->StoreBinary(nullptr, &bytes), eInvalidArgument);
  EXPECT_EQ(s->StoreBinary(&value, nullptr), eInvalidArgument);
  EXPECT_EQ(s->Store(nullptr, node.get()), eInvalidArgument);
  EXPECT_EQ(s->Store(&value, nullptr), eInvalidArgument);
  // The outer pointer is valid but leads to no object, and the serializer does not create one.
  EXPECT_EQ(s->RestoreBinary(&none, &byte, 1), eInvalidArgument);
  EXPECT_EQ(s->RestoreBinary(&target, nullptr, 1), eInvalidArgument);
  // With length 0 a null buffer is just empty input, hence eInvalidSize; with length 1 it is a bad
  // argument.
  EXPECT_EQ(s->RestoreBinary(&target, nullptr, 0), eInvalidSize);
  EXPECT_EQ(s->RestoreBinary(nullptr, &target, nullptr), eInvalidArgument);
  EXPECT_EQ(s->RestoreBinary(nullptr, &target, &backwards), eInvalidArgument);
  EXPECT_EQ(s->Restore(nullptr, node.get()), eInvalidArgument);
  EXPECT_EQ(s->Restore(&target, nullptr), eInvalidArgument);
  EXPECT_EQ(s->GetVersion(), 2u);
}

TYPED_TEST(NetworkValueSerializerTest, AllocationFailureIsReportedAndLeavesTheVector) {
  test::CountingAllocator allocator;
  // The vector allocates through the failing allocator, and the first samples take at least four
  // bytes against the two held here. For 11 22 to survive, room must be obtained before the old
  // content is given up.
  types::byte_vector_t bytes({0x11, 0x22}, abi_v1_allocator(&allocator));
  allocator.FailAll();
  EXPECT_EQ(this->serializer_->StoreBinary(&this->untouched_, &bytes), eOutOfMemory);
  EXPECT_EQ(ToBytes(bytes), (Bytes{0x11, 0x22}));
  allocator.FailNext(0);
}

// ---------------------------------------------------------------------------
// Version-tagged values

TEST(VersionedNetworkValues, UnknownVersionsAreNotSupportedEitherWay) {
  // 23 bytes are as many as the longest version 6 form needs (1 + 16 + 2 + 4 for an endpoint), so
  // the refusal comes from the tag 5 and not from missing data.
  const std::uint8_t form[] = {0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  ip_t address;
  ip_endpoint_t endpoint;
  ip_network_t network;
  address.version = endpoint.version = network.version = 5;
  const struct {
    ICustomValueSerializer* serializer;
    void* value;
  } cases[] = {{IpValueSerializer(), &address},
               {IpEndpointValueSerializer(), &endpoint},
               {IpNetworkValueSerializer(), &network}};
  for (const auto& c : cases) {
    void* target = c.value;
    EXPECT_EQ(c.serializer->RestoreBinary(&target, form, sizeof(form)), eNotSupported);

    // Filled beforehand to show that a refused store leaves the vector as it was.
    types::byte_vector_t bytes{0xAB};
    EXPECT_EQ(c.serializer->StoreBinary(c.value, &bytes), eNotSupported);
    EXPECT_EQ(ToBytes(bytes), Bytes{0xAB});

    auto node = test::MemoryStorage::Create("field");
    EXPECT_EQ(c.serializer->Store(c.value, node.get()), eNotSupported);
    // The version has to be checked before anything is written, or an empty string would be found
    // here.
    EXPECT_EQ(StoredText(*node), "<missing>");
  }
  EXPECT_EQ(address.version, 5u) << "a refused form leaves the value";
  EXPECT_EQ(network.version, 5u);
}

TEST(VersionedNetworkValues, VersionZeroReadsAsTheZeroValue) {
  ip_endpoint_t endpoint(ipv4_endpoint_t{kTen, 80});
  void* target = &endpoint;
  // The byte after the tag belongs to the next value in the stream: version 0 has no body, so one
  // byte is consumed.
  const std::uint8_t form[] = {0x00, 0xFF};
  ICustomValueSerializer::InputRange input{form, form + sizeof(form)};
  ASSERT_EQ(IpEndpointValueSerializer()->RestoreBinary(nullptr, &target, &input), sOk);
  EXPECT_EQ(endpoint.version, IpVersionNone);
  // The old address and port are cleared as well, not just the version.
  EXPECT_EQ(endpoint.Ipv4(), ipv4_endpoint_t{});
  EXPECT_EQ(input.position, form + 1);
}

// ---------------------------------------------------------------------------
// Texts accepted besides the written ones, and texts refused

// Restores `text` into a value that starts as the first sample and returns the
// value's binary form, so that values of every type compare alike.
template <class T>
Bytes RestoreText(std::string_view text, result_t& result) {
  auto node = test::MemoryStorage::Create("field");
  types::variant_t stored;
  stored.SetString(text);
  EXPECT_EQ(node->SetValue("value", &stored, nullptr), sOk);
  // Starting from the first sample lets a refused text be recognised by that sample's bytes coming
  // back.
  T value = Traits<T>::Samples().front().value;
  void* target = &value;
  result = Traits<T>::Serializer()->Restore(&target, node.get());
  types::byte_vector_t bytes;
  // Runs after a refused restore too, since the table also states the value expected in that case.
  EXPECT_EQ(Traits<T>::Serializer()->StoreBinary(&value, &bytes), sOk);
  return ToBytes(bytes);
}

// A plain function pointer to one RestoreText instantiation hides the value type, so cases for
// different types fit in one table. The type name is there for failure messages.
struct TextCase {
  const char* type;
  Bytes (*restore)(std::string_view, result_t&);
  std::string_view text;
  result_t result;
  // The value afterwards, in binary form (the first sample when refused).
  Bytes binary;
};

class NetworkValueText : public testing::TestWithParam<TextCase> {};

TEST_P(NetworkValueText, Restores) {
  const TextCase& c = GetParam();
  result_t result = sOk;
  const Bytes binary = c.restore(c.text, result);
  EXPECT_EQ(result, c.result) << c.type << " \"" << c.text << "\"";
  EXPECT_EQ(binary, c.binary) << c.type << " \"" << c.text << "\"";
}

// Also the first ipv4_t sample, and therefore what a refused ipv4_t text leaves behind.
const Bytes kPrivateBytes = {0x01, 0x00, 0xA8, 0xC0};

// Address types accept a port or scope and drop it. Parts may be hex or octal: 0xc0 is 192 and
// 0250 is 168. A colon without digits, a second "::" and an unmatched bracket are refused. So are
// numbers past their limit: 256 in an address, port 65536, /33 for version 4 and /129 for version
// 6. A network needs its prefix. The empty text is an unset value for the versioned types and an
// error for ipv4_t. Refused rows repeat the first sample, such as port 80 for an ipv4_endpoint_t.
INSTANTIATE_TEST_SUITE_P(
    Forms, NetworkValueText,
    testing::Values(
        TextCase{"ipv4_t", RestoreText<ipv4_t>, "1.2.3.4:80", sOk, {0x04, 0x03, 0x02, 0x01}},
        TextCase{"ipv4_t", RestoreText<ipv4_t>, "0xc0.0250.0.1", sOk, kPrivateBytes},
        TextCase{"ipv4_t", RestoreText<ipv4_t>, "1.2.3.4:", eUnspecified, kPrivateBytes},
        TextCase{"ipv4_t", RestoreText<ipv4_t>, "1.2.3.4/8", eUnspecified, kPrivateBytes},
        TextCase{"ipv4_t", RestoreText<ipv4_t>, "", eUnspecified, kPrivateBytes},
        TextCase{"ipv6_t", RestoreText<ipv6_t>, "[fe80::1%3]:80", sOk, kFe80_1Bytes},
        TextCase{"ipv6_t", RestoreText<ipv6_t>, "1::2::3", eUnspecified, kFe80_1Bytes},
        TextCase{"ip_t", RestoreText<ip_t>, "::1", sOk, Join({{0x06}, kLoopback6Bytes})},
        TextCase{"ip_t", RestoreText<ip_t>, "127.0.0.1", sOk, {0x04, 0x01, 0x00, 0x00, 0x7F}},
        TextCase{"ip_t", RestoreText<ip_t>, "127.0.0.1:8080", sOk, {0x04, 0x01, 0x00, 0x00, 0x7F}},
        TextCase{"ip_t", RestoreText<ip_t>, "[fe80::1%3]:80", sOk, Join({{0x06}, kFe80_1Bytes})},
        TextCase{"ip_t", RestoreText<ip_t>, "", sOk, {0x00}},
        TextCase{"ip_t", RestoreText<ip_t>, "256.0.0.1", eUnspecified, Join({{0x04}, kPrivateBytes})},
        TextCase{"ipv4_endpoint_t", RestoreText<ipv4_endpoint_t>, "10.0.0.1", sOk, {0x01, 0, 0, 0x0A, 0, 0}},
        TextCase{"ipv4_endpoint_t", RestoreText<ipv4_endpoint_t>, "10.0.0.1:80", sOk, {0x01, 0, 0, 0x0A, 0x50, 0}},
        TextCase{
            "ipv4_endpoint_t", RestoreText<ipv4_endpoint_t>, "10.0.0.1:", eUnspecified, {0x01, 0, 0, 0x0A, 0x50, 0}},
        TextCase{"ipv4_endpoint_t",
                 RestoreText<ipv4_endpoint_t>,
                 "10.0.0.1:65536",
                 eUnspecified,
                 {0x01, 0, 0, 0x0A, 0x50, 0}},
        TextCase{"ipv6_endpoint_t", RestoreText<ipv6_endpoint_t>, "fe80::1", sOk,
                 Join({kFe80_1Bytes, {0, 0, 0, 0, 0, 0}})},
        TextCase{"ipv6_endpoint_t", RestoreText<ipv6_endpoint_t>, "fe80::1]:80", eUnspecified,
                 Join({kFe80_1Bytes, {0x90, 0x1F, 0x0C, 0, 0, 0}})},
        TextCase{"ip_endpoint_t", RestoreText<ip_endpoint_t>, "", sOk, {0x00}},
        TextCase{"ip_endpoint_t", RestoreText<ip_endpoint_t>, "fe80::1%12", sOk,
                 Join({{0x06}, kFe80_1Bytes, {0, 0, 0x0C, 0, 0, 0}})},
        TextCase{"ipv4_network_t", RestoreText<ipv4_network_t>, "10.0.0.0/32", sOk, {0, 0, 0, 0x0A, 0x20}},
        TextCase{"ipv4_network_t", RestoreText<ipv4_network_t>, "10.0.0.0/33", eUnspecified, {0, 0, 0, 0x0A, 0x08}},
        TextCase{"ipv4_network_t", RestoreText<ipv4_network_t>, "10.0.0.0", eUnspecified, {0, 0, 0, 0x0A, 0x08}},
        TextCase{"ipv6_network_t", RestoreText<ipv6_network_t>, "fe80::/128", sOk,
                 Join({kFe80Bytes, {0x80, 0, 0, 0, 0}})},
        TextCase{"ipv6_network_t", RestoreText<ipv6_network_t>, "fe80::/129", eUnspecified,
                 Join({kFe80Bytes, {0x40, 0x02, 0, 0, 0}})},
        TextCase{"ip_network_t", RestoreText<ip_network_t>, "", sOk, {0x00}},
        TextCase{"ip_network_t", RestoreText<ip_network_t>, "::1/128", sOk,
                 Join({{0x06}, kLoopback6Bytes, {0x80, 0, 0, 0, 0}})},
        TextCase{"ip_network_t", RestoreText<ip_network_t>, "10.0.0.0/33", eUnspecified, {0x04, 0, 0, 0, 0x0A, 0x08}}));

// Two accessors returning the same object would shrink the set below nine. Repeated calls must
// give the same pointer.
TEST(NetworkValueSerializers, AccessorsHandOutOneDistinctObjectPerType) {
  const std::set<ICustomValueSerializer*> distinct = {
      Ipv4ValueSerializer(),         Ipv6ValueSerializer(),         IpValueSerializer(),
      Ipv4EndpointValueSerializer(), Ipv6EndpointValueSerializer(), IpEndpointValueSerializer(),
      Ipv4NetworkValueSerializer(),  Ipv6NetworkValueSerializer(),  IpNetworkValueSerializer()};
  EXPECT_EQ(distinct.size(), 9u);
  EXPECT_EQ(distinct.count(nullptr), 0u);
  EXPECT_EQ(Ipv4ValueSerializer(), Ipv4ValueSerializer());
}

}  // namespace
}  // namespace uvo::serialization
