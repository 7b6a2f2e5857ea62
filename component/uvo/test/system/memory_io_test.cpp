/*
 * Tests the IIO objects that read and write a byte vector owned by the caller. In the writable
 * tests vector_ is the storage behind io_, so a test can fill it directly, call the interface and
 * compare the bytes afterwards. The position is kept apart from the size: it may lie past the end,
 * where reads give nothing and a write fills the gap. The remaining tests cover the read-only
 * object and the lifetime of both kinds.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/system/io/memory_io.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using uvo::iface_ptr_t;
using uvo::IIO;
using uvo::result_t;
using uvo::types::byte_vector_t;

// The 1 is widened before the shift, because shifting a 32-bit value by 32 is undefined.
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

byte_vector_t Bytes(const std::string& text) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  return byte_vector_t(data, data + text.size());
}

std::vector<unsigned char> Contents(const byte_vector_t& vector) {
  return std::vector<unsigned char>(vector.begin(), vector.end());
}

// EXPECT only records a failure here, so the caller goes on with 0 if the call leaves the value
// alone.
std::uint64_t Position(IIO& io) {
  std::uint64_t position = 0;
  EXPECT_EQ(io.GetPosition(&position), uvo::sOk);
  return position;
}

class WritableMemoryIO : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running with an empty io_.
  void SetUp() override { ASSERT_EQ(uvo::memory_io::CreateMemoryIO(vector_, io_), uvo::sOk); }

  // Must outlive io_, which works on it. Members are destroyed in reverse order, so io_ is
  // released first.
  byte_vector_t vector_;
  iface_ptr_t<IIO> io_;
};

// Seeking to 10 in an empty vector is allowed. Writing three bytes there gives 13 bytes, ten zeros
// and then the text, and leaves the position at 13.
TEST_F(WritableMemoryIO, WritingAfterASeekPastTheEndFillsTheGapWithZeros) {
  std::uint64_t position = 0;
  ASSERT_EQ(io_->Seek(uvo::kIoSeekBegin, 10, &position), uvo::sOk);
  EXPECT_EQ(position, 10u);
  std::uint32_t written = 0;
  ASSERT_EQ(io_->Write("abc", 3, &written), uvo::sOk);
  EXPECT_EQ(written, 3u);

  std::vector<unsigned char> expected(10, 0);
  expected.insert(expected.end(), {'a', 'b', 'c'});
  EXPECT_EQ(Contents(vector_), expected);
  EXPECT_EQ(Position(*io_), 13u);
}

TEST_F(WritableMemoryIO, OverwritesInPlaceAndGrowsOnlyPastTheEnd) {
  // The vector is refilled after io_ was made, so io_ must look at it afresh and not rely on a
  // size or data pointer from creation.
  vector_ = Bytes("0123456789");
  std::uint32_t written = 0;
  ASSERT_EQ(io_->Seek(uvo::kIoSeekBegin, 8, nullptr), uvo::sOk);
  // Starting at 8 of 10 bytes, "ab" replaces the last two and "cd" is appended, for 12 in all.
  ASSERT_EQ(io_->Write("abcd", 4, &written), uvo::sOk);
  EXPECT_EQ(Contents(vector_), Contents(Bytes("01234567abcd")));
  ASSERT_EQ(io_->Seek(uvo::kIoSeekBegin, 1, nullptr), uvo::sOk);
  // A write that ends inside the data must not cut off what follows, so the size stays 12.
  ASSERT_EQ(io_->Write("XY", 2, &written), uvo::sOk);
  EXPECT_EQ(Contents(vector_), Contents(Bytes("0XY34567abcd")));
}

TEST_F(WritableMemoryIO, ReadsFromThePositionAndStopsAtTheEnd) {
  vector_ = Bytes("hello");
  char buffer[8] = {};
  // No read here returns 99, so the value shows whether the count was written at all.
  std::uint32_t read = 99;
  ASSERT_EQ(io_->Seek(uvo::kIoSeekBegin, 1, nullptr), uvo::sOk);
  ASSERT_EQ(io_->Read(buffer, 3, &read), uvo::sOk);
  EXPECT_EQ(std::string(buffer, read), "ell");
  // The first read left the position at 4 of 5, so only one byte comes back although eight are
  // asked for.
  ASSERT_EQ(io_->Read(buffer, sizeof(buffer), &read), uvo::sOk);
  EXPECT_EQ(std::string(buffer, read), "o");

  // At the end, and past it, there is nothing to read and that is no error.
  read = 99;
  EXPECT_EQ(io_->Read(buffer, sizeof(buffer), &read), uvo::sOk);
  EXPECT_EQ(read, 0u);
  // 20 past the end of 5 bytes is position 25, and the empty read below must leave it there.
  ASSERT_EQ(io_->Seek(uvo::kIoSeekEnd, 20, nullptr), uvo::sOk);
  read = 99;
  EXPECT_EQ(io_->Read(buffer, sizeof(buffer), &read), uvo::sOk);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(Position(*io_), 25u);
}

struct SeekCase {
  // Set with a seek from the beginning before the case itself runs, so the cases do not depend on
  // each other.
  std::uint64_t start;
  std::uint32_t origin;
  std::int64_t offset;
  std::uint64_t expected;
};

// The target is the origin's base plus the signed offset, and a negative target becomes 0. From 5,
// an offset of -100 gives -95 and so 0; from the end of 10 bytes, -4 gives 6 and -11 gives -1 and
// so 0.
TEST_F(WritableMemoryIO, SeeksFromEachOriginAndClampsBelowZero) {
  vector_ = Bytes("0123456789");  // 10 bytes
  const SeekCase cases[] = {
      {5, uvo::kIoSeekBegin, 3, 3},
      {5, uvo::kIoSeekCurrent, 3, 8},
      {5, uvo::kIoSeekCurrent, -100, 0},
      {5, uvo::kIoSeekEnd, 0, 10},
      {5, uvo::kIoSeekEnd, -4, 6},
      {5, uvo::kIoSeekEnd, -11, 0},
      {5, 7, 2, 2},  // an unknown origin counts from the beginning
      {5, uvo::kIoSeekBegin, static_cast<std::int64_t>(5 * kFourGiB), 5 * kFourGiB},
      {5, uvo::kIoSeekBegin, INT64_MIN, 0},
      {static_cast<std::uint64_t>(INT64_MAX), uvo::kIoSeekCurrent, 1, 0},  // wraps negative, clamps
  };
  for (const SeekCase& c : cases) {
    ASSERT_EQ(io_->Seek(uvo::kIoSeekBegin, static_cast<std::int64_t>(c.start), nullptr), uvo::sOk);
    // 12345 is no case's answer, so a position that was not written shows up.
    std::uint64_t position = 12345;
    EXPECT_EQ(io_->Seek(c.origin, c.offset, &position), uvo::sOk);
    EXPECT_EQ(position, c.expected) << "origin " << c.origin << " offset " << c.offset;
    // The position that was stored must agree with the one that was reported.
    EXPECT_EQ(Position(*io_), c.expected);
  }
  // Without an out pointer it only moves.
  EXPECT_EQ(io_->Seek(uvo::kIoSeekBegin, 4, nullptr), uvo::sOk);
  EXPECT_EQ(Position(*io_), 4u);
}

TEST_F(WritableMemoryIO, ShrinkingKeepsThePositionBehindTheNewEnd) {
  vector_ = Bytes("0123456789");
  ASSERT_EQ(io_->Seek(uvo::kIoSeekBegin, 8, nullptr), uvo::sOk);
  // The position of 8 now lies behind the end at 2. It is not pulled back, and reading there gives
  // no bytes and no error.
  ASSERT_EQ(io_->SetSize(2), uvo::sOk);
  EXPECT_EQ(Contents(vector_), Contents(Bytes("01")));
  char buffer[4];
  std::uint32_t read = 99;
  EXPECT_EQ(io_->Read(buffer, sizeof(buffer), &read), uvo::sOk);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(Position(*io_), 8u);

  // Growing from 2 to 5 adds zeros; the old bytes '2', '3' and '4' must not come back.
  ASSERT_EQ(io_->SetSize(5), uvo::sOk);
  EXPECT_EQ(Contents(vector_), std::vector<unsigned char>({'0', '1', 0, 0, 0}));
  std::uint64_t size = 0;
  ASSERT_EQ(io_->GetSize(&size), uvo::sOk);
  EXPECT_EQ(size, 5u);
}

// Exactly 4 GiB is already refused. One byte written at 4 GiB - 1 would end there, so that write
// fails too, with the count set to 0 and both vector and position left as they were.
TEST_F(WritableMemoryIO, SizesOfFourGigabytesOrMoreAreOutOfMemory) {
  vector_ = Bytes("abc");
  EXPECT_EQ(io_->SetSize(kFourGiB), uvo::eOutOfMemory);
  EXPECT_EQ(io_->SetSize(5 * kFourGiB), uvo::eOutOfMemory);

  // A write that would end at or beyond 4 GiB fails before anything is copied.
  ASSERT_EQ(io_->Seek(uvo::kIoSeekBegin, static_cast<std::int64_t>(kFourGiB - 1), nullptr), uvo::sOk);
  std::uint32_t written = 99;
  EXPECT_EQ(io_->Write("x", 1, &written), uvo::eOutOfMemory);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(io_->Seek(uvo::kIoSeekBegin, static_cast<std::int64_t>(5 * kFourGiB), nullptr), uvo::sOk);
  EXPECT_EQ(io_->Write("x", 1, &written), uvo::eOutOfMemory);
  EXPECT_EQ(Contents(vector_), Contents(Bytes("abc")));
  EXPECT_EQ(Position(*io_), 5 * kFourGiB);
}

TEST_F(WritableMemoryIO, FlushSucceedsAndNullOutPointersAreRefused) {
  EXPECT_EQ(io_->Flush(), uvo::sOk);
  EXPECT_EQ(io_->GetPosition(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(io_->GetSize(nullptr), uvo::eInvalidArgument);
  // A write without a count out pointer still writes.
  EXPECT_EQ(io_->Write("z", 1, nullptr), uvo::sOk);
  EXPECT_EQ(Contents(vector_), Contents(Bytes("z")));
}

// Shrinking and growing are both refused. A refused write still sets its count to 0 and does not
// move the position.
TEST(ReadOnlyMemoryIO, RefusesWriteAndSetSizeAndLeavesTheVectorAlone) {
  const byte_vector_t vector = Bytes("data");
  iface_ptr_t<IIO> io;
  ASSERT_EQ(uvo::memory_io::CreateReadOnlyMemoryIO(vector, io), uvo::sOk);

  std::uint32_t written = 99;
  EXPECT_EQ(io->Write("xyz", 3, &written), uvo::MakeResult(0x80000042));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(io->SetSize(0), uvo::MakeResult(0x80000042));
  EXPECT_EQ(io->SetSize(100), uvo::eNotSupported);
  EXPECT_EQ(Contents(vector), Contents(Bytes("data")));
  EXPECT_EQ(Position(*io), 0u);

  char buffer[8];
  std::uint32_t read = 0;
  // Two before the end of 4 bytes is position 2, so the read gives "ta" although the buffer has
  // room for 8.
  ASSERT_EQ(io->Seek(uvo::kIoSeekEnd, -2, nullptr), uvo::sOk);
  ASSERT_EQ(io->Read(buffer, sizeof(buffer), &read), uvo::sOk);
  EXPECT_EQ(std::string(buffer, read), "ta");
  std::uint64_t size = 0;
  ASSERT_EQ(io->GetSize(&size), uvo::sOk);
  EXPECT_EQ(size, 4u);
}

TEST(MemoryIOObjects, AnswerObjectAndStreamInterfacesAndCountAsLive) {
  byte_vector_t vector;
  // Other objects may be alive already, so the checks compare with this count and not with zero.
  const std::int32_t before = uvo::detail::ModuleLockCount();
  {
    iface_ptr_t<IIO> writable;
    iface_ptr_t<IIO> readOnly;
    ASSERT_EQ(uvo::memory_io::CreateMemoryIO(vector, writable), uvo::sOk);
    ASSERT_EQ(uvo::memory_io::CreateReadOnlyMemoryIO(vector, readOnly), uvo::sOk);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), before + 2);

    for (IIO* io : {writable.get(), readOnly.get()}) {
      void* object = nullptr;
      ASSERT_EQ(io->QueryInterface(0, &object), uvo::sOk);
      // The answer must be the very address of io, which is also what makes the cast from void*
      // back to IIO* valid.
      EXPECT_EQ(object, io);
      // Gives back the reference that QueryInterface added; otherwise the counts at the end of the
      // block would be off.
      static_cast<IIO*>(object)->Release();
      void* stream = nullptr;
      ASSERT_EQ(io->QueryInterface(0x0000000A, &stream), uvo::sOk);
      EXPECT_EQ(stream, io);
      static_cast<IIO*>(stream)->Release();
      // Starts non-null to show that a refused query clears the pointer.
      void* other = reinterpret_cast<void*>(1);
      EXPECT_EQ(io->QueryInterface(0x0000000B, &other), uvo::MakeResult(0x80000001));
      EXPECT_EQ(other, nullptr);
    }
    // Each object holds exactly the reference its holder owns.
    EXPECT_EQ(writable->AddRef(), 2);
    EXPECT_EQ(writable->Release(), 1);
  }
  // Leaving the block released both holders, so both objects must be gone. The vector is declared
  // outside it and outlives them.
  EXPECT_EQ(uvo::detail::ModuleLockCount(), before);
}

}  // namespace
