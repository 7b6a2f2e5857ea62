/*
 * Exercises file mappings, the file modes made from security descriptors, symbolic links met by
 * CreateFileW, and the process id hook. The Windows calls work on real files in a temporary
 * folder, and the results are checked from the outside with stat and plain streams. The fixture
 * makes the folder before each test; handles recorded in its list are closed afterwards, before
 * the folder is removed. A test that closes a recorded handle itself has to take it off the list.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Reads the file apart from the Windows layer, so it shows what really reached it. A file that
// cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers 0 both for an empty file and for one that stat cannot reach.
std::uint64_t SizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Owns a fresh folder and the handles opened in it. Both serve one test, since gtest builds a new
// fixture object for each.
class Mapping : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the pattern holds the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "pal-mapping-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Handles are closed first, then armed failures are cleared so that none reaches the next
    // test. The folder goes last, with errors ignored.
    for (HANDLE handle : handles_) CloseHandle(handle);
    pal::test::ClearAllFailures();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Posix(const std::string& name) const { return dir_ + "/" + name; }
  std::u16string Path(const std::string& name) const { return std::filesystem::path(Posix(name)).u16string(); }

  // Opens the file or creates it when absent, and leaves closing to TearDown.
  HANDLE Open(const std::string& name, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    HANDLE file = CreateFileW(Path(name).c_str(), access, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    handles_.push_back(file);
    return file;
  }

  std::string dir_;
  std::vector<HANDLE> handles_;
};

TEST_F(Mapping, MaximumSizeExtendsTheFileWithItsBlocksAndViewsWriteThrough) {
  HANDLE file = Open("m.bin");
  // The maximum size arrives as a high and a low half. The file is new and empty, so 0x30000 bytes
  // have to be added to it.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0x30000, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  struct stat info {};
  ASSERT_EQ(::stat(Posix("m.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0x30000);
  // Reserved, not sparse: a later store into the view cannot meet a full disk.
  EXPECT_GE(static_cast<std::uint64_t>(info.st_blocks) * 512, 0x30000u);

  // The view covers bytes 0x10000 to 0x20000 of the file, the middle third.
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0x10000, 0x10000));
  ASSERT_NE(view, nullptr);
  // The view keeps the mapping and the file: closing both handles first is safe.
  ASSERT_TRUE(CloseHandle(mapping));
  ASSERT_TRUE(CloseHandle(file));
  // Both handles are closed already; without this, TearDown would close the file's a second time.
  handles_.clear();
  // These are the last two bytes of the view, at 0x10000 + 0xFFFE = 0x1FFFE in the file, where the
  // read at the end looks for them.
  std::memcpy(view + 0xFFFE, "ok", 2);
  // A length of 0 flushes from the address to the end of the view, so an address inside a view is
  // accepted here. Unmapping takes just the view's base, as the next check shows.
  EXPECT_TRUE(FlushViewOfFile(view + 0x8000, 0));
  EXPECT_FALSE(UnmapViewOfFile(view + 1));
  EXPECT_EQ(GetLastError(), 487u);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_FALSE(FlushViewOfFile(view, 1));
  EXPECT_EQ(GetLastError(), 487u);
  EXPECT_EQ(ReadAll(Posix("m.bin")).substr(0x1FFFE, 2), "ok");
}

TEST_F(Mapping, AFileThatCannotGrowFailsAtMappingTimeAsAFullDisk) {
  HANDLE file = Open("full.bin");
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
  // A file-size limit stands in for a full disk: the reservation fails before anything is mapped.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore {};
  struct sigaction previous {};
  // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // system call fail with an error instead.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit small = old;
  // The limit of 0x10000 lies above the 3 bytes present and below the 0x100000 asked for. Lowering
  // just the soft limit lets the test raise it again without privileges.
  small.rlim_cur = 0x10000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0x100000, nullptr);
  // Read at once, before the calls that restore the limit and the signal can disturb it. The
  // expectations wait until both are back.
  const DWORD error = GetLastError();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(mapping, nullptr);
  EXPECT_EQ(error, ERROR_DISK_FULL);
  // The failed growth must leave the file at its old length.
  EXPECT_EQ(SizeOf(Posix("full.bin")), 3u);
}

TEST_F(Mapping, RefusesWhatWindowsRefuses) {
  HANDLE file = Open("r.bin");
  // A size of 0 means the file's own size, and an empty file has nothing to map.
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);  // empty file, no size
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0x10000, u"name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(CreateFileMappingW(file, nullptr, 0x40 /*PAGE_EXECUTE_READWRITE*/, 0, 0x10000, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateFileMappingW(reinterpret_cast<HANDLE>(0x7770), nullptr, PAGE_READWRITE, 0, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // The same file opened for reading alone: a writable mapping asks for more than this handle
  // grants.
  HANDLE reader = Open("r.bin", GENERIC_READ);
  EXPECT_EQ(CreateFileMappingW(reader, nullptr, PAGE_READWRITE, 0, 0x10000, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // This also extends the file to 0x20000 bytes, which the read-only mapping of size 0 further
  // down relies on.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0x20000, nullptr);
  ASSERT_NE(mapping, nullptr);
  handles_.push_back(mapping);
  // View offsets must be multiples of 64 KiB, and 0x1000 is not.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0x1000, 0x1000), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
  // 0x10000 + 0x10001 is 0x20001, one byte more than the mapping holds.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0x10000, 0x10001), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(MapViewOfFile(file, FILE_MAP_WRITE, 0, 0, 0x10000), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HANDLE readOnly = CreateFileMappingW(reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(readOnly, nullptr);
  handles_.push_back(readOnly);
  // Length 0 asks for the whole mapping, so the refusal comes from the write access alone; the
  // same call with read access succeeds next.
  EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  const void* view = MapViewOfFile(readOnly, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(UnmapViewOfFile(view));

  // The request is a valid one, so the error can come from the armed failure only.
  pal::test::FailNext("MapViewOfFile", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

// ---------------------------------------------------------------------------
// Security descriptors and CreateFileW
// ---------------------------------------------------------------------------

struct ModeCase {
  // The descriptor as text; an empty string carries no access list at all.
  const char* sddl;
  // The permission bits expected on the new file, without the file type.
  mode_t mode;
};

class SecurityDescriptorMode : public Mapping, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SecurityDescriptorMode, NewFileGetsTheDescriptorsModeWhateverTheUmask) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ULONG size = 0;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(GetParam().sddl, SDDL_REVISION_1, &descriptor, &size))
      << GetLastError();
  EXPECT_GT(size, 0u);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  // A umask of 077 would cut 0644 down to 0600, so the cases that grant others access show that
  // the descriptor wins. It is put back right after the create, since it holds for the whole
  // process.
  const mode_t umask = ::umask(077);
  HANDLE file = CreateFileW(Path("s.bin").c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, 0, nullptr);
  ::umask(umask);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // LocalFree answers null on success. The descriptor had to live until the file was created,
  // because the attributes only point to it.
  EXPECT_EQ(LocalFree(descriptor), nullptr);
  struct stat info {};
  ASSERT_EQ(::stat(Posix("s.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, GetParam().mode);
}

// Rights become mode bits by trustee: OW sets the owner's, CG the group's, WD everybody's. A
// denial ahead of a grant takes bits away, so FW denied before FA leaves 0444. Having no access
// list gives 0666, while the empty list "D:P" gives 0.
INSTANTIATE_TEST_SUITE_P(Sddl, SecurityDescriptorMode,
                         ::testing::Values(ModeCase{"D:P(A;;FA;;;OW)", 0600}, ModeCase{"D:P(A;;FA;;;OW)(A;;FR;;;WD)", 0644},
                                           ModeCase{"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;GRGW;;;CO)", 0600},
                                           ModeCase{"D:(D;;FW;;;WD)(A;;FA;;;WD)", 0444},
                                           ModeCase{"D:(A;;0x120089;;;OW)(A;;FX;;;CG)", 0410},
                                           ModeCase{"D:NO_ACCESS_CONTROL", 0666}, ModeCase{"", 0666}, ModeCase{"D:P", 0},
                                           ModeCase{"D:P(A;;FA;;;S-1-5-18)(A;;FA;;;OW)", 0600}));

TEST_F(Mapping, MalformedDescriptorsAreRefused) {
  struct Case {
    const char* sddl;
    DWORD revision;
    DWORD error;
  };
  const Case cases[] = {
      {"D:P(A;;FA;;;OW)", 2, ERROR_UNKNOWN_REVISION}, {"X:", 1, ERROR_INVALID_PARAMETER},
      {"D:(A;;FA;;;ZZ)", 1, ERROR_INVALID_SID},       {"D:(OA;;FA;;;OW)", 1, ERROR_INVALID_ACL},
      {"D:(A;;QQ;;;OW)", 1, ERROR_INVALID_PARAMETER}, {"D:(A;;FA;;;OW", 1, ERROR_INVALID_PARAMETER},
      {"D:(A;;FA)", 1, ERROR_INVALID_PARAMETER},      {"D:P(A;;FA;;;OW)D:P", 1, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sddl);
    // Starts as a non-null value, so that finding null afterwards proves the failed call wrote it.
    PSECURITY_DESCRIPTOR descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(1);
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.sddl, c.revision, &descriptor, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(descriptor, nullptr);
  }
  // A block that is not a converted descriptor.
  char block[16] = {};
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), block, FALSE};
  EXPECT_EQ(CreateFileW(Path("x").c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
}

TEST_F(Mapping, ALinkAtTheNameIsFollowedOnlyWithoutTheReparsePointFlag) {
  { std::ofstream(Posix("target")) << "keep"; }
  ASSERT_EQ(::symlink(Posix("target").c_str(), Posix("link").c_str()), 0);
  // CREATE_NEW differs from the rest because the name is taken, whatever it is; the others get as
  // far as the link itself.
  for (const DWORD disposition : {OPEN_ALWAYS, CREATE_ALWAYS, OPEN_EXISTING, CREATE_NEW}) {
    SCOPED_TRACE(disposition);
    EXPECT_EQ(CreateFileW(Path("link").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_CANT_RESOLVE_FILENAME);
  }
  // CREATE_ALWAYS would have emptied the target had the link been followed.
  EXPECT_EQ(ReadAll(Posix("target")), "keep");
  HANDLE followed = CreateFileW(Path("link").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(followed, INVALID_HANDLE_VALUE);
  CloseHandle(followed);
}

TEST_F(Mapping, OpenAlwaysThroughALinkToAMissingFileCreatesItsTarget) {
  ASSERT_EQ(::symlink(Posix("later").c_str(), Posix("dangling").c_str()), 0);
  HANDLE file = CreateFileW(Path("dangling").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // For OPEN_ALWAYS, success here tells that the file was created; an existing one would report
  // ERROR_ALREADY_EXISTS.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(file);
  EXPECT_TRUE(std::filesystem::exists(Posix("later")));
  ASSERT_EQ(::symlink(Posix("elsewhere").c_str(), Posix("dangling2").c_str()), 0);
  EXPECT_EQ(CreateFileW(Path("dangling2").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
  // The refused open must not have created the link's target on the way.
  EXPECT_FALSE(std::filesystem::exists(Posix("elsewhere")));
}

TEST(ProcessIdHook, FixesAndRestoresTheProcessId) {
  {
    pal::test::ScopedProcessId fixed(1234);
    EXPECT_EQ(GetCurrentProcessId(), 1234u);
  }
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
}

}  // namespace
