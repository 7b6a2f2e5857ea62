// An algorithm instance of the GOST 2012 provider with counting hooks, and reference digests
// taken from the hash directly, for the provider and object hashing tests.
#pragma once

#include <signature_library/gost2012_hash.h>
#include <signature_library/provider.h>

#include "truv_test_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace truv_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// GOST R 34.11-2012 with a 256-bit digest, in the library's byte order.
inline Bytes Digest(const Bytes& data) {
  Gost2012HashContext state{};
  std::size_t size = sizeof state;
  Gost2012HashContext* hash = nullptr;
  EXPECT_EQ(Gost2012HashInit(&state, &size, 256, &hash), 0);
  EXPECT_EQ(Gost2012HashUpdate(hash, data.data(), data.size()), 0);
  Bytes digest(32);
  EXPECT_EQ(Gost2012HashFinal(hash, digest.data(), digest.size()), 0);
  return digest;
}

// The digest of the empty message, as Debian's rhash prints it.
inline const Bytes kEmptyDigest = FromHex("3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb");

class ProviderTest : public TruvHooksTest {
 protected:
  void SetUp() override {
    TruvHooksTest::SetUp();
    instance_ = TRUV_CreateParList(nullptr, TRUV_ID_ALGORITHM_INSTANCE, nullptr, 0);
    ASSERT_NE(instance_, nullptr);
    ASSERT_NE(TRUV_AddParam(instance_, TRUV_ID_PROVIDER, &TRUV_Gost2012Provider, 0), nullptr);
  }
  void TearDown() override {
    TRUV_DeleteParList(instance_);
    TruvHooksTest::TearDown();
  }

  TRUV_PARLIST* instance_ = nullptr;
};

}  // namespace truv_test
