// The emergency-access container: its payload byte for byte, refused payloads that leave the
// caller's record alone, and the encrypted form under an AES key blob.
#include <emergency_container/emergency_container.h>

#include <agent/emergency_container_format.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <pal/test_hooks.h>

#include "aes_key_blob.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace device_control {
namespace {

using test::AesKeyBlob;

// Gives every field except NarrowText3 a value other than its default, so a field skipped on the
// way shows up in the comparison. The empty text puts a zero count between two filled ones.
EmergencyContainer FullRecord() {
  EmergencyContainer record;
  record.RequestTime = 0x01DB123456789ABCull + 0x146BF33E42C000ull;
  record.AccessEndTime = 0x0102030405060708ull;
  record.ShortValue = 0xBEEF;
  record.DeviceType = 7;
  record.DeviceName = u"USB Stick \u00c4\u20ac";
  // The explicit length of 16 keeps the embedded zero and what follows; without it the text would
  // end after "serial".
  record.NarrowText1 = std::string("serial\0with zero", 16);
  record.NarrowText2 = "vid_0781";
  record.WideText2 = u"second request text";
  record.NarrowText3 = "";
  // The last character lies outside the basic plane and takes two code units, which checks that
  // the count means units and not characters.
  record.WideText3 = u"first request text \U0001F600";
  record.AccessValue = 0x80000003u;
  record.Granted = 1;
  record.NarrowText4 = "tail";
  return record;
}

// A record whose fields tell a wrongly replaced record from the one the caller had.
EmergencyContainer Marker() {
  EmergencyContainer record;
  record.DeviceName = u"kept";
  record.AccessValue = 42;
  return record;
}

// An exception of another type is not caught and fails the test by itself; a call that returns
// normally yields a text that matches no expected message.
template <class Exception>
std::string ThrownText(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& error) {
    return error.what();
  }
  return "nothing thrown";
}

// Assembles the number from the highest byte down, without ContainerReader, so a mistake shared by
// writer and reader cannot hide: 34 12 00 00 gives 0x1234.
std::uint32_t Word(const Bytes& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[offset + static_cast<std::size_t>(i)];
  return value;
}

TEST(EmergencyContainerPayload, LayoutAndRoundTrip) {
  // An empty record leaves only the fixed parts: 8 + 16 + 4 + 24 + 4 + 1 + 4 = 61 bytes.
  Bytes empty;
  SerializeEmergencyContainer(EmergencyContainer{}, empty);
  // Head 8, times 16, two 16-bit values, six counts, the access value, the flag byte, one count.
  ASSERT_EQ(empty.size(), 61u);
  EXPECT_EQ(Word(empty, 0), agent::kEmergencyContainerMagic);
  // A literal instead of the constant, so a changed format version has to be acknowledged here.
  EXPECT_EQ(Word(empty, 4), 3u);

  const EmergencyContainer full = FullRecord();
  Bytes bytes{0xAA};  // replaced, not appended to
  SerializeEmergencyContainer(full, bytes);
  // The UTF-16 name follows the fixed part: its count, then its code units little-endian.
  EXPECT_EQ(Word(bytes, 28), full.DeviceName.size());
  // The fixed part is 8 + 16 + 4 = 28 bytes and the count takes four more, so the first code unit
  // starts at 32, low byte first.
  EXPECT_EQ(bytes[32], 'U');
  EXPECT_EQ(bytes[33], 0);
  // Wide texts add two bytes for each unit, narrow ones a single byte; NarrowText3 is empty and
  // adds nothing.
  EXPECT_EQ(bytes.size(), 61u + 2 * (full.DeviceName.size() + full.WideText2.size() + full.WideText3.size()) +
                              full.NarrowText1.size() + full.NarrowText2.size() + full.NarrowText4.size());

  bytes.insert(bytes.end(), {1, 2, 3});  // ignored after the last field
  EmergencyContainer read;
  DeserializeEmergencyContainer(bytes, read);
  EXPECT_EQ(read, full);
}

TEST(EmergencyContainerPayload, RefusedPayloadsLeaveTheRecord) {
  Bytes good;
  SerializeEmergencyContainer(FullRecord(), good);
  // Patches one little-endian word in a copy of the good payload. The offsets used below are 0 for
  // the magic, 4 for the version and 28 for the count of the device name.
  auto withWord = [&](std::size_t offset, std::uint32_t value) {
    Bytes bytes = good;
    for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* text;
  };
  for (const Case& c : {
           // The cases fail at successive stages. "Head only" passes magic and version and stops
           // at the first time stamp; a name count of 0xFFFFFFFF asks for 0x1FFFFFFFE bytes and is
           // refused before any allocation; "last text cut" fails when all other fields have been
           // read, which shows that a nearly complete copy does not reach the caller.
           Case{"nothing", Bytes{}, "Invalid data"},
           Case{"three bytes", Bytes(good.begin(), good.begin() + 3), "Invalid data"},
           Case{"magic only", Bytes(good.begin(), good.begin() + 6), "Invalid data"},
           Case{"another magic", withWord(0, agent::kEmergencyContainerMagic ^ 1), "Invalid data"},
           Case{"version 2", withWord(4, 2), "Container version mismatch"},
           Case{"version 4", withWord(4, 4), "Container version mismatch"},
           Case{"head only", Bytes(good.begin(), good.begin() + 8), "Invalid data"},
           Case{"name count past the end", withWord(28, 0x7FFFFFFF), "Invalid data"},
           Case{"name count at the limit", withWord(28, 0xFFFFFFFF), "Invalid data"},
           Case{"last text cut", Bytes(good.begin(), good.end() - 1), "Invalid data"},
       }) {
    SCOPED_TRACE(c.what);
    EmergencyContainer record = Marker();
    // Caught as std::exception because the refusals are of two types, runtime_error and
    // out_of_range, that share a message.
    EXPECT_EQ(ThrownText<std::exception>([&] { DeserializeEmergencyContainer(c.bytes, record); }), c.text);
    EXPECT_EQ(record, Marker());
  }
}

class EmergencyContainerCipherTest : public ::testing::Test {
 protected:
  // A failure armed but not used up would otherwise hit a provider call in the next test.
  void TearDown() override { pal::test::ClearAllFailures(); }

  const Bytes key256_ = AesKeyBlob(CALG_AES_256, 32, 0x10);
};

TEST_F(EmergencyContainerCipherTest, RoundTripIsCbcWithZeroVectorOverThePayload) {
  const EmergencyContainer full = FullRecord();
  Bytes cipher{0xAA};
  EncryptEmergencyContainer(full, key256_, cipher);
  Bytes payload;
  SerializeEmergencyContainer(full, payload);
  // The padding is 1 to 16 bytes long, so a payload that already fills whole blocks grows by
  // another one.
  ASSERT_EQ(cipher.size(), (payload.size() / 16 + 1) * 16);

  // What the provider gives a bare AES key: CBC, zero vector, PKCS #5 padding.
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
  const unsigned char vector[16] = {};
  // OpenSSL asks for up to one block of room beyond the input length while decrypting.
  Bytes plain(cipher.size() + 16);
  int first = 0;
  int last = 0;
  // The key bytes start at 12, after the 8-byte blob header and the 4-byte key length.
  ASSERT_EQ(EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key256_.data() + 12, vector), 1);
  ASSERT_EQ(EVP_DecryptUpdate(context.get(), plain.data(), &first, cipher.data(), static_cast<int>(cipher.size())), 1);
  ASSERT_EQ(EVP_DecryptFinal_ex(context.get(), plain.data() + first, &last), 1);
  plain.resize(static_cast<std::size_t>(first + last));
  EXPECT_EQ(plain, payload);

  // Starts from the marker, so a call that changed nothing would fail the comparison.
  EmergencyContainer read = Marker();
  DecryptEmergencyContainer(cipher, key256_, read);
  EXPECT_EQ(read, full);

  // The algorithm comes from the blob alone, so the shorter key takes the same path through the
  // code.
  const Bytes key128 = AesKeyBlob(CALG_AES_128, 16, 0x33);
  EncryptEmergencyContainer(EmergencyContainer{}, key128, cipher);
  // The 61 payload bytes get 3 bytes of padding.
  EXPECT_EQ(cipher.size(), 64u);
  read = Marker();
  DecryptEmergencyContainer(cipher, key128, read);
  EXPECT_EQ(read, EmergencyContainer{});
}

TEST_F(EmergencyContainerCipherTest, FailuresLeaveRecordAndOutput) {
  Bytes cipher;
  EncryptEmergencyContainer(FullRecord(), key256_, cipher);
  Bytes tampered = cipher;
  // Changing one cipher byte garbles the whole last block once decrypted, and with it the padding.
  tampered.back() ^= 0x01;
  Bytes otherBlob = key256_;
  // Byte 6 belongs to the algorithm id, which starts at offset 4; the key length and key bytes
  // stay as they were, so the refusal is about the algorithm.
  otherBlob[6] = 0x01;  // algorithm 0x6601: refused by the provider

  struct Case {
    const char* what;
    std::function<void(EmergencyContainer&)> call;
  };
  for (const Case& c : {
           Case{"wrong key", [&](EmergencyContainer& r) { DecryptEmergencyContainer(cipher, AesKeyBlob(CALG_AES_256, 32, 0x11), r); }},
           Case{"tampered last block", [&](EmergencyContainer& r) { DecryptEmergencyContainer(tampered, key256_, r); }},
           Case{"not a whole block", [&](EmergencyContainer& r) {
                  DecryptEmergencyContainer(Bytes(cipher.begin(), cipher.end() - 1), key256_, r);
                }},
           Case{"refused key blob", [&](EmergencyContainer& r) { DecryptEmergencyContainer(cipher, otherBlob, r); }},
       }) {
    SCOPED_TRACE(c.what);
    EmergencyContainer record = Marker();
    EXPECT_ANY_THROW(c.call(record));
    EXPECT_EQ(record, Marker());
  }

  // Empty input: refused before the provider is asked for a context.
  pal::test::FailNext("CryptAcquireContextW", 5);
  EmergencyContainer record = Marker();
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { DecryptEmergencyContainer(Bytes{}, key256_, record); }),
            "Data blob is empty");
  // The armed failure is still there, so the provider was not asked; the first encryption below
  // uses it up.
  EXPECT_EQ(pal::test::PendingFailures("CryptAcquireContextW"), 1u);
  EXPECT_EQ(record, Marker());

  // The same failure met on the way: a check failure naming the source; no output.
  Bytes out{0xAA};
  EXPECT_THROW(EncryptEmergencyContainer(FullRecord(), key256_, out), uvo::CheckFailedException);
  // Hits the first CryptEncrypt call, the one that only asks for the size.
  pal::test::FailNext("CryptEncrypt", NTE_BAD_DATA);
  EXPECT_THROW(EncryptEmergencyContainer(FullRecord(), key256_, out), uvo::CheckFailedException);
  EXPECT_THROW(EncryptEmergencyContainer(FullRecord(), otherBlob, out), uvo::CheckFailedException);
  // Acquiring, encrypting and importing have each failed once by now, and the output still holds
  // its starting byte.
  EXPECT_EQ(out, Bytes{0xAA});
  try {
    EncryptEmergencyContainer(FullRecord(), otherBlob, out);
  } catch (const uvo::CheckFailedException& failure) {
    EXPECT_NE(std::string(failure.File()).find("emergency_container"), std::string::npos);
  }
}

TEST_F(EmergencyContainerCipherTest, KeyAndProviderStates) {
  CryptKey key;
  Bytes bytes{1, 2, 3};
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { key.Encrypt(bytes); }), "Key is not initialized");
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { key.Decrypt(bytes); }), "Key is not initialized");
  CryptProvider provider;
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { key.Import(provider, key256_); }),
            "Service provider is not initialized");

  // Armed for two calls: TryAcquire reports the first as false, Acquire turns the second into an
  // exception, and the third attempt succeeds.
  pal::test::FailNext("CryptAcquireContextW", 5, 2);
  EXPECT_FALSE(provider.TryAcquire());
  EXPECT_THROW(provider.Acquire(), uvo::CheckFailedException) << "the same failure once more";
  ASSERT_TRUE(provider.TryAcquire());
  ASSERT_TRUE(key.Import(provider, key256_));
  // The key holds its own reference: it outlives the provider object.
  provider.Release();
  EXPECT_TRUE(key.Encrypt(bytes));
  EXPECT_EQ(bytes.size(), 16u);
  // The same key object can decrypt right after encrypting because each call is a final block,
  // which resets the chaining to the initial vector.
  EXPECT_TRUE(key.Decrypt(bytes));
  EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
  // Needed because the provider was released above; without a context Import would throw instead
  // of returning false.
  ASSERT_TRUE(provider.TryAcquire());
  // Two bytes are too short even for the blob header. Import returns before it destroys anything,
  // and the encryption below proves that the earlier key still works.
  EXPECT_FALSE(key.Import(provider, Bytes{1, 2})) << "refused: the key held stays";
  EXPECT_TRUE(key.Encrypt(bytes));
}

}  // namespace
}  // namespace device_control
