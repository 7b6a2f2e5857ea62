/*
 * Checks the path and folder functions: joining, two normalisers, root detection, absolute paths,
 * nested creation and the recursive walk. The string functions are tested with tables; the rest
 * run on a temporary directory, partly seen as a Windows drive through a scoped mapping, with
 * std::filesystem as the independent witness. For a walk, DirectoryHandle::Open fills a FindState,
 * which is moved into the iterator together with its folder path. The working directory and the
 * armed failures outlive a single test, so the fixtures that touch them put them back in TearDown.
 */
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/system/file/detail/filesystem_impl.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include "support/temp_directory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = uvo::filesystem;
using uvo::result_t;
using uvo::types::u16string_t;

u16string_t S(std::u16string_view text) {
  return u16string_t(text);
}

std::u16string Std(const u16string_t& text) {
  return std::u16string(text.view());
}

std::u16string Wide(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// A POSIX path in Windows form.
std::u16string WindowsForm(const std::string& posix) {
  // No drive is added: /tmp/x becomes \tmp\x, a path rooted by one backslash.
  std::u16string path = Wide(posix);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

void WriteFile(const std::string& path) {
  std::ofstream(path) << "x";
}

// ---------------------------------------------------------------------------
// Joining and normalising
// ---------------------------------------------------------------------------

TEST(PathJoin, AddsOneBackslashAndNothingForAnEmptyComponent) {
  // Either kind of separator at the end of the path is enough, so C:/a/ gets none added, and an
  // empty path does not gain a leading one.
  const struct {
    std::u16string_view path;
    std::u16string_view component;
    std::u16string_view joined;
  } cases[] = {
      {u"C:\\a", u"b", u"C:\\a\\b"},
      {u"C:\\a\\", u"b", u"C:\\a\\b"},
      {u"C:/a/", u"b", u"C:/a/b"},
      {u"C:\\a", u"", u"C:\\a"},
      {u"", u"b", u"b"},
      {u"C:\\a", u"\\b", u"C:\\a\\\\b"},  // an absolute component is not looked at
  };
  for (const auto& c : cases) {
    u16string_t path = S(c.path);
    fs::AppendPathComponent(path, S(c.component));
    EXPECT_EQ(Std(path), c.joined) << testing::PrintToString(std::u16string(c.path));
  }
}

struct NormalizeCase {
  std::u16string_view path;
  std::u16string_view normalized;
};

// Runs `normalize` over each case's path; an in-place normaliser keeps the string's buffer.
void ExpectNormalized(void (*normalize)(u16string_t&), std::span<const NormalizeCase> cases, bool inPlace) {
  for (const NormalizeCase& c : cases) {
    u16string_t path = S(c.path);
    // Taken before the call: the address stays the same only if the string is rewritten inside its
    // own storage, with no new allocation.
    const char16_t* const buffer = path.data();
    normalize(path);
    EXPECT_EQ(Std(path), c.normalized) << testing::PrintToString(std::u16string(c.path));
    if (inPlace) {
      EXPECT_EQ(path.data(), buffer) << testing::PrintToString(std::u16string(c.path));
    }
  }
}

TEST(PathNormalize, KeepsTheRootAndRewritesTheRestLexically) {
  // Once something is dropped, separators behind the root become backslashes while the root's own
  // stay: C:/a//b gives C:/a\b.
  const NormalizeCase cases[] = {
      {u"\\\\?\\C:\\..\\a", u"\\\\?\\C:\\a"},
      {u"C:\\x\\.\\y\\..\\z", u"C:\\x\\z"},
      {u"C:\\a\\b\\..\\..\\..", u"C:\\"},
      {u"C:/a//b", u"C:/a\\b"},
      {u"C:\\a\\b\\", u"C:\\a\\b"},
      {u"\\a\\..\\..\\b", u"\\b"},
      {u"a\\..\\..\\b", u"..\\b"},
      {u".\\a\\.\\b", u".\\a\\b"},
      {u"a\\..\\C:x", u".\\C:x"},
      {u"X:a\\..\\..\\b", u"X:..\\b"},
      {u"\\\\server\\share\\a\\..\\..\\b", u"\\\\server\\share\\b"},
      {u"\\\\?\\UNC\\server\\share\\..\\x", u"\\\\?\\UNC\\server\\share\\x"},
      {u"\\\\.\\C:\\a\\.\\b", u"\\\\.\\C:\\a\\b"},
      {u"\\\\?\\Volume{1}\\a\\..\\..\\b", u"\\\\?\\Volume{1}\\b"},
      {u"\\\\.\\\\\\a.b", u"\\\\.\\a.b"},
      // Nothing dropped: left exactly as it was, separators included.
      {u"C:/a/b", u"C:/a/b"},
      {u"..\\a", u"..\\a"},
      {u"X:", u"X:"},
      {u"\\\\?\\C:\\", u"\\\\?\\C:\\"},
      {u"\\\\?\\Volume{1}", u"\\\\?\\Volume{1}"},
      {u"\\\\.\\a\\..", u"\\\\.\\a\\"},
      // Without a recognisable root the two leading separators stay.
      {u"\\\\server", u"\\\\server"},
      {u"\\\\server\\\\x", u"\\\\server\\x"},
  };
  ExpectNormalized(fs::NormalizePath, cases, false);
}

// Unlike NormalizePath, this one rewrites separators even when nothing is dropped, but still not
// inside the root: //server/share/a gives //server/share\a. The result is at most as long as the
// input, which lets it stay in the same buffer. In C:a\..\..\b the first ".." removes a; the
// second has nothing left to remove and stays behind the drive.
TEST(PathNormalizeInPlace, WritesBackslashesKeepsAFirstDotAndNeverGrows) {
  const NormalizeCase cases[] = {
      {u"C:\\a\\.\\b\\..\\c", u"C:\\a\\c"},
      {u"a\\..\\..\\b", u"..\\b"},
      {u"\\\\server\\share\\x\\..\\y", u"\\\\server\\share\\y"},
      {u"C:", u"C:"},
      {u".\\a", u".\\a"},
      {u"C:\\..", u"C:\\"},
      {u"a/b//c/", u"a\\b\\c"},
      {u"", u""},
      // Nothing goes above a rooted path; in front of a relative one ".." stays.
      {u"\\a\\..\\..\\b", u"\\b"},
      {u".\\..\\a", u".\\..\\a"},
      {u"a\\.\\.", u"a"},
      {u"a\\..", u""},
      {u"..\\..", u"..\\.."},
      // A drive-relative path keeps its drive in front of what is left.
      {u"C:a\\..\\..\\b", u"C:..\\b"},
      {u"C:.\\a", u"C:.\\a"},
      // Long-path and device roots stay as written; the separator behind them starts the rest.
      {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\b"},
      {u"\\\\?\\UNC\\server\\share\\..\\x", u"\\\\?\\UNC\\server\\share\\x"},
      {u"\\\\.\\pipe\\a/./b", u"\\\\.\\pipe\\a\\b"},
      {u"\\\\server\\share", u"\\\\server\\share"},
      {u"//server/share/a", u"//server/share\\a"},
  };
  ExpectNormalized(fs::NormalizePathInPlace, cases, true);
}

// The length takes in the separator behind a drive but not the one behind a share: C:\a gives 3,
// and \\server\share\a gives 2 + 6 + 1 + 5 = 14. With no share, \\server counts just its two
// leading separators. \a has no root name and depends on the current drive, so it is not absolute.
TEST(PathRoot, RootNameEndsBehindTheDriveOrTheShare) {
  const struct {
    std::u16string_view path;
    std::size_t rootLength;
    bool absolute;
  } cases[] = {
      {u"C:\\a", 3, true},
      {u"C:/a", 3, true},
      {u"C:a", 2, false},
      {u"C:", 2, false},
      {u"\\\\server\\share\\a", 14, true},
      {u"\\\\server", 2, true},
      {u"\\\\?\\C:\\a", 7, true},
      {u"\\\\?\\UNC\\server\\share\\a", 20, true},
      {u"\\\\.\\pipe\\x", 8, true},
      {u"\\a", 0, false},
      {u"a\\b", 0, false},
      {u"", 0, false},
  };
  for (const auto& c : cases) {
    const std::u16string text(c.path);
    EXPECT_EQ(fs::FindRootNameEnd(text.data(), text.data() + text.size()) - text.data(),
              static_cast<std::ptrdiff_t>(c.rootLength))
        << testing::PrintToString(text);
    EXPECT_EQ(fs::IsAbsolutePath(c.path), c.absolute) << testing::PrintToString(text);
  }
}

// ---------------------------------------------------------------------------
// Absolute paths
// ---------------------------------------------------------------------------

// A temporary folder as drive C: with the working directory in C:\w, both restored afterwards.
class AbsolutePathTest : public ::testing::Test {
 protected:
  // Members are constructed before SetUp runs, so C: is mapped already; w has to exist before it
  // can become the working directory.
  void SetUp() override {
    std::filesystem::create_directory(temp_.File("w"));
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\w"));
  }
  // Leaves C:\w while temp_ and drive_ still exist, as they are destroyed after TearDown.
  void TearDown() override {
    std::filesystem::current_path(previous_);
    pal::test::ClearAllFailures();
  }

  // Declaration order matters: the old directory is read first, and drive_ needs temp_ to exist.
  // Destruction runs the other way, so the mapping goes before the folder it points to.
  const std::filesystem::path previous_ = std::filesystem::current_path();
  uvo::test::TempDirectory temp_;
  pal::test::ScopedDriveMapping drive_{'C', std::filesystem::canonical(temp_.Path()).string()};
};

// With C:\w as working directory, a\..\..\b is read as C:\w\a\..\..\b and ends at C:\b. C:x is on
// the current drive and gives C:\w\x, while d: is another drive, so d:x\..\y starts at its root.
TEST_F(AbsolutePathTest, TakesTheLongPathFormAndNormalizes) {
  const struct {
    std::u16string_view path;
    std::u16string_view absolute;
  } cases[] = {
      {u"C:\\x\\.\\y\\..\\z", u"\\\\?\\C:\\x\\z"},
      {u"a\\..\\..\\b", u"\\\\?\\C:\\b"},
      {u"a\\b", u"\\\\?\\C:\\w\\a\\b"},
      {u"", u"\\\\?\\C:\\w"},
      {u"\\x\\y", u"\\\\?\\C:\\x\\y"},
      {u"C:x", u"\\\\?\\C:\\w\\x"},
      {u"d:x\\..\\y", u"\\\\?\\d:\\y"},
      // Two leading separators: as it is, not even normalised.
      {u"\\\\server\\share\\a\\..\\b", u"\\\\server\\share\\a\\..\\b"},
      {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\a\\..\\b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Std(fs::MakeAbsolutePath(S(c.path))), c.absolute) << testing::PrintToString(std::u16string(c.path));
    u16string_t absolute;
    EXPECT_EQ(fs::MakeAbsolutePath(S(c.path), absolute), uvo::sOk);
    EXPECT_EQ(Std(absolute), c.absolute);
  }
}

TEST_F(AbsolutePathTest, AnUnreadableCurrentFolderThrowsOrGivesItsCode) {
  pal::test::FailNext("GetCurrentDirectoryW", ERROR_ACCESS_DENIED);
  try {
    fs::MakeAbsolutePath(S(u"a"));
    ADD_FAILURE() << "no exception";
  } catch (const uvo::ResultCodeException& e) {
    EXPECT_EQ(e.ResultCode(), uvo::eAccessDenied);
  }
  pal::test::FailNext("GetCurrentDirectoryW", ERROR_NOT_ENOUGH_MEMORY);
  // Preset so that the check below shows that a failed call leaves the output alone.
  u16string_t absolute = S(u"untouched");
  EXPECT_EQ(fs::MakeAbsolutePath(S(u"a"), absolute), uvo::eOutOfMemory);
  EXPECT_EQ(Std(absolute), u"untouched");

  // A drive-absolute path does not ask for the current folder.
  pal::test::FailNext("GetCurrentDirectoryW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(Std(fs::MakeAbsolutePath(S(u"C:\\a"))), u"\\\\?\\C:\\a");
  EXPECT_EQ(pal::test::PendingFailures("GetCurrentDirectoryW"), 1u);
}

// ---------------------------------------------------------------------------
// Creating folders
// ---------------------------------------------------------------------------

class CreateDirectoriesTest : public ::testing::Test {
 protected:
  void TearDown() override { pal::test::ClearAllFailures(); }

  // Runs CreateDirectories and checks that the path comes back unchanged.
  static result_t Create(const std::u16string& path) {
    u16string_t text = S(path);
    const result_t result = fs::CreateDirectories(text);
    // Checked after failures too, so a call that stops early must also hand the path back whole.
    EXPECT_EQ(Std(text), path);
    return result;
  }

  uvo::test::TempDirectory temp_;
};

TEST_F(CreateDirectoriesTest, CreatesEveryMissingFolderOfANestedPath) {
  EXPECT_EQ(Create(temp_.WideFile("a/b/c")), uvo::sOk);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.File("a/b/c")));
  // Again, and with a trailing and a doubled separator: nothing to do.
  EXPECT_EQ(Create(temp_.WideFile("a/b/c/")), uvo::sOk);
  EXPECT_EQ(Create(temp_.WideFile("a//b")), uvo::sOk);

  // Through a mapped drive and the long-path prefix, whose root is kept whole.
  const pal::test::ScopedDriveMapping drive('C', temp_.Path());
  EXPECT_EQ(Create(u"\\\\?\\C:\\long\\x\\y"), uvo::sOk);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.File("long/x/y")));
  EXPECT_EQ(Create(u"C:\\d\\e"), uvo::sOk);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.File("d/e")));
}

// A file is in the way once as a parent and once as the last name, with the same code. The single
// directory entry at the end shows that nothing was created beside it.
TEST_F(CreateDirectoriesTest, AFileWhereAFolderIsExpectedCreatesNothing) {
  WriteFile(temp_.File("f"));
  EXPECT_EQ(Create(temp_.WideFile("f/x/y")), uvo::eInvalidPathName);
  EXPECT_EQ(Create(temp_.WideFile("f")), uvo::eInvalidPathName);
  EXPECT_TRUE(std::filesystem::is_regular_file(temp_.File("f")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_.Path()), {}), 1);
}

TEST_F(CreateDirectoriesTest, APathWithNoExistingPartIsNotFound) {
  // Q: points to a folder that does not exist, so even the drive's root is missing, and the call
  // must not create that root either.
  const pal::test::ScopedDriveMapping drive('Q', temp_.File("missing"));
  EXPECT_EQ(Create(u"Q:\\a\\b"), uvo::ePathNotFound);
  EXPECT_EQ(Create(u"relative"), uvo::ePathNotFound);
  EXPECT_FALSE(std::filesystem::exists(temp_.File("missing")));
}

TEST_F(CreateDirectoriesTest, ALinkToAFolderCountsAsTheFolderAndTheFirstFailureStops) {
  std::filesystem::create_directory(temp_.File("real"));
  std::filesystem::create_directory_symlink(temp_.File("real"), temp_.File("link"));
  EXPECT_EQ(Create(temp_.WideFile("link/new")), uvo::sOk);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.File("real/new")));

  // The failure hits the creation of g; its code is returned and h is not created.
  pal::test::FailNext("CreateDirectoryW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(Create(temp_.WideFile("g/h")), uvo::eAccessDenied);
  EXPECT_FALSE(std::filesystem::exists(temp_.File("g")));
}

// ---------------------------------------------------------------------------
// Opening folders and walking them
// ---------------------------------------------------------------------------

class DirectoryWalkTest : public ::testing::Test {
 protected:
  void TearDown() override {
    pal::test::ClearAllFailures();
    std::filesystem::current_path(previous_);
  }

  const std::filesystem::path previous_ = std::filesystem::current_path();
  uvo::test::TempDirectory temp_;
};

// The 246-character path is opened without asking for the full path, the 247-character one asks
// first. The failure armed on GetFullPathNameW makes this visible: it is still pending after the
// first open and used up by the second, so the third succeeds.
TEST_F(DirectoryWalkTest, LongPathsAreOpenedThroughTheirFullLongPathForm) {
  const pal::test::ScopedDriveMapping drive('C', temp_.Path());
  // "C:\" + 121 + "\" + 121 characters is 246; one more makes 247.
  const std::string first(121, 'a');
  const std::string plain = first + "/" + std::string(121, 'b');
  const std::string longer = first + "/" + std::string(122, 'b');
  std::filesystem::create_directories(temp_.File(plain));
  std::filesystem::create_directories(temp_.File(longer));
  std::u16string plainPath = u"C:\\" + Wide(plain);
  std::u16string longerPath = u"C:\\" + Wide(longer);
  std::replace(plainPath.begin(), plainPath.end(), u'/', u'\\');
  std::replace(longerPath.begin(), longerPath.end(), u'/', u'\\');
  ASSERT_EQ(plainPath.size(), 246u);
  ASSERT_EQ(longerPath.size(), 247u);

  fs::FindState state;
  pal::test::FailNext("GetFullPathNameW", ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(fs::DirectoryHandle::Open(state, S(plainPath)), uvo::sOk);
  EXPECT_EQ(pal::test::PendingFailures("GetFullPathNameW"), 1u);
  EXPECT_EQ(fs::DirectoryHandle::Open(state, S(longerPath)), uvo::ResultFromWin32Error(ERROR_FILENAME_EXCED_RANGE));
  // The state was open from the first path; a failed Open has to close it.
  EXPECT_FALSE(state.IsOpen());

  EXPECT_EQ(fs::DirectoryHandle::Open(state, S(longerPath)), uvo::sOk);
  EXPECT_TRUE(state.IsOpen());
  // Open already stands on the first entry, so it is read before any Next. An empty folder still
  // has . and .., and sFalse marks the end.
  EXPECT_EQ(std::u16string(state.Entry().cFileName), u".");
  EXPECT_EQ(state.Next(), uvo::sOk);
  EXPECT_EQ(std::u16string(state.Entry().cFileName), u"..");
  EXPECT_EQ(state.Next(), uvo::sFalse);
}

TEST_F(DirectoryWalkTest, RelativeTrailingAndMissingFolders) {
  std::filesystem::create_directories(temp_.File("sub/inner"));
  std::filesystem::current_path(temp_.Path());
  fs::FindState state;
  EXPECT_EQ(fs::DirectoryHandle::Open(state, S(u"sub")), uvo::sOk);
  EXPECT_EQ(std::u16string(state.Entry().cFileName), u".");
  EXPECT_EQ(fs::DirectoryHandle::Open(state, S(temp_.WideFile("sub/"))), uvo::sOk);
  EXPECT_EQ(state.Next(), uvo::sOk);
  EXPECT_EQ(state.Next(), uvo::sOk);
  EXPECT_EQ(std::u16string(state.Entry().cFileName), u"inner");
  EXPECT_EQ(fs::DirectoryHandle::Open(state, S(temp_.WideFile("none"))), uvo::ePathNotFound);
  EXPECT_FALSE(state.IsOpen());

  // A state moved away from gives up its search.
  ASSERT_EQ(fs::DirectoryHandle::Open(state, S(u"sub")), uvo::sOk);
  // The search has one owner: after the move the source must report closed, and moved carries the
  // search on.
  fs::FindState moved = std::move(state);
  EXPECT_FALSE(state.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
}

// Every entry a walk reaches, as paths below the root, in the order reached.
std::vector<std::u16string> Walk(const u16string_t& root, DWORD findFlags = 0) {
  fs::RecursiveDirectoryIterator walk(findFlags);
  fs::FindState state;
  // The flags are needed twice: here for the root, and in the iterator for the folders it opens
  // itself.
  EXPECT_EQ(fs::DirectoryHandle::Open(state, root, findFlags), uvo::sOk);
  walk.Push(std::move(state), root);
  std::vector<std::u16string> seen;
  while (!walk.Empty()) {
    const std::u16string name(walk.Current().cFileName);
    if (name != u"." && name != u"..") {
      // CurrentFolder starts with root, so cutting root.size() characters leaves the part below
      // it. With root \t, folder \t\d1 and name f2 give \d1\f2.
      seen.push_back(Std(walk.CurrentFolder()).substr(root.size()) + u"\\" + name);
    }
    const result_t next = walk.Next();
    // Empty is read after Next: sFalse must come exactly with the step that ends the walk.
    EXPECT_EQ(next, walk.Empty() ? uvo::sFalse : uvo::sOk);
  }
  return seen;
}

// A folder is reported before its contents, and its contents before its next sibling, hence
// \d1\d2\f3 ahead of \d1\f2. Links appear as entries: \link and \d1\loop are listed, but nothing
// below them is.
TEST_F(DirectoryWalkTest, WalksEveryFolderButNeverEntersASymbolicLink) {
  std::filesystem::create_directories(temp_.File("d1/d2"));
  WriteFile(temp_.File("f1"));
  WriteFile(temp_.File("d1/f2"));
  WriteFile(temp_.File("d1/d2/f3"));
  std::filesystem::create_directory_symlink(temp_.File("d1"), temp_.File("link"));
  // Followed, this one would make the walk endless.
  std::filesystem::create_directory_symlink(temp_.Path(), temp_.File("d1/loop"));
  std::filesystem::create_symlink(temp_.File("f1"), temp_.File("flink"));

  EXPECT_EQ(Walk(S(WindowsForm(temp_.Path()))),
            (std::vector<std::u16string>{u"\\d1", u"\\d1\\d2", u"\\d1\\d2\\f3", u"\\d1\\f2", u"\\d1\\loop", u"\\f1",
                                         u"\\flink", u"\\link"}));
}

// A folder named "a\\b" would be read as a\\b below the folder: it is reported when asked for,
// never walked into, and the folder a\\b is walked as itself.
TEST_F(DirectoryWalkTest, NamesHoldingABackslashAreSeenOnlyWhenAskedForAndNeverEntered) {
  // The first call makes b inside a; the second makes one folder whose name holds a backslash,
  // which a POSIX file system allows.
  std::filesystem::create_directories(temp_.File("a/b"));
  std::filesystem::create_directories(temp_.File("a\\b"));
  WriteFile(temp_.File("a/b/inner"));
  WriteFile(temp_.File("a\\b/literal"));
  WriteFile(temp_.File("f\\g"));

  const u16string_t root = S(WindowsForm(temp_.Path()));
  EXPECT_EQ(Walk(root), (std::vector<std::u16string>{u"\\a", u"\\a\\b", u"\\a\\b\\inner"}));
  // \a\b now appears twice, once for the nested folder and once for the single name. inner is
  // listed once and literal not at all, so the second was not entered.
  EXPECT_EQ(Walk(root, FIND_FIRST_EX_PAL_BACKSLASH_NAMES),
            (std::vector<std::u16string>{u"\\a", u"\\a\\b", u"\\a\\b\\inner", u"\\a\\b", u"\\f\\g"}));
}

TEST_F(DirectoryWalkTest, AFolderThatCannotBeOpenedIsPassedOver) {
  std::filesystem::create_directories(temp_.File("d1/d2"));
  // This root ends in a separator, so the folder path further down is root plus d1 with none
  // added.
  const u16string_t root = S(temp_.WideFile(""));
  fs::RecursiveDirectoryIterator walk;
  fs::FindState state;
  ASSERT_EQ(fs::DirectoryHandle::Open(state, root), uvo::sOk);
  walk.Push(std::move(state), root);
  // ".", "..", then "d1".
  ASSERT_EQ(walk.Advance(), uvo::sOk);
  ASSERT_EQ(walk.Advance(), uvo::sOk);
  ASSERT_EQ(std::u16string(walk.Current().cFileName), u"d1");

  pal::test::FailNext("FindFirstFileExW", ERROR_ACCESS_DENIED);
  // The folder cannot be opened, yet the answer is sOk and the depth stays 1. The walk still
  // stands on d1, so the next Descend, with the failure used up, enters it.
  EXPECT_EQ(walk.Descend(), uvo::sOk);
  EXPECT_EQ(walk.Depth(), 1u);

  EXPECT_EQ(walk.Descend(), uvo::sOk);
  EXPECT_EQ(walk.Depth(), 2u);
  EXPECT_EQ(Std(walk.CurrentFolder()), Std(root) + u"d1");
  EXPECT_EQ(std::u16string(walk.Current().cFileName), u".");
}

}  // namespace
