/*
 * Checks an object that keeps secrets encrypted in memory and turns those encrypted blocks into
 * blobs for the user or the machine. The fixture creates it through its class entry and factory,
 * then holds three interfaces to the same object. A typical path runs from a plain secret to a
 * memory block, from there to a blob, back to a block, and finally to the plain bytes for
 * comparison. Outputs are often filled with stale bytes beforehand, so that a failing call must be
 * seen to empty them. A counting allocator shows at the end whether every reference was given
 * back.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/security/data_protection.h>

#include <gtest/gtest.h>

#include <pal/windows.h>

#include <algorithm>
#include <cstdio>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_environment.h"
#include "support/temp_directory.h"
#include "support/test_services.h"

namespace {

using uvo::DataRange;
using uvo::types::byte_vector_t;

// The bytes count up from 0xA0, so for the short sizes used here none is zero and the secret can
// be told from zero padding. Secrets of different lengths share their first bytes but never
// compare equal.
std::vector<std::uint8_t> Secret(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  return bytes;
}

// The range only points into the vector: begin is the first byte and end lies one past the last.
// The vector must outlive the range and must not be resized while it is in use.
DataRange RangeOf(const std::vector<std::uint8_t>& bytes) {
  return {bytes.data(), bytes.data() + bytes.size()};
}
DataRange RangeOf(const byte_vector_t& bytes) {
  return {bytes.data(), bytes.data() + bytes.size()};
}

// Brings the result into the vector type that Secret returns, so the two can be compared directly.
std::vector<std::uint8_t> Copy(const byte_vector_t& bytes) {
  return {bytes.begin(), bytes.end()};
}

// An output that already holds bytes, so that a test sees it emptied.
byte_vector_t Stale() {
  return byte_vector_t{1, 2, 3};
}

// The object made through its class-table row, over a locator that supplies the allocator, with
// key folders of the test's own.
class DataProtectionTest : public ::testing::Test {
 protected:
  // The allocator has to be in the locator before CreateInstance, which fails without one. All
  // three interface pointers must be set for the tests to run, hence the fatal assertions.
  void SetUp() override {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    uvo::IObjectFactory* factory = nullptr;
    const uvo::ModuleClassEntry entry = uvo::DataProtectionClass();
    ASSERT_EQ(entry.classId, uvo::kDataProtectionClassId);
    ASSERT_EQ(entry.createFactory(&locator_, &factory), uvo::sOk);
    ASSERT_EQ(factory->CreateInstance(&locator_, uvo::IMemoryProtection::Iid, memory_.put_void()), uvo::sOk);
    // The factory is needed only to make the object, which stays alive through the reference in
    // memory_.
    factory->Release();
    ASSERT_EQ(memory_->QueryInterface(uvo::IDataProtection::Iid, user_.put_void()), uvo::sOk);
    ASSERT_EQ(memory_->QueryInterface(uvo::IMachineDataProtection::Iid, machine_.put_void()), uvo::sOk);
  }

  // All three references go first; the object's own block is freed with the last of them, and only
  // then can the count be zero.
  void TearDown() override {
    memory_.reset();
    user_.reset();
    machine_.reset();
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }

  // Fails the test without stopping it, since a fatal assertion cannot be used in a function that
  // returns a value. The caller may then receive an empty block.
  byte_vector_t Protected(const std::vector<std::uint8_t>& secret) {
    byte_vector_t block;
    const DataRange plain = RangeOf(secret);
    EXPECT_EQ(memory_->ProtectMemory(&plain, &block), uvo::sOk);
    return block;
  }

  // Returns nothing when the call fails, so that a failure stays distinct from successfully
  // opening an empty secret.
  std::optional<std::vector<std::uint8_t>> Opened(const byte_vector_t& block) {
    byte_vector_t plain = Stale();
    const DataRange range = RangeOf(block);
    const uvo::result_t result = memory_->UnprotectMemory(&range, &plain);
    if (UVO_FAILED(result)) {
      // A failed call must clear the output; the three stale bytes would otherwise still be there.
      EXPECT_TRUE(plain.empty());
      return std::nullopt;
    }
    return Copy(plain);
  }

  // The folder is declared ahead of the two variables because their initialisers ask it for paths,
  // and members are initialised in declaration order.
  uvo::test::TempDirectory keys_;
  uvo::test::ScopedEnvironmentVariable userKeys_{"PAL_PROTECT_USER_DIR", keys_.File("user")};
  uvo::test::ScopedEnvironmentVariable machineKeys_{"PAL_PROTECT_MACHINE_DIR", keys_.File("machine")};
  uvo::test::CountingAllocator allocator_;
  uvo::test::TestLocator locator_;
  uvo::iface_ptr_t<uvo::IMemoryProtection> memory_;
  uvo::iface_ptr_t<uvo::IDataProtection> user_;
  uvo::iface_ptr_t<uvo::IMachineDataProtection> machine_;
};

TEST_F(DataProtectionTest, BlocksHoldTheLengthAndTheSecretRoundedUpToSixteen) {
  // The block is the secret plus four length bytes, rounded up to a multiple of 16. So 12 + 4 = 16
  // still fits one unit, 13 + 4 = 17 needs 32, 28 + 4 fills 32 exactly, and 29 + 4 = 33 needs 48.
  const std::pair<std::size_t, std::uint32_t> sizes[] = {{0, 16}, {1, 16}, {12, 16}, {13, 32}, {28, 32}, {29, 48}};
  for (const auto& [size, blockSize] : sizes) {
    const std::vector<std::uint8_t> secret = Secret(size);
    byte_vector_t block = Stale();
    const DataRange plain = RangeOf(secret);
    ASSERT_EQ(memory_->ProtectMemory(&plain, &block), uvo::sOk) << size;
    EXPECT_EQ(block.size(), blockSize) << size;
    // An empty sequence is found in any block and a very short one can turn up by chance, so the
    // search starts at four bytes.
    if (size >= 4) {
      EXPECT_EQ(std::search(block.begin(), block.end(), secret.begin(), secret.end()), block.end()) << size;
    }
    // Has to come before the call below, which decrypts the block in place and leaves it unusable
    // for the object.
    EXPECT_EQ(Opened(block), secret) << size;
    // The block is encrypted as a whole: the layer opens it to the length, the secret and zeros.
    ASSERT_TRUE(CryptUnprotectMemory(block.data(), block.size(), CRYPTPROTECTMEMORY_SAME_PROCESS));
    // Low byte of the length, stored lowest byte first. Sizes below 256 fit in it entirely.
    EXPECT_EQ(block[0], size);
    EXPECT_TRUE(std::equal(secret.begin(), secret.end(), block.begin() + 4));
    EXPECT_TRUE(std::all_of(block.begin() + 4 + size, block.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

TEST_F(DataProtectionTest, ABlockWhoseLengthDoesNotFitIsAnInvalidSize) {
  // Stored lengths past the block's room, encrypted as the object would.
  for (std::uint32_t stored : {13u, 29u, 0xFFFFFFFFu}) {
    byte_vector_t block(32);
    // Writes the length lowest byte first into the first four bytes.
    for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(stored >> (8 * i));
    const std::uint32_t size = stored == 13 ? 16 : 32;
    block.resize(size);
    ASSERT_TRUE(CryptProtectMemory(block.data(), size, CRYPTPROTECTMEMORY_SAME_PROCESS));
    byte_vector_t out = Stale();
    const DataRange range = RangeOf(block);
    EXPECT_EQ(memory_->UnprotectMemory(&range, &out), uvo::eInvalidSize) << stored;
    EXPECT_TRUE(out.empty());
  }
  // Too short for a length, and not whole blocks.
  byte_vector_t out = Stale();
  // No bytes at all is a size error, while 20 bytes is an argument error because it is not a
  // multiple of 16. The two codes are kept apart.
  const DataRange empty{nullptr, nullptr};
  EXPECT_EQ(memory_->UnprotectMemory(&empty, &out), uvo::eInvalidSize);
  EXPECT_TRUE(out.empty());
  const std::vector<std::uint8_t> partial(20, 1);
  const DataRange partialRange = RangeOf(partial);
  // The previous call emptied the vector, so it is filled again to make the next check meaningful.
  out = Stale();
  EXPECT_EQ(memory_->UnprotectMemory(&partialRange, &out), uvo::eInvalidArgument);
  EXPECT_TRUE(out.empty());
}

TEST_F(DataProtectionTest, UserBlobsRoundTripToABlockOfTheSameSecret) {
  const std::vector<std::uint8_t> secret = Secret(21);
  const byte_vector_t block = Protected(secret);
  byte_vector_t blob = Stale();
  const DataRange blockRange = RangeOf(block);
  // The input is the encrypted memory block, not the plain secret, and UnprotectData likewise
  // returns a block. The plain bytes appear only through UnprotectMemory.
  ASSERT_EQ(user_->ProtectData(&blockRange, &blob), uvo::sOk);
  EXPECT_EQ(std::search(blob.begin(), blob.end(), secret.begin(), secret.end()), blob.end());
  byte_vector_t back = Stale();
  const DataRange blobRange = RangeOf(blob);
  ASSERT_EQ(user_->UnprotectData(&blobRange, &back), uvo::sOk);
  // 21 bytes plus the four-byte length make 25, rounded up to 32: the blob opens to a block of the
  // usual layout.
  EXPECT_EQ(back.size(), 32u);
  EXPECT_EQ(Opened(back), secret);
}

TEST_F(DataProtectionTest, MachineBlobsRoundTripWithAndWithoutEntropy) {
  const std::vector<std::uint8_t> secret = Secret(13);
  const byte_vector_t block = Protected(secret);
  const DataRange blockRange = RangeOf(block);
  const std::vector<std::uint8_t> salt = {'s', 'a', 'l', 't'};
  // A range of two null pointers means no entropy. The same entropy goes into both directions.
  for (const DataRange entropy : {DataRange{nullptr, nullptr}, RangeOf(salt)}) {
    byte_vector_t blob;
    ASSERT_EQ(machine_->ProtectData(&entropy, &blockRange, &blob), uvo::sOk);
    byte_vector_t back;
    const DataRange blobRange = RangeOf(blob);
    ASSERT_EQ(machine_->UnprotectData(&entropy, &blobRange, &back), uvo::sOk);
    EXPECT_EQ(Opened(back), secret);
  }
}

TEST_F(DataProtectionTest, AnotherEntropyOrTheOtherScopeIsInvalidData) {
  const byte_vector_t block = Protected(Secret(8));
  const DataRange blockRange = RangeOf(block);
  const std::vector<std::uint8_t> salt = {1, 2, 3};
  // Differs from the salt in the last byte only, so the whole entropy has to count.
  const std::vector<std::uint8_t> pepper = {1, 2, 4};
  const DataRange none{nullptr, nullptr};
  const DataRange saltRange = RangeOf(salt);
  const DataRange pepperRange = RangeOf(pepper);
  byte_vector_t machineBlob;
  ASSERT_EQ(machine_->ProtectData(&saltRange, &blockRange, &machineBlob), uvo::sOk);
  byte_vector_t userBlob;
  ASSERT_EQ(user_->ProtectData(&blockRange, &userBlob), uvo::sOk);
  const DataRange machineRange = RangeOf(machineBlob);
  const DataRange userRange = RangeOf(userBlob);

  // The Windows error for invalid data, number 13, in its HRESULT form: 0x80070000 with 0x0D in
  // the low half.
  constexpr uvo::result_t kInvalidData = static_cast<uvo::result_t>(0x8007000D);
  byte_vector_t out = Stale();
  EXPECT_EQ(machine_->UnprotectData(&pepperRange, &machineRange, &out), kInvalidData);
  EXPECT_TRUE(out.empty());
  out = Stale();
  EXPECT_EQ(machine_->UnprotectData(&none, &machineRange, &out), kInvalidData);
  EXPECT_TRUE(out.empty());
  out = Stale();
  // A blob made for the machine does not open through the user interface, and the reverse is tried
  // next without entropy, as the user blob was made without any.
  EXPECT_EQ(user_->UnprotectData(&machineRange, &out), kInvalidData);
  EXPECT_TRUE(out.empty());
  out = Stale();
  EXPECT_EQ(machine_->UnprotectData(&none, &userRange, &out), kInvalidData);
  EXPECT_TRUE(out.empty());

  // Flips one bit in the middle of the blob. The range made earlier still points at these bytes,
  // because changing a byte in place does not move the vector's storage.
  userBlob[userBlob.size() / 2] ^= 0x80;
  out = Stale();
  EXPECT_EQ(user_->UnprotectData(&userRange, &out), kInvalidData);
  EXPECT_TRUE(out.empty());
}

TEST_F(DataProtectionTest, OneObjectServesSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  // Holds the workers back until all four have prepared their input, so that their calls overlap
  // as far as possible.
  std::latch start(kThreads);
  // Sized in advance with one slot per thread. Each worker writes only its own slot, so no lock is
  // needed, and the join makes the results visible here.
  std::vector<std::optional<std::vector<std::uint8_t>>> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, i] {
      const std::vector<std::uint8_t> secret = Secret(static_cast<std::size_t>(5 + i));
      byte_vector_t block;
      byte_vector_t blob;
      byte_vector_t back;
      const DataRange plain = RangeOf(secret);
      start.arrive_and_wait();
      // A worker that fails returns early and leaves its slot empty, which the comparison after
      // the join then reports with the thread's index.
      if (memory_->ProtectMemory(&plain, &block) != uvo::sOk) return;
      const DataRange blockRange = RangeOf(block);
      if (user_->ProtectData(&blockRange, &blob) != uvo::sOk) return;
      const DataRange blobRange = RangeOf(blob);
      if (user_->UnprotectData(&blobRange, &back) != uvo::sOk) return;
      byte_vector_t opened;
      const DataRange backRange = RangeOf(back);
      if (memory_->UnprotectMemory(&backRange, &opened) != uvo::sOk) return;
      results[i] = Copy(opened);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[i], Secret(static_cast<std::size_t>(5 + i))) << i;
}

TEST_F(DataProtectionTest, ProtectingDataChecksTheBlockFirst) {
  byte_vector_t block(32);
  // A length of 40 cannot fit in a block of 32, which has room for 28. The block must be opened
  // and checked before a blob is made from it.
  block[0] = 40;  // longer than the block
  ASSERT_TRUE(CryptProtectMemory(block.data(), 32, CRYPTPROTECTMEMORY_SAME_PROCESS));
  const DataRange range = RangeOf(block);
  byte_vector_t out = Stale();
  EXPECT_EQ(user_->ProtectData(&range, &out), uvo::eInvalidSize);
  EXPECT_TRUE(out.empty());
}

TEST_F(DataProtectionTest, AKeyFolderThatCannotBeMadeIsReportedWithNothingOut) {
  const byte_vector_t block = Protected(Secret(3));
  const DataRange range = RangeOf(block);
  uvo::test::TempDirectory other;
  std::FILE* file = std::fopen(other.File("plain").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // A folder cannot be created below a plain file, so making the keys directory fails. The object
  // was built in SetUp with another setting, so the new value counts only if it is read at the
  // time of the call.
  uvo::test::ScopedEnvironmentVariable blocked("PAL_PROTECT_USER_DIR", other.File("plain") + "/keys");
  byte_vector_t out = Stale();
  EXPECT_EQ(user_->ProtectData(&range, &out), uvo::ePathNotFound);
  EXPECT_TRUE(out.empty());
}

TEST_F(DataProtectionTest, RefusesMissingOutputsAndReversedRanges) {
  const std::vector<std::uint8_t> bytes = Secret(4);
  const DataRange range = RangeOf(bytes);
  // Begin lies four bytes after end, so a length taken by plain subtraction would be negative.
  const DataRange reversed{range.end, range.begin};
  byte_vector_t out = Stale();
  EXPECT_EQ(memory_->ProtectMemory(&range, nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(memory_->ProtectMemory(nullptr, &out), uvo::eInvalidArgument);
  EXPECT_EQ(memory_->ProtectMemory(&reversed, &out), uvo::eInvalidArgument);
  EXPECT_EQ(user_->UnprotectData(&reversed, &out), uvo::eInvalidArgument);
}

TEST_F(DataProtectionTest, AnswersItsThreeInterfacesAndZeroAsMemoryProtection) {
  void* zero = nullptr;
  // Interface id 0 yields the same pointer as the memory protection interface, along with a
  // reference of its own that must be released below.
  ASSERT_EQ(memory_->QueryInterface(0, &zero), uvo::sOk);
  EXPECT_EQ(zero, static_cast<void*>(memory_.get()));
  static_cast<uvo::IObject*>(zero)->Release();
  uvo::iface_ptr_t<uvo::IMemoryProtection> fromMachine;
  ASSERT_EQ(machine_->QueryInterface(uvo::IMemoryProtection::Iid, fromMachine.put_void()), uvo::sOk);
  // Asking through another interface leads back to the identical pointer, which shows that there
  // is one object behind them.
  EXPECT_EQ(fromMachine.get(), memory_.get());
  // Starts as a non-null value so that the check can see the failed query set it to null.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(user_->QueryInterface(0x12345678, &other), uvo::eNoInterface);
  EXPECT_EQ(other, nullptr);
  // The object's memory comes from the locator's allocator.
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
}

TEST(DataProtectionCreation, FailsWithoutAnAllocatorAndWhenItHasNoMemory) {
  uvo::test::TestLocator locator;
  uvo::IObjectFactory* factory = nullptr;
  // The factory itself can be made without an allocator; only creating the object needs one.
  ASSERT_EQ(uvo::DataProtectionClass().createFactory(&locator, &factory), uvo::sOk);
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(&locator, uvo::IMemoryProtection::Iid, &object), uvo::eNoInterface);
  EXPECT_EQ(object, nullptr);

  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  locator.Set(uvo::IAllocator::Iid, &allocator);
  locator.Set(uvo::ITracer::Iid, &tracer);
  // The allocator is now found but refuses the next request, which must give a different error
  // from a missing allocator.
  allocator.FailNext(1);
  EXPECT_EQ(factory->CreateInstance(&locator, uvo::IMemoryProtection::Iid, &object), uvo::eOutOfMemory);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(tracer.Texts().size(), 1u);
  // rfind limited to position 0 tests whether the text starts with this prefix; what follows it is
  // left open.
  EXPECT_EQ(tracer.Texts()[0].rfind("Exception during object construction: ", 0), 0u);
  factory->Release();
  // Neither the failed creation nor the factory may leave memory behind.
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

}  // namespace
