/*
 * Tests DeviceIoControl with FSCTL_SET_COMPRESSION against a real file in a fresh temporary
 * folder. The fixture owns the folder and the open handle, and Outcome folds success and last
 * error into one number, so a single comparison checks both. Failures armed through the test hooks
 * live outside the fixture, so TearDown clears them before the next test starts.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class DeviceIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pal-devio-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern must be a mutable string and is
    // copied to dir_ only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const std::u16string path = std::filesystem::path(dir_ + "/file.log").u16string();
    file_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    // Holds INVALID_HANDLE_VALUE when SetUp failed early or a test has closed the file itself.
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    pal::test::ClearAllFailures();
    // The error_code overload keeps remove_all from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The last error of a failed call, 0 when it succeeded.
  static DWORD Outcome(BOOL done) { return done ? 0 : GetLastError(); }

  std::string dir_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

TEST_F(DeviceIoTest, SetCompressionChecksItsInputAndChangesNothing) {
  struct Case {
    const char* what;
    DWORD code;
    USHORT format;
    DWORD inputSize;
    DWORD error;
  };
  const Case cases[] = {
      {"none", FSCTL_SET_COMPRESSION, COMPRESSION_FORMAT_NONE, sizeof(USHORT), 0},
      {"default", FSCTL_SET_COMPRESSION, COMPRESSION_FORMAT_DEFAULT, sizeof(USHORT), 0},
      {"lznt1", FSCTL_SET_COMPRESSION, COMPRESSION_FORMAT_LZNT1, sizeof(USHORT), 0},
      {"unknown format", FSCTL_SET_COMPRESSION, 3, sizeof(USHORT), ERROR_INVALID_PARAMETER},
      {"short input", FSCTL_SET_COMPRESSION, COMPRESSION_FORMAT_DEFAULT, 1, ERROR_INVALID_PARAMETER},
      {"other control code", 0x00090018, COMPRESSION_FORMAT_DEFAULT, sizeof(USHORT), ERROR_INVALID_FUNCTION},
  };
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file_, "abc", 3, &written, nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The input parameter is a non-const pointer and the case is const, so the call gets a local
    // copy.
    USHORT format = c.format;
    // A nonzero start value shows that the call itself stores 0, on refused calls as well as on
    // accepted ones.
    DWORD returned = 77;
    EXPECT_EQ(Outcome(DeviceIoControl(file_, c.code, &format, c.inputSize, nullptr, 0, &returned, nullptr)), c.error);
    EXPECT_EQ(returned, 0u);
  }
  // The three bytes written before the loop are still the whole file after the accepted and
  // refused requests.
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file_, &size));
  EXPECT_EQ(size.QuadPart, 3);
}

TEST_F(DeviceIoTest, RefusesHandlesThatAreNotFilesAndOverlappedCalls) {
  USHORT format = COMPRESSION_FORMAT_DEFAULT;
  DWORD returned = 0;
  EXPECT_EQ(Outcome(DeviceIoControl(file_, FSCTL_SET_COMPRESSION, nullptr, 0, nullptr, 0, &returned, nullptr)),
            ERROR_INVALID_PARAMETER);
  // The other arguments are valid here, so the refusal can come only from the OVERLAPPED pointer.
  OVERLAPPED overlapped{};
  EXPECT_EQ(Outcome(DeviceIoControl(file_, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &returned,
                                    &overlapped)),
            ERROR_INVALID_PARAMETER);
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(Outcome(DeviceIoControl(event, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &returned,
                                    nullptr)),
            ERROR_INVALID_HANDLE);
  CloseHandle(event);
  // Keeps the stale value for the call below. file_ is reset so that TearDown doesn't close the
  // same handle again.
  const HANDLE closed = file_;
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  EXPECT_EQ(Outcome(DeviceIoControl(closed, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &returned,
                                    nullptr)),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(Outcome(DeviceIoControl(INVALID_HANDLE_VALUE, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0,
                                    &returned, nullptr)),
            ERROR_INVALID_HANDLE);
}

TEST_F(DeviceIoTest, ReachableByNameAndFailsWhenTold) {
  using DeviceIoControlFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  // The cast is unchecked, so the alias above must match the declaration of DeviceIoControl
  // exactly.
  const auto function =
      reinterpret_cast<DeviceIoControlFn>(GetProcAddress(GetModuleHandleW(u"kernel32.dll"), "DeviceIoControl"));
  ASSERT_NE(function, nullptr);
  USHORT format = COMPRESSION_FORMAT_NONE;
  DWORD returned = 0;
  EXPECT_TRUE(function(file_, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &returned, nullptr));
  // Armed after the call through the pointer, which has to succeed. The same request then fails
  // with the chosen error.
  pal::test::FailNext("DeviceIoControl", ERROR_NOT_SUPPORTED);
  EXPECT_EQ(Outcome(DeviceIoControl(file_, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &returned,
                                    nullptr)),
            ERROR_NOT_SUPPORTED);
}

}  // namespace
