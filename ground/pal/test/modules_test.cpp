/*
 * Tests how the layer finds, loads, names and frees modules, and a few ntdll thread calls. System
 * modules such as kernel32 are looked up by name, while shared objects go through the system's
 * loader once their file has passed a check. Many tests build damaged ELF files in memory or in a
 * temporary folder and compare the reason for the refusal. Reasons of failed loads wait in a queue
 * shared by the process, so tests that read it drain it first. Folders added to the search and
 * hidden functions are process-wide too and are undone by the test that set them.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include "elf_image.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using TimeZoneForYearFn = BOOL(WINAPI*)(USHORT, PDYNAMIC_TIME_ZONE_INFORMATION, LPTIME_ZONE_INFORMATION);

HMODULE Kernel32() {
  return GetModuleHandleW(u"kernel32.dll");
}

// Gives the tests an address that lies in the test program and not in the layer's library.
void LocalFunction() {}

TEST(SystemModules, NamesMatchWithoutCaseAndWithoutExtension) {
  const HMODULE kernel32 = Kernel32();
  ASSERT_NE(kernel32, nullptr);
  for (const char16_t* name : {u"KERNEL32.DLL", u"kernel32", u"Kernel32.Dll"}) {
    // Copying char16_t to char one by one keeps the text intact because these names are ASCII.
    EXPECT_EQ(GetModuleHandleW(name), kernel32) << std::string(name, name + std::char_traits<char16_t>::length(name));
  }
  const HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
  const HMODULE advapi32 = GetModuleHandleW(u"ADVAPI32");
  ASSERT_NE(ntdll, nullptr);
  ASSERT_NE(advapi32, nullptr);
  EXPECT_NE(ntdll, kernel32);
  EXPECT_NE(advapi32, kernel32);
  EXPECT_NE(advapi32, ntdll);
}

TEST(SystemModules, ProcAddressesAreTheLayersFunctions) {
  // The pointers must be equal, not just callable: a lookup by name has to end at the very
  // function this program is linked with.
  EXPECT_EQ(reinterpret_cast<TimeZoneForYearFn>(GetProcAddress(Kernel32(), "GetTimeZoneInformationForYear")),
            &GetTimeZoneInformationForYear);
  EXPECT_EQ(reinterpret_cast<decltype(&GetComputerNameExW)>(GetProcAddress(Kernel32(), "GetComputerNameExW")),
            &GetComputerNameExW);
  EXPECT_EQ(reinterpret_cast<decltype(&GetTickCount64)>(GetProcAddress(Kernel32(), "GetTickCount64")),
            &GetTickCount64);
  EXPECT_EQ(reinterpret_cast<decltype(&GetThreadDescription)>(GetProcAddress(Kernel32(), "GetThreadDescription")),
            &GetThreadDescription);
  EXPECT_EQ(reinterpret_cast<decltype(&SetThreadDescription)>(GetProcAddress(Kernel32(), "SetThreadDescription")),
            &SetThreadDescription);
  EXPECT_EQ(reinterpret_cast<decltype(&PalGetThreadDescriptionGeneration)>(
                GetProcAddress(Kernel32(), "PalGetThreadDescriptionGeneration")),
            &PalGetThreadDescriptionGeneration);
  const HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
  EXPECT_EQ(reinterpret_cast<decltype(&NtQueryInformationThread)>(GetProcAddress(ntdll, "NtQueryInformationThread")),
            &NtQueryInformationThread);
  EXPECT_EQ(reinterpret_cast<decltype(&NtSetInformationThread)>(GetProcAddress(ntdll, "NtSetInformationThread")),
            &NtSetInformationThread);
  EXPECT_EQ(reinterpret_cast<decltype(&RtlNtStatusToDosError)>(GetProcAddress(ntdll, "RtlNtStatusToDosError")),
            &RtlNtStatusToDosError);
  EXPECT_EQ(reinterpret_cast<decltype(&RtlGetVersion)>(GetProcAddress(ntdll, "RtlGetVersion")), &RtlGetVersion);
  // Looked up by name, so tests can hide each.
  for (const auto& [module, function] : {std::pair{"kernel32", "GetTickCount64"},
                                        std::pair{"kernel32", "GetThreadDescription"},
                                        std::pair{"kernel32", "SetThreadDescription"}, std::pair{"ntdll", "RtlGetVersion"}}) {
    // Lives for one round of the loop, so each function is visible again before the next is
    // hidden.
    pal::test::ScopedHiddenSystemFunction hidden(module, function);
    SetLastError(0);
    // The first letter is enough to pick the wide name, since the table holds kernel32 and ntdll
    // alone.
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(module[0] == 'k' ? u"kernel32" : u"ntdll"), function), nullptr) << function;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }
}

TEST(SystemModules, UnknownFunctionsAndOrdinalsAreNotFound) {
  struct Case {
    HMODULE module;
    LPCSTR name;
  };
  // The third row asks ntdll for a function that kernel32 has, so modules must not share their
  // names. The last passes the number 12 in place of a pointer, which is how Windows callers ask
  // by ordinal.
  const Case cases[] = {
      {Kernel32(), "NoSuchFunction"},
      {Kernel32(), "gettimezoneinformationforyear"},  // names are case-sensitive
      {GetModuleHandleW(u"ntdll.dll"), "GetTimeZoneInformationForYear"},
      {Kernel32(), reinterpret_cast<LPCSTR>(std::uintptr_t{12})},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }
}

TEST(SystemModules, HiddenFunctionIsNotFoundForItsScopeOnly) {
  {
    // Hidden as "KERNEL32" and looked up through "kernel32.dll": the hook matches module names as
    // loosely as the lookup does.
    pal::test::ScopedHiddenSystemFunction hidden("KERNEL32", "GetTimeZoneInformationForYear");
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(Kernel32(), "GetTimeZoneInformationForYear"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // This name is the beginning of the hidden one, so hiding has to compare whole names.
    EXPECT_NE(GetProcAddress(Kernel32(), "GetTimeZoneInformation"), nullptr);
  }
  EXPECT_NE(GetProcAddress(Kernel32(), "GetTimeZoneInformationForYear"), nullptr);

  // Without a guard object the function stays hidden until all are shown again, so the call below
  // is needed for the tests that follow.
  pal::test::HideSystemFunction("ntdll.dll", "RtlNtStatusToDosError");
  EXPECT_EQ(GetProcAddress(GetModuleHandleW(u"ntdll"), "RtlNtStatusToDosError"), nullptr);
  pal::test::ShowAllSystemFunctions();
  EXPECT_NE(GetProcAddress(GetModuleHandleW(u"ntdll"), "RtlNtStatusToDosError"), nullptr);
}

TEST(SharedObjects, LoadedObjectIsFoundUnderItsWindowsName) {
  // The library's file ends in .so, yet it has to be found under its name with .dll and with no
  // extension.
  const HMODULE pal = GetModuleHandleW(u"libpal.dll");
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(GetModuleHandleW(u"libpal"), pal);
  EXPECT_EQ(reinterpret_cast<decltype(&GetLastError)>(GetProcAddress(pal, "GetLastError")), &GetLastError);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(pal, "NoSuchSymbol"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

TEST(SharedObjects, ObjectNotLoadedIsNotFound) {
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u"no_such_module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A value other than null, so the check below proves that the failed call cleared it.
  HMODULE module = reinterpret_cast<HMODULE>(1);
  EXPECT_FALSE(GetModuleHandleExW(0, u"no_such_module.dll", &module));
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(SharedObjects, ModuleOfAnAddress) {
  // With the address flag the name argument carries an address instead of text. The second flag
  // leaves the reference count alone, so these lookups need no FreeLibrary.
  constexpr DWORD kFromAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  HMODULE module = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(kFromAddress, reinterpret_cast<LPCWSTR>(&GetTimeZoneInformation), &module));
  EXPECT_EQ(module, GetModuleHandleW(u"libpal.dll"));
  ASSERT_TRUE(GetModuleHandleExW(kFromAddress, reinterpret_cast<LPCWSTR>(&LocalFunction), &module));
  // An address in the program gives the same handle as asking for the module with a null name.
  EXPECT_EQ(module, GetModuleHandleW(nullptr));
  // A reference taken without the unchanged flag resolves to the same module.
  HMODULE referenced = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(&GetTimeZoneInformation), &referenced));
  EXPECT_EQ(referenced, GetModuleHandleW(u"libpal.dll"));
  // Gives back the one reference taken above; the library must still be loaded afterwards.
  EXPECT_TRUE(FreeLibrary(referenced));
  EXPECT_EQ(GetModuleHandleW(u"libpal.dll"), referenced);
}

TEST(SharedObjects, BadArgumentsAndHandlesFailWithoutCrashing) {
  HMODULE module = nullptr;
  SetLastError(0);
  // Pinning a module and leaving its count unchanged contradict each other.
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  u"kernel32.dll", &module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetModuleHandleExW(0, u"kernel32.dll", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetModuleHandleExW(0x100, u"kernel32.dll", &module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The address of a local variable is readable memory but no handle, so the layer has to
  // recognise its modules rather than look inside whatever it is given.
  int notAModule = 0;
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&notAModule), "GetLastError"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&notAModule)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Freeing a system module succeeds, although no reference was taken here.
  EXPECT_TRUE(FreeLibrary(GetModuleHandleW(u"kernel32.dll")));
}

// ---------------------------------------------------------------------------
// ntdll
// ---------------------------------------------------------------------------

std::u16string ModuleFile(HMODULE module) {
  // The filler would show up in the result if the reported length were too long. A failed call
  // returns 0, which makes the string empty.
  std::u16string path(4096, u'#');
  const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

TEST(SharedObjects, LoadLibraryTakesAReferenceUnderTheWindowsName) {
  const HMODULE pal = GetModuleHandleW(u"libpal.dll");
  ASSERT_NE(pal, nullptr);
  std::u16string path = ModuleFile(pal);
  ASSERT_TRUE(path.ends_with(u"/libpal.so")) << std::filesystem::path(path).string();
  // Swaps the last three characters, ".so", for ".dll"; the check just above makes sure they are
  // there.
  path.replace(path.size() - 3, 3, u".dll");
  const HMODULE loaded = LoadLibraryW(path.c_str());
  EXPECT_EQ(loaded, pal);
  EXPECT_TRUE(FreeLibrary(loaded));
  // Windows forms of the path: backslashes, the long-path prefix, the default drive.
  std::u16string windows = u"\\\\?\\C:" + path;
  // Runs over the whole string; the prefix already has backslashes, so just the separators of the
  // path change.
  std::replace(windows.begin(), windows.end(), u'/', u'\\');
  const HMODULE again = LoadLibraryW(windows.c_str());
  EXPECT_EQ(again, pal) << std::filesystem::path(windows).string();
  EXPECT_TRUE(FreeLibrary(again));
  // A system module has no file to load, so its name must lead to the handle that the plain lookup
  // gives.
  EXPECT_EQ(LoadLibraryW(u"KERNEL32.DLL"), GetModuleHandleW(u"kernel32"));
}

// A folder of the test's own under the temporary folder, removed with what the test left in it.
class TestFolder {
 public:
  // mkdtemp writes the final name into path_ itself. On failure path_ is emptied, and users have
  // to check that before they build paths from it.
  TestFolder() : path_((std::filesystem::temp_directory_path() / "pal-modules-XXXXXX").string()) {
    if (::mkdtemp(path_.data()) == nullptr) path_.clear();
  }
  ~TestFolder() {
    // The overload with an error code does not throw, which matters in a destructor. An empty path
    // means there is nothing to remove.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Takes the load failures that earlier loads left, so that a test reads only its own.
void TakeEarlierLoadFailures() {
  char text[1024];
  // Each call takes one failure away, so the loop ends once none is left.
  while (PalTakeLoadFailure(text, sizeof text)) {
  }
}

TEST(SharedObjects, LoadLibraryFailuresCarryWindowsErrors) {
  const TestFolder temp;
  const std::string& folder = temp.Path();
  ASSERT_FALSE(folder.empty());
  const auto file = [&](const char* name) { return std::filesystem::path(folder) / name; };
  // The file exists and has the right extension, so just its contents can be the cause of the
  // refusal.
  const std::string text = file("text.so");
  { std::ofstream(text) << "not a shared object"; }
  struct Case {
    std::u16string name;
    DWORD error;
  };
  const Case cases[] = {
      {u"no_such_module.dll", ERROR_MOD_NOT_FOUND},
      {file("absent.dll").u16string(), ERROR_MOD_NOT_FOUND},
      {file("no_folder/absent.dll").u16string(), ERROR_MOD_NOT_FOUND},
      {std::filesystem::path(text).u16string(), ERROR_BAD_EXE_FORMAT},
      {u"", ERROR_INVALID_PARAMETER},
  };
  // The last error is reset for each row, as otherwise the previous row's error could satisfy a
  // call that set none.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::filesystem::path(c.name).string());
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SharedObjects, FailedLoadsAreTakenOldestFirstWithTheLoadersText) {
  TakeEarlierLoadFailures();
  const TestFolder temp;
  const std::string& folder = temp.Path();
  ASSERT_FALSE(folder.empty());
  char text[1024];
  const std::string absent = folder + "/absent.so";
  const std::string notShared = folder + "/text.so";
  { std::ofstream(notShared) << "not a shared object"; }
  EXPECT_EQ(LoadLibraryW(std::filesystem::path(absent).u16string().c_str()), nullptr);
  EXPECT_EQ(LoadLibraryW(std::filesystem::path(notShared).u16string().c_str()), nullptr);

  // The first failure comes out first. Its text starts with the path followed by the loader's
  // words for a file that is absent.
  ASSERT_TRUE(PalTakeLoadFailure(text, sizeof text));
  EXPECT_EQ(std::string(text).find(absent + ": cannot open shared object file"), 0u) << text;
  ASSERT_TRUE(PalTakeLoadFailure(text, sizeof text));
  EXPECT_EQ(std::string(text).find(notShared + ": "), 0u) << text;
  EXPECT_FALSE(PalTakeLoadFailure(text, sizeof text));
  // With nothing left the call also empties the buffer, so the text of the previous failure does
  // not linger.
  EXPECT_STREQ(text, "");

  // Cut to the buffer; of many, the latest 16.
  char cut[6];
  EXPECT_EQ(LoadLibraryW(std::filesystem::path(absent).u16string().c_str()), nullptr);
  ASSERT_TRUE(PalTakeLoadFailure(cut, sizeof cut));
  // Six bytes hold five characters and the terminating zero.
  EXPECT_EQ(std::string(cut), absent.substr(0, 5));
  // Of the failures numbered 0 to 19 the last 16 are kept, which are 4 to 19. The next one taken
  // is therefore absent4, and 15 remain after it.
  for (int i = 0; i < 20; ++i) {
    const std::string name = folder + "/absent" + std::to_string(i) + ".so";
    EXPECT_EQ(LoadLibraryW(std::filesystem::path(name).u16string().c_str()), nullptr);
  }
  ASSERT_TRUE(PalTakeLoadFailure(text, sizeof text));
  EXPECT_EQ(std::string(text).find(folder + "/absent4.so: "), 0u) << text;
  int left = 0;
  while (PalTakeLoadFailure(text, sizeof text)) ++left;
  EXPECT_EQ(left, 15);

  SetLastError(0);
  EXPECT_FALSE(PalTakeLoadFailure(nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Files cut short: refused before the system loader maps them
// ---------------------------------------------------------------------------

std::vector<std::byte> FileBytes(const std::string& path) {
  // A file that cannot be opened gives an empty vector, which callers notice by its size.
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep the compiler from reading this line as a function declaration.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> image(bytes.size());
  std::memcpy(image.data(), bytes.data(), bytes.size());
  return image;
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be loaded right after.
void WriteBytes(const std::string& path, std::span<const std::byte> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A built module's header and program headers, and where each of those lies in its file.
struct BuiltModule {
  std::vector<std::byte> bytes;
  Elf64_Ehdr header{};
  // The offsets let a test edit one header field in a copy of the bytes.
  std::vector<std::pair<std::size_t, Elf64_Phdr>> segments;  // {file offset of the header, the header}

  // A file shorter than the ELF header leaves the header zeroed and the list empty. Longer files
  // are taken to be well formed: the table's position is not checked against the size, so this is
  // for modules from the build, not for damaged ones.
  explicit BuiltModule(const std::string& path) : bytes(FileBytes(path)) {
    if (bytes.size() < sizeof header) return;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
      const std::size_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
      Elf64_Phdr segment;
      // Copied rather than cast, since the bytes of the vector need not be aligned for the
      // structure.
      std::memcpy(&segment, bytes.data() + at, sizeof segment);
      segments.emplace_back(at, segment);
    }
  }
  // The file offset of the first header of `type` (the `nth` of it), or 0.
  std::size_t HeaderOf(std::uint32_t type, int nth = 0) const {
    for (const auto& [at, segment] : segments) {
      // The count goes down on headers of the wanted type alone, because the right side runs just
      // when the types match. With nth = 1 the first match is passed over and the second returned.
      if (segment.p_type == type && nth-- == 0) return at;
    }
    // 0 can stand for "none", because the file's own header lies there.
    return 0;
  }
};

// LoadLibraryW refuses the file as no image (193), and the failure it leaves starts with the path
// and `why`.
void ExpectNoImage(const std::string& path, const std::string& why) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(std::filesystem::path(path).u16string().c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  char text[1024];
  // A failed ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop as well. Taking the text also removes it, which keeps the next case from reading this
  // one's.
  ASSERT_TRUE(PalTakeLoadFailure(text, sizeof text));
  EXPECT_EQ(std::string(text).find(path + ": " + why), 0u) << text;
}

// A small 64-bit image: its header, the segments given, zeros up to `size` bytes.
struct Segment {
  std::uint32_t type;
  std::uint64_t offset;
  std::uint64_t fileBytes;
};
// Builds the image without checking that the header and its table fit, so `size` has to be at
// least 64 + 56 bytes for each segment. Three segments need 232.
std::vector<std::byte> ElfImage(const std::vector<Segment>& segments, std::size_t size) {
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_phoff = sizeof header;
  header.e_ehsize = sizeof header;
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = static_cast<Elf64_Half>(segments.size());
  // The vector starts as zeros, so whatever is not copied in below stays zero.
  std::vector<std::byte> image(size);
  std::memcpy(image.data(), &header, sizeof header);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Elf64_Phdr entry{};
    entry.p_type = segments[i].type;
    entry.p_offset = segments[i].offset;
    // Address and file offset are equal, so they also agree within a page.
    entry.p_vaddr = segments[i].offset;
    entry.p_filesz = segments[i].fileBytes;
    // Memory is 16 bytes larger than the file part, as with zero-initialised data, and never
    // smaller for ordinary sizes.
    entry.p_memsz = segments[i].fileBytes + 16;
    entry.p_align = 8;
    std::memcpy(image.data() + sizeof header + i * sizeof entry, &entry, sizeof entry);
  }
  return image;
}

TEST(ElfImages, WhatTheLoaderMapsOrReadsMustLieInTheFile) {
  using pal::detail::ElfVerdict;
  // This is 2^64 - 16. Adding a length of 64 wraps around to 48, so a check that simply adds
  // offset and length would take the range for one inside the file.
  constexpr std::uint64_t kHuge = ~std::uint64_t{0} - 15;
  // The first segment spans all 512 bytes, and the dynamic segment lies within it at 400 to 464.
  const std::vector<std::byte> whole = ElfImage({{PT_LOAD, 0, 512}, {PT_DYNAMIC, 400, 64}, {PT_GNU_STACK, 0, 0}}, 512);
  std::vector<std::byte> tableOverflows = whole;
  const std::uint64_t hugeOffset = kHuge;
  std::memcpy(tableOverflows.data() + offsetof(Elf64_Ehdr, e_phoff), &hugeOffset, sizeof hugeOffset);
  std::vector<std::byte> otherClass = whole;
  otherClass[EI_CLASS] = std::byte{ELFCLASS32};
  std::vector<std::byte> otherEntrySize = whole;
  // Changes the low byte of a two-byte little-endian field. The high byte is already 0, so the
  // size becomes 32 instead of 56.
  otherEntrySize[offsetof(Elf64_Ehdr, e_phentsize)] = std::byte{32};
  // Four bytes that differ from the ELF magic at the first one, so this is another kind of file
  // and not a shortened module.
  const std::vector<std::byte> text{std::byte{'#'}, std::byte{'!'}, std::byte{'/'}, std::byte{'b'}};
  struct Case {
    const char* name;
    std::vector<std::byte> image;
    ElfVerdict verdict;
    const char* why;  // the start of the reason
  };
  // Each cut stops before one more part is complete: the header ends at 64, the table at 64 + 3 *
  // 56 = 232, segment 0 at 512. A cut at 420 splits the dynamic segment too, but segment 0 is
  // reported because it comes first. Two bytes of the magic still count as a shortened ELF file. A
  // loadable segment must lie in the file even with no file bytes, while an empty PT_GNU_STACK may
  // point anywhere.
  const Case cases[] = {
      {"whole", whole, ElfVerdict::Whole, ""},
      {"cut inside the ELF header", {whole.begin(), whole.begin() + 40}, ElfVerdict::Refused,
       "the file is cut short (40 bytes) before the end of its ELF header (64 bytes from byte 0)"},
      {"cut inside the magic", {whole.begin(), whole.begin() + 2}, ElfVerdict::Refused, "the file is cut short (2 bytes)"},
      {"cut inside the program headers", {whole.begin(), whole.begin() + 100}, ElfVerdict::Refused,
       "the file is cut short (100 bytes) before the end of its program headers (168 bytes from byte 64)"},
      {"cut inside a segment", {whole.begin(), whole.begin() + 300}, ElfVerdict::Refused,
       "the file is cut short (300 bytes) before the end of segment 0 (512 bytes from byte 0)"},
      {"cut inside the dynamic segment", {whole.begin(), whole.begin() + 420},
       ElfVerdict::Refused, "the file is cut short (420 bytes) before the end of segment 0"},
      {"a segment's offset that overflows", ElfImage({{PT_LOAD, 0, 512}, {PT_LOAD, kHuge, 64}}, 512), ElfVerdict::Refused,
       "the file is cut short (512 bytes) before the end of segment 1"},
      {"the program headers' offset overflows", tableOverflows, ElfVerdict::Refused,
       "the file is cut short (512 bytes) before the end of its program headers"},
      {"a loadable segment without file bytes past the end", ElfImage({{PT_LOAD, 0, 512}, {PT_LOAD, 8192, 0}}, 512),
       ElfVerdict::Refused, "the file is cut short (512 bytes) before the end of segment 1 (0 bytes from byte 8192)"},
      {"another segment without file bytes anywhere", ElfImage({{PT_LOAD, 0, 512}, {PT_GNU_STACK, kHuge, 0}}, 512),
       ElfVerdict::Whole, ""},
      {"a 32-bit file", otherClass, ElfVerdict::Refused, "built as a 32-bit file for x86-64, this is a 64-bit x86-64"},
      {"program headers of another size", otherEntrySize, ElfVerdict::Refused,
       "its program headers are 32 bytes each, not 56"},
      {"no ELF file", text, ElfVerdict::NotElf, ""},
      {"empty", {}, ElfVerdict::NotElf, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pal::detail::ElfCheck check = pal::detail::CheckElfImage(c.image);
    EXPECT_EQ(check.verdict, c.verdict);
    // rfind from position 0 can match at the start alone, so this tests a prefix. An empty reason
    // in the table matches anything.
    EXPECT_EQ(check.why.rfind(c.why, 0), 0u) << check.why;
  }
}

// A built module cut at lengths inside each part answers 193 with a text naming the file and why,
// where the system loader would fault on the pages past the end; the whole file still loads.
TEST(SharedObjects, ModulesCutShortAreNoImages) {
  TakeEarlierLoadFailures();
  // The folder macro is a string literal, so the compiler joins it with the "1/..." behind it.
  const BuiltModule module(PAL_SEARCH_PROBE_FOLDER "1/pal_search_probe.so");
  ASSERT_GE(module.bytes.size(), sizeof(Elf64_Ehdr));
  std::vector<std::uint64_t> segmentEnds;
  for (const auto& [at, segment] : module.segments) {
    // Where each loaded segment ends in the file. The cuts below are measured from these ends.
    if (segment.p_type == PT_LOAD) segmentEnds.push_back(segment.p_offset + segment.p_filesz);
  }
  ASSERT_GE(segmentEnds.size(), 2u);
  // One byte past the last program header, so a cut at tableEnd - 1 lacks just the final byte of
  // the table.
  const std::uint64_t tableEnd = module.header.e_phoff + std::uint64_t{module.header.e_phnum} * sizeof(Elf64_Phdr);
  const TestFolder temp;
  const std::string& folder = temp.Path();
  ASSERT_FALSE(folder.empty());
  struct Case {
    const char* name;
    std::uint64_t length;
  };
  // The three computed lengths each stop one byte short of a part's end, the tightest cut that
  // must still be refused. The last one uses the segment that ends furthest into the file,
  // whatever its place in the list.
  const Case cases[] = {
      {"inside the ELF header", 20},
      {"inside the program headers", tableEnd - 1},
      {"inside the first loaded segment", segmentEnds.front() - 1},
      {"inside the last loaded segment", *std::max_element(segmentEnds.begin(), segmentEnds.end()) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The length in the name gives each case a file of its own.
    const std::string path = folder + "/cut_" + std::to_string(c.length) + ".so";
    WriteBytes(path, std::span(module.bytes).first(c.length));
    ASSERT_NO_FATAL_FAILURE(ExpectNoImage(path, "the file is cut short (" + std::to_string(c.length) + " bytes)"));
  }
  // The same bytes uncut show that the refusals came from the missing part and not from copying
  // the module elsewhere.
  const std::string whole = folder + "/whole.so";
  WriteBytes(whole, module.bytes);
  const HMODULE loaded = LoadLibraryW(std::filesystem::path(whole).u16string().c_str());
  EXPECT_NE(loaded, nullptr);
  char text[1024];
  // A load that succeeds must leave no failure behind.
  EXPECT_FALSE(PalTakeLoadFailure(text, sizeof text)) << text;
  if (loaded != nullptr) {
    EXPECT_TRUE(FreeLibrary(loaded));
  }
}

// ---------------------------------------------------------------------------
// Program headers that disagree, and files of another machine
// ---------------------------------------------------------------------------

// A 64-bit image of this machine with the program headers given, zeros up to `size` bytes.
std::vector<std::byte> ImageWith(const std::vector<Elf64_Phdr>& segments, std::size_t size) {
  // Starts from an image without segments and then fills in the count and the table, so every
  // field of each header is the caller's choice. The table is copied unchecked: six headers end at
  // 64 + 6 * 56 = 400, well within the 0xc00 used here.
  std::vector<std::byte> image = ElfImage({}, size);
  const auto count = static_cast<Elf64_Half>(segments.size());
  std::memcpy(image.data() + offsetof(Elf64_Ehdr, e_phnum), &count, sizeof count);
  std::memcpy(image.data() + sizeof(Elf64_Ehdr), segments.data(), segments.size() * sizeof(Elf64_Phdr));
  return image;
}

// The physical address simply repeats the virtual one.
Elf64_Phdr Header(std::uint32_t type, std::uint64_t offset, std::uint64_t address, std::uint64_t fileBytes,
                  std::uint64_t memoryBytes, std::uint64_t align) {
  Elf64_Phdr header{};
  header.p_type = type;
  header.p_offset = offset;
  header.p_vaddr = address;
  header.p_paddr = address;
  header.p_filesz = fileBytes;
  header.p_memsz = memoryBytes;
  header.p_align = align;
  return header;
}

template <class T>
void Put(std::vector<std::byte>& image, std::size_t at, T value) {
  // Writes sizeof(T) bytes in this machine's order. T has to be named where a plain constant is
  // passed, or an int would overwrite the fields behind a two-byte one.
  std::memcpy(image.data() + at, &value, sizeof value);
}

// Laid out as a linker does: code, then data a page further on with its dynamic section, TLS image
// and the range made read-only after relocation inside it.
TEST(ElfImages, ProgramHeadersMustAgreeAsTheLoaderMapsThem) {
  using pal::detail::ElfVerdict;
  ASSERT_EQ(pal::detail::LoaderPageSize(), 4096u) << "the layouts below are drawn for pages of 4 KiB";
  // Equals the end of the data segment in the file, 0x800 + 0x400, so no bytes are left over.
  constexpr std::size_t kSize = 0xc00;
  // Positions in the list below. The expected texts carry the same numbers, so changing the order
  // breaks both.
  constexpr std::size_t kData = 1, kDynamic = 2, kTls = 3, kRelro = 4;
  const std::vector<Elf64_Phdr> good = {
      Header(PT_LOAD, 0, 0, 0x800, 0x800, 0x1000),
      Header(PT_LOAD, 0x800, 0x1800, 0x400, 0x1000, 0x1000),  // pages 0x1000 to 0x3000
      Header(PT_DYNAMIC, 0x900, 0x1900, 0x100, 0x100, 8),
      Header(PT_TLS, 0x800, 0x1800, 0x10, 0x80, 8),
      Header(PT_GNU_RELRO, 0x800, 0x1800, 0x100, 0x800, 1),
      Header(PT_GNU_STACK, 0, 0, 0, 0, 16),
  };
  // Each case starts from a new copy of the good layout and differs from it by its own edit alone.
  const auto edited = [&](const std::function<void(std::vector<Elf64_Phdr>&)>& edit) {
    std::vector<Elf64_Phdr> segments = good;
    edit(segments);
    return ImageWith(segments, kSize);
  };
  // Does the same for the bytes of the file's header, after the image has been put together.
  const auto withHeader = [&](const std::function<void(std::vector<std::byte>&)>& edit) {
    std::vector<std::byte> image = ImageWith(good, kSize);
    edit(image);
    return image;
  };
  struct Case {
    const char* name;
    std::vector<std::byte> image;
    ElfVerdict verdict;
    const char* why;  // the start of the reason
  };
  // Some rows sit right at a limit. The read-only range starts at 0x1800, so 0x1800 bytes reach
  // exactly the last page's end at 0x3000 and 0x1801 go too far. A memory size of 2^64 - 1 -
  // 0x1000 wraps when added to 0x1800. The one ending in the last page does not wrap by itself,
  // but rounding its end up to a page would. Address 0x1900 and offset 0x800 are 0x1100 apart, no
  // multiple of 0x1000.
  const Case cases[] = {
      {"as a linker lays it out", ImageWith(good, kSize), ElfVerdict::Whole, ""},
      {"PT_DYNAMIC moved outside every loaded segment", edited([](auto& s) { s[kDynamic].p_vaddr = 0x100000; }),
       ElfVerdict::Refused,
       "its program headers disagree: segment 2 (PT_DYNAMIC), 256 bytes from 0x100000, lies outside every loaded "
       "segment"},
      {"PT_DYNAMIC running past the end of its segment", edited([](auto& s) { s[kDynamic].p_vaddr = 0x2780; }),
       ElfVerdict::Refused, "its program headers disagree: segment 2 (PT_DYNAMIC), 256 bytes from 0x2780, lies outside"},
      {"PT_TLS moved outside", edited([](auto& s) { s[kTls].p_vaddr = 0x5000; }), ElfVerdict::Refused,
       "its program headers disagree: segment 3 (PT_TLS), 16 bytes from 0x5000, lies outside"},
      {"PT_TLS with more per-thread memory than its segment holds", edited([](auto& s) { s[kTls].p_memsz = 0x100000; }),
       ElfVerdict::Whole, ""},
      {"PT_GNU_RELRO moved outside", edited([](auto& s) { s[kRelro].p_vaddr = 0x8000; }), ElfVerdict::Refused,
       "its program headers disagree: segment 4 (PT_GNU_RELRO), 2048 bytes from 0x8000, lies outside"},
      {"PT_GNU_RELRO to the end of its segment's last page", edited([](auto& s) { s[kRelro].p_memsz = 0x1800; }),
       ElfVerdict::Whole, ""},
      {"PT_GNU_RELRO past its segment's last page", edited([](auto& s) { s[kRelro].p_memsz = 0x1801; }),
       ElfVerdict::Refused, "its program headers disagree: segment 4 (PT_GNU_RELRO), 6145 bytes from 0x1800, lies outside"},
      {"loaded segments overlapping",
       edited([](auto& s) {
         // Moves the data onto the code's first page. PT_DYNAMIC moves along and keeps its place
         // 0x100 bytes into the data.
         s[kData].p_vaddr = 0x800;
         s[kDynamic].p_vaddr = 0x900;
       }),
       ElfVerdict::Refused,
       "its program headers disagree: segment 1 (PT_LOAD) begins at 0x800, before the pages of segment 0 (PT_LOAD) "
       "end at 0x1000"},
      {"loaded segments sharing a page",
       edited([](auto& s) {
         // 0x1100 is rounded up to 0x2000, while the data at 0x1800 starts on the page at 0x1000.
         // The byte ranges do not touch, but their pages do.
         s[0].p_memsz = 0x1100;  // the code's memory runs into the data's first page
       }),
       ElfVerdict::Refused, "its program headers disagree: segment 1 (PT_LOAD) begins at 0x1800, before the pages of"},
      {"loaded segments descending", edited([](auto& s) { s[0].p_vaddr = 0x10000; }), ElfVerdict::Refused,
       "its program headers disagree: segment 1 (PT_LOAD) begins at 0x1800, before the pages of segment 0 (PT_LOAD) "
       "end at 0x11000"},
      {"a loaded segment with more file bytes than memory", edited([](auto& s) { s[kData].p_memsz = 0x200; }),
       ElfVerdict::Refused, "its program headers disagree: segment 1 (PT_LOAD) holds more file bytes (1024) than memory (512)"},
      {"PT_TLS with more file bytes than memory", edited([](auto& s) { s[kTls].p_memsz = 8; }), ElfVerdict::Refused,
       "its program headers disagree: segment 3 (PT_TLS) holds more file bytes (16) than memory (8)"},
      {"a segment's memory that runs past the address space",
       edited([](auto& s) { s[kData].p_memsz = ~std::uint64_t{0} - 0x1000; }), ElfVerdict::Refused,
       "its program headers disagree: segment 1 (PT_LOAD) runs past the end of the address space"},
      {"a loaded segment ending in the address space's last page",
       edited([](auto& s) { s[kData].p_memsz = ~std::uint64_t{0} - 0x1800 - 0x10; }), ElfVerdict::Refused,
       "its program headers disagree: segment 1 (PT_LOAD) runs past the end of the address space"},
      {"an alignment that is no power of two", edited([](auto& s) { s[kData].p_align = 0x1800; }), ElfVerdict::Refused,
       "its program headers disagree: segment 1 (PT_LOAD) has an alignment of 6144, which is no power of two"},
      {"address and file offset apart by no multiple of a page", edited([](auto& s) { s[kData].p_vaddr = 0x1900; }),
       ElfVerdict::Refused,
       "its program headers disagree: segment 1 (PT_LOAD) lies at 0x1900 and at byte 0x800 of the file, which differ"},
      {"a segment's file range that overflows", edited([](auto& s) { s[kDynamic].p_offset = ~std::uint64_t{0} - 8; }),
       ElfVerdict::Refused, "the file is cut short (3072 bytes) before the end of segment 2"},
      {"built for another machine", withHeader([](auto& image) { Put<Elf64_Half>(image, 18, EM_AARCH64); }),
       ElfVerdict::Refused, "built for aarch64, this is x86-64"},
      {"built for a machine without a name here", withHeader([](auto& image) { Put<Elf64_Half>(image, 18, 0x7777); }),
       ElfVerdict::Refused, "built for machine 30583, this is x86-64"},
      {"built as a 32-bit file",
       withHeader([](auto& image) {
         // Class and machine are changed together, so the text can name both the width and the
         // processor.
         image[EI_CLASS] = std::byte{ELFCLASS32};
         Put<Elf64_Half>(image, 18, EM_386);
       }),
       ElfVerdict::Refused, "built as a 32-bit file for x86, this is a 64-bit x86-64"},
      {"built big-endian",
       withHeader([](auto& image) {
         image[EI_DATA] = std::byte{ELFDATA2MSB};
         // Bytes 18 and 19 hold the machine. In big-endian order the small value goes into the
         // second byte, so the check has to read the field in the file's own order to name it.
         image[18] = std::byte{0};
         image[19] = std::byte{EM_PPC64};
       }),
       ElfVerdict::Refused, "built big-endian for powerpc64, this is a little-endian x86-64"},
      {"of no known class", withHeader([](auto& image) { image[EI_CLASS] = std::byte{7}; }), ElfVerdict::Refused,
       "an ELF file of no known class (7)"},
      {"of no known byte order", withHeader([](auto& image) { image[EI_DATA] = std::byte{0}; }), ElfVerdict::Refused,
       "an ELF file of no known byte order (0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pal::detail::ElfCheck check = pal::detail::CheckElfImage(c.image);
    // The reason is printed with a wrong verdict too, since it tells which rule was applied.
    EXPECT_EQ(check.verdict, c.verdict) << check.why;
    EXPECT_EQ(check.why.rfind(c.why, 0), 0u) << check.why;
  }
}

// A built module with one field edited answers 193 and says what is wrong, where the system loader
// would read or change memory that no segment maps (a SIGSEGV in the loader for a moved dynamic
// section) or take the file for a missing one.
TEST(SharedObjects, ModulesWithEditedHeadersAreNoImages) {
  TakeEarlierLoadFailures();
  const BuiltModule module(PAL_SEARCH_PROBE_FOLDER "1/pal_search_probe.so");
  // File offsets of the program headers themselves, not of the segments they describe.
  const std::size_t dynamic = module.HeaderOf(PT_DYNAMIC);
  const std::size_t relro = module.HeaderOf(PT_GNU_RELRO);
  const std::size_t firstLoad = module.HeaderOf(PT_LOAD);
  const std::size_t secondLoad = module.HeaderOf(PT_LOAD, 1);
  ASSERT_NE(dynamic, 0u);
  ASSERT_NE(relro, 0u);
  // A second loaded segment implies a first, so firstLoad needs no check of its own.
  ASSERT_NE(secondLoad, 0u);
  Elf64_Phdr first;
  std::memcpy(&first, module.bytes.data() + firstLoad, sizeof first);
  const TestFolder temp;
  const std::string& folder = temp.Path();
  ASSERT_FALSE(folder.empty());
  struct Case {
    const char* name;
    std::size_t at;  // the field's offset in the file
    std::uint64_t value;
    std::size_t bytes;
    const char* why;
  };
  // An address far outside the module, where none of its segments reaches.
  constexpr std::uint64_t kFar = 0x7ff000000000;
  // Each row overwrites one field and keeps the rest of a real module. The first segment's memory
  // becomes one byte smaller than its file part, the smallest step that breaks the rule.
  const Case cases[] = {
      {"PT_DYNAMIC moved outside", dynamic + offsetof(Elf64_Phdr, p_vaddr), kFar, 8, "its program headers disagree: "},
      {"PT_GNU_RELRO moved outside", relro + offsetof(Elf64_Phdr, p_vaddr), kFar, 8, "its program headers disagree: "},
      {"the second load over the first", secondLoad + offsetof(Elf64_Phdr, p_vaddr), first.p_vaddr + first.p_offset, 8,
       "its program headers disagree: "},
      {"a load with more file bytes than memory", firstLoad + offsetof(Elf64_Phdr, p_memsz), first.p_filesz - 1, 8,
       "its program headers disagree: "},
      {"built for another machine", offsetof(Elf64_Ehdr, e_machine), EM_AARCH64, 2, "built for aarch64, this is x86-64"},
      {"built as a 32-bit file", EI_CLASS, ELFCLASS32, 1, "built as a 32-bit file for x86-64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::byte> bytes = module.bytes;
    // Copies the low bytes of a 64-bit value, which works for the 1 and 2 byte fields because this
    // machine is little-endian.
    std::memcpy(bytes.data() + c.at, &c.value, c.bytes);
    const std::string path = folder + "/edited.so";
    // The cases share one name, so the previous copy is removed and each starts with a new file.
    std::filesystem::remove(path);
    WriteBytes(path, bytes);
    ASSERT_NO_FATAL_FAILURE(ExpectNoImage(path, c.why));
  }
}

// What is no regular file is refused before the loader opens it: its open blocks on a FIFO without
// a writer. Each answers at once, the FIFO's load released should the check let it through.
TEST(SharedObjects, WhatIsNoRegularFileIsNoImage) {
  TakeEarlierLoadFailures();
  const TestFolder temp;
  const std::string& folder = temp.Path();
  ASSERT_FALSE(folder.empty());
  const std::string fifo = folder + "/fifo.so";
  // Nobody opens this FIFO for writing, so a plain open for reading would wait without end.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = folder + "/socket.so";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly smaller, because the copy below includes the terminating zero.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Binding creates the socket's entry in the folder; no connection is needed.
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string directory = folder + "/folder.so";
  std::filesystem::create_directory(directory);
  const std::string link = folder + "/link.so";
  std::filesystem::create_symlink(fifo, link);
  const std::string device = folder + "/null.so";
  std::filesystem::create_symlink("/dev/null", device);
  struct Case {
    std::string path;
    const char* what;
  };
  // The link is reported as a FIFO and the link to /dev/null as a device, so it is the target that
  // gets judged and not the link.
  const Case cases[] = {
      {fifo, "a FIFO"},
      {socketPath, "a socket"},
      {device, "a character device"},
      {directory, "a folder"},
      {link, "a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The load runs on another thread so that a block shows up as a timeout. The last error
    // belongs to a thread, so it has to be read in there and handed back with the handle.
    auto load = std::async(std::launch::async, [&] {
      SetLastError(0);
      const HMODULE loaded = LoadLibraryW(std::filesystem::path(c.path).u16string().c_str());
      return std::pair(loaded, GetLastError());
    });
    if (load.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
      ADD_FAILURE() << "the load did not answer within a second";
      // A writer that comes and goes lets a load blocked on the FIFO go on.
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    // Waits for the load to end, which is why a blocked one has to be released first.
    const auto [loaded, error] = load.get();
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(error, ERROR_BAD_EXE_FORMAT);
    char text[1024];
    // Taken on this thread although the load ran on another, so the failures must be kept for the
    // whole process.
    ASSERT_TRUE(PalTakeLoadFailure(text, sizeof text));
    EXPECT_EQ(std::string(text), c.path + ": " + c.what + ", not a module file");
  }
  close(listener);
}

// ---------------------------------------------------------------------------
// The search of bare names: LoadLibraryExW and the added folders
// ---------------------------------------------------------------------------

std::u16string ProbeFolder(int build) {
  // The macro is the folder name without its number, so build 2 lives in the folder ending in 2.
  return std::filesystem::path(PAL_SEARCH_PROBE_FOLDER + std::to_string(build)).u16string();
}

// The build of the probe that a bare name loads: 0 when none loads.
int LoadedProbe(HMODULE* module = nullptr) {
  // A bare name, so the module can only come from the loader's own path or from an added folder.
  const HMODULE loaded = LoadLibraryW(u"pal_search_probe.dll");
  if (loaded == nullptr) return 0;
  const auto id = reinterpret_cast<int (*)()>(GetProcAddress(loaded, "PalSearchProbeId"));
  // -1 tells a module without the probe's function apart from no module at all.
  const int build = id != nullptr ? id() : -1;
  if (module != nullptr) {
    *module = loaded;
  } else {
    // Without a caller that wants the handle the reference is given back, so the next call does
    // not find the probe still loaded from an earlier folder.
    FreeLibrary(loaded);
  }
  return build;
}

TEST(DllDirectories, LoadLibraryExTakesNoFileAndOnlyTheSearchFlags) {
  // A full path, so the accepted rows do not depend on any search.
  const std::u16string pal = ModuleFile(GetModuleHandleW(u"libpal"));
  struct Case {
    HANDLE file;
    DWORD flags;
    bool loads;
  };
  int notAFile = 0;
  const Case cases[] = {
      {nullptr, 0, true},
      {nullptr, LOAD_WITH_ALTERED_SEARCH_PATH, true},
      {&notAFile, 0, false},
      {nullptr, 0x2, false},     // as a data file
      {nullptr, 0x100, false},   // search the module's own folder
      {nullptr, 0x1000, false},  // search the default folders
  };
  // The refused rows name the same loadable file, so the refusal comes from the file argument or
  // the flags.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    SetLastError(0);
    const HMODULE loaded = LoadLibraryExW(pal.c_str(), c.file, c.flags);
    if (c.loads) {
      EXPECT_EQ(loaded, GetModuleHandleW(u"libpal"));
      EXPECT_TRUE(FreeLibrary(loaded));
    } else {
      EXPECT_EQ(loaded, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExW(u"no_such_module.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(DllDirectories, DefaultDirectoriesAreTheOneSetServed) {
  EXPECT_TRUE(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  // The last value joins two flags, so a combination is refused as well as a single one.
  for (const DWORD flags : {DWORD{0}, DWORD{0x400}, DWORD{0x1000 | 0x400}}) {
    SetLastError(0);
    EXPECT_FALSE(SetDefaultDllDirectories(flags)) << flags;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(DllDirectories, BareNamesAreFoundInTheAddedFoldersOldestFirst) {
  // A probe found without any added folder would make the answers below meaningless.
  ASSERT_EQ(LoadedProbe(), 0) << "the probe must not be on the loader's own search path";
  // Build 2 is added before build 1, so "oldest first" gives 2, which an order by name or by
  // latest addition would not.
  const DLL_DIRECTORY_COOKIE second = AddDllDirectory(ProbeFolder(2).c_str());
  DLL_DIRECTORY_COOKIE first = AddDllDirectory(ProbeFolder(1).c_str());
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(LoadedProbe(), 2);
  ASSERT_TRUE(RemoveDllDirectory(second));
  // With the older entry gone, the search moves on to the remaining folder.
  EXPECT_EQ(LoadedProbe(), 1);
  // A path is never searched for.
  const std::u16string inFolder = ProbeFolder(2) + u"/pal_search_probe.dll";
  // Build 1's folder is the one still registered, so an answer of 2 proves that the given path was
  // used.
  HMODULE module = LoadLibraryExW(inFolder.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(module, "PalSearchProbeId"))(), 2);
  EXPECT_TRUE(FreeLibrary(module));
  ASSERT_TRUE(RemoveDllDirectory(first));
  SetLastError(0);
  EXPECT_EQ(LoadedProbe(), 0);
  // LoadedProbe returns right after the failed load, so the load's error is still in place.
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A module loaded through a folder stays loaded after its entry goes.
  ASSERT_NE(first = AddDllDirectory(ProbeFolder(1).c_str()), nullptr);
  // Passing the address keeps the module loaded, and the test has to free it itself.
  ASSERT_EQ(LoadedProbe(&module), 1);
  ASSERT_TRUE(RemoveDllDirectory(first));
  EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(module, "PalSearchProbeId"))(), 1);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(DllDirectories, FoldersMustBeFullyQualifiedAndCookiesKnown) {
  // None of these names a folder from a root, so where it points would depend on the current
  // folder.
  for (const char16_t* folder : {u"", u"relative\\folder", u"relative"}) {
    SetLastError(0);
    EXPECT_EQ(AddDllDirectory(folder), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  SetLastError(0);
  EXPECT_EQ(AddDllDirectory(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Windows forms of a folder are accepted.
  std::u16string windows = u"C:" + ProbeFolder(1);
  // Turns the probe's path into its Windows form, with a drive letter and backslashes.
  std::replace(windows.begin(), windows.end(), u'/', u'\\');
  const DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(windows.c_str());
  ASSERT_NE(cookie, nullptr);
  EXPECT_EQ(LoadedProbe(), 1);
  EXPECT_TRUE(RemoveDllDirectory(cookie));
  int notACookie = 0;
  // The first value was valid until the line above removed it, so a cookie must not work twice.
  // The others are null and an address that was never handed out.
  for (const DLL_DIRECTORY_COOKIE unknown : {cookie, static_cast<DLL_DIRECTORY_COOKIE>(nullptr),
                                             static_cast<DLL_DIRECTORY_COOKIE>(&notACookie)}) {
    SetLastError(0);
    EXPECT_FALSE(RemoveDllDirectory(unknown));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(SharedObjects, ModuleFileNames) {
  // The link in /proc is the kernel's own record of the program's path, a source apart from the
  // layer.
  const std::u16string program = std::filesystem::read_symlink("/proc/self/exe").u16string();
  EXPECT_EQ(ModuleFile(nullptr), program);
  EXPECT_EQ(ModuleFile(GetModuleHandleW(nullptr)), program);
  // The module of an address inside this program is the program.
  HMODULE self = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&LocalFunction), &self));
  EXPECT_EQ(ModuleFile(self), program);
  EXPECT_TRUE(ModuleFile(GetModuleHandleW(u"libpal")).ends_with(u"/libpal.so"));
}

class ScopedCurrentPath {
 public:
  // Changes the folder for the whole process, so any other thread that uses relative paths would
  // be affected too.
  explicit ScopedCurrentPath(const std::filesystem::path& path) { std::filesystem::current_path(path); }
  ~ScopedCurrentPath() { std::filesystem::current_path(previous_); }
  ScopedCurrentPath(const ScopedCurrentPath&) = delete;
  ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

 private:
  // Members are initialised before the constructor's body runs, so this holds the folder from
  // before the change. Guards can be nested, each going back to where it started.
  const std::filesystem::path previous_ = std::filesystem::current_path();
};

// Windows names a module by its full path whatever path loaded it, and its users take their
// folder from that name.
TEST(SharedObjects, ModuleLoadedByARelativePathIsNamedByItsFullPath) {
  const std::filesystem::path folder(ProbeFolder(1));
  // Makes the probe's folder reachable by the relative names below.
  ScopedCurrentPath inParent(folder.parent_path());
  const std::u16string probe = folder.filename().u16string();  // "search_probe_1"
  const std::u16string expected =
      (std::filesystem::current_path() / folder.filename() / "pal_search_probe.so").u16string();
  // The second form goes into the folder, out and in again, with backslashes and no extension.
  // Both must end up as the same full path without "." or "..".
  for (const std::u16string& name :
       {probe + u"/pal_search_probe.dll", u".\\" + probe + u"\\..\\" + probe + u"\\pal_search_probe"}) {
    SCOPED_TRACE(std::filesystem::path(name).string());
    const HMODULE module = LoadLibraryW(name.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ModuleFile(module), expected);
    {
      // Taken when it was loaded, not from wherever the process stands now.
      ScopedCurrentPath elsewhere("/");
      EXPECT_EQ(ModuleFile(module), expected);
    }
    EXPECT_TRUE(FreeLibrary(module));
  }
  // Loaded by a relative path without the layer: named from the current folder.
  void* const loaded = dlopen("./search_probe_1/../search_probe_1/pal_search_probe.so", RTLD_NOW | RTLD_LOCAL);
  // This handle comes straight from dlopen, yet the layer has to accept it as a module and name it
  // in full.
  ASSERT_NE(loaded, nullptr) << dlerror();
  EXPECT_EQ(ModuleFile(static_cast<HMODULE>(loaded)), expected);
  dlclose(loaded);
}

// Checking a handle walks the loader's list of objects, which another thread's FreeLibrary
// changes: the walk must never meet an object the loader is freeing.
TEST(SharedObjects, HandlesAreCheckedWhileAnotherThreadLoadsAndFrees) {
  const std::u16string probe = ProbeFolder(2) + u"/pal_search_probe.dll";
  std::atomic<bool> done{false};
  // A plain int is enough: the loader thread writes it and this thread reads it after join.
  int loads = 0;
  std::thread loader([&] {
    for (int i = 0; i < 400; ++i) {
      // Each free may drop the last reference, so the list of objects keeps changing while the
      // main thread walks it.
      if (const HMODULE module = LoadLibraryW(probe.c_str())) {
        ++loads;
        FreeLibrary(module);
      }
    }
    done = true;
  });
  int notAModule = 0;
  int wrongAnswers = 0;
  while (!done.load()) {
    char16_t name[8];
    // Each line adds 1 when a call answers for something that is no module. The three calls check
    // the handle or name in their own ways.
    wrongAnswers += GetProcAddress(reinterpret_cast<HMODULE>(&notAModule), "GetLastError") != nullptr;
    wrongAnswers += GetModuleHandleW(u"no_such_module.dll") != nullptr;
    wrongAnswers += GetModuleFileNameW(reinterpret_cast<HMODULE>(&notAModule), name, 8) != 0;
  }
  // A std::thread has to be joined before it is destroyed, and the join also makes the final count
  // visible here.
  loader.join();
  EXPECT_EQ(loads, 400);
  EXPECT_EQ(wrongAnswers, 0);
}

TEST(SharedObjects, ModuleFileNameIsCutToTheBufferAsWindowsDoes) {
  const std::u16string program = std::filesystem::read_symlink("/proc/self/exe").u16string();
  const auto length = static_cast<DWORD>(program.size());
  struct Case {
    DWORD size;
    DWORD answer;
    DWORD error;
  };
  // The first size is exactly enough for the name and its zero. From there on the name is cut, and
  // the answer is the buffer's size and not the number of characters kept.
  const Case cases[] = {
      {length + 1, length, ERROR_SUCCESS},
      {length, length, ERROR_INSUFFICIENT_BUFFER},
      {5, 5, ERROR_INSUFFICIENT_BUFFER},
      {1, 1, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // One element more than the call is told about, to catch a write past the end.
    std::u16string buffer(c.size + 1, u'#');
    // A value that no row expects, so success has to set the last error to ERROR_SUCCESS and not
    // just leave it alone.
    SetLastError(12345);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.answer);
    EXPECT_EQ(GetLastError(), c.error);
    // One place goes to the zero: a size of 5 keeps 4 characters, and a size of 1 keeps none.
    const std::size_t kept = std::min<std::size_t>(program.size(), c.size - 1);
    EXPECT_EQ(buffer.substr(0, kept), program.substr(0, kept));
    EXPECT_EQ(buffer[kept], u'\0');
    EXPECT_EQ(buffer[c.size], u'#');
  }
  SetLastError(0);
  // A size of 0 counts as a buffer that is too small. A null buffer with a size above 0 is a bad
  // argument instead, as the next test shows.
  EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(SharedObjects, ModuleFileNameOfANonModule) {
  int notAModule = 0;
  char16_t buffer[16];
  // kernel32 has a valid handle but no file behind it, so it fails just like an address that is no
  // module.
  for (const HMODULE module : {static_cast<HMODULE>(&notAModule), GetModuleHandleW(u"kernel32")}) {
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(module, buffer, 16), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 16), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ThreadInformation, PrioritiesOfTheCallingThread) {
  // Outside the range checked below, so a call that wrote nothing would be noticed.
  ULONG value = 99;
  ULONG length = 0;
  ASSERT_EQ(NtQueryInformationThread(GetCurrentThread(), ThreadIoPriority, &value, sizeof value, &length),
            STATUS_SUCCESS);
  EXPECT_LE(value, 3u);
  EXPECT_EQ(length, sizeof value);
  // The length pointer is optional, and null is passed here.
  ASSERT_EQ(NtQueryInformationThread(GetCurrentThread(), ThreadPagePriority, &value, sizeof value, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(value, 5u);
}

TEST(ThreadInformation, IoPriorityCanBeLoweredAndRestored) {
  ULONG original = 0;
  ASSERT_EQ(NtQueryInformationThread(GetCurrentThread(), ThreadIoPriority, &original, sizeof original, nullptr),
            STATUS_SUCCESS);
  ULONG low = 1;
  const NTSTATUS status = NtSetInformationThread(GetCurrentThread(), ThreadIoPriority, &low, sizeof low);
  // The system may forbid the change, which says nothing about the layer, so the test is skipped
  // and not failed.
  if (status == STATUS_ACCESS_DENIED) GTEST_SKIP() << "I/O priorities cannot be changed here";
  ASSERT_EQ(status, STATUS_SUCCESS);
  ULONG value = 0;
  // Read back through the layer, to show that the change took effect and was not merely accepted.
  ASSERT_EQ(NtQueryInformationThread(GetCurrentThread(), ThreadIoPriority, &value, sizeof value, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(value, 1u);
  // Raises the priority to 2 again, so the thread does not go on at the lowered one.
  ULONG normal = 2;
  EXPECT_EQ(NtSetInformationThread(GetCurrentThread(), ThreadIoPriority, &normal, sizeof normal), STATUS_SUCCESS);
  ASSERT_EQ(NtQueryInformationThread(GetCurrentThread(), ThreadIoPriority, &value, sizeof value, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(value, 2u);
}

TEST(ThreadInformation, RequestsThatCannotBeServedSayWhy) {
  ULONG value = 0;
  EXPECT_EQ(NtQueryInformationThread(GetCurrentThread(), 0, &value, sizeof value, nullptr), STATUS_INVALID_INFO_CLASS);
  // Two bytes cannot hold the ULONG, so the length is refused.
  EXPECT_EQ(NtQueryInformationThread(GetCurrentThread(), ThreadIoPriority, &value, 2, nullptr),
            STATUS_INFO_LENGTH_MISMATCH);
  EXPECT_EQ(NtQueryInformationThread(reinterpret_cast<HANDLE>(0x1234), ThreadIoPriority, &value, sizeof value, nullptr),
            STATUS_INVALID_HANDLE);
  // One above the page priority of 5 that the test above reads.
  value = 6;
  EXPECT_EQ(NtSetInformationThread(GetCurrentThread(), ThreadPagePriority, &value, sizeof value),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(NtSetInformationThread(GetCurrentThread(), 0, &value, sizeof value), STATUS_INVALID_INFO_CLASS);
  // The I/O priorities read above go no higher than 3, so 7 is out of range. It differs from the
  // refused class before it: here the class is served and the value is wrong.
  value = 7;
  EXPECT_EQ(NtSetInformationThread(GetCurrentThread(), ThreadIoPriority, &value, sizeof value),
            STATUS_INVALID_PARAMETER);
}

TEST(ThreadInformation, StatusesMapToWindowsErrors) {
  // The table covers statuses that the thread calls above return. Its last row is a number with no
  // mapping, which must give ERROR_MR_MID_NOT_FOUND rather than success.
  const std::pair<NTSTATUS, ULONG> cases[] = {
      {STATUS_SUCCESS, ERROR_SUCCESS},
      {STATUS_INVALID_INFO_CLASS, ERROR_INVALID_PARAMETER},
      {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {STATUS_INFO_LENGTH_MISMATCH, ERROR_BAD_LENGTH},
      {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
      {static_cast<NTSTATUS>(0xC0DEC0DEu), ERROR_MR_MID_NOT_FOUND},
  };
  for (const auto& [status, error] : cases) EXPECT_EQ(RtlNtStatusToDosError(status), error) << std::hex << status;
}

}  // namespace
