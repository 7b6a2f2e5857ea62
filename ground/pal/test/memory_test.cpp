/*
 * Checks the virtual memory calls and the memory status records, for their results and for the
 * last error they leave. The memory tests follow pages through reserve, commit, decommit and
 * release. The status tests replace the machine's total through a scoped hook, whose end brings
 * the real value back. The last error is mostly set to 0 before a call that should fail, so an old
 * value cannot pass for the new one.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// Sizes are counted in real pages, so the tests hold on systems whose pages are not 4 KiB.
std::size_t Page() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Reads each byte up to the first that is not zero, so the whole range has to be readable.
bool AllZero(const void* memory, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(memory);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(VirtualMemory, ReserveAndCommitGivesZeroedWritablePages) {
  // One byte more than a page, so rounding up must give two.
  const std::size_t size = Page() + 1;
  auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % Page(), 0u);
  // The size is rounded up to whole pages.
  EXPECT_TRUE(AllZero(block, 2 * Page()));
  // Writing to the end of the second page shows that it is committed, not just reserved.
  std::memset(block, 0x5A, 2 * Page());
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
  SetLastError(0);
  // The first release ended the region, so its address no longer names one.
  EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST(VirtualMemory, DecommittedPagesReadAsZerosWhenCommittedAgain) {
  // Reserves four pages without access; each part needs a commit before it can be touched.
  auto* region = static_cast<unsigned char*>(VirtualAlloc(nullptr, 4 * Page(), MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(region, nullptr);
  unsigned char* second = region + Page();
  // The range starts 10 bytes into the second page and is a page long, so it reaches into the
  // third. The start is rounded down to the page and both pages get committed, which the memset
  // below depends on.
  ASSERT_EQ(VirtualAlloc(second + 10, Page(), MEM_COMMIT, PAGE_READWRITE), second);
  std::memset(second, 0x11, 2 * Page());
  ASSERT_TRUE(VirtualFree(second, Page(), MEM_DECOMMIT));
  // One page is committed anew and the other was never decommitted. The first must read as zeros
  // and the second must keep its 0x11.
  ASSERT_EQ(VirtualAlloc(second, 2 * Page(), MEM_COMMIT, PAGE_READWRITE), second);
  EXPECT_TRUE(AllZero(second, Page()));
  EXPECT_EQ(second[Page()], 0x11);
  // Only whole regions are released, by their base address.
  SetLastError(0);
  EXPECT_FALSE(VirtualFree(second, 0, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  SetLastError(0);
  // Two pages from the fourth would run one page past the region's end.
  EXPECT_FALSE(VirtualAlloc(region + 3 * Page(), 2 * Page(), MEM_COMMIT, PAGE_READWRITE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_TRUE(VirtualFree(region, 0, MEM_RELEASE));
}

TEST(VirtualMemory, BadArgumentsAreRefused) {
  struct Case {
    const char* what;
    SIZE_T size;
    DWORD type;
    DWORD protect;
  };
  // Each row spoils one argument of an otherwise acceptable call, and its text names the row when
  // it fails.
  for (const Case& c : {Case{"size 0", 0, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE},
                        Case{"no type", 4096, 0, PAGE_READWRITE},
                        Case{"release as type", 4096, MEM_RELEASE, PAGE_READWRITE},
                        Case{"unknown protection", 4096, MEM_RESERVE | MEM_COMMIT, 0x40}}) {
    SetLastError(0);
    EXPECT_EQ(VirtualAlloc(nullptr, c.size, c.type, c.protect), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
  }
  void* block = VirtualAlloc(nullptr, 1, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(block, nullptr);
  SetLastError(0);
  // A release takes the whole region, so its size has to be 0. The block survives the refusal and
  // is released below.
  EXPECT_FALSE(VirtualFree(block, 1, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(VirtualFree(nullptr, 0, MEM_RELEASE));
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
}

TEST(VirtualMemory, InjectedFailureReportsItsError) {
  pal::test::ScopedFailure failure("VirtualAlloc", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(VirtualAlloc(nullptr, 1, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(MemoryStatus, TheHookSetsTheTotalOfBothRecords) {
  // 8 GiB does not fit in 32 bits, so the check of the older record also shows that its total is
  // wider than that. The ull suffix keeps the shift from overflowing an int.
  constexpr ULONGLONG kTotal = 8ull << 30;
  {
    pal::test::ScopedTotalPhysicalMemory total(kTotal);
    MEMORYSTATUSEX status{};
    // The caller states the record's size beforehand; the older call below fills in its length
    // itself.
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(status.ullTotalPhys, kTotal);
    EXPECT_LE(status.ullAvailPhys, kTotal);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    MEMORYSTATUS old{};
    GlobalMemoryStatus(&old);
    EXPECT_EQ(old.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_EQ(old.dwTotalPhys, kTotal);
  }
  // The hook's scope has ended, so these are the machine's own figures.
  MEMORYSTATUSEX real{};
  real.dwLength = sizeof(real);
  ASSERT_TRUE(GlobalMemoryStatusEx(&real));
  EXPECT_GT(real.ullTotalPhys, 0u);
  EXPECT_GT(real.ullTotalVirtual, real.ullTotalPhys);
}

TEST(MemoryStatus, WrongLengthAndInjectedFailure) {
  MEMORYSTATUSEX status{};
  // A length 8 bytes short must be refused although the memory behind it is large enough.
  status.dwLength = sizeof(status) - 8;
  SetLastError(0);
  EXPECT_FALSE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  status.dwLength = sizeof(status);
  pal::test::ScopedFailure failure("GlobalMemoryStatusEx", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(MemoryStatus, ReachableByNameAndHideable) {
  const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
  EXPECT_EQ(reinterpret_cast<decltype(&GlobalMemoryStatusEx)>(GetProcAddress(kernel32, "GlobalMemoryStatusEx")),
            &GlobalMemoryStatusEx);
  EXPECT_EQ(reinterpret_cast<decltype(&GlobalMemoryStatus)>(GetProcAddress(kernel32, "GlobalMemoryStatus")),
            &GlobalMemoryStatus);
  // Hiding affects the lookup by name; the function itself stays linked into the program.
  pal::test::ScopedHiddenSystemFunction hidden("kernel32", "GlobalMemoryStatusEx");
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(kernel32, "GlobalMemoryStatusEx"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

}  // namespace
