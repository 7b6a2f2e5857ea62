/*
 * Runs the Windows file calls against real files on a POSIX system and checks results, last errors
 * and what is left on disk. The fixture gives each of its tests a fresh directory; a test prepares
 * and inspects files by their POSIX path and hands the call under test the same path with
 * backslashes. Derived fixtures add three handles on one file for byte-range locks, and a fixed
 * umask for uniquely named files. Plain tests at the end of a topic cover path normalization,
 * which needs no files, and the Wow64 calls. Last errors are read right after the call they belong
 * to, since a later call may change them.
 */
#include <pal/test_file_locks.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each byte becomes one UTF-16 unit with no decoding, which is right for ASCII alone.
std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());  // test paths are ASCII
}

// A file that cannot be opened reads as an empty string, just like an empty file, so tests that
// expect absence ask std::filesystem::exists.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content. The temporary stream closes at the end of the statement, so the bytes
// are in the file before the next call looks at it.
void WriteAll(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A fresh directory per test, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X's, so it needs a writable string. dir_ is set only
  // once the directory exists.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pal-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Injected failures are shared state; one left behind would reach into the next test.
    pal::test::ClearAllFailures();
    // The overload with an error code does not report failure by throwing, so a cleanup problem
    // cannot fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // For the test's own view of the file through POSIX or the standard library, past the calls
  // under test.
  std::string Posix(const std::string& name) const { return dir_ + "/" + name; }
  // The same file with Windows separators.
  std::u16string Path(const std::string& name) const {
    // For example "/tmp/d/a.txt" becomes "\tmp\d\a.txt". A backslash already in the name stays as
    // it is.
    std::u16string path = Wide(Posix(name));
    for (char16_t& c : path) {
      if (c == u'/') c = u'\\';
    }
    return path;
  }

  // Failure comes back as INVALID_HANDLE_VALUE and the caller owns the handle. Several tests open
  // one file for writing through more than one of these handles, so they rely on FILE_SHARE_READ
  // not keeping a second writer out.
  HANDLE Open(const std::string& name, DWORD access, DWORD disposition) const {
    return CreateFileW(Path(name).c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }

  // Absolute and without a trailing separator; Posix adds it.
  std::string dir_;
};

// Closes a handle when the test ends.
struct HandleGuard {
  // Set this to INVALID_HANDLE_VALUE after closing by hand, or the destructor closes the handle a
  // second time. The struct can be copied, but two copies would both close, so it is built in
  // place with braces.
  HANDLE handle;
  ~HandleGuard() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// One row: the state before the open, then the expected result. A file can exist only where its
// folder does, so fileExists needs folderExists.
struct DispositionCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  DWORD disposition;
  bool fileExists;
  bool folderExists;
  bool opens;
  // Independent of opens: a successful open can still leave ERROR_ALREADY_EXISTS to tell that the
  // file was there before.
  DWORD lastError;
  const char* contentAfter;  // of a file that held "old"; null when no file should be there
};

// On an existing file CREATE_ALWAYS and OPEN_ALWAYS both succeed with ERROR_ALREADY_EXISTS, but
// the first empties it and the second keeps "old". CREATE_NEW fails with the different number
// ERROR_FILE_EXISTS. The valid dispositions are 1 to 5, so 0 and 6 lie just outside at either end,
// and both must leave the file untouched.
const DispositionCase kDispositionCases[] = {
    {"CreateNewMissing", CREATE_NEW, false, true, true, 0, ""},
    {"CreateNewExisting", CREATE_NEW, true, true, false, ERROR_FILE_EXISTS, "old"},
    {"CreateNewMissingFolder", CREATE_NEW, false, false, false, ERROR_PATH_NOT_FOUND, nullptr},
    {"CreateAlwaysMissing", CREATE_ALWAYS, false, true, true, 0, ""},
    {"CreateAlwaysExisting", CREATE_ALWAYS, true, true, true, ERROR_ALREADY_EXISTS, ""},
    {"OpenExistingMissing", OPEN_EXISTING, false, true, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"OpenExistingExisting", OPEN_EXISTING, true, true, true, 0, "old"},
    {"OpenExistingMissingFolder", OPEN_EXISTING, false, false, false, ERROR_PATH_NOT_FOUND, nullptr},
    {"OpenAlwaysMissing", OPEN_ALWAYS, false, true, true, 0, ""},
    {"OpenAlwaysExisting", OPEN_ALWAYS, true, true, true, ERROR_ALREADY_EXISTS, "old"},
    {"TruncateExistingMissing", TRUNCATE_EXISTING, false, true, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"TruncateExistingExisting", TRUNCATE_EXISTING, true, true, true, 0, ""},
    {"UnknownDisposition", 6, true, true, false, ERROR_INVALID_PARAMETER, "old"},
    {"ZeroDisposition", 0, true, true, false, ERROR_INVALID_PARAMETER, "old"},
};

// Joins the table row to the directory fixture, so each row starts in an empty directory of its
// own.
class Dispositions : public FilesTest, public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(Dispositions, OpenCreateOrFailWithWindowsNumbers) {
  const DispositionCase& c = GetParam();
  // The folder "missing" is not created, so the open fails on the path and not on the file name.
  const std::string name = c.folderExists ? "file.txt" : "missing/file.txt";
  if (c.fileExists) WriteAll(Posix(name), "old");

  // A value that no row expects. Rows with 0 thus show that a successful open resets the last
  // error instead of leaving it alone.
  SetLastError(12345);
  HandleGuard file{Open(name, GENERIC_READ | GENERIC_WRITE, c.disposition)};
  EXPECT_EQ(file.handle != INVALID_HANDLE_VALUE, c.opens);
  EXPECT_EQ(GetLastError(), c.lastError);
  // The handle is still open here, so truncation or creation must show on disk at once, not first
  // on close.
  if (c.contentAfter != nullptr) {
    EXPECT_EQ(ReadAll(Posix(name)), c.contentAfter);
  } else {
    EXPECT_FALSE(std::filesystem::exists(Posix(name)));
  }
}

// Names each case after its row, so a failure report shows the row by name and not by index.
INSTANTIATE_TEST_SUITE_P(Files, Dispositions, ::testing::ValuesIn(kDispositionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesTest, WritesReadsAndSeeksThroughOneHandle) {
  HandleGuard file{Open("data.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW)};
  ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file.handle, "hello world", 11, &written, nullptr));
  EXPECT_EQ(written, 11u);

  LARGE_INTEGER distance{};
  // Five back from the end of 11 bytes is position 6, the start of "world". The buffer is larger
  // than what remains, so the read returns 5 bytes and still succeeds.
  distance.QuadPart = -5;
  LARGE_INTEGER position{};
  ASSERT_TRUE(SetFilePointerEx(file.handle, distance, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, 6);
  char buffer[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file.handle, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "world");
  // At the end a read succeeds with nothing.
  ASSERT_TRUE(ReadFile(file.handle, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(read, 0u);

  // SetEndOfFile cuts at the current position, so the seek to 5 has to come first; 11 bytes become
  // 5.
  distance.QuadPart = 5;
  ASSERT_TRUE(SetFilePointerEx(file.handle, distance, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file.handle));
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file.handle, &size));
  EXPECT_EQ(size.QuadPart, 5);
  EXPECT_TRUE(FlushFileBuffers(file.handle));
  EXPECT_EQ(ReadAll(Posix("data.bin")), "hello");
}

TEST_F(FilesTest, PositionsAndSizesPassFourGigabytes) {
  HandleGuard file{Open("sparse.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW)};
  ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
  // 5 GiB plus 3 is 0x140000003, which does not fit in 32 bits. The shift is done in LONGLONG
  // because an int would overflow.
  constexpr LONGLONG kFar = (LONGLONG{5} << 30) + 3;
  LARGE_INTEGER distance{};
  distance.QuadPart = kFar;
  LARGE_INTEGER position{};
  ASSERT_TRUE(SetFilePointerEx(file.handle, distance, &position, FILE_BEGIN));
  EXPECT_EQ(position.QuadPart, kFar);
  DWORD written = 0;
  // The seek alone wrote nothing; this one byte at kFar makes the size kFar + 1. The gap before it
  // is never written, so on a file system with sparse files it takes hardly any space.
  ASSERT_TRUE(WriteFile(file.handle, "x", 1, &written, nullptr));
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file.handle, &size));
  EXPECT_EQ(size.QuadPart, kFar + 1);

  // The same size by path, in two halves: 0x140000004 arrives as high 1 and low 0x40000004, and
  // mixing them up or dropping the high one would show.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(Path("sparse.bin").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ((ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow, static_cast<ULONGLONG>(kFar + 1));
}

TEST_F(FilesTest, SeekRefusesUnknownOriginsAndNegativePositions) {
  HandleGuard file{Open("seek.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW)};
  ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
  LARGE_INTEGER distance{};
  distance.QuadPart = 4;
  ASSERT_TRUE(SetFilePointerEx(file.handle, distance, nullptr, FILE_BEGIN));

  // Origins run from 0 to 2 (FILE_END), so 3 is the first unknown one.
  EXPECT_FALSE(SetFilePointerEx(file.handle, distance, nullptr, 3));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // From position 4 this would lead to -1, which has an error number of its own.
  distance.QuadPart = -5;
  EXPECT_FALSE(SetFilePointerEx(file.handle, distance, nullptr, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // From position 4 the sum no longer fits in 64 signed bits. That counts as a bad argument, not
  // as a negative seek.
  distance.QuadPart = INT64_MAX;
  EXPECT_FALSE(SetFilePointerEx(file.handle, distance, nullptr, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A failed seek leaves the position alone.
  distance.QuadPart = 0;
  LARGE_INTEGER position{};
  ASSERT_TRUE(SetFilePointerEx(file.handle, distance, &position, FILE_CURRENT));
  EXPECT_EQ(position.QuadPart, 4);
}

// Access belongs to the handle and not to the file: two handles on one file are each refused what
// they did not ask for at open.
TEST_F(FilesTest, HandlesCheckTheirAccess) {
  WriteAll(Posix("a.txt"), "abc");
  HandleGuard reader{Open("a.txt", GENERIC_READ, OPEN_EXISTING)};
  HandleGuard writer{Open("a.txt", GENERIC_WRITE, OPEN_EXISTING)};
  ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
  char buffer[4] = {};
  DWORD count = 0;
  EXPECT_FALSE(WriteFile(reader.handle, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(reader.handle));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ReadFile(writer.handle, buffer, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // Truncation needs write access.
  EXPECT_EQ(Open("a.txt", GENERIC_READ, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  // The refusal is about the combination of arguments, so it is not ERROR_ACCESS_DENIED, and the
  // content checked next must have survived.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ReadAll(Posix("a.txt")), "abc");
}

TEST_F(FilesTest, OverlappedCallsAreRefused) {
  HandleGuard file{Open("o.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW)};
  ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
  // Stands in memory only to give a non-null, aligned pointer. Reads and writes here must refuse
  // an OVERLAPPED, while the lock calls further down require one.
  alignas(16) unsigned char fakeOverlapped[64] = {};
  auto* overlapped = reinterpret_cast<LPOVERLAPPED>(fakeOverlapped);
  DWORD count = 0;
  EXPECT_FALSE(WriteFile(file.handle, "x", 1, &count, overlapped));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ReadFile(file.handle, fakeOverlapped, 1, &count, overlapped));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FilesTest, BadHandlesFailWithSix) {
  // Held without a guard because the stale value is used on purpose after the close; a guard would
  // close it again.
  HANDLE closed = Open("c.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(closed, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(closed));
  // A live handle of another kind: the file calls must check what a handle refers to, not just
  // that it is open.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);

  // No file is opened between the close and this loop, so even a reused handle value cannot name
  // an open file here.
  for (HANDLE bad : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, closed, event}) {
    char buffer[1];
    DWORD count = 0;
    LARGE_INTEGER value{};
    SetLastError(0);
    EXPECT_FALSE(ReadFile(bad, buffer, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(bad, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetFilePointerEx(bad, value, nullptr, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetFileSizeEx(bad, &value));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEndOfFile(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FlushFileBuffers(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Zeroed and otherwise valid, so the handle is the one thing wrong in both lock calls.
    OVERLAPPED at{};
    EXPECT_FALSE(LockFileEx(bad, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(UnlockFileEx(bad, 0, 1, 0, &at));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  CloseHandle(event);
}

// Byte-range locks: each handle is an owner of its own, also within one process.
class FileLocksTest : public FilesTest {
 protected:
  // The base SetUp must run first, as Open needs dir_. OPEN_ALWAYS lets the first pass create the
  // file and the other two open it, which gives three separate owners on one file.
  void SetUp() override {
    FilesTest::SetUp();
    for (HandleGuard& handle : handles_) {
      handle.handle = Open("lock", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
      ASSERT_NE(handle.handle, INVALID_HANDLE_VALUE);
    }
  }

  // 0 when the lock was taken, else the last error.
  static DWORD Lock(HANDLE file, DWORD flags, ULONGLONG offset, ULONGLONG length) {
    // The start of the range travels in the OVERLAPPED and the length as two 32-bit halves.
    // Without LOCKFILE_FAIL_IMMEDIATELY in the flags, a conflict with another handle waits, so
    // single-threaded tests call this only where no such conflict exists or pass that flag.
    OVERLAPPED at = pal::test::OverlappedAt(offset);
    SetLastError(0);
    return LockFileEx(file, flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at)
               ? 0
               : GetLastError();
  }
  // The range must be the one given to Lock, and the file handle the same; otherwise the result is
  // ERROR_NOT_LOCKED.
  static DWORD Unlock(HANDLE file, ULONGLONG offset, ULONGLONG length) {
    OVERLAPPED at = pal::test::OverlappedAt(offset);
    SetLastError(0);
    return UnlockFileEx(file, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at) ? 0
                                                                                                     : GetLastError();
  }
  // Whether another owner could take the range now, shared or exclusive, without waiting.
  static DWORD Probe(HANDLE file, DWORD flags, ULONGLONG offset, ULONGLONG length) {
    // The tests count on a successful probe leaving nothing locked: one handle probes overlapping
    // ranges exclusively several times in a row without an unlock between them.
    return pal::test::ProbeFileLock(file, flags, offset, length);
  }

  // Shared is the absence of the exclusive flag, so or-ing it with other flags changes nothing and
  // only states the intent.
  static constexpr DWORD kShared = 0;
  static constexpr DWORD kExclusive = LOCKFILE_EXCLUSIVE_LOCK;
  HANDLE first() const { return handles_[0].handle; }
  HANDLE second() const { return handles_[1].handle; }
  HANDLE third() const { return handles_[2].handle; }

  // Start as INVALID_HANDLE_VALUE so the guards close nothing if SetUp stops early. The guards run
  // after TearDown, so the directory is removed while the handles are still open, which POSIX
  // permits.
  HandleGuard handles_[3] = {{INVALID_HANDLE_VALUE}, {INVALID_HANDLE_VALUE}, {INVALID_HANDLE_VALUE}};
};

TEST_F(FileLocksTest, TwoHandlesOfOneProcessConflictOverTheOverlappedOffset) {
  constexpr ULONGLONG kHigh = 0x100000005ull;  // past 4 GiB: the offset's high half counts
  // Covers the bytes kHigh and kHigh + 1. The next two probes each touch just one of them, from
  // above and from below.
  ASSERT_EQ(Lock(first(), kExclusive, kHigh, 2), 0u);
  EXPECT_EQ(Probe(second(), kShared, kHigh + 1, 1), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(Probe(second(), kExclusive, kHigh - 1, 2), ERROR_LOCK_VIOLATION);
  // Offset 5 is kHigh without its high half. It would conflict if only the low 32 bits were used.
  EXPECT_EQ(Probe(second(), kExclusive, 5, 2), 0u);
  EXPECT_EQ(Probe(second(), kExclusive, kHigh + 2, 1), 0u);
  ASSERT_EQ(Unlock(first(), kHigh, 2), 0u);
  EXPECT_EQ(Probe(second(), kExclusive, kHigh, 2), 0u);
}

// Plain POSIX record locks belong to the process, and closing one descriptor of a file drops them
// all. Here each handle must keep its own lock when another closes.
TEST_F(FileLocksTest, SharedLocksShareAndClosingOneHandleKeepsTheOthers) {
  ASSERT_EQ(Lock(first(), kShared | LOCKFILE_FAIL_IMMEDIATELY, 0, 1), 0u);
  ASSERT_EQ(Lock(second(), kShared | LOCKFILE_FAIL_IMMEDIATELY, 0, 1), 0u);
  EXPECT_EQ(Probe(third(), kExclusive, 0, 1), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(Probe(third(), kShared, 0, 1), 0u);

  ASSERT_TRUE(CloseHandle(handles_[0].handle));
  // The guard must not close this handle again when the fixture goes away.
  handles_[0].handle = INVALID_HANDLE_VALUE;
  // The second handle's shared lock alone still keeps an exclusive one out.
  EXPECT_EQ(Probe(third(), kExclusive, 0, 1), ERROR_LOCK_VIOLATION);
  ASSERT_EQ(Unlock(second(), 0, 1), 0u);
  EXPECT_EQ(Probe(third(), kExclusive, 0, 1), 0u);
}

// The lock covers bytes 10 to 19. A piece from the start, a piece up to the end and the exact
// range through another handle are all refused.
TEST_F(FileLocksTest, UnlockTakesOnlyARangeLockedExactlySo) {
  ASSERT_EQ(Lock(first(), kExclusive, 10, 10), 0u);
  EXPECT_EQ(Unlock(first(), 10, 5), ERROR_NOT_LOCKED);
  EXPECT_EQ(Unlock(first(), 12, 8), ERROR_NOT_LOCKED);
  EXPECT_EQ(Unlock(second(), 10, 10), ERROR_NOT_LOCKED);
  // The refused unlocks must not have released a part: byte 15 is still locked.
  EXPECT_EQ(Probe(second(), kShared, 15, 1), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(Unlock(first(), 10, 10), 0u);
  EXPECT_EQ(Unlock(first(), 10, 10), ERROR_NOT_LOCKED);
  EXPECT_EQ(Probe(second(), kExclusive, 10, 10), 0u);
}

TEST_F(FileLocksTest, OneHandlesLocksStackAsOnWindows) {
  // Shared locks of one handle stack: each needs its own unlock.
  ASSERT_EQ(Lock(first(), kShared, 0, 4), 0u);
  // The handle now holds bytes 0 to 3 twice and 2 to 5 once.
  ASSERT_EQ(Lock(first(), kShared, 2, 4), 0u);
  ASSERT_EQ(Lock(first(), kShared, 0, 4), 0u);
  ASSERT_EQ(Unlock(first(), 0, 4), 0u);
  // One of the two locks on 0 to 3 is gone and the other still holds byte 0.
  EXPECT_EQ(Probe(second(), kExclusive, 0, 1), ERROR_LOCK_VIOLATION);
  ASSERT_EQ(Unlock(first(), 0, 4), 0u);
  // With both gone, bytes 0 and 1 are free, while 2 to 5 stay locked by the remaining range. An
  // unlock that cleared whole bytes would have freed 2 and 3 as well.
  EXPECT_EQ(Probe(second(), kExclusive, 0, 2), 0u);
  EXPECT_EQ(Probe(second(), kExclusive, 2, 1), ERROR_LOCK_VIOLATION);
  ASSERT_EQ(Unlock(first(), 2, 4), 0u);
  EXPECT_EQ(Probe(second(), kExclusive, 0, 6), 0u);

  // An exclusive lock may not overlap the handle's own locks, but a shared one may lie over it;
  // releasing the exclusive one leaves the shared one held.
  ASSERT_EQ(Lock(first(), kShared, 8, 2), 0u);
  // Must fail even without LOCKFILE_FAIL_IMMEDIATELY. Waiting would hang the test, since the lock
  // in the way belongs to the same handle.
  EXPECT_EQ(Lock(first(), kExclusive, 9, 2), ERROR_LOCK_VIOLATION);
  ASSERT_EQ(Unlock(first(), 8, 2), 0u);
  // Exclusive on 8 to 11, then shared on 10 to 13, so bytes 10 and 11 lie under both.
  ASSERT_EQ(Lock(first(), kExclusive, 8, 4), 0u);
  ASSERT_EQ(Lock(first(), kShared, 10, 4), 0u);
  EXPECT_EQ(Probe(second(), kShared, 8, 1), ERROR_LOCK_VIOLATION);
  ASSERT_EQ(Unlock(first(), 8, 4), 0u);
  // With the exclusive lock released, 8 and 9 are free and 10 to 13 are held shared. A shared
  // probe over all six bytes succeeds, but an exclusive one on byte 11 does not.
  EXPECT_EQ(Probe(second(), kShared, 8, 6), 0u);
  EXPECT_EQ(Probe(second(), kExclusive, 8, 2), 0u);
  EXPECT_EQ(Probe(second(), kExclusive, 11, 1), ERROR_LOCK_VIOLATION);
  ASSERT_EQ(Unlock(first(), 10, 4), 0u);
  EXPECT_EQ(Probe(second(), kExclusive, 8, 6), 0u);
}

TEST_F(FileLocksTest, ArgumentsOutsideTheContractFailWith87) {
  OVERLAPPED at{};
  const ULONGLONG kAll = ~0ull;
  // Each row breaks one rule and keeps the other arguments valid, so the refusal can be traced to
  // that rule.
  struct Case {
    const char* what;
    DWORD flags;
    DWORD reserved;
    ULONGLONG offset;
    ULONGLONG length;
    bool overlapped;
  };
  // LOCKFILE_FAIL_IMMEDIATELY and LOCKFILE_EXCLUSIVE_LOCK are 1 and 2, so 4 is the first unknown
  // bit. In the last row offset 2 plus length 2^64 - 1 runs past 2^64.
  for (const Case& c : {Case{"no OVERLAPPED", 0, 0, 0, 1, false}, Case{"reserved word", 0, 1, 0, 1, true},
                        Case{"unknown flag", 4, 0, 0, 1, true}, Case{"range past 2^64", 0, 0, 2, kAll, true}}) {
    SCOPED_TRACE(c.what);
    at = pal::test::OverlappedAt(c.offset);
    SetLastError(0);
    EXPECT_FALSE(LockFileEx(first(), c.flags, c.reserved, static_cast<DWORD>(c.length),
                            static_cast<DWORD>(c.length >> 32), c.overlapped ? &at : nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // UnlockFileEx takes no flags, so the row with the unknown flag would be a valid range there
    // and has nothing to test.
    if (c.flags != 0) continue;
    SetLastError(0);
    EXPECT_FALSE(UnlockFileEx(first(), c.reserved, static_cast<DWORD>(c.length), static_cast<DWORD>(c.length >> 32),
                              c.overlapped ? &at : nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // The whole-file idiom and an empty range are fine; the empty one conflicts with nothing.
  ASSERT_EQ(Lock(first(), kExclusive, 0, kAll), 0u);
  // From offset 0 the length 2^64 - 1 stays within the limit and covers a byte far past the end of
  // the empty file.
  EXPECT_EQ(Probe(second(), kShared, 1ull << 40, 1), ERROR_LOCK_VIOLATION);
  // Offset 7 lies inside the other handle's exclusive lock, yet an empty range is granted. It
  // still counts as a lock and needs an unlock of its own.
  EXPECT_EQ(Lock(second(), kExclusive | LOCKFILE_FAIL_IMMEDIATELY, 7, 0), 0u);
  EXPECT_EQ(Unlock(second(), 7, 0), 0u);
  EXPECT_EQ(Unlock(first(), 0, kAll), 0u);
}

TEST_F(FileLocksTest, ALockNeedsTheMatchingAccess) {
  // The fixture's three handles can read and write, so a read-only one is opened for this test.
  HandleGuard reader{Open("lock", GENERIC_READ, OPEN_EXISTING)};
  ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Lock(reader.handle, kExclusive, 0, 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Lock(reader.handle, kShared, 0, 1), 0u);
  // Shows that the shared lock granted to the reader is a real one that others run into.
  EXPECT_EQ(Probe(first(), kExclusive, 0, 1), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(Unlock(reader.handle, 0, 1), 0u);
}

TEST_F(FileLocksTest, AWaitingLockIsGrantedWhenTheOtherHandleUnlocks) {
  ASSERT_EQ(Lock(first(), kShared, 0, 1), 0u);
  // Shared with the thread and kept on this stack, so the thread must have ended before the test
  // returns. error starts at 1, so a 0 later can only come from the thread's own Lock.
  struct Waiter {
    HANDLE file;
    HANDLE started;
    DWORD error;
  } waiter{second(), CreateEventW(nullptr, TRUE, FALSE, nullptr), 1};
  ASSERT_NE(waiter.started, nullptr);
  // Captures nothing, so it converts to the plain function pointer that _beginthreadex takes; the
  // data arrives through context.
  const auto run = [](void* context) -> unsigned {
    auto* self = static_cast<Waiter*>(context);
    // Signalled before the lock call, as the thread cannot signal while it waits. The event
    // therefore says only that the thread is about to ask, and the checks that follow hold whether
    // or not it is waiting already.
    SetEvent(self->started);
    self->error = Lock(self->file, kExclusive, 0, 1);
    return 0;
  };
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, run, &waiter, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(waiter.started, INFINITE), WAIT_OBJECT_0);
  // The waiter cannot hold the byte while this handle's shared lock is there.
  EXPECT_EQ(Probe(third(), kShared, 0, 1), 0u);
  ASSERT_EQ(Unlock(first(), 0, 1), 0u);
  // Joining first makes it sound to read waiter.error, which the thread writes without a lock.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(waiter.error, 0u);
  // The thread has ended and its lock remains: the owner is the handle, so this thread can unlock
  // it below.
  EXPECT_EQ(Probe(third(), kShared, 0, 1), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(Unlock(second(), 0, 1), 0u);
  CloseHandle(thread);
  CloseHandle(waiter.started);
}

TEST_F(FilesTest, DirectoriesOpenOnlyWithBackupSemantics) {
  // Without the backup flag even a plain read open of a folder is refused, and with
  // ERROR_ACCESS_DENIED rather than a "not found" number.
  EXPECT_EQ(CreateFileW(Wide(dir_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HandleGuard directory{
      CreateFileW(Wide(dir_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  EXPECT_NE(directory.handle, INVALID_HANDLE_VALUE);
}

TEST_F(FilesTest, PathsTakeEitherSeparatorTheLongPrefixAndMappedDrives) {
  WriteAll(Posix("p.txt"), "p");
  const std::u16string posix = Wide(Posix("p.txt"));
  // Five spellings of one file, so each must give the same attributes. The last joins the long
  // prefix to a second unmapped drive.
  const std::u16string paths[] = {
      posix,                       // rooted, forward slashes
      Path("p.txt"),               // rooted, backslashes
      u"\\\\?\\" + Path("p.txt"),  // long-path prefix
      u"C:" + Path("p.txt"),       // unmapped drive: the file-system root
      u"\\\\?\\D:" + Path("p.txt"),
  };
  for (const std::u16string& path : paths) {
    EXPECT_EQ(GetFileAttributesW(path.c_str()), FILE_ATTRIBUTE_NORMAL) << std::string(path.begin(), path.end());
  }

  // The mapping is made in lower case and looked up in both cases. It ends with the scope, so
  // later tests see Q: unmapped again.
  pal::test::ScopedDriveMapping drive('q', dir_);
  EXPECT_EQ(GetFileAttributesW(u"Q:\\p.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(u"q:/p.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(u"Q:\\"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FilesTest, AttributesTellFilesFromFoldersAndMissingFromNoFolder) {
  WriteAll(Posix("f.txt"), "f");
  // No write permission shows as READONLY, which then stands alone without NORMAL. The file can
  // still be cleaned up, because POSIX removal depends on the folder's permissions.
  ASSERT_EQ(::chmod(Posix("f.txt").c_str(), 0444), 0);
  EXPECT_EQ(GetFileAttributesW(Path("f.txt").c_str()), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesW(Wide(dir_).c_str()), FILE_ATTRIBUTE_DIRECTORY);

  // Two kinds of missing: if only the last name is absent the error is FILE_NOT_FOUND, and if a
  // folder on the way is absent it is PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesW(Path("none.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(Path("none/f.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A file used as a folder.
  EXPECT_EQ(GetFileAttributesW(Path("f.txt/x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // A link reports the kind of its target plus the reparse bit, so callers that walk folders can
  // notice the link.
  ASSERT_EQ(::symlink(dir_.c_str(), Posix("link").c_str()), 0);
  EXPECT_EQ(GetFileAttributesW(Path("link").c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST_F(FilesTest, AttributeDataCarriesSizeAndWriteTime) {
  WriteAll(Posix("t.txt"), "12345");
  FILETIME before{};
  // Read after the file is written, so the write time may lie slightly before it.
  GetSystemTimeAsFileTime(&before);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(Path("t.txt").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  // FILETIME counts units of 100 ns in two halves, so a minute is 600,000,000. The margin is added
  // on either side in turn instead of subtracted, which keeps the unsigned numbers from wrapping.
  const auto written = (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  const auto now = (ULONGLONG{before.dwHighDateTime} << 32) | before.dwLowDateTime;
  // Within a minute of now, in the same 1601-based units.
  EXPECT_LE(written, now + 600000000ull);
  EXPECT_GE(written + 600000000ull, now);

  EXPECT_FALSE(GetFileAttributesExW(Path("none").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The file exists, so the unknown information level is the only reason to fail.
  EXPECT_FALSE(GetFileAttributesExW(Path("t.txt").c_str(), GetFileExMaxInfoLevel, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

struct FullPathCase {
  const char16_t* input;
  const char16_t* expected;
};

TEST(FullPathName, NormalizesAbsolutePathsLexically) {
  const FullPathCase cases[] = {
      {u"C:\\a\\.\\b\\..\\c", u"C:\\a\\c"},
      {u"C:/a//b/", u"C:\\a\\b\\"},
      {u"C:\\..\\a", u"C:\\a"},
      {u"C:\\", u"C:\\"},
      {u"\\\\server\\share\\a\\..\\b", u"\\\\server\\share\\b"},
      {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\a\\..\\b"},
      {u"\\\\server\\share", u"\\\\server\\share"},
      // Without drive mappings the current directory is on C:.
      {u"\\a\\b", u"C:\\a\\b"},
      {u"D:x\\..\\y", u"D:\\y"},
  };
  for (const FullPathCase& c : cases) {
    char16_t buffer[MAX_PATH] = {};
    const std::u16string expected = c.expected;
    // On success the count leaves out the terminator, so it equals the length of the text.
    EXPECT_EQ(GetFullPathNameW(c.input, MAX_PATH, buffer, nullptr), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
  }
}

TEST(FullPathName, FollowsTheWindowsSizeProtocolAndFindsTheFilePart) {
  const char16_t* input = u"C:\\dir\\name.txt";
  // The path has 15 characters. When the buffer is too small the result is the size needed, 16,
  // but on success it is the length, 15. A caller can tell the two apart because a failing answer
  // is larger than the size it passed.
  EXPECT_EQ(GetFullPathNameW(input, 0, nullptr, nullptr), 16u);  // with the terminator
  char16_t small[15] = {};
  EXPECT_EQ(GetFullPathNameW(input, 15, small, nullptr), 16u);
  char16_t buffer[17] = {};
  LPWSTR filePart = nullptr;
  // 16 is the smallest size that works; 15 just above is one short.
  EXPECT_EQ(GetFullPathNameW(input, 16, buffer, &filePart), 15u);
  ASSERT_NE(filePart, nullptr);
  EXPECT_EQ(std::u16string(filePart), u"name.txt");
  // A path that ends in a separator has no file part. filePart still points into the buffer from
  // the call before, so null here means that the call wrote it.
  EXPECT_EQ(GetFullPathNameW(u"C:\\dir\\", 17, buffer, &filePart), 7u);
  EXPECT_EQ(filePart, nullptr);

  EXPECT_EQ(GetFullPathNameW(u"", 17, buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(FilesTest, FullPathOfARelativeNameIsUnderTheCurrentDirectory) {
  // The current directory belongs to the whole process. It is put back before the first assertion,
  // so a failed one cannot leave later tests in a directory that TearDown removes.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  char16_t buffer[1024] = {};
  const DWORD length = GetFullPathNameW(u"sub\\..\\x.txt", 1024, buffer, nullptr);
  std::filesystem::current_path(previous);

  ASSERT_GT(length, 0u);
  // The default drive stands for the root, so the result opens the same file.
  EXPECT_EQ(std::u16string(buffer), u"C:" + Path("x.txt"));
  // Written only now: the full path above was computed while the file did not exist yet.
  WriteAll(Posix("x.txt"), "x");
  EXPECT_EQ(GetFileAttributesW(buffer), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FilesTest, DeletesAndCreatesWithWindowsNumbers) {
  WriteAll(Posix("d.txt"), "d");
  EXPECT_TRUE(DeleteFileW(Path("d.txt").c_str()));
  EXPECT_FALSE(std::filesystem::exists(Posix("d.txt")));
  // The second delete shows that the first one really removed the name; the third differs only in
  // that its folder is missing.
  EXPECT_FALSE(DeleteFileW(Path("d.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW(Path("none/d.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  EXPECT_TRUE(CreateDirectoryW(Path("sub").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(Path("sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(Path("none/sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A folder is not deleted as a file.
  EXPECT_FALSE(DeleteFileW(Path("sub").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, MoveReplacesOnlyWhenAsked) {
  WriteAll(Posix("new.txt"), "new");
  WriteAll(Posix("target.txt"), "old");
  // Without the replace flag an existing target is an error and both files stay as they were.
  EXPECT_FALSE(MoveFileExW(Path("new.txt").c_str(), Path("target.txt").c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadAll(Posix("target.txt")), "old");

  EXPECT_TRUE(MoveFileExW(Path("new.txt").c_str(), Path("target.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadAll(Posix("target.txt")), "new");
  EXPECT_FALSE(std::filesystem::exists(Posix("new.txt")));

  // The earlier move took new.txt away, so the source is missing. The replace flag does not turn
  // that into success.
  EXPECT_FALSE(MoveFileExW(Path("new.txt").c_str(), Path("other.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(MoveFileExW(Path("target.txt").c_str(), Path("renamed.txt").c_str(), 0));
  EXPECT_EQ(ReadAll(Posix("renamed.txt")), "new");
}

TEST_F(FilesTest, MoveAcrossFileSystemsCopiesAndDeletes) {
  const std::string other = "/dev/shm";
  struct stat here {};
  struct stat there {};
  // A rename cannot cross file systems, so the test needs two different devices. Where both
  // folders are on the same one, or either cannot be examined, it is skipped instead of passing
  // without testing the copy.
  if (::stat(dir_.c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "needs " << other << " on another file system";
  }
  // A second directory that the fixture does not know about, so this test has to remove it itself.
  std::string pattern = other + "/pal-files-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string source = pattern + "/source.txt";
  WriteAll(source, "payload");
  WriteAll(Posix("target.txt"), "old");
  // The copy keeps the permissions, and the owner where the process may give it away.
  const bool root = ::geteuid() == 0;
  // Kept as a flag and asserted later; an assertion here would return before the second directory
  // is removed. Only root may give a file away, so the owner is changed only then.
  const bool prepared = ::chmod(source.c_str(), 0640) == 0 && (!root || ::chown(source.c_str(), 4242, 4343) == 0);

  const bool moved = MoveFileExW(Wide(source).c_str(), Path("target.txt").c_str(), MOVEFILE_REPLACE_EXISTING);
  // Looked up before the cleanup, which would delete the source in any case.
  const bool sourceLeft = std::filesystem::exists(source);
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);

  ASSERT_TRUE(prepared);
  EXPECT_TRUE(moved);
  EXPECT_FALSE(sourceLeft);
  EXPECT_EQ(ReadAll(Posix("target.txt")), "payload");
  struct stat target {};
  ASSERT_EQ(::stat(Posix("target.txt").c_str(), &target), 0);
  // The target had other content and its own permissions before. Finding 0640 shows that the
  // source's mode came along with the data.
  EXPECT_EQ(target.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(target.st_uid, 4242u);
    EXPECT_EQ(target.st_gid, 4343u);
  }
  // No temporary file is left next to the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

// Errors of names, links and sizes carry their own numbers, each with the system's text.
TEST_F(FilesTest, LongNamesLinkLoopsAndOversizedWritesGiveTheirOwnNumbers) {
  // One component of 300 characters, above the usual limit of 255 for a single name, while the
  // whole path stays far shorter than a path may be.
  const std::u16string tooLong = Path(std::string(300, 'n'));
  EXPECT_EQ(CreateFileW(tooLong.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

  // Each link names the other, so following them never ends. symlink does not require its target
  // to exist, which is why the first can be made before the second.
  ASSERT_EQ(::symlink(Posix("loop-b").c_str(), Posix("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink(Posix("loop-a").c_str(), Posix("loop-b").c_str()), 0);
  EXPECT_EQ(CreateFileW(Path("loop-a").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);

  // A folder opened for writing: access is denied, as on Windows.
  EXPECT_EQ(CreateFileW(Wide(dir_).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // A write past the process's file size limit, in a child that may lower its limit.
  const std::u16string big = Path("big.bin");
  // The child lowers its hard limit, which an ordinary process cannot raise again, so doing this
  // in the test process would affect the tests after it.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Soft and hard limit in bytes. The signal for going over it is ignored next, because by
    // default it would kill the child before WriteFile could return an error.
    const rlimit limit{1024, 1024};
    ::signal(SIGXFSZ, SIG_IGN);
    HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // Exit code 1 means the setup failed and 2 that the write succeeded; otherwise the code is the
    // last error. _exit skips the exit handlers and stream flushing inherited from the parent.
    if (file == INVALID_HANDLE_VALUE || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
    // Four times the limit. The system may accept the first 1024 bytes before refusing, and the
    // call as a whole must still report failure.
    const std::string data(4096, 'x');
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    ::_exit(wrote ? 2 : static_cast<int>(GetLastError() & 0xFF));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // An exit status carries 8 bits; this error number is 223, so it comes through whole.
  EXPECT_EQ(static_cast<DWORD>(WEXITSTATUS(status)), ERROR_FILE_TOO_LARGE);
}

// The open of a pipe that no one writes to returns at once, and the handle tells what it is.
TEST_F(FilesTest, InformationByHandleTellsFilesFoldersAndDevicesAndNamesTheFile) {
  // g.txt gets the same five bytes, so size and content cannot tell the two files apart and only
  // the identity can.
  WriteAll(Posix("f.txt"), "12345");
  ASSERT_EQ(::link(Posix("f.txt").c_str(), Posix("hard.txt").c_str()), 0);
  ASSERT_EQ(::symlink(Posix("f.txt").c_str(), Posix("soft.txt").c_str()), 0);
  WriteAll(Posix("g.txt"), "12345");
  // An ordinary blocking open for reading would wait here until someone opened the pipe for
  // writing, and the test would hang.
  ASSERT_EQ(::mkfifo(Posix("fifo").c_str(), 0600), 0);

  // Opens, asks and closes in one step, so the results are compared after the handles are gone.
  // Identity must therefore rest with the file and not with an open handle.
  const auto information = [](const std::u16string& path, DWORD flags, BY_HANDLE_FILE_INFORMATION& out) {
    HandleGuard file{CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, flags, nullptr)};
    return file.handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file.handle, &out);
  };
  BY_HANDLE_FILE_INFORMATION file{};
  ASSERT_TRUE(information(Path("f.txt"), 0, file));
  EXPECT_EQ(file.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(file.nFileSizeLow, 5u);
  EXPECT_EQ(file.nFileSizeHigh, 0u);
  EXPECT_EQ(file.nNumberOfLinks, 2u);
  // Volume and file index together name a file; the index alone may repeat on another volume. The
  // hard link and the symbolic link both lead to f.txt, so both must match it.
  const auto same = [&](const BY_HANDLE_FILE_INFORMATION& other) {
    return other.dwVolumeSerialNumber == file.dwVolumeSerialNumber && other.nFileIndexHigh == file.nFileIndexHigh &&
           other.nFileIndexLow == file.nFileIndexLow;
  };
  BY_HANDLE_FILE_INFORMATION other{};
  ASSERT_TRUE(information(Path("hard.txt"), 0, other));
  EXPECT_TRUE(same(other));
  ASSERT_TRUE(information(Path("soft.txt"), 0, other));
  EXPECT_TRUE(same(other));
  ASSERT_TRUE(information(Path("g.txt"), 0, other));
  EXPECT_FALSE(same(other));

  ASSERT_TRUE(information(Wide(dir_), FILE_FLAG_BACKUP_SEMANTICS, other));
  EXPECT_EQ(other.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(information(Path("fifo"), 0, other));
  // Only this bit is tested, so other attributes may be set beside it.
  EXPECT_EQ(other.dwFileAttributes & FILE_ATTRIBUTE_DEVICE, FILE_ATTRIBUTE_DEVICE);
  ASSERT_TRUE(information(u"/dev/null", 0, other));
  EXPECT_EQ(other.dwFileAttributes & FILE_ATTRIBUTE_DEVICE, FILE_ATTRIBUTE_DEVICE);

  EXPECT_FALSE(GetFileInformationByHandle(INVALID_HANDLE_VALUE, &other));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

class UniqueFileTest : public FilesTest {
 protected:
  // The mask belongs to the process, so it is restored even when a test, as the last one below
  // does, leaves another mask set.
  void TearDown() override {
    ::umask(umask_);
    FilesTest::TearDown();
  }

  // The template's run of X's filled in; empty when the call fails (its last error kept).
  std::u16string Create(std::u16string name, const std::u16string* model) {
    // name is this function's own copy. The call fills in the X's inside that buffer, and the same
    // string is then returned as the real name.
    HandleGuard file{
        PalCreateUniqueFileW(name.data(), GENERIC_READ | GENERIC_WRITE, model != nullptr ? model->c_str() : nullptr)};
    // Nothing runs between the failed call and this return that would touch the last error, so
    // callers can still read it.
    if (file.handle == INVALID_HANDLE_VALUE) return {};
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file.handle, "data", 4, &written, nullptr));
    return name;
  }
  static std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
  // A failed stat is reported with the path and gives back a zeroed struct, so the caller's own
  // checks still run.
  static struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
  }

  // Sets 022 when the fixture is built, before SetUp, and keeps the previous mask. New files then
  // have predictable permissions whatever the environment's mask was.
  const mode_t umask_ = ::umask(022);
};

TEST_F(UniqueFileTest, FillsTheRunOfXsWithRandomNamesInPlace) {
  const std::u16string pattern = Path("t.XXXXXXXX.tmp");
  const std::u16string first = Create(pattern, nullptr);
  const std::u16string second = Create(pattern, nullptr);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // The same pattern twice in one folder must give two files, as each call creates a new one.
  EXPECT_NE(first, second);
  for (const std::u16string& name : {first, second}) {
    ASSERT_EQ(name.size(), pattern.size());
    // The tail "XXXXXXXX.tmp" is 8 + 4 = 12 characters, so all before it and the last 4 must come
    // back unchanged, with the 8 between them filled in.
    EXPECT_EQ(name.substr(0, name.size() - 12), pattern.substr(0, pattern.size() - 12));
    EXPECT_EQ(name.substr(name.size() - 4), u".tmp");
    for (const char16_t c : name.substr(name.size() - 12, 8)) EXPECT_TRUE(std::isalnum(c)) << Narrow(name);
    std::string posix = Narrow(name);
    for (char& c : posix) {
      if (c == '\\') c = '/';
    }
    EXPECT_EQ(ReadAll(posix), "data");
  }

  // No X's at all, a run of five where six is accepted below, and a long run followed by a later X
  // in the extension.
  for (const char* bad : {"t.tmp", "t.XXXXX.tmp", "t.XXXXXXXX.tXp"}) {
    EXPECT_TRUE(Create(Path(bad), nullptr).empty()) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << bad;
  }
  EXPECT_TRUE(Create(Path("none\\t.XXXXXX"), nullptr).empty());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  {
    // Makes the call fail by name with the chosen error until the block ends, since a full disk is
    // hard to stage for real.
    pal::test::ScopedFailure failure("PalCreateUniqueFileW", ERROR_DISK_FULL);
    EXPECT_TRUE(Create(Path("t.XXXXXX"), nullptr).empty());
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  }
}

TEST_F(UniqueFileTest, TakesTheModelsPermissionsAndOwnerOrTheUsualOnes) {
  WriteAll(Posix("model"), "m");
  // The usual mode under mask 022 is 0644. None of these three equals it, so a file that ignored
  // its model would be noticed each time.
  for (const mode_t mode : {0600u, 0640u, 0755u}) {
    ASSERT_EQ(::chmod(Posix("model").c_str(), mode), 0);
    const std::u16string model = Path("model");
    const std::u16string name = Create(Path("m.XXXXXX"), &model);
    ASSERT_FALSE(name.empty());
    // The last 8 characters, "m." and the six filled in, are the file's name; the part before them
    // has backslashes and cannot go to stat.
    EXPECT_EQ(StatOf(dir_ + "/" + Narrow(name.substr(name.size() - 8))).st_mode & 07777, mode);
  }
  // Changing the owner takes root, so this part runs only then.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(Posix("model").c_str(), 4242, 4343), 0);
    const std::u16string model = Path("model");
    const std::u16string name = Create(Path("o.XXXXXX"), &model);
    ASSERT_FALSE(name.empty());
    const struct stat info = StatOf(dir_ + "/" + Narrow(name.substr(name.size() - 8)));
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_gid, 4343u);
  }

  // No model, a missing one or a folder: a new file's usual permissions.
  const std::u16string missing = Path("missing");
  const std::u16string folder = Wide(dir_);
  // A new file starts from 0666 less the mask: 0644 under 022 and 0600 under 077. Two masks show
  // that the current one is honoured and not a fixed mode.
  for (const mode_t mask : {022u, 077u}) {
    ::umask(mask);
    // The cast gives the null pointer the same type as the others, which the list needs. An
    // unusable model is no error; the file is created as if none were given.
    for (const std::u16string* model : {static_cast<const std::u16string*>(nullptr), &missing, &folder}) {
      const std::u16string name = Create(Path("n.XXXXXX"), model);
      ASSERT_FALSE(name.empty());
      EXPECT_EQ(StatOf(dir_ + "/" + Narrow(name.substr(name.size() - 8))).st_mode & 07777, 0666u & ~mask);
    }
  }
}

TEST(Wow64, NativeProcessByDefaultAndSwitchesSucceed) {
  // Starts as TRUE, so FALSE below shows that the call wrote its answer.
  BOOL wow64 = TRUE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_FALSE(wow64);
  {
    pal::test::ScopedWow64Process hook(true);
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);
  }
  // A value other than null, passed on to the revert call as whatever the first call left in it.
  PVOID old = reinterpret_cast<PVOID>(1);
  EXPECT_TRUE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_TRUE(Wow64RevertWow64FsRedirection(old));
}

TEST(Wow64, InjectedFailuresTakeTheFailurePaths) {
  {
    // The failure lasts for this block only, so the next block and later tests get the normal
    // behaviour back.
    pal::test::ScopedFailure failure("Wow64DisableWow64FsRedirection", ERROR_ACCESS_DENIED);
    PVOID old = nullptr;
    EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  {
    pal::test::ScopedFailure failure("Wow64RevertWow64FsRedirection", ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(Wow64RevertWow64FsRedirection(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // Programs may look these functions up at run time instead of linking to them, so the module
  // must hand out an address for each name.
  const HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  EXPECT_NE(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection"), nullptr);
  EXPECT_NE(GetProcAddress(kernel, "CreateFileW"), nullptr);
}

}  // namespace
