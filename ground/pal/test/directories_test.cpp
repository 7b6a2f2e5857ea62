/*
 * Runs directory searches, working directory changes and MoveFileW against a small real tree on
 * disk. SetUp builds the tree with the standard library, and Posix and Path spell the same entry
 * in the two path styles, so a test can act through the Windows call and check through
 * std::filesystem. Search takes a find handle from its first entry to its close and hands back the
 * entries with the final error. CurrentDirectoryTest extends the fixture for tests that change the
 * process-wide working directory.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());  // test paths are ASCII
}

// Swaps separators and adds no drive letter: /tmp/a becomes \tmp\a.
std::u16string WindowsForm(const std::string& posix) {
  std::u16string path = Wide(posix);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

void WriteAll(const std::string& path, const std::string& content) {
  // The temporary stream is destroyed at the end of the statement, so the content is flushed and
  // the file closed before the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

std::string MakeTemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pal-directories-XXXXXX").string();
  // Throws because the ASSERT macros need a function that returns void.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  // The working directory reads back without symbolic links.
  return std::filesystem::canonical(pattern).string();
}

// A folder of files, a subfolder and symbolic links to both, removed afterwards.
class DirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTemporaryDirectory();
    // The differing sizes, two bytes and one, let tests tell which file an entry or a move refers
    // to. The capital A gives the patterns something to test letter case on.
    WriteAll(Posix("b.txt"), "bb");
    WriteAll(Posix("A.txt"), "a");
    std::filesystem::create_directory(Posix("sub"));
    WriteAll(Posix("sub/inner.txt"), "inner");
    std::filesystem::create_directory_symlink(Posix("sub"), Posix("link"));
    std::filesystem::create_symlink(Posix("b.txt"), Posix("flink"));
  }
  void TearDown() override {
    pal::test::ClearAllFailures();
    std::error_code ignored;
    // Symbolic links are removed as links; remove_all does not follow them.
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Posix(const std::string& name) const { return dir_ + "/" + name; }
  std::u16string Path(const std::string& name) const { return WindowsForm(Posix(name)); }

  // Every entry of a search, or the error of its start.
  static std::vector<WIN32_FIND_DATAW> Search(const std::u16string& pattern, DWORD flags, DWORD& error) {
    // Starts with one element because the opening call already delivers the first entry. The loop
    // below appends the rest.
    std::vector<WIN32_FIND_DATAW> found(1);
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found[0], FindExSearchNameMatch, nullptr, flags);
    if (search == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      // No handle exists on this path, so there is nothing to close.
      return {};
    }
    for (;;) {
      WIN32_FIND_DATAW next{};
      // FindNextFileW returns FALSE both at the end of the listing and on a failure. The error
      // saved after the loop is what tells callers which it was.
      if (!FindNextFileW(search, &next)) break;
      found.push_back(next);
    }
    // Read before FindClose, which might change the last error.
    error = GetLastError();
    EXPECT_TRUE(FindClose(search));
    return found;
  }

  static std::vector<std::u16string> Names(const std::vector<WIN32_FIND_DATAW>& entries) {
    std::vector<std::u16string> names;
    for (const WIN32_FIND_DATAW& entry : entries) names.emplace_back(entry.cFileName);
    return names;
  }

  std::string dir_;
};

TEST_F(DirectoriesTest, ListsDotEntriesFirstThenNamesAndReportsLinksWithoutFollowingThem) {
  DWORD error = 0;
  const std::vector<WIN32_FIND_DATAW> entries = Search(Path("*"), 0, error);
  EXPECT_EQ(error, ERROR_NO_MORE_FILES);
  // An ASSERT, because the checks below index the entries by position and rely on this order and
  // count.
  ASSERT_EQ(Names(entries),
            (std::vector<std::u16string>{u".", u"..", u"A.txt", u"b.txt", u"flink", u"link", u"sub"}));

  EXPECT_EQ(entries[0].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries[2].dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(entries[2].nFileSizeLow, 1u);
  EXPECT_EQ(entries[3].nFileSizeLow, 2u);
  // FILETIME counts 100-nanosecond steps from 1601, so its high half becomes nonzero after about
  // 430 seconds and is nonzero for a file written now.
  EXPECT_NE(entries[3].ftLastWriteTime.dwHighDateTime, 0u);
  // A link to a file is a reparse point only; a link to a folder also carries the folder bit.
  EXPECT_EQ(entries[4].dwFileAttributes, FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(entries[4].dwReserved0, IO_REPARSE_TAG_SYMLINK);
  // The target b.txt has two bytes, so a size of 0 shows that the link was not followed.
  EXPECT_EQ(entries[4].nFileSizeLow, 0u);
  EXPECT_EQ(entries[5].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(entries[5].dwReserved0, IO_REPARSE_TAG_SYMLINK);
  EXPECT_EQ(entries[6].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries[6].dwReserved0, 0u);
}

// A name holding a backslash would read as two components wherever it is joined into a path.
TEST_F(DirectoriesTest, NamesHoldingABackslashAreLeftOutUnlessAskedFor) {
  // The file system takes the backslash as an ordinary character, so this makes one file with a
  // three-character name and no folder x.
  WriteAll(Posix("x\\y"), "literal");
  DWORD error = 0;
  EXPECT_EQ(Names(Search(Path("*"), 0, error)),
            (std::vector<std::u16string>{u".", u"..", u"A.txt", u"b.txt", u"flink", u"link", u"sub"}));
  EXPECT_EQ(Names(Search(Path("*"), FIND_FIRST_EX_PAL_BACKSLASH_NAMES, error)),
            (std::vector<std::u16string>{u".", u"..", u"A.txt", u"b.txt", u"flink", u"link", u"sub", u"x\\y"}));
  EXPECT_EQ(error, ERROR_NO_MORE_FILES);
}

struct PatternCase {
  const char* pattern;
  DWORD flags;
  std::vector<std::u16string> names;  // empty: the search fails with 2
};

TEST_F(DirectoriesTest, PatternsMatchTheLastComponent) {
  // "*.*" also finds names without a dot, such as sub. "?.TXT" finds both text files because case
  // is ignored by default, while "a*" with the case-sensitive flag misses A.txt. In "*l*k" the
  // first star takes "f" for flink and nothing for link, and the second takes "in" for both.
  const PatternCase cases[] = {
      {"*.txt", 0, {u"A.txt", u"b.txt"}},
      {"*.*", 0, {u".", u"..", u"A.txt", u"b.txt", u"flink", u"link", u"sub"}},
      {"?.TXT", 0, {u"A.txt", u"b.txt"}},
      {"a*", 0, {u"A.txt"}},
      {"a*", FIND_FIRST_EX_CASE_SENSITIVE, {}},
      {"*l*k", 0, {u"flink", u"link"}},
      {"sub", 0, {u"sub"}},
      {"none*", 0, {}},
      {"x.dat", 0, {}},
  };
  for (const PatternCase& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(Names(Search(Path(c.pattern), c.flags, error)), c.names) << c.pattern;
    // An empty list must come from a search that failed to start, since a started one yields at
    // least its first entry.
    EXPECT_EQ(error, c.names.empty() ? ERROR_FILE_NOT_FOUND : ERROR_NO_MORE_FILES) << c.pattern;
  }
}

TEST_F(DirectoriesTest, SearchesThroughMappedDrivesAndTheLongPathPrefix) {
  // Q: stands for the test folder until the end of this test, so Q:\sub is its subfolder. The last
  // search has no separator after the colon and is still expected to list the mapped folder
  // itself.
  const pal::test::ScopedDriveMapping drive('Q', dir_);
  DWORD error = 0;
  EXPECT_EQ(Names(Search(u"Q:\\sub\\*", 0, error)), (std::vector<std::u16string>{u".", u"..", u"inner.txt"}));
  EXPECT_EQ(Names(Search(u"\\\\?\\Q:\\sub\\*", 0, error)),
            (std::vector<std::u16string>{u".", u"..", u"inner.txt"}));
  EXPECT_EQ(Names(Search(u"Q:b*", 0, error)), (std::vector<std::u16string>{u"b.txt"}));
}

TEST_F(DirectoriesTest, MissingFoldersAndBadArgumentsGiveWindowsNumbers) {
  struct Case {
    std::u16string pattern;
    DWORD error;
  };
  // A folder part that is missing, or is really a file, gives ERROR_PATH_NOT_FOUND. With "sub/"
  // the folder exists but no name follows the separator, which gives ERROR_FILE_NOT_FOUND.
  const Case cases[] = {
      {Path("missing/*"), ERROR_PATH_NOT_FOUND},
      {Path("missing/deeper/*"), ERROR_PATH_NOT_FOUND},
      {Path("A.txt/*"), ERROR_PATH_NOT_FOUND},
      {Path("sub/"), ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    WIN32_FIND_DATAW data{};
    EXPECT_EQ(FindFirstFileW(c.pattern.c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }

  // A pattern that would succeed, so each call below can be refused only for its one bad argument:
  // the info level, the search operation, the non-null filter or the flag 0x100.
  const std::u16string all = Path("*");
  WIN32_FIND_DATAW data{};
  int filter = 0;
  EXPECT_EQ(FindFirstFileExW(all.c_str(), FindExInfoMaxInfoLevel, &data, FindExSearchNameMatch, nullptr, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(FindFirstFileExW(all.c_str(), FindExInfoBasic, &data, FindExSearchLimitToDevices, nullptr, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(FindFirstFileExW(all.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, &filter, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(FindFirstFileExW(all.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0x100),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Armed under the Ex name but met through FindFirstFileW, so the plain call has to pass through
  // the Ex one.
  pal::test::FailNext("FindFirstFileExW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(FindFirstFileW(all.c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(DirectoriesTest, FindHandlesAndKernelHandlesStayApart) {
  WIN32_FIND_DATAW data{};
  const HANDLE search = FindFirstFileW(Path("*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The wrong close function must fail without releasing the search; the FindClose below still
  // succeeds on it.
  EXPECT_FALSE(CloseHandle(search));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // With a live handle the null buffer is the error. After the close the same call with a good
  // buffer reports the handle instead.
  EXPECT_FALSE(FindNextFileW(search, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // The same separation the other way round: the event survives the refused FindClose and is
  // closed properly afterwards.
  EXPECT_FALSE(FindClose(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(event));
}

// Restores the process's working directory.
class CurrentDirectoryTest : public DirectoriesTest {
 protected:
  void TearDown() override {
    // Must come before the base TearDown, because the test may have left the process inside the
    // tree that is about to be removed. A later std::filesystem::current_path() would then fail.
    std::filesystem::current_path(previous_);
    DirectoriesTest::TearDown();
  }

  static std::u16string Current() {
    // The size query counts the terminator and the filling call does not. C:\sub gives 7 and then
    // 6, hence the size - 1 below.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    EXPECT_GT(size, 0u);
    std::u16string current(size, u'\0');
    EXPECT_EQ(GetCurrentDirectoryW(size, current.data()), size - 1);
    current.resize(size - 1);
    return current;
  }

  // Initialized when the fixture is constructed, so it holds the directory from before the test
  // body changes it.
  const std::filesystem::path previous_ = std::filesystem::current_path();
};

TEST_F(CurrentDirectoryTest, ReadsBackThroughTheDriveThatHoldsIt) {
  const pal::test::ScopedDriveMapping drive('C', dir_);
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\sub"));
  // The plain comparison works because dir_ was made canonical when the folder was created.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(Posix("sub")));
  EXPECT_EQ(Current(), u"C:\\sub");
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\"));
  EXPECT_EQ(Current(), u"C:\\");

  // The Windows size protocol: too small a buffer is left alone and the size with the terminator comes back.
  char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(GetCurrentDirectoryW(3, buffer), 4u);
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(GetCurrentDirectoryW(4, buffer), 3u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\");
}

TEST_F(CurrentDirectoryTest, OutsideEveryMappingAnUnmappedDriveStandsForTheRoot) {
  // C: covers only the subfolder, so the working directory set next, its parent, lies outside the
  // mapping.
  const pal::test::ScopedDriveMapping drive('C', dir_ + "/sub");
  ASSERT_TRUE(SetCurrentDirectoryW(Path("").c_str()));
  const std::u16string current = Current();
  // C: means another folder now, so C:\tmp\... would name the wrong one.
  EXPECT_EQ(current, u"D:" + WindowsForm(dir_));
  // Using the returned path shows that the unmapped D: really leads back to the test folder.
  EXPECT_EQ(GetFileAttributesW((current + u"\\A.txt").c_str()), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(CurrentDirectoryTest, ChangingFailsWithWindowsNumbers) {
  // The three errors depend on what is wrong: a missing last component, a missing parent, or a
  // target that exists but is a file.
  EXPECT_FALSE(SetCurrentDirectoryW(Path("missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectoryW(Path("missing/deeper").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectoryW(Path("A.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // None of the failed calls may move the process.
  EXPECT_EQ(std::filesystem::current_path(), previous_);

  pal::test::FailNext("GetCurrentDirectoryW", ERROR_ACCESS_DENIED);
  char16_t buffer[8] = {};
  EXPECT_EQ(GetCurrentDirectoryW(8, buffer), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(DirectoriesTest, MoveFileNeverReplacesATarget) {
  EXPECT_FALSE(MoveFileW(Path("A.txt").c_str(), Path("b.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Both files must be untouched: b.txt still has its own two bytes and not the single byte of
  // A.txt.
  EXPECT_TRUE(std::filesystem::exists(Posix("A.txt")));
  EXPECT_EQ(std::filesystem::file_size(Posix("b.txt")), 2u);

  EXPECT_TRUE(MoveFileW(Path("A.txt").c_str(), Path("sub/moved.txt").c_str()));
  EXPECT_FALSE(std::filesystem::exists(Posix("A.txt")));
  EXPECT_EQ(std::filesystem::file_size(Posix("sub/moved.txt")), 1u);

  // The move above took A.txt away, so now it is the source that is missing.
  EXPECT_FALSE(MoveFileW(Path("A.txt").c_str(), Path("c.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  pal::test::FailNext("MoveFileW", ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileW(Path("b.txt").c_str(), Path("c.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // An injected failure must leave the source in place, as a real one would.
  EXPECT_TRUE(std::filesystem::exists(Posix("b.txt")));
}

}  // namespace
