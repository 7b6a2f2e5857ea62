/*
 * Exercises the file layer on top of the Win32 functions: flag mapping, the handle holder, the
 * counted stream object and the switch for WOW64 redirection. Results are checked through the API
 * and, for written content, through a plain std::ifstream as an independent reader. Failures that
 * are hard to provoke are armed by Windows function name through the pal hooks; one that is still
 * pending afterwards proves that the function was not called. Object lifetime is followed through
 * the module lock count, compared with its value at the start of the test.
 */
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/system/file/wow64.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include "support/temp_directory.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using uvo::iface_ptr_t;
using uvo::IIO;
using uvo::result_t;
namespace file = uvo::file;

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// Binary mode keeps zero bytes as stored, which the comparison with embedded zeros needs. A file
// that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------
// Flag mapping
// ---------------------------------------------------------------------------

struct OpenFlagsCase {
  std::uint32_t flags;
  DWORD access;
  DWORD share;
};

// Access sits in the low bits and sharing starts at bit 16: 0x10002 is write access with read
// sharing. 0xFFF8FFF8 is the complement of 0x70007, so it sets each bit the other rows leave
// unused.
TEST(FileFlags, OpenFlagsMapToAccessAndSharing) {
  const OpenFlagsCase cases[] = {
      {0, 0, 0},
      {file::kOpenRead, GENERIC_READ, 0},
      {file::kOpenWrite, GENERIC_WRITE, 0},
      {file::kOpenExecute, GENERIC_EXECUTE, 0},
      {file::kShareRead, 0, FILE_SHARE_READ},
      {file::kShareWrite, 0, FILE_SHARE_WRITE},
      {file::kShareDelete, 0, FILE_SHARE_DELETE},
      {0x10002, GENERIC_WRITE, FILE_SHARE_READ},
      {0x70007, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
      {0xFFF8FFF8u, 0, 0},  // bits without meaning are dropped
  };
  for (const OpenFlagsCase& c : cases) {
    EXPECT_EQ(uvo::windows::ToDesiredAccess(c.flags), c.access) << std::hex << c.flags;
    EXPECT_EQ(uvo::windows::ToShareMode(c.flags), c.share) << std::hex << c.flags;
  }
}

// Modes are plain values and not bits. An unknown one is handed on unchanged, so the refusal comes
// from the opening call, as FailedCreateLeavesTheHolderEmpty shows with mode 9.
TEST(FileFlags, CreationModesMapToDispositionsAndOthersPassThrough) {
  const std::pair<std::uint32_t, DWORD> cases[] = {
      {file::kCreateAlways, CREATE_ALWAYS},
      {file::kCreateNew, CREATE_NEW},
      {file::kOpenAlways, OPEN_ALWAYS},
      {file::kOpenExisting, OPEN_EXISTING},
      {file::kTruncateExisting, TRUNCATE_EXISTING},
      {0, 0},
      {6, 6},
      {0x12345678, 0x12345678},
  };
  for (const auto& [mode, disposition] : cases)
    EXPECT_EQ(uvo::windows::ToCreationDisposition(mode), disposition) << mode;
}

// Unknown bits vanish here, unlike unknown creation modes. 0xFFF8FFF0 sets all bits except 0 to 3
// and 16 to 18, where the seven named flags lie.
TEST(FileFlags, AttributeFlagsMapToWindowsValuesAndOtherBitsAreDropped) {
  const std::pair<std::uint32_t, DWORD> cases[] = {
      {file::kAttributeReadOnly, FILE_ATTRIBUTE_READONLY},
      {file::kAttributeArchive, FILE_ATTRIBUTE_ARCHIVE},
      {file::kAttributeHidden, FILE_ATTRIBUTE_HIDDEN},
      {file::kAttributeSystem, FILE_ATTRIBUTE_SYSTEM},
      {file::kFlagNoBuffering, FILE_FLAG_NO_BUFFERING},
      {file::kFlagRandomAccess, FILE_FLAG_RANDOM_ACCESS},
      {file::kFlagSequentialScan, FILE_FLAG_SEQUENTIAL_SCAN},
      {0x40001, FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN},
      {0xFFF8FFF0u, 0},
  };
  for (const auto& [flags, windows] : cases) EXPECT_EQ(uvo::windows::ToFileAttributes(flags), windows) << flags;
}

// ---------------------------------------------------------------------------
// File handles
// ---------------------------------------------------------------------------

class FileHandleTest : public ::testing::Test {
 protected:
  uvo::test::TempDirectory dir_;
};

TEST_F(FileHandleTest, WriteOnlyOpenAlwaysSharedReadingCreatesAndRefusesReads) {
  uvo::windows::FileHandle handle;
  ASSERT_EQ(handle.Open(dir_.WideFile("w.txt").c_str(), 0x10002, file::kOpenAlways), uvo::sOk);
  std::uint32_t count = 0;
  EXPECT_EQ(handle.Write("abc", 3, &count), uvo::sOk);
  EXPECT_EQ(count, 3u);
  char buffer[4];
  // Back to 0 first, so that the refusal is about access and cannot be mixed up with reading at
  // the end of the file.
  ASSERT_EQ(handle.Seek(uvo::kIoSeekBegin, 0, nullptr), uvo::sOk);
  EXPECT_EQ(handle.Read(buffer, 3, &count), uvo::eAccessDenied);
  handle.Close();
  EXPECT_EQ(ReadAll(dir_.File("w.txt")), "abc");

  // Open always keeps what is there.
  ASSERT_EQ(handle.Open(dir_.WideFile("w.txt").c_str(), file::kOpenRead, file::kOpenAlways), uvo::sOk);
  // Four bytes are asked for and three exist: a short read is a success, and count tells how much
  // of the buffer is filled.
  ASSERT_EQ(handle.Read(buffer, 4, &count), uvo::sOk);
  EXPECT_EQ(std::string(buffer, count), "abc");
}

// Opening a holder that already has a file gives that file up even when the new open fails, so the
// old handle does not survive a failed Open.
TEST_F(FileHandleTest, FailedCreateLeavesTheHolderEmpty) {
  uvo::windows::FileHandle handle;
  ASSERT_EQ(handle.Open(dir_.WideFile("a.txt").c_str(), file::kOpenWrite, file::kCreateNew), uvo::sOk);
  const HANDLE first = handle.Get();

  EXPECT_EQ(handle.Open(dir_.WideFile("a.txt").c_str(), file::kOpenWrite, file::kCreateNew), uvo::eAlreadyExists);
  EXPECT_FALSE(handle.IsOpen());
  // The earlier handle was closed, not leaked.
  LARGE_INTEGER size{};
  // Asked before anything else is opened, since Windows may reuse a closed handle's value.
  // GetLastError has to follow at once, before another call can overwrite it.
  EXPECT_FALSE(GetFileSizeEx(first, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_EQ(handle.Open(dir_.WideFile("none.txt").c_str(), file::kOpenRead, file::kOpenExisting), uvo::eFileNotFound);
  EXPECT_EQ(handle.Open(dir_.WideFile("none/x.txt").c_str(), file::kOpenRead, file::kOpenExisting), uvo::ePathNotFound);
  EXPECT_EQ(handle.Open(dir_.WideFile("a.txt").c_str(), file::kOpenRead, 9), uvo::eInvalidArgument);
}

TEST_F(FileHandleTest, EmptyHolderOperationsReportAnInvalidHandle) {
  uvo::windows::FileHandle handle;
  std::uint32_t count = 0;
  std::uint64_t value = 0;
  char buffer[1];
  EXPECT_EQ(handle.Read(buffer, 1, &count), uvo::eInvalidHandle);
  EXPECT_EQ(handle.Write("x", 1, &count), uvo::eInvalidHandle);
  EXPECT_EQ(handle.Seek(0, 0, &value), uvo::eInvalidHandle);
  EXPECT_EQ(handle.GetSize(&value), uvo::eInvalidHandle);
  EXPECT_EQ(handle.SetSize(0), uvo::eInvalidHandle);
  EXPECT_EQ(handle.Flush(), uvo::eInvalidHandle);
}

// SetEndOfFile cuts at the file pointer, so SetSize has to move the pointer to the new length
// first. With position 7 and new size 3 the pointer goes to 3, the cut fails, and it must return
// to 7; otherwise the next write would land at 3.
TEST_F(FileHandleTest, FailedTruncationIsReportedAndThePositionComesBack) {
  uvo::windows::FileHandle handle;
  ASSERT_EQ(handle.Open(dir_.WideFile("t.bin").c_str(), file::kOpenRead | file::kOpenWrite, file::kCreateNew),
            uvo::sOk);
  std::uint32_t count = 0;
  ASSERT_EQ(handle.Write("0123456789", 10, &count), uvo::sOk);
  ASSERT_EQ(handle.Seek(uvo::kIoSeekBegin, 7, nullptr), uvo::sOk);
  {
    pal::test::ScopedFailure failure("SetEndOfFile", ERROR_DISK_FULL);
    EXPECT_EQ(handle.SetSize(3), uvo::eOutOfSpace);
  }
  std::uint64_t value = 0;
  ASSERT_EQ(handle.GetPosition(&value), uvo::sOk);
  EXPECT_EQ(value, 7u);
  ASSERT_EQ(handle.GetSize(&value), uvo::sOk);
  EXPECT_EQ(value, 10u);
}

// ---------------------------------------------------------------------------
// FileIO objects
// ---------------------------------------------------------------------------

class FileIOTest : public ::testing::Test {
 protected:
  void Open(const std::string& name, std::uint32_t flags, std::uint32_t mode) {
    ASSERT_EQ(uvo::OpenFileIO(dir_.WideFile(name).c_str(), flags, mode, io_), uvo::sOk);
  }
  std::uint64_t Position() {
    std::uint64_t position = 0;
    EXPECT_EQ(io_->GetPosition(&position), uvo::sOk);
    return position;
  }
  std::uint64_t Size() {
    std::uint64_t size = 0;
    EXPECT_EQ(io_->GetSize(&size), uvo::sOk);
    return size;
  }

  // Members are destroyed in reverse order, so io_ drops its reference to the stream before the
  // directory object goes. Keep the two in this order.
  uvo::test::TempDirectory dir_;
  iface_ptr_t<IIO> io_;
};

TEST_F(FileIOTest, WritesReadsAndSeeksThroughTheStream) {
  Open("s.bin", file::kOpenRead | file::kOpenWrite, file::kCreateAlways);
  std::uint32_t count = 0;
  ASSERT_EQ(io_->Write("hello world", 11, &count), uvo::sOk);
  EXPECT_EQ(count, 11u);

  std::uint64_t position = 0;
  // Eleven bytes are written, so the end is 11; five back is 6, the w of world. The read asks for
  // 16 bytes and gets the remaining 5.
  ASSERT_EQ(io_->Seek(uvo::kIoSeekEnd, 0, &position), uvo::sOk);
  EXPECT_EQ(position, 11u);
  ASSERT_EQ(io_->Seek(uvo::kIoSeekCurrent, -5, nullptr), uvo::sOk);
  EXPECT_EQ(Position(), 6u);
  char buffer[16];
  ASSERT_EQ(io_->Read(buffer, sizeof(buffer), &count), uvo::sOk);
  EXPECT_EQ(std::string(buffer, count), "world");
  // At the end: success with nothing read.
  count = 99;
  EXPECT_EQ(io_->Read(buffer, sizeof(buffer), &count), uvo::sOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(io_->Flush(), uvo::sOk);
  EXPECT_EQ(ReadAll(dir_.File("s.bin")), "hello world");
}

// Two kinds of failure: 7 is no known origin, and -1 from the beginning aims in front of the file.
// Neither moves the position.
TEST_F(FileIOTest, SeekFailuresAreConvertedWindowsErrors) {
  Open("e.bin", file::kOpenRead | file::kOpenWrite, file::kCreateAlways);
  EXPECT_EQ(io_->Seek(7, 0, nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(io_->Seek(uvo::kIoSeekBegin, -1, nullptr), uvo::ResultFromWin32Error(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(Position(), 0u);
}

// The position is independent of the size. Ten bytes are cut to 2 while the position stays 8; the
// next byte goes to offset 8, so the file becomes 9 bytes long: two digits, six zeros and the x.
TEST_F(FileIOTest, SetSizeKeepsThePositionEvenBehindTheNewEnd) {
  Open("z.bin", file::kOpenRead | file::kOpenWrite, file::kCreateAlways);
  std::uint32_t count = 0;
  ASSERT_EQ(io_->Write("0123456789", 10, &count), uvo::sOk);
  ASSERT_EQ(io_->Seek(uvo::kIoSeekBegin, 8, nullptr), uvo::sOk);
  ASSERT_EQ(io_->SetSize(2), uvo::sOk);
  EXPECT_EQ(Size(), 2u);
  EXPECT_EQ(Position(), 8u);

  // Growing gives zeros; writing behind the end leaves a zero gap.
  ASSERT_EQ(io_->Write("x", 1, &count), uvo::sOk);
  // The length 9 is given because a string made from the literal alone would end at its first
  // zero.
  EXPECT_EQ(ReadAll(dir_.File("z.bin")), std::string("01\0\0\0\0\0\0x", 9));
}

// The size has 7 in its low 32 bits, so a step that drops the high half would show up as 7 in
// place of 21474836487.
TEST_F(FileIOTest, PositionsAndSizesUseSixtyFourBits) {
  Open("big.bin", file::kOpenRead | file::kOpenWrite, file::kCreateAlways);
  const std::uint64_t far = 5 * kFourGiB + 7;
  ASSERT_EQ(io_->SetSize(far), uvo::sOk);
  EXPECT_EQ(Size(), far);
  EXPECT_EQ(Position(), 0u);
  std::uint64_t position = 0;
  ASSERT_EQ(io_->Seek(uvo::kIoSeekEnd, -1, &position), uvo::sOk);
  EXPECT_EQ(position, far - 1);
  std::uint32_t count = 0;
  // Writing the last byte leaves the position at far, and two back is the byte before it. That
  // byte was not written, so it reads as zero.
  ASSERT_EQ(io_->Write("!", 1, &count), uvo::sOk);
  ASSERT_EQ(io_->Seek(uvo::kIoSeekCurrent, -2, nullptr), uvo::sOk);
  char buffer[2] = {1, 1};
  ASSERT_EQ(io_->Read(buffer, 2, &count), uvo::sOk);
  EXPECT_EQ(std::string(buffer, count), std::string("\0!", 2));
  ASSERT_EQ(io_->SetSize(0), uvo::sOk);
}

// Create hands over one reference and each successful QueryInterface adds another, so the two
// Release calls in the middle pair with the queries and the last one, returning 0, ends the
// object. Its end closes the file and gives back the module lock.
TEST(FileIOObject, CreatorMakesAClosedCountedObjectAndTheLastReleaseClosesTheFile) {
  uvo::test::TempDirectory dir;
  const std::int32_t before = uvo::detail::ModuleLockCount();
  uvo::FileIOObject* object = nullptr;
  ASSERT_EQ(uvo::FileIOObject::Create(nullptr, &object), uvo::sOk);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), before + 1);
  EXPECT_FALSE(object->File().IsOpen());
  std::uint64_t size = 0;
  EXPECT_EQ(object->GetSize(&size), uvo::eInvalidHandle);

  void* answered = nullptr;
  ASSERT_EQ(object->QueryInterface(0, &answered), uvo::sOk);
  EXPECT_EQ(answered, static_cast<IIO*>(object));
  object->Release();
  ASSERT_EQ(object->QueryInterface(IIO::Iid, &answered), uvo::sOk);
  EXPECT_EQ(answered, static_cast<IIO*>(object));
  object->Release();
  // Preset to a non-null value, so that the null afterwards proves that a refused query clears its
  // output.
  answered = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(0x0000000B, &answered), uvo::eNoInterface);
  EXPECT_EQ(answered, nullptr);

  ASSERT_EQ(object->File().Open(dir.WideFile("f.bin").c_str(), file::kOpenWrite, file::kCreateNew), uvo::sOk);
  const HANDLE handle = object->File().Get();
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), before);
  LARGE_INTEGER ignored{};
  EXPECT_FALSE(GetFileSizeEx(handle, &ignored));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Whatever object is made on the way to the failed open is released again, so the lock count is
// back at its old value.
TEST(FileIOObject, OpenFileIOReportsTheOpenFailureAndLeavesNothingAlive) {
  uvo::test::TempDirectory dir;
  const std::int32_t before = uvo::detail::ModuleLockCount();
  iface_ptr_t<IIO> io;
  EXPECT_EQ(uvo::OpenFileIO(dir.WideFile("none.bin").c_str(), file::kOpenRead, file::kOpenExisting, io),
            uvo::eFileNotFound);
  EXPECT_FALSE(io);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), before);
}

// ---------------------------------------------------------------------------
// WOW64 redirection
// ---------------------------------------------------------------------------

class Wow64Test : public ::testing::Test {
 protected:
  // FailNext has no scope of its own, so a failure that was not used up could hit a later test.
  void TearDown() override { pal::test::ClearAllFailures(); }
};

// The state is 1 here, 0 under WOW64 and an error code if it cannot be found out, as the tests
// below show. Both switch functions are armed to fail; a call to either would use up its failure,
// and the pending count would no longer be 1.
TEST_F(Wow64Test, NativeProcessCallsNoRedirectionFunction) {
  EXPECT_EQ(uvo::wow64::QueryWow64State(), 1);
  pal::test::ScopedFailure disable("Wow64DisableWow64FsRedirection", ERROR_ACCESS_DENIED);
  pal::test::ScopedFailure revert("Wow64RevertWow64FsRedirection", ERROR_ACCESS_DENIED);
  uvo::wow64::detail::Wow64Redirection redirection;
  void* old = nullptr;
  EXPECT_NO_THROW(redirection.Disable(&old));
  redirection.Revert(old);
  { uvo::wow64::ScopedFsRedirectionOff native; }
  EXPECT_EQ(pal::test::PendingFailures("Wow64DisableWow64FsRedirection"), 1u);
  EXPECT_EQ(pal::test::PendingFailures("Wow64RevertWow64FsRedirection"), 1u);
}

TEST_F(Wow64Test, UnderWow64AFailedSwitchThrowsTheConvertedError) {
  pal::test::ScopedWow64Process wow64(true);
  // Built after the WOW64 setting is in place, because the object keeps its first answer.
  uvo::wow64::detail::Wow64Redirection redirection;
  EXPECT_EQ(redirection.QueryState(), 0);
  void* old = nullptr;
  EXPECT_NO_THROW(redirection.Disable(&old));

  pal::test::FailNext("Wow64DisableWow64FsRedirection", ERROR_ACCESS_DENIED);
  try {
    redirection.Disable(&old);
    ADD_FAILURE() << "no exception";
  } catch (const uvo::ResultCodeException& e) {
    EXPECT_EQ(e.ResultCode(), uvo::eAccessDenied);
  }
  // Reverting ignores failures.
  pal::test::FailNext("Wow64RevertWow64FsRedirection", ERROR_ACCESS_DENIED);
  redirection.Revert(old);
  // 0 pending means that Revert did make the call and swallowed its error.
  EXPECT_EQ(pal::test::PendingFailures("Wow64RevertWow64FsRedirection"), 0u);
}

// Hiding the function makes the lookup fail. When the inner scope ends the function is visible
// again, yet the second Disable still throws, because the object remembers the failed lookup.
TEST_F(Wow64Test, UnderWow64AMissingSwitchThrowsAndTheAnswerIsKept) {
  pal::test::ScopedWow64Process wow64(true);
  uvo::wow64::detail::Wow64Redirection redirection;
  {
    pal::test::ScopedHiddenSystemFunction hidden("kernel32.dll", "Wow64DisableWow64FsRedirection");
    void* old = nullptr;
    EXPECT_THROW(redirection.Disable(&old), uvo::ResultCodeException);
  }
  // The lookup was made once; its failure stays.
  void* old = nullptr;
  try {
    redirection.Disable(&old);
    ADD_FAILURE() << "no exception";
  } catch (const uvo::ResultCodeException& e) {
    EXPECT_EQ(e.ResultCode(), uvo::eSymbolNotFound);
  }
}

// An error code is neither 0 nor 1, and Disable then leaves the redirection alone without
// throwing. Its armed failure stays pending, which shows that the switch was not tried.
TEST_F(Wow64Test, AStateThatCannotBeDeterminedIsAFailureAndSwitchesNothing) {
  pal::test::ScopedWow64Process wow64(true);
  pal::test::ScopedFailure failure("IsWow64Process", ERROR_ACCESS_DENIED);
  uvo::wow64::detail::Wow64Redirection redirection;
  EXPECT_EQ(redirection.QueryState(), uvo::eAccessDenied);
  // Computed once: the hook is spent, the answer stays.
  EXPECT_EQ(redirection.QueryState(), uvo::eAccessDenied);
  pal::test::ScopedFailure disable("Wow64DisableWow64FsRedirection", ERROR_ACCESS_DENIED);
  void* old = nullptr;
  EXPECT_NO_THROW(redirection.Disable(&old));
  EXPECT_EQ(pal::test::PendingFailures("Wow64DisableWow64FsRedirection"), 1u);
}

}  // namespace
