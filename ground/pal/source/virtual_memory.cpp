#include "guarded.h"
#include "internal.h"

#include "test_seam.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>

namespace pal::detail {

namespace {

// munmap needs the length that MEM_RELEASE does not give: every region is remembered by its base.
struct Regions {
  tsa::Mutex mutex;
  std::map<std::uintptr_t, std::size_t> sizes TSA_GUARDED_BY(mutex);
};

Regions& TheRegions() {
  static Regions* const regions = new Regions;  // never destroyed: memory may be freed while the process exits
  return *regions;
}

std::size_t PageSize() noexcept {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

bool RoundToPages(SIZE_T size, std::size_t& rounded) noexcept {
  const std::size_t page = PageSize();
  if (size == 0 || size > SIZE_MAX - page) return false;
  rounded = (size + page - 1) / page * page;
  return true;
}

bool ProtectionOf(DWORD protect, int& prot) noexcept {
  switch (protect) {
    case PAGE_NOACCESS:
      prot = PROT_NONE;
      return true;
    case PAGE_READONLY:
      prot = PROT_READ;
      return true;
    case PAGE_READWRITE:
      prot = PROT_READ | PROT_WRITE;
      return true;
    default:
      return false;
  }
}

// The pages [address, address + size) when they lie inside one region (caller holds the lock);
// size 0 means the region from address to its end.
bool FindRange(const Regions& regions, std::uintptr_t address, std::size_t& size) TSA_REQUIRES(regions.mutex) {
  auto it = regions.sizes.upper_bound(address);
  if (it == regions.sizes.begin()) return false;
  --it;
  const std::uintptr_t end = it->first + it->second;
  if (address >= end) return false;
  if (size == 0) {
    size = end - address;
    return true;
  }
  return size <= end - address;
}

// The total a test set, or 0 for the real one.
constinit std::atomic<ULONGLONG> g_totalPhysicalOverride{0};

// The lowest 128 TiB less the 64 KiB guard areas, as a 64-bit Windows process has.
constexpr ULONGLONG kUserAddressSpace = 0x00007FFFFFFE0000ull;

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect) {
  if (InjectedFailure("VirtualAlloc")) return nullptr;
  int prot = PROT_NONE;
  std::size_t size = 0;
  const DWORD kind = flAllocationType & (MEM_COMMIT | MEM_RESERVE);
  if (kind == 0 || (flAllocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0 || !ProtectionOf(flProtect, prot) ||
      !RoundToPages(dwSize, size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A commit without an address reserves too, as on Windows.
  if ((kind & MEM_RESERVE) != 0 || lpAddress == nullptr) {
    if (lpAddress != nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return GuardedLastError<LPVOID>(nullptr, [&]() -> LPVOID {
      Regions& regions = TheRegions();
      tsa::Lock lock(regions.mutex);
      const int regionProt = (kind & MEM_COMMIT) != 0 ? prot : PROT_NONE;
      void* base = mmap(nullptr, size, regionProt, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      try {
        regions.sizes.emplace(reinterpret_cast<std::uintptr_t>(base), size);
      } catch (...) {
        munmap(base, size);
        throw;
      }
      return base;
    });
  }
  // Commit inside a reserved region: whole pages from the one that holds the address.
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(lpAddress) / PageSize() * PageSize();
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(lpAddress) + dwSize;
  std::size_t span = last - first;
  Regions& regions = TheRegions();
  tsa::Lock lock(regions.mutex);
  if (last < first || !RoundToPages(span, span) || !FindRange(regions, first, span)) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  if (mprotect(reinterpret_cast<void*>(first), span, prot) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<LPVOID>(first);
}

BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType) {
  if (lpAddress == nullptr || (dwFreeType != MEM_RELEASE && dwFreeType != MEM_DECOMMIT) ||
      (dwFreeType == MEM_RELEASE && dwSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(lpAddress);
  Regions& regions = TheRegions();
  tsa::Lock lock(regions.mutex);
  if (dwFreeType == MEM_RELEASE) {
    const auto it = regions.sizes.find(address);
    if (it == regions.sizes.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    munmap(lpAddress, it->second);
    regions.sizes.erase(it);
    return TRUE;
  }
  const std::uintptr_t first = address / PageSize() * PageSize();
  std::size_t span = 0;
  if (dwSize != 0 && (address + dwSize < address || !RoundToPages(address + dwSize - first, span))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!FindRange(regions, first, span)) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  // The pages read as zeros once committed again.
  void* pages = reinterpret_cast<void*>(first);
  if (madvise(pages, span, MADV_DONTNEED) != 0 || mprotect(pages, span, PROT_NONE) != 0) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  return TRUE;
}

namespace pal::detail {
namespace {

bool ReadMemoryStatus(MEMORYSTATUSEX& status) noexcept {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return false;
  const ULONGLONG unit = info.mem_unit != 0 ? info.mem_unit : 1;
  ULONGLONG total = ULONGLONG{info.totalram} * unit;
  ULONGLONG available = (ULONGLONG{info.freeram} + info.bufferram) * unit;
  if (const ULONGLONG wanted = g_totalPhysicalOverride.load(std::memory_order_relaxed); wanted != 0) total = wanted;
  available = std::min(available, total);
  status.dwMemoryLoad = total == 0 ? 0 : static_cast<DWORD>((total - available) * 100 / total);
  status.ullTotalPhys = total;
  status.ullAvailPhys = available;
  status.ullTotalPageFile = total + ULONGLONG{info.totalswap} * unit;
  status.ullAvailPageFile = available + ULONGLONG{info.freeswap} * unit;
  status.ullTotalVirtual = kUserAddressSpace;
  status.ullAvailVirtual = kUserAddressSpace;
  status.ullAvailExtendedVirtual = 0;
  return true;
}

}  // namespace
}  // namespace pal::detail

BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer) {
  if (InjectedFailure("GlobalMemoryStatusEx")) return FALSE;
  if (lpBuffer == nullptr || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ReadMemoryStatus(*lpBuffer)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer) {
  if (lpBuffer == nullptr) return;
  MEMORYSTATUSEX status{};
  if (!ReadMemoryStatus(status)) status = {};
  lpBuffer->dwLength = sizeof(MEMORYSTATUS);
  lpBuffer->dwMemoryLoad = status.dwMemoryLoad;
  lpBuffer->dwTotalPhys = status.ullTotalPhys;
  lpBuffer->dwAvailPhys = status.ullAvailPhys;
  lpBuffer->dwTotalPageFile = status.ullTotalPageFile;
  lpBuffer->dwAvailPageFile = status.ullAvailPageFile;
  lpBuffer->dwTotalVirtual = status.ullTotalVirtual;
  lpBuffer->dwAvailVirtual = status.ullAvailVirtual;
}

namespace pal::detail::seam {

void SetTotalPhysicalMemory(ULONGLONG bytes) {
  g_totalPhysicalOverride.store(bytes, std::memory_order_relaxed);
}

}  // namespace pal::detail::seam
