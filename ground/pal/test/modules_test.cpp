#include <pal/test_hooks.h>
#include <pal/windows.h>

#include "elf_image.h"

#include <dlfcn.h>
#include <elf.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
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

void LocalFunction() {}

TEST(SystemModules, NamesMatchWithoutCaseAndWithoutExtension) {
  const HMODULE kernel32 = Kernel32();
  ASSERT_NE(kernel32, nullptr);
  for (const char16_t* name : {u"KERNEL32.DLL", u"kernel32", u"Kernel32.Dll"}) {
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
    pal::test::ScopedHiddenSystemFunction hidden(module, function);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(module[0] == 'k' ? u"kernel32" : u"ntdll"), function), nullptr) << function;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }
}

TEST(SystemModules, UnknownFunctionsAndOrdinalsAreNotFound) {
  struct Case {
    HMODULE module;
    LPCSTR name;
  };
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
    pal::test::ScopedHiddenSystemFunction hidden("KERNEL32", "GetTimeZoneInformationForYear");
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(Kernel32(), "GetTimeZoneInformationForYear"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(GetProcAddress(Kernel32(), "GetTimeZoneInformation"), nullptr);
  }
  EXPECT_NE(GetProcAddress(Kernel32(), "GetTimeZoneInformationForYear"), nullptr);

  pal::test::HideSystemFunction("ntdll.dll", "RtlNtStatusToDosError");
  EXPECT_EQ(GetProcAddress(GetModuleHandleW(u"ntdll"), "RtlNtStatusToDosError"), nullptr);
  pal::test::ShowAllSystemFunctions();
  EXPECT_NE(GetProcAddress(GetModuleHandleW(u"ntdll"), "RtlNtStatusToDosError"), nullptr);
}

TEST(SharedObjects, LoadedObjectIsFoundUnderItsWindowsName) {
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
  HMODULE module = reinterpret_cast<HMODULE>(1);
  EXPECT_FALSE(GetModuleHandleExW(0, u"no_such_module.dll", &module));
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(SharedObjects, ModuleOfAnAddress) {
  constexpr DWORD kFromAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  HMODULE module = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(kFromAddress, reinterpret_cast<LPCWSTR>(&GetTimeZoneInformation), &module));
  EXPECT_EQ(module, GetModuleHandleW(u"libpal.dll"));
  ASSERT_TRUE(GetModuleHandleExW(kFromAddress, reinterpret_cast<LPCWSTR>(&LocalFunction), &module));
  EXPECT_EQ(module, GetModuleHandleW(nullptr));
  // A reference taken without the unchanged flag resolves to the same module.
  HMODULE referenced = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(&GetTimeZoneInformation), &referenced));
  EXPECT_EQ(referenced, GetModuleHandleW(u"libpal.dll"));
  EXPECT_TRUE(FreeLibrary(referenced));
  EXPECT_EQ(GetModuleHandleW(u"libpal.dll"), referenced);
}

TEST(SharedObjects, BadArgumentsAndHandlesFailWithoutCrashing) {
  HMODULE module = nullptr;
  SetLastError(0);
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  u"kernel32.dll", &module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetModuleHandleExW(0, u"kernel32.dll", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetModuleHandleExW(0x100, u"kernel32.dll", &module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  int notAModule = 0;
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&notAModule), "GetLastError"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&notAModule)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(FreeLibrary(GetModuleHandleW(u"kernel32.dll")));
}

// ---------------------------------------------------------------------------
// ntdll
// ---------------------------------------------------------------------------

std::u16string ModuleFile(HMODULE module) {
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
  path.replace(path.size() - 3, 3, u".dll");
  const HMODULE loaded = LoadLibraryW(path.c_str());
  EXPECT_EQ(loaded, pal);
  EXPECT_TRUE(FreeLibrary(loaded));
  // Windows forms of the path: backslashes, the long-path prefix, the default drive.
  std::u16string windows = u"\\\\?\\C:" + path;
  std::replace(windows.begin(), windows.end(), u'/', u'\\');
  const HMODULE again = LoadLibraryW(windows.c_str());
  EXPECT_EQ(again, pal) << std::filesystem::path(windows).string();
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(LoadLibraryW(u"KERNEL32.DLL"), GetModuleHandleW(u"kernel32"));
}

TEST(SharedObjects, LoadLibraryFailuresCarryWindowsErrors) {
  std::string folder = (std::filesystem::temp_directory_path() / "pal-modules-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const auto file = [&](const char* name) { return std::filesystem::path(folder) / name; };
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
  for (const Case& c : cases) {
    SCOPED_TRACE(std::filesystem::path(c.name).string());
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::filesystem::remove_all(folder);
}

TEST(SharedObjects, FailedLoadsAreTakenOldestFirstWithTheLoadersText) {
  char text[1024];
  while (PalTakeLoadFailure(text, sizeof text)) {
  }
  std::string folder = (std::filesystem::temp_directory_path() / "pal-modules-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string absent = folder + "/absent.so";
  const std::string notShared = folder + "/text.so";
  { std::ofstream(notShared) << "not a shared object"; }
  EXPECT_EQ(LoadLibraryW(std::filesystem::path(absent).u16string().c_str()), nullptr);
  EXPECT_EQ(LoadLibraryW(std::filesystem::path(notShared).u16string().c_str()), nullptr);

  ASSERT_TRUE(PalTakeLoadFailure(text, sizeof text));
  EXPECT_EQ(std::string(text).find(absent + ": cannot open shared object file"), 0u) << text;
  ASSERT_TRUE(PalTakeLoadFailure(text, sizeof text));
  EXPECT_EQ(std::string(text).find(notShared + ": "), 0u) << text;
  EXPECT_FALSE(PalTakeLoadFailure(text, sizeof text));
  EXPECT_STREQ(text, "");

  // Cut to the buffer; of many, the latest 16.
  char cut[6];
  EXPECT_EQ(LoadLibraryW(std::filesystem::path(absent).u16string().c_str()), nullptr);
  ASSERT_TRUE(PalTakeLoadFailure(cut, sizeof cut));
  EXPECT_EQ(std::string(cut), absent.substr(0, 5));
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
  std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------------------
// Files cut short: refused before the system loader maps them
// ---------------------------------------------------------------------------

std::vector<std::byte> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> image(bytes.size());
  std::memcpy(image.data(), bytes.data(), bytes.size());
  return image;
}

void WriteBytes(const std::string& path, std::span<const std::byte> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A small 64-bit image: its header, the segments given, zeros up to `size` bytes.
struct Segment {
  std::uint32_t type;
  std::uint64_t offset;
  std::uint64_t fileBytes;
};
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
  std::vector<std::byte> image(size);
  std::memcpy(image.data(), &header, sizeof header);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Elf64_Phdr entry{};
    entry.p_type = segments[i].type;
    entry.p_offset = segments[i].offset;
    entry.p_vaddr = segments[i].offset;
    entry.p_filesz = segments[i].fileBytes;
    entry.p_memsz = segments[i].fileBytes + 16;
    entry.p_align = 8;
    std::memcpy(image.data() + sizeof header + i * sizeof entry, &entry, sizeof entry);
  }
  return image;
}

TEST(ElfImages, WhatTheLoaderMapsOrReadsMustLieInTheFile) {
  using pal::detail::ElfVerdict;
  constexpr std::uint64_t kHuge = ~std::uint64_t{0} - 15;
  const std::vector<std::byte> whole = ElfImage({{PT_LOAD, 0, 512}, {PT_DYNAMIC, 400, 64}, {PT_GNU_STACK, 0, 0}}, 512);
  std::vector<std::byte> tableOverflows = whole;
  const std::uint64_t hugeOffset = kHuge;
  std::memcpy(tableOverflows.data() + offsetof(Elf64_Ehdr, e_phoff), &hugeOffset, sizeof hugeOffset);
  std::vector<std::byte> otherClass = whole;
  otherClass[EI_CLASS] = std::byte{ELFCLASS32};
  std::vector<std::byte> otherEntrySize = whole;
  otherEntrySize[offsetof(Elf64_Ehdr, e_phentsize)] = std::byte{32};
  const std::vector<std::byte> text{std::byte{'#'}, std::byte{'!'}, std::byte{'/'}, std::byte{'b'}};
  struct Case {
    const char* name;
    std::vector<std::byte> image;
    ElfVerdict verdict;
    const char* why;  // the start of the reason
  };
  const Case cases[] = {
      {"whole", whole, ElfVerdict::Whole, ""},
      {"cut inside the ELF header", {whole.begin(), whole.begin() + 40}, ElfVerdict::Cut,
       "the file is cut short (40 bytes) before the end of its ELF header (64 bytes from byte 0)"},
      {"cut inside the magic", {whole.begin(), whole.begin() + 2}, ElfVerdict::Cut, "the file is cut short (2 bytes)"},
      {"cut inside the program headers", {whole.begin(), whole.begin() + 100}, ElfVerdict::Cut,
       "the file is cut short (100 bytes) before the end of its program headers (168 bytes from byte 64)"},
      {"cut inside a segment", {whole.begin(), whole.begin() + 300}, ElfVerdict::Cut,
       "the file is cut short (300 bytes) before the end of segment 0 (512 bytes from byte 0)"},
      {"cut inside the dynamic segment", {whole.begin(), whole.begin() + 420},
       ElfVerdict::Cut, "the file is cut short (420 bytes) before the end of segment 0"},
      {"a segment's offset that overflows", ElfImage({{PT_LOAD, 0, 512}, {PT_LOAD, kHuge, 64}}, 512), ElfVerdict::Cut,
       "the file is cut short (512 bytes) before the end of segment 1"},
      {"the program headers' offset overflows", tableOverflows, ElfVerdict::Cut,
       "the file is cut short (512 bytes) before the end of its program headers"},
      {"a loadable segment without file bytes past the end", ElfImage({{PT_LOAD, 0, 512}, {PT_LOAD, 8192, 0}}, 512),
       ElfVerdict::Cut, "the file is cut short (512 bytes) before the end of segment 1 (0 bytes from byte 8192)"},
      {"another segment without file bytes anywhere", ElfImage({{PT_LOAD, 0, 512}, {PT_GNU_STACK, kHuge, 0}}, 512),
       ElfVerdict::Whole, ""},
      {"a 32-bit file, which the loader refuses", otherClass, ElfVerdict::Foreign, ""},
      {"program headers of another size, which the loader refuses", otherEntrySize, ElfVerdict::Foreign, ""},
      {"no ELF file", text, ElfVerdict::Foreign, ""},
      {"empty", {}, ElfVerdict::Foreign, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pal::detail::ElfCheck check = pal::detail::CheckElfImage(c.image);
    EXPECT_EQ(check.verdict, c.verdict);
    EXPECT_EQ(check.why.rfind(c.why, 0), 0u) << check.why;
  }
}

// A built module cut at lengths inside each part answers 193 with a text naming the file and why,
// where the system loader would fault on the pages past the end; the whole file still loads.
TEST(SharedObjects, ModulesCutShortAreNoImages) {
  char text[1024];
  while (PalTakeLoadFailure(text, sizeof text)) {
  }
  const std::vector<std::byte> module = FileBytes(PAL_SEARCH_PROBE_FOLDER "1/pal_search_probe.so");
  ASSERT_GE(module.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  std::memcpy(&header, module.data(), sizeof header);
  std::vector<std::uint64_t> segmentEnds;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, module.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD) segmentEnds.push_back(segment.p_offset + segment.p_filesz);
  }
  ASSERT_GE(segmentEnds.size(), 2u);
  const std::uint64_t tableEnd = header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  std::string folder = (std::filesystem::temp_directory_path() / "pal-modules-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  struct Case {
    const char* name;
    std::uint64_t length;
  };
  const Case cases[] = {
      {"inside the ELF header", 20},
      {"inside the program headers", tableEnd - 1},
      {"inside the first loaded segment", segmentEnds.front() - 1},
      {"inside the last loaded segment", *std::max_element(segmentEnds.begin(), segmentEnds.end()) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/cut_" + std::to_string(c.length) + ".so";
    WriteBytes(path, std::span(module).first(c.length));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(std::filesystem::path(path).u16string().c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    ASSERT_TRUE(PalTakeLoadFailure(text, sizeof text));
    EXPECT_EQ(std::string(text).find(path + ": the file is cut short (" + std::to_string(c.length) + " bytes)"), 0u)
        << text;
  }
  const std::string whole = folder + "/whole.so";
  WriteBytes(whole, module);
  const HMODULE loaded = LoadLibraryW(std::filesystem::path(whole).u16string().c_str());
  EXPECT_NE(loaded, nullptr);
  EXPECT_FALSE(PalTakeLoadFailure(text, sizeof text)) << text;
  if (loaded != nullptr) {
    EXPECT_TRUE(FreeLibrary(loaded));
  }
  std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------------------
// The search of bare names: LoadLibraryExW and the added folders
// ---------------------------------------------------------------------------

std::u16string ProbeFolder(int build) {
  return std::filesystem::path(PAL_SEARCH_PROBE_FOLDER + std::to_string(build)).u16string();
}

// The build of the probe that a bare name loads: 0 when none loads.
int LoadedProbe(HMODULE* module = nullptr) {
  const HMODULE loaded = LoadLibraryW(u"pal_search_probe.dll");
  if (loaded == nullptr) return 0;
  const auto id = reinterpret_cast<int (*)()>(GetProcAddress(loaded, "PalSearchProbeId"));
  const int build = id != nullptr ? id() : -1;
  if (module != nullptr) {
    *module = loaded;
  } else {
    FreeLibrary(loaded);
  }
  return build;
}

TEST(DllDirectories, LoadLibraryExTakesNoFileAndOnlyTheSearchFlags) {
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
  for (const DWORD flags : {DWORD{0}, DWORD{0x400}, DWORD{0x1000 | 0x400}}) {
    SetLastError(0);
    EXPECT_FALSE(SetDefaultDllDirectories(flags)) << flags;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(DllDirectories, BareNamesAreFoundInTheAddedFoldersOldestFirst) {
  ASSERT_EQ(LoadedProbe(), 0) << "the probe must not be on the loader's own search path";
  const DLL_DIRECTORY_COOKIE second = AddDllDirectory(ProbeFolder(2).c_str());
  DLL_DIRECTORY_COOKIE first = AddDllDirectory(ProbeFolder(1).c_str());
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(LoadedProbe(), 2);
  ASSERT_TRUE(RemoveDllDirectory(second));
  EXPECT_EQ(LoadedProbe(), 1);
  // A path is never searched for.
  const std::u16string inFolder = ProbeFolder(2) + u"/pal_search_probe.dll";
  HMODULE module = LoadLibraryExW(inFolder.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(module, "PalSearchProbeId"))(), 2);
  EXPECT_TRUE(FreeLibrary(module));
  ASSERT_TRUE(RemoveDllDirectory(first));
  SetLastError(0);
  EXPECT_EQ(LoadedProbe(), 0);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A module loaded through a folder stays loaded after its entry goes.
  ASSERT_NE(first = AddDllDirectory(ProbeFolder(1).c_str()), nullptr);
  ASSERT_EQ(LoadedProbe(&module), 1);
  ASSERT_TRUE(RemoveDllDirectory(first));
  EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(module, "PalSearchProbeId"))(), 1);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(DllDirectories, FoldersMustBeFullyQualifiedAndCookiesKnown) {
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
  std::replace(windows.begin(), windows.end(), u'/', u'\\');
  const DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(windows.c_str());
  ASSERT_NE(cookie, nullptr);
  EXPECT_EQ(LoadedProbe(), 1);
  EXPECT_TRUE(RemoveDllDirectory(cookie));
  int notACookie = 0;
  for (const DLL_DIRECTORY_COOKIE unknown : {cookie, static_cast<DLL_DIRECTORY_COOKIE>(nullptr),
                                             static_cast<DLL_DIRECTORY_COOKIE>(&notACookie)}) {
    SetLastError(0);
    EXPECT_FALSE(RemoveDllDirectory(unknown));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(SharedObjects, ModuleFileNames) {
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
  explicit ScopedCurrentPath(const std::filesystem::path& path) { std::filesystem::current_path(path); }
  ~ScopedCurrentPath() { std::filesystem::current_path(previous_); }
  ScopedCurrentPath(const ScopedCurrentPath&) = delete;
  ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

 private:
  const std::filesystem::path previous_ = std::filesystem::current_path();
};

// Windows names a module by its full path whatever path loaded it, and its users take their
// folder from that name.
TEST(SharedObjects, ModuleLoadedByARelativePathIsNamedByItsFullPath) {
  const std::filesystem::path folder(ProbeFolder(1));
  ScopedCurrentPath inParent(folder.parent_path());
  const std::u16string probe = folder.filename().u16string();  // "search_probe_1"
  const std::u16string expected =
      (std::filesystem::current_path() / folder.filename() / "pal_search_probe.so").u16string();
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
  ASSERT_NE(loaded, nullptr) << dlerror();
  EXPECT_EQ(ModuleFile(static_cast<HMODULE>(loaded)), expected);
  dlclose(loaded);
}

// Checking a handle walks the loader's list of objects, which another thread's FreeLibrary
// changes: the walk must never meet an object the loader is freeing.
TEST(SharedObjects, HandlesAreCheckedWhileAnotherThreadLoadsAndFrees) {
  const std::u16string probe = ProbeFolder(2) + u"/pal_search_probe.dll";
  std::atomic<bool> done{false};
  int loads = 0;
  std::thread loader([&] {
    for (int i = 0; i < 400; ++i) {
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
    wrongAnswers += GetProcAddress(reinterpret_cast<HMODULE>(&notAModule), "GetLastError") != nullptr;
    wrongAnswers += GetModuleHandleW(u"no_such_module.dll") != nullptr;
    wrongAnswers += GetModuleFileNameW(reinterpret_cast<HMODULE>(&notAModule), name, 8) != 0;
  }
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
  const Case cases[] = {
      {length + 1, length, ERROR_SUCCESS},
      {length, length, ERROR_INSUFFICIENT_BUFFER},
      {5, 5, ERROR_INSUFFICIENT_BUFFER},
      {1, 1, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::u16string buffer(c.size + 1, u'#');
    SetLastError(12345);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.answer);
    EXPECT_EQ(GetLastError(), c.error);
    const std::size_t kept = std::min<std::size_t>(program.size(), c.size - 1);
    EXPECT_EQ(buffer.substr(0, kept), program.substr(0, kept));
    EXPECT_EQ(buffer[kept], u'\0');
    EXPECT_EQ(buffer[c.size], u'#');
  }
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(SharedObjects, ModuleFileNameOfANonModule) {
  int notAModule = 0;
  char16_t buffer[16];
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
  ULONG value = 99;
  ULONG length = 0;
  ASSERT_EQ(NtQueryInformationThread(GetCurrentThread(), ThreadIoPriority, &value, sizeof value, &length),
            STATUS_SUCCESS);
  EXPECT_LE(value, 3u);
  EXPECT_EQ(length, sizeof value);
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
  if (status == STATUS_ACCESS_DENIED) GTEST_SKIP() << "I/O priorities cannot be changed here";
  ASSERT_EQ(status, STATUS_SUCCESS);
  ULONG value = 0;
  ASSERT_EQ(NtQueryInformationThread(GetCurrentThread(), ThreadIoPriority, &value, sizeof value, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(value, 1u);
  ULONG normal = 2;
  EXPECT_EQ(NtSetInformationThread(GetCurrentThread(), ThreadIoPriority, &normal, sizeof normal), STATUS_SUCCESS);
  ASSERT_EQ(NtQueryInformationThread(GetCurrentThread(), ThreadIoPriority, &value, sizeof value, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(value, 2u);
}

TEST(ThreadInformation, RequestsThatCannotBeServedSayWhy) {
  ULONG value = 0;
  EXPECT_EQ(NtQueryInformationThread(GetCurrentThread(), 0, &value, sizeof value, nullptr), STATUS_INVALID_INFO_CLASS);
  EXPECT_EQ(NtQueryInformationThread(GetCurrentThread(), ThreadIoPriority, &value, 2, nullptr),
            STATUS_INFO_LENGTH_MISMATCH);
  EXPECT_EQ(NtQueryInformationThread(reinterpret_cast<HANDLE>(0x1234), ThreadIoPriority, &value, sizeof value, nullptr),
            STATUS_INVALID_HANDLE);
  value = 6;
  EXPECT_EQ(NtSetInformationThread(GetCurrentThread(), ThreadPagePriority, &value, sizeof value),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(NtSetInformationThread(GetCurrentThread(), 0, &value, sizeof value), STATUS_INVALID_INFO_CLASS);
  value = 7;
  EXPECT_EQ(NtSetInformationThread(GetCurrentThread(), ThreadIoPriority, &value, sizeof value),
            STATUS_INVALID_PARAMETER);
}

TEST(ThreadInformation, StatusesMapToWindowsErrors) {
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
