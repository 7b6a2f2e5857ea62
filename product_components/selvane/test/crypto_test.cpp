// Ciphers through the crypto factory: known answers, padding, names, short keys and failed
// decryption.

#include "crypto.h"
#include "cipher_table.h"
#include "crypto_factory.h"
#include "crypto_library.h"

#include <selvane/crypto.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/text/digits.h>

#include "support/test_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Bytes = uvo::types::byte_vector_t;

Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<unsigned char>(uvo::text::HexDigitValue(hex[i]) * 16 + uvo::text::HexDigitValue(hex[i + 1])));
  }
  return bytes;
}

Bytes Filled(std::uint32_t size, unsigned char first) {
  Bytes bytes;
  for (std::uint32_t i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>(first + i));
  return bytes;
}

std::vector<unsigned char> Std(const Bytes& bytes) {
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

class CryptoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(uvo::detail::ModuleLockCount(), 0) << "another object is alive";
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    ASSERT_EQ((uvo::CreateObjectInstance<encryption::CryptoFactory, uvo::LocatorObjectFactory>(&locator_, factory_)),
              uvo::sOk);
  }

  void TearDown() override {
    factory_.reset();
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 0);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(tracer_.OpenBuffers(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
    EXPECT_EQ(tracer_.RefCount(), 1);
    EXPECT_EQ(locator_.RefCount(), 1);
  }

  uvo::result_t Create(const char* name, const Bytes& iv, const Bytes& key,
                       uvo::iface_ptr_t<encryption::ICrypto>& out) {
    return factory_->CreateCrypto(uvo::types::string_t(name), iv, key, out.put());
  }

  uvo::iface_ptr_t<encryption::ICrypto> MakeCrypto(const char* name, const Bytes& iv, const Bytes& key) {
    uvo::iface_ptr_t<encryption::ICrypto> crypto;
    EXPECT_EQ(Create(name, iv, key, crypto), uvo::sOk) << name;
    return crypto;
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  uvo::iface_ptr_t<encryption::ICryptoFactory> factory_;
};

// The key and the IV live in blocks of the module's allocator, which get them back wiped.
TEST_F(CryptoTest, KeyAndIvAreWipedBeforeTheirBlocksGoBack) {
  const Bytes key = Filled(32, 0x40);
  const Bytes iv = Filled(16, 0x90);
  for (const Bytes* secret : {&key, &iv}) {
    SCOPED_TRACE(secret == &key ? "key" : "iv");
    allocator_.WatchFreedBlocksFor(Std(*secret));
    const std::int64_t before = allocator_.Allocations();
    {
      auto crypto = MakeCrypto("EVP_aes_256_cbc", iv, key);
      ASSERT_TRUE(crypto);
      // Each direction holds its own copy of both.
      EXPECT_GE(allocator_.Allocations() - before, 4);
      Bytes output;
      ASSERT_EQ(crypto->Encrypt(Filled(40, 1), output), uvo::sOk);
    }
    EXPECT_EQ(allocator_.FreedHoldingSecret(), 0);
  }
}

// Published vectors; the ciphertext is the leading part of the output, the output length follows
// the padding (block ciphers always pad, a full block after whole blocks).
TEST_F(CryptoTest, KnownAnswersAndTheirWayBack) {
  struct Case {
    const char* name;
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipherPrefix;
    std::uint32_t outputLength;
  };
  const Case cases[] = {
      // NIST SP 800-38A, F.2.5 CBC-AES256.Encrypt.
      {"EVP_aes_256_cbc", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "000102030405060708090a0b0c0d0e0f",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
       "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b",
       80},
      // RFC 6229, 128-bit key 0x0102...10: the key stream at offsets 0 and 16 (zero plaintext).
      {"EVP_rc4", "0102030405060708090a0b0c0d0e0f10", "",
       "0000000000000000000000000000000000000000000000000000000000000000",
       "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c", 32},
      // The classic single-DES worked example.
      {"EVP_des_ecb", "133457799bbcdff1", "", "0123456789abcdef", "85e813540f0ab405", 16},
      // The null cipher is the identity, with nothing added.
      {"EVP_enc_null", "", "", "00ff10ee7a", "00ff10ee7a", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto crypto = MakeCrypto(c.name, FromHex(c.iv), FromHex(c.key));
    ASSERT_TRUE(crypto);
    const Bytes plain = FromHex(c.plain);
    Bytes encrypted;
    ASSERT_EQ(crypto->Encrypt(plain, encrypted), uvo::sOk);
    ASSERT_EQ(encrypted.size(), c.outputLength);
    const Bytes prefix = FromHex(c.cipherPrefix);
    EXPECT_EQ(Std(Bytes(encrypted.data(), encrypted.data() + prefix.size())), Std(prefix));
    Bytes decrypted;
    ASSERT_EQ(crypto->Decrypt(encrypted, decrypted), uvo::sOk);
    EXPECT_EQ(Std(decrypted), Std(plain));
  }
}

// Every call starts afresh: the same input gives the same output, whole blocks gain a padding block.
TEST_F(CryptoTest, EachCallPadsAndStandsAlone) {
  auto crypto = MakeCrypto("EVP_aes_256_cbc", Filled(16, 0x40), Filled(32, 1));
  ASSERT_TRUE(crypto);
  for (const auto& [inputLength, outputLength] :
       {std::pair<std::uint32_t, std::uint32_t>{0, 16}, {5, 16}, {16, 32}, {31, 32}, {1000, 1008}}) {
    SCOPED_TRACE(inputLength);
    const Bytes input = Filled(inputLength, 7);
    Bytes first;
    Bytes second;
    ASSERT_EQ(crypto->Encrypt(input, first), uvo::sOk);
    ASSERT_EQ(crypto->Encrypt(input, second), uvo::sOk);
    EXPECT_EQ(first.size(), outputLength);
    EXPECT_EQ(Std(first), Std(second));
    Bytes back = Filled(3, 0xEE);  // replaced, not appended to
    ASSERT_EQ(crypto->Decrypt(first, back), uvo::sOk);
    EXPECT_EQ(Std(back), Std(input));
  }
}

// Messages of more than 32 MiB take a fresh mapping for their output, hinted to huge pages; the
// bytes are the same as for any other size.
TEST_F(CryptoTest, LargeMessagesRoundTrip) {
  auto crypto = MakeCrypto("EVP_aes_256_cbc", Filled(16, 0x40), Filled(32, 1));
  ASSERT_TRUE(crypto);
  const Bytes input = Filled((32u << 20) + 5, 3);
  Bytes encrypted;
  ASSERT_EQ(crypto->Encrypt(input, encrypted), uvo::sOk);
  ASSERT_EQ(encrypted.size(), (32u << 20) + 16);
  Bytes back;
  ASSERT_EQ(crypto->Decrypt(encrypted, back), uvo::sOk);
  EXPECT_TRUE(back.size() == input.size() && std::equal(back.begin(), back.end(), input.begin()));
}

// A stream cipher keeps the length; no padding is added or expected.
TEST_F(CryptoTest, StreamCipherKeepsTheLength) {
  auto crypto = MakeCrypto("EVP_rc4", {}, Filled(16, 9));
  ASSERT_TRUE(crypto);
  for (std::uint32_t length : {0u, 1u, 17u}) {
    Bytes encrypted;
    ASSERT_EQ(crypto->Encrypt(Filled(length, 3), encrypted), uvo::sOk);
    EXPECT_EQ(encrypted.size(), length);
    Bytes back;
    ASSERT_EQ(crypto->Decrypt(encrypted, back), uvo::sOk);
    EXPECT_EQ(Std(back), Std(Filled(length, 3)));
  }
}

// Every name the table holds works, the legacy ones (DES, DESX, RC2, RC4, Blowfish, CAST5) included.
TEST_F(CryptoTest, EveryNameOfTheTableEncryptsAndDecrypts) {
  const char* const names[] = {
      "EVP_enc_null",    "EVP_aes_128_cbc",  "EVP_aes_128_ecb", "EVP_aes_128_cfb",  "EVP_aes_128_ofb",
      "EVP_aes_192_cbc", "EVP_aes_192_ecb",  "EVP_aes_192_cfb", "EVP_aes_192_ofb",  "EVP_aes_256_cbc",
      "EVP_aes_256_ecb", "EVP_aes_256_cfb",  "EVP_aes_256_ofb", "EVP_des_cbc",      "EVP_des_ecb",
      "EVP_des_cfb",     "EVP_des_ofb",      "EVP_des_ede_cbc", "EVP_des_ede",      "EVP_des_ede_ofb",
      "EVP_des_ede_cfb", "EVP_des_ede3_cbc", "EVP_des_ede3",    "EVP_des_ede3_ofb", "EVP_des_ede3_cfb",
      "EVP_desx_cbc",    "EVP_rc4",          "EVP_rc2_cbc",     "EVP_rc2_ecb",      "EVP_rc2_cfb",
      "EVP_rc2_ofb",     "EVP_bf_cbc",       "EVP_bf_ecb",      "EVP_bf_cfb",       "EVP_bf_ofb",
      "EVP_cast5_cbc",   "EVP_cast5_ecb",    "EVP_cast5_cfb",   "EVP_cast5_ofb",
  };
  EXPECT_EQ(encryption::CipherNameTable::Instance().size(), std::size(names)) << "IDEA is absent from the library";
  const Bytes input = Filled(37, 0x21);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto crypto = MakeCrypto(name, Filled(16, 0x80), Filled(32, 0x10));
    ASSERT_TRUE(crypto);
    Bytes encrypted;
    ASSERT_EQ(crypto->Encrypt(input, encrypted), uvo::sOk);
    if (std::string_view(name) != "EVP_enc_null") {
      EXPECT_NE(Std(encrypted), Std(input));
    }
    Bytes back;
    ASSERT_EQ(crypto->Decrypt(encrypted, back), uvo::sOk);
    EXPECT_EQ(Std(back), Std(input));
  }
}

// Only an exact, whole, case-sensitive name of the table is a cipher; nothing is left alive and
// each refusal is traced as an error.
TEST_F(CryptoTest, UnknownNamesAreInvalidArguments) {
  const char* const names[] = {"evp_aes_256_cbc", "EVP_aes_256_cbc ", "EVP_aes_256_cb",     "EVP_aes_256_cbc_",
                               "EVP_aes_256_gcm", "EVP_chacha20",     "EVP_idea_cbc",       "EVP_idea_ecb",
                               "EVP_idea_cfb",    "EVP_idea_ofb",     "EVP_aes_128_cfb128", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    encryption::ICrypto* out = reinterpret_cast<encryption::ICrypto*>(&allocator_);
    EXPECT_EQ(factory_->CreateCrypto(uvo::types::string_t(name), Filled(16, 0), Filled(32, 0), &out),
              uvo::eInvalidArgument);
    EXPECT_EQ(out, reinterpret_cast<encryption::ICrypto*>(&allocator_)) << "out is left untouched";
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 1) << "only the factory";
  }
  const auto lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), std::size(names));
  for (const auto& line : lines) EXPECT_EQ(line.level, uvo::trace::LevelError) << line.text;
}

// A refusal is traced through the tracer the factory took when it was made, not one the locator
// hands out later.
TEST_F(CryptoTest, RefusalsAreTracedThroughTheFactorysTracer) {
  uvo::test::CapturingTracer later;
  locator_.Set(uvo::ITracer::Iid, &later);
  encryption::ICrypto* out = nullptr;
  EXPECT_EQ(factory_->CreateCrypto(uvo::types::string_t("EVP_nothing"), Filled(16, 0), Filled(32, 0), &out),
            uvo::eInvalidArgument);
  locator_.Set(uvo::ITracer::Iid, &tracer_);
  EXPECT_EQ(tracer_.Lines().size(), 1u);
  EXPECT_TRUE(later.Lines().empty());
  EXPECT_EQ(later.RefCount(), 1);
}

// A key or IV shorter than the cipher's is refused; longer ones are cut to the cipher's lengths.
TEST_F(CryptoTest, KeysAndIvsAreCutToTheCiphersLengths) {
  struct Case {
    const char* name;
    std::uint32_t ivLength;
    std::uint32_t keyLength;
    uvo::result_t expected;
  };
  const Case cases[] = {
      {"EVP_aes_256_cbc", 16, 32, uvo::sOk},
      {"EVP_aes_256_cbc", 16, 31, uvo::eBufferTooSmall},
      {"EVP_aes_256_cbc", 15, 32, uvo::eBufferTooSmall},
      {"EVP_aes_256_cbc", 0, 0, uvo::eBufferTooSmall},
      {"EVP_aes_256_ecb", 0, 32, uvo::sOk},
      {"EVP_des_ecb", 0, 7, uvo::eBufferTooSmall},
      {"EVP_des_ede3_cbc", 8, 23, uvo::eBufferTooSmall},
      {"EVP_rc4", 0, 16, uvo::sOk},
      {"EVP_rc4", 0, 15, uvo::eBufferTooSmall},
      {"EVP_enc_null", 0, 0, uvo::sOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " iv " << c.ivLength << " key " << c.keyLength);
    encryption::ICrypto* out = nullptr;
    EXPECT_EQ(factory_->CreateCrypto(uvo::types::string_t(c.name), Filled(c.ivLength, 1), Filled(c.keyLength, 2), &out),
              c.expected);
    EXPECT_EQ(out != nullptr, c.expected == uvo::sOk);
    if (out != nullptr) out->Release();
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 1);
  }

  // One 48-byte vector as both: its first 16 bytes are the IV, its first 32 the key.
  const Bytes both = Filled(48, 0x30);
  auto cut = MakeCrypto("EVP_aes_256_cbc", both, both);
  auto exact = MakeCrypto("EVP_aes_256_cbc", Filled(16, 0x30), Filled(32, 0x30));
  ASSERT_TRUE(cut && exact);
  Bytes fromCut;
  Bytes fromExact;
  ASSERT_EQ(cut->Encrypt(Filled(40, 5), fromCut), uvo::sOk);
  ASSERT_EQ(exact->Encrypt(Filled(40, 5), fromExact), uvo::sOk);
  EXPECT_EQ(Std(fromCut), Std(fromExact));
}

// A failed decryption delivers nothing: the caller's output keeps what it held, and the library's
// error queue is left empty.
TEST_F(CryptoTest, FailedDecryptionLeavesTheOutputAlone) {
  auto right = MakeCrypto("EVP_aes_256_cbc", Filled(16, 0), Filled(32, 1));
  ASSERT_TRUE(right);
  Bytes encrypted;
  ASSERT_EQ(right->Encrypt(Filled(100, 9), encrypted), uvo::sOk);

  const Bytes kept = FromHex("deadbeef");
  struct Case {
    const char* what;
    Bytes key;
    Bytes input;
  };
  const Case cases[] = {
      // A key whose last block does not unpad by chance, as about one key in 256 would.
      {"wrong key", Filled(32, 2), encrypted},
      {"empty input", Filled(32, 1), {}},
      {"not whole blocks", Filled(32, 1), Bytes(encrypted.data(), encrypted.data() + encrypted.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto crypto = MakeCrypto("EVP_aes_256_cbc", Filled(16, 0), c.key);
    ASSERT_TRUE(crypto);
    Bytes output = kept;
    EXPECT_EQ(crypto->Decrypt(c.input, output), uvo::eUnspecified);
    EXPECT_EQ(Std(output), Std(kept));
    EXPECT_EQ(selvane::crypto::ERR_peek_error(), 0u) << "the thread's next TLS call would take the reasons for its own";
  }
  // The object is still usable after a failure.
  Bytes back;
  EXPECT_EQ(right->Decrypt(encrypted, back), uvo::sOk);
  EXPECT_EQ(Std(back), Std(Filled(100, 9)));
}

// One object shared by threads: its lock keeps each call whole, so every result is right.
TEST_F(CryptoTest, ThreadsShareOneObject) {
  auto crypto = MakeCrypto("EVP_aes_256_cbc", Filled(16, 0x11), Filled(32, 0x22));
  ASSERT_TRUE(crypto);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const Bytes input = Filled(static_cast<std::uint32_t>(100 + t * 7), static_cast<unsigned char>(t));
      for (int i = 0; i < 200; ++i) {
        Bytes encrypted;
        Bytes back;
        if (crypto->Encrypt(input, encrypted) != uvo::sOk || crypto->Decrypt(encrypted, back) != uvo::sOk ||
            Std(back) != Std(input)) {
          ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The factory answers its interface and 0 only, and a null out pointer is refused.
TEST_F(CryptoTest, ObjectsAnswerTheirInterfaceOnly) {
  auto crypto = MakeCrypto("EVP_aes_128_cbc", Filled(16, 0), Filled(16, 0));
  ASSERT_TRUE(crypto);
  void* out = &out;
  EXPECT_EQ(crypto->QueryInterface(encryption::ICryptoFactory::Iid, &out), uvo::eNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(crypto->QueryInterface(encryption::ICrypto::Iid, &out), uvo::sOk);
  EXPECT_EQ(out, crypto.get());
  crypto->Release();
  out = &out;
  EXPECT_EQ(factory_->QueryInterface(encryption::ICrypto::Iid, &out), uvo::eNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory_->CreateCrypto(uvo::types::string_t("EVP_aes_128_cbc"), Filled(16, 0), Filled(16, 0), nullptr),
            uvo::eInvalidArgument);
}

}  // namespace
