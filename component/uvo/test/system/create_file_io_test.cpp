/*
 * Exercises opening files as streams and replacing a file through a temporary, checking both the
 * returned codes and what is left on disk. The stream tests share a fixture that owns a temporary
 * directory and compares the module lock count before and after each test, so a stream that
 * outlives its test shows up as a failure. The replacement tests write through a temporary, then
 * either commit or let the object go, and read the target back with plain standard streams.
 * Failures that a real disk rarely gives are injected by function name for the length of a scope.
 */
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/file/file_io.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include "support/temp_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using uvo::iface_ptr_t;
using uvo::IIO;
namespace file = uvo::file;

// The stream is a temporary that dies at the end of the statement, so the bytes are flushed and
// the file closed before the caller opens it again. An existing file is truncated first.
void Put(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint64_t SizeOf(IIO& io) {
  // Starts at all ones so that a call that succeeds without storing a size cannot pass for an
  // empty file.
  std::uint64_t size = ~std::uint64_t{0};
  EXPECT_EQ(io.GetSize(&size), uvo::sOk);
  return size;
}

class CreateFileIOTest : public ::testing::Test {
 protected:
  // The count is compared rather than expected to be zero, because other holders in the process
  // may already have raised it.
  void SetUp() override { before_ = uvo::detail::ModuleLockCount(); }
  // Locals of the test body are destroyed before this runs, so streams held there have been
  // released by the time of the comparison.
  void TearDown() override { EXPECT_EQ(uvo::detail::ModuleLockCount(), before_); }

  uvo::result_t Create(const std::string& name, std::uint32_t access, std::uint32_t mode, std::uint32_t attributes,
                       iface_ptr_t<IIO>& io) {
    // The wide path is a temporary that lives until the end of the full expression, which keeps
    // the pointer valid throughout the call.
    return uvo::CreateFileIO(dir_.WideFile(name).c_str(), access, mode, attributes, io);
  }

  uvo::test::TempDirectory dir_;
  std::int32_t before_ = 0;
};

TEST_F(CreateFileIOTest, OpenModesActOnMissingAndExistingFilesAsTheirDispositions) {
  // One row per open mode: the result when the file is absent, the result when it holds three
  // bytes, and the size seen through the stream in the second case. The size is not looked at when
  // the open is refused, as for kCreateNew.
  struct Case {
    std::uint32_t mode;
    uvo::result_t onMissing;
    uvo::result_t onExisting;
    std::uint64_t sizeOfExisting;
  };
  const Case cases[] = {
      {file::kCreateAlways, uvo::sOk, uvo::sOk, 0},
      {file::kCreateNew, uvo::sOk, uvo::ResultFromWin32Error(ERROR_FILE_EXISTS), 0},
      {file::kOpenAlways, uvo::sOk, uvo::sOk, 3},
      {file::kOpenExisting, uvo::eFileNotFound, uvo::sOk, 3},
      {file::kTruncateExisting, uvo::eFileNotFound, uvo::sOk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The mode is part of the name, so no row finds a file that an earlier row created.
    const std::string missing = "missing" + std::to_string(c.mode);
    iface_ptr_t<IIO> io;
    EXPECT_EQ(Create(missing, file::kOpenRead | file::kOpenWrite, c.mode, 0, io), c.onMissing);
    // A stream must come back exactly when the call succeeds, and the next check ties the file's
    // existence to the same condition: a refused open must not leave an empty file behind.
    EXPECT_EQ(static_cast<bool>(io), c.onMissing == uvo::sOk);
    EXPECT_EQ(std::filesystem::exists(dir_.File(missing)), c.onMissing == uvo::sOk);
    // Closes the first file and empties the pointer, so that the check after the next call sees
    // only what that call handed out.
    io.reset();

    const std::string existing = "existing" + std::to_string(c.mode);
    Put(dir_.File(existing), "abc");
    // With "abc" in place, kOpenAlways and kOpenExisting keep size 3, while kCreateAlways and
    // kTruncateExisting cut the file to 0.
    EXPECT_EQ(Create(existing, file::kOpenRead | file::kOpenWrite, c.mode, 0, io), c.onExisting);
    if (io) {
      EXPECT_EQ(SizeOf(*io), c.sizeOfExisting);
    }
    io.reset();
    // Only a refused open promises to leave the content alone, so the bytes are compared just for
    // that row.
    if (c.onExisting != uvo::sOk) {
      EXPECT_EQ(Get(dir_.File(existing)), "abc");
    }
  }
}

TEST_F(CreateFileIOTest, OnlyOpenModesOneToFiveAreValid) {
  // 0 and 6 lie just outside the range. 0x80000003 becomes 3 if its top bit is dropped, so it
  // passes only when the whole value is compared.
  for (const std::uint32_t mode : {0u, 6u, 0x80000003u}) {
    iface_ptr_t<IIO> io;
    EXPECT_EQ(Create("never", file::kOpenWrite, mode, 0, io), uvo::eInvalidArgument) << mode;
    EXPECT_FALSE(io);
  }
  // The refusal has to come before anything touches the disk.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("never")));
}

TEST_F(CreateFileIOTest, AccessBitsDecideWhatTheStreamMayDo) {
  Put(dir_.File("f"), "abc");
  char buffer[4] = {};
  std::uint32_t count = 0;
  {
    iface_ptr_t<IIO> io;
    ASSERT_EQ(Create("f", file::kOpenRead, file::kOpenExisting, 0, io), uvo::sOk);
    // The buffer has room for four bytes and the file holds three: a short read still succeeds,
    // and the count tells how much arrived.
    EXPECT_EQ(io->Read(buffer, sizeof(buffer), &count), uvo::sOk);
    EXPECT_EQ(std::string(buffer, count), "abc");
    EXPECT_EQ(io->Write("x", 1, &count), uvo::ResultFromWin32Error(ERROR_ACCESS_DENIED));
  }
  {
    iface_ptr_t<IIO> io;
    // Share bits travel in the same argument as the access bits.
    ASSERT_EQ(Create("f", file::kOpenWrite | file::kShareRead | file::kShareWrite, file::kOpenExisting, 0, io),
              uvo::sOk);
    EXPECT_EQ(io->Read(buffer, sizeof(buffer), &count), uvo::ResultFromWin32Error(ERROR_ACCESS_DENIED));
    // The write starts at offset 0 of an untruncated file, so two bytes replace "ab" and the old
    // "c" stays, giving "xyc" below. The refused read before it must not have moved the position.
    EXPECT_EQ(io->Write("xy", 2, &count), uvo::sOk);
    EXPECT_EQ(count, 2u);
  }
  EXPECT_EQ(Get(dir_.File("f")), "xyc");
}

TEST_F(CreateFileIOTest, AttributeBitsReachTheCreatedFile) {
  {
    iface_ptr_t<IIO> io;
    // The read-only attribute applies to later opens; the handle that creates the file may still
    // have write access. The flag and the attribute share one argument, and the attribute must
    // survive the combination.
    ASSERT_EQ(
        Create("ro", file::kOpenWrite, file::kCreateNew, file::kAttributeReadOnly | file::kFlagSequentialScan, io),
        uvo::sOk);
  }
  EXPECT_NE(GetFileAttributesW(dir_.WideFile("ro").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  {
    iface_ptr_t<IIO> io;
    ASSERT_EQ(Create("rw", file::kOpenWrite, file::kCreateNew, file::kAttributeArchive, io), uvo::sOk);
  }
  // The check needs the file to exist: for a missing one the call returns all bits set, which
  // includes the read-only bit.
  EXPECT_EQ(GetFileAttributesW(dir_.WideFile("rw").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(CreateFileIOTest, AFailedCreationHandsOutNoStream) {
  pal::test::ScopedFailure failure("CreateFileW", ERROR_SHARING_VIOLATION);
  iface_ptr_t<IIO> io;
  // kOpenAlways would otherwise create the missing file, so the sharing violation can only stem
  // from the injected failure.
  EXPECT_EQ(Create("f", file::kOpenRead, file::kOpenAlways, 0, io), uvo::eSharingViolation);
  EXPECT_FALSE(io);
}

}  // namespace

namespace {

// Walks through the ways a replacement can end: dropped without a commit, a commit that fails and
// is repeated, and a temporary that cannot be created at all.
TEST(ReplacementFile, OnlyACommitReplacesTheTargetAndNoTemporaryIsLeft) {
  uvo::test::TempDirectory dir;
  Put(dir.File("target"), "old");
  const uvo::types::u16string_t target(dir.WideFile("target").c_str());
  {
    uvo::file::ReplacementFile replacement(target);
    std::uint32_t written = 0;
    ASSERT_EQ(replacement.File().Write("new", 3, &written), uvo::sOk);
  }
  EXPECT_EQ(Get(dir.File("target")), "old");
  {
    uvo::file::ReplacementFile replacement(target);
    // A handle of its own on the temporary, as a writer may open one.
    iface_ptr_t<IIO> io;
    // The temporary already exists under Path() while the replacement is alive, so kOpenExisting
    // succeeds.
    ASSERT_EQ(uvo::CreateFileIO(replacement.Path(), file::kOpenWrite, file::kOpenExisting, 0, io), uvo::sOk);
    std::uint32_t written = 0;
    ASSERT_EQ(io->Write("new", 3, &written), uvo::sOk);
    // The extra handle is closed before the commit, so that it does not stand in the way of the
    // move.
    io.reset();
    {
      pal::test::ScopedFailure failure("MoveFileExW", ERROR_ACCESS_DENIED);
      // A failed move reports its own error, leaves the target as it was and keeps the temporary,
      // which is why the second commit below can succeed with the same content.
      EXPECT_EQ(replacement.Commit(), uvo::ResultFromWin32Error(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(Get(dir.File("target")), "old");
    EXPECT_EQ(replacement.Commit(), uvo::sOk);
  }
  EXPECT_EQ(Get(dir.File("target")), "new");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++entries;
  // The single entry is the target. The count covers both the temporary dropped in the first scope
  // and the one moved into place in the second.
  EXPECT_EQ(entries, 1u);

  {
    pal::test::ScopedFailure failure("PalCreateUniqueFileW", ERROR_DISK_FULL);
    // A constructor has no result to return, so the failure arrives as an exception.
    EXPECT_THROW(uvo::file::ReplacementFile{target}, uvo::CheckResultFailedException);
  }
}

// Links at every name a temporary could once be given (the target's name, the process id and a
// counter) lead to a victim or to nowhere: the write goes to neither.
TEST(ReplacementFile, NeverWritesThroughALinkAtAGuessableName) {
  uvo::test::TempDirectory dir;
  Put(dir.File("victim"), "victim");
  for (unsigned counter = 0; counter < 256; ++counter) {
    const std::string guessed =
        dir.File("m.xml." + std::to_string(::getpid()) + "." + std::to_string(counter) + ".tmp");
    // Even counters point at an existing file, odd ones at a path that does not exist. A write
    // through the first kind would change the victim; through the second it would create
    // "nowhere".
    std::filesystem::create_symlink(counter % 2 == 0 ? dir.File("victim") : dir.File("nowhere"), guessed);
  }
  const uvo::types::u16string_t target(dir.WideFile("m.xml").c_str());
  // The first round creates m.xml, the second replaces an existing one.
  for (int round = 0; round < 2; ++round) {
    uvo::file::ReplacementFile replacement(target);
    std::uint32_t written = 0;
    ASSERT_EQ(replacement.File().Write("manifest", 8, &written), uvo::sOk);
    ASSERT_EQ(replacement.Commit(), uvo::sOk);
  }
  EXPECT_EQ(Get(dir.File("victim")), "victim");
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
  // symlink_status does not follow links, so this also fails if m.xml itself ended up as a link.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.File("m.xml"))));
  EXPECT_EQ(Get(dir.File("m.xml")), "manifest");
}

TEST(ReplacementFile, KeepsTheTargetsPermissionsAndGivesANewOneTheUsualOnes) {
  uvo::test::TempDirectory dir;
  const uvo::types::u16string_t target(dir.WideFile("target").c_str());
  // An ASSERT inside the lambda leaves only the lambda, so the test goes on to restore the umask.
  const auto replace = [&] {
    uvo::file::ReplacementFile replacement(target);
    std::uint32_t written = 0;
    ASSERT_EQ(replacement.File().Write("x", 1, &written), uvo::sOk);
    ASSERT_EQ(replacement.Commit(), uvo::sOk);
  };
  const auto mode = [&] { return std::filesystem::status(dir.File("target")).permissions(); };
  using std::filesystem::perms;

  // A umask of 027 turns the usual 0666 into 0640: read and write for the owner, read for the
  // group. The mask belongs to the whole process and has to be put back.
  const mode_t previous = ::umask(027);
  replace();
  EXPECT_EQ(mode(), perms::owner_read | perms::owner_write | perms::group_read);
  // 0600 and 0644 both differ from the 0640 that the umask gives a new file, and 0644 has a bit
  // that the umask would clear. Either one survives only if it is taken from the old target.
  for (const perms kept : {perms::owner_read | perms::owner_write,
                           perms::owner_read | perms::owner_write | perms::group_read | perms::others_read}) {
    std::filesystem::permissions(dir.File("target"), kept);
    replace();
    EXPECT_EQ(mode(), kept);
  }
  ::umask(previous);
}

TEST(ReplacementFile, KnowsTheNamesOfItsTemporaries) {
  uvo::test::TempDirectory dir;
  uvo::file::ReplacementFile replacement(uvo::types::u16string_t(dir.WideFile("m.xml").c_str()));
  const std::u16string path(replacement.Path());
  const std::u16string name = path.substr(path.find_last_of(u'\\') + 1);
  // A name the class has really produced is tried first, which ties the recognised pattern to the
  // generator.
  EXPECT_TRUE(uvo::file::ReplacementFile::IsTemporaryName(u"m.xml", name));
  // Each name breaks one part of the pattern: no suffix at all, no middle part, another extension,
  // another base name, a character that is neither letter nor digit, and thirteen characters
  // instead of twelve.
  for (const std::u16string_view other :
       {std::u16string_view(u"m.xml"), std::u16string_view(u"m.xml.tmp"),
        std::u16string_view(u"m.xml.abcdefABCDEF.txt"), std::u16string_view(u"n.xml.abcdefABCDEF.tmp"),
        std::u16string_view(u"m.xml.abcdefABCDE!.tmp"), std::u16string_view(u"m.xml.abcdefABCDEFG.tmp")}) {
    EXPECT_FALSE(uvo::file::ReplacementFile::IsTemporaryName(u"m.xml", other));
  }
  EXPECT_TRUE(uvo::file::ReplacementFile::IsTemporaryName(u"m.xml", u"m.xml.abcdefABC012.tmp"));
}

}  // namespace
