/*
 * Checks what DuplicateHandle shares between handles, using a file opened for reading and writing
 * in a temporary folder. Duplicate gives another handle to the same open file, while Open gives an
 * independent open of the same path, which acts as the rival in the lock test. A test that closes
 * file_ or moves it to another handle must update the member, because TearDown closes whatever it
 * holds.
 */
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A duplicated file handle names the same open file: one file pointer and one set of locks,
// which live until the last of its handles is closed.
class DuplicateFileHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pal-duplicate-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = std::u16string(dir_.begin(), dir_.end()) + u"/file";
    file_ = Open();
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  HANDLE Open() const {
    // OPEN_ALWAYS creates the file on the first call and opens the existing one on later calls.
    // Both share flags are needed for a second open while the first still has write access.
    return CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  static HANDLE Duplicate(HANDLE source, DWORD options = DUPLICATE_SAME_ACCESS) {
    HANDLE copy = nullptr;
    // The access argument of 0 has no effect, since the callers' options include
    // DUPLICATE_SAME_ACCESS.
    EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, FALSE, options));
    return copy;
  }

  static void Write(HANDLE file, const std::string& text) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    ASSERT_EQ(written, text.size());
  }

  static std::string ReadFromStart(HANDLE file) {
    LARGE_INTEGER start{};
    // Moves the pointer that all duplicates share, so a later write through any of them continues
    // after the bytes read here.
    EXPECT_TRUE(SetFilePointerEx(file, start, nullptr, FILE_BEGIN));
    char buffer[64] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    return std::string(buffer, read);
  }

  static bool TryLock(HANDLE file) {
    OVERLAPPED at{};
    // Asks for the first ten bytes. Without LOCKFILE_FAIL_IMMEDIATELY a contested lock would wait,
    // and the test would hang.
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 10, 0, &at) != FALSE;
  }

  std::string dir_;
  std::u16string path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

TEST_F(DuplicateFileHandle, SharesTheFilePointerAndOutlivesTheOriginal) {
  Write(file_, "abc");
  HANDLE copy = Duplicate(file_);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, file_);
  // Lands at offset 3, where the first write stopped. With a pointer of its own the duplicate
  // would start at 0 and overwrite "abc".
  Write(copy, "def");
  ASSERT_TRUE(CloseHandle(file_));
  file_ = INVALID_HANDLE_VALUE;
  Write(copy, "g");
  EXPECT_EQ(ReadFromStart(copy), "abcdefg");
  EXPECT_TRUE(CloseHandle(copy));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(copy));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DuplicateFileHandle, CloseSourceMovesTheFileToTheNewHandle) {
  Write(file_, "xyz");
  HANDLE moved = Duplicate(file_, DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS);
  ASSERT_NE(moved, nullptr);
  DWORD written = 0;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(file_, "q", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The old value went stale when the source was closed, so TearDown gets the new handle to close.
  file_ = moved;
  EXPECT_EQ(ReadFromStart(moved), "xyz");
}

TEST_F(DuplicateFileHandle, LocksBelongToTheOpenFileUntilItsLastHandleCloses) {
  HANDLE copy = Duplicate(file_);
  ASSERT_NE(copy, nullptr);
  HANDLE other = Open();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(TryLock(file_));
  OVERLAPPED at{};
  // Unlocked through the duplicate, locked again through it.
  EXPECT_TRUE(UnlockFileEx(copy, 0, 10, 0, &at));
  ASSERT_TRUE(TryLock(copy));
  // Closes one of two handles, and the lock has to stay. Classic POSIX record locks would be lost
  // here, because closing any descriptor of a file drops the process's locks on it.
  ASSERT_TRUE(CloseHandle(file_));
  file_ = INVALID_HANDLE_VALUE;
  SetLastError(0);
  EXPECT_FALSE(TryLock(other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  ASSERT_TRUE(CloseHandle(copy));
  // The last handle of the locking open file is gone, so the rival now gets the range.
  EXPECT_TRUE(TryLock(other));
  CloseHandle(other);
}

}  // namespace
