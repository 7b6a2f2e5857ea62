// Secrets leave no copy behind in the blocks they give back.

#include <component/uvo/system/security/secret_bytes.h>
#include <component/uvo/types/basic_string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "support/test_services.h"

namespace {

const std::vector<std::uint8_t> kSecret = {0x5e, 0xc7, 0x37, 0x4b, 0x65, 0x79, 0x21, 0x9a,
                                           0x5e, 0xc7, 0x37, 0x4b, 0x65, 0x79, 0x21, 0x9b};

class SecretTest : public ::testing::Test {
 protected:
  SecretTest() { allocator_.WatchFreedBlocksFor(kSecret); }
  ~SecretTest() override { EXPECT_EQ(allocator_.LiveBlocks(), 0); }

  uvo::abi_v1_allocator Allocator() { return uvo::abi_v1_allocator(&allocator_); }

  uvo::test::CountingAllocator allocator_;
};

// The watch itself: a plain vector gives its block back as it was.
TEST_F(SecretTest, APlainVectorIsFreedHoldingTheSecret) {
  {
    uvo::types::byte_vector_t plain(Allocator());
    plain.append(kSecret.data(), kSecret.data() + kSecret.size());
  }
  EXPECT_EQ(allocator_.FreedHoldingSecret(), 1);
}

// Bytes past the size still hold what was there before: the whole storage is wiped.
TEST_F(SecretTest, AVectorIsWipedWholeBeforeItIsFreed) {
  {
    uvo::SecretBytes secret(Allocator());
    secret.value.reserve(64);
    secret.value.append(kSecret.data(), kSecret.data() + kSecret.size());
    secret.value.resize(1);
  }
  EXPECT_EQ(allocator_.FreedHoldingSecret(), 0);
  EXPECT_EQ(allocator_.Allocations(), 1);
}

// A longer secret takes a block of its exact size; the old one goes back wiped.
TEST_F(SecretTest, AssignWipesTheStorageItReplaces) {
  uvo::SecretBytes secret(Allocator());
  secret.Assign(kSecret.data(), kSecret.data() + kSecret.size());
  std::uint8_t other[40] = {};
  std::fill(std::begin(other), std::end(other), 7);
  secret.Assign(std::begin(other), std::end(other));
  EXPECT_EQ(allocator_.Allocations(), 2);
  EXPECT_EQ(allocator_.FreedHoldingSecret(), 0);
  EXPECT_EQ(secret.value.capacity(), 40u);
  EXPECT_TRUE(std::equal(std::begin(other), std::end(other), secret.value.begin(), secret.value.end()));
}

TEST_F(SecretTest, AStringIsWipedBeforeItIsFreed) {
  const std::string text(kSecret.begin(), kSecret.end());
  {
    // Longer than the inline buffer, so that it lives in a block of the allocator.
    uvo::Secret<uvo::types::string_t> secret(text + text + text, Allocator());
    ASSERT_GE(allocator_.Allocations(), 1);
  }
  EXPECT_EQ(allocator_.FreedHoldingSecret(), 0);
}

TEST(Secret, APlainObjectIsZeroedWhenItGoes) {
  alignas(uvo::Secret<std::uint8_t[16]>) std::uint8_t storage[sizeof(uvo::Secret<std::uint8_t[16]>)];
  auto* secret = new (storage) uvo::Secret<std::uint8_t[16]>();
  std::copy(kSecret.begin(), kSecret.end(), secret->value);
  secret->~Secret();
  EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](std::uint8_t byte) { return byte == 0; }));
}

}  // namespace
