// File mappings over mmap. A mapping object keeps its file open; each view keeps its mapping, so
// closing handles in any order is safe, as on Windows.
#include "guarded.h"
#include "internal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <map>

namespace pal::detail {

namespace {

constexpr DWORD kErrorInvalidAddress = 487;
// View offsets must be multiples of this 64 KiB, as on Windows. That also satisfies mmap, which
// wants a page-aligned offset, for page sizes up to 64 KiB.
constexpr std::uint64_t kAllocationGranularity = 0x10000;

// What a mapping handle refers to. The fields never change after construction, so threads can read
// them without a lock.
class FileMappingObject final : public KernelObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::FileMapping;

  FileMappingObject(FileDescriptorRef file, std::uint64_t size, bool writable) noexcept
      : KernelObject(kKind), file_(std::move(file)), size_(size), writable_(writable) {}

  int Descriptor() const noexcept { return file_.descriptor; }
  std::uint64_t Size() const noexcept { return size_; }
  bool Writable() const noexcept { return writable_; }

 private:
  const FileDescriptorRef file_;
  const std::uint64_t size_;
  const bool writable_;
};

// What must be remembered for each mapped range: munmap needs the length, while UnmapViewOfFile is
// given only the base.
struct View {
  std::shared_ptr<FileMappingObject> mapping;
  std::size_t size;
};

// Views by base address.
class ViewTable {
 public:
  void Add(void* base, View view) {
    tsa::Lock hold(mutex_);
    // emplace does not replace an existing entry. Bases stay unique because UnmapViewOfFile
    // removes the entry before the kernel can hand out the address again.
    views_.emplace(static_cast<const char*>(base), std::move(view));
  }

  // Removes the view based at `base`; its mapping goes back to the caller (released outside the lock).
  std::optional<View> Remove(const void* base) {
    tsa::Lock hold(mutex_);
    const auto found = views_.find(static_cast<const char*>(base));
    if (found == views_.end()) return std::nullopt;
    View view = std::move(found->second);
    views_.erase(found);
    return view;
  }

  // The base and size of the view that holds `address`.
  std::optional<std::pair<const char*, std::size_t>> Containing(const void* address) {
    const auto* at = static_cast<const char*>(address);
    tsa::Lock hold(mutex_);
    // Finds the first base above the address, so the entry before it is the only candidate. With
    // one view at 0x10000 of size 0x3000, 0x12000 steps back to it and lies inside, while 0x13000
    // is just past its end. If begin() comes back, no base is at or below the address.
    auto found = views_.upper_bound(at);
    if (found == views_.begin()) return std::nullopt;
    --found;
    if (at >= found->first + found->second.size) return std::nullopt;
    return std::pair{found->first, found->second.size};
  }

 private:
  tsa::Mutex mutex_;
  std::map<const char*, View> views_ TSA_GUARDED_BY(mutex_);
};

ViewTable& Views() {
  static ViewTable* const table = new ViewTable;  // never destroyed: views may be unmapped during exit
  return *table;
}

DWORD ErrorOfErrno(int error) noexcept {
  switch (error) {
    // A file that may not grow that far is as full as a full disk.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Grows the file to `size` with its new blocks allocated; a failure leaves the old size.
bool Extend(int descriptor, std::uint64_t from, std::uint64_t size) noexcept {
  // Checked before the casts to off_t below, which could not hold a larger value.
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int error;
  do {
    // Returns its error instead of setting errno, hence the test on the result. Blocks are
    // allocated now because a write through a view into a hole of the file would raise SIGBUS if
    // the disk were full. The length must not be zero; the caller only extends when size is above
    // from.
    error = ::posix_fallocate(descriptor, static_cast<off_t>(from), static_cast<off_t>(size - from));
  } while (error == EINTR);
  if (error == 0) return true;
  // A fallocate that failed part way may have grown the file.
  while (::ftruncate(descriptor, static_cast<off_t>(from)) != 0 && errno == EINTR) {
  }
  // Reports why the allocation failed, not how the truncation went.
  SetLastError(ErrorOfErrno(error));
  return false;
}

}  // namespace

}  // namespace pal::detail

HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES /*lpFileMappingAttributes*/, DWORD flProtect,
                                 DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  using namespace pal::detail;
  return GuardedLastError<HANDLE>(nullptr, [&]() -> HANDLE {
    if (InjectedFailure("CreateFileMappingW")) return nullptr;
    // Named mappings are not supported; an empty name counts as none.
    if (lpName != nullptr && *lpName != u'\0') {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    FileDescriptorRef file = LookupFileDescriptor(hFile);
    if (!file.owner) return nullptr;
    if (flProtect != PAGE_READONLY && flProtect != PAGE_READWRITE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const bool writable = flProtect == PAGE_READWRITE;
    // Reading is required even for a writable mapping, since views are always mapped with
    // PROT_READ.
    if (!file.canRead || (writable && !file.canWrite)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    struct stat info {};
    if (::fstat(file.descriptor, &info) != 0) {
      SetLastError(ErrorOfErrno(errno));
      return nullptr;
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    // The high half is widened before the shift: high 1 and low 0 give 4 GiB.
    std::uint64_t size = (std::uint64_t{dwMaximumSizeHigh} << 32) | dwMaximumSizeLow;
    // Zero asks for the file's current size, which an empty file cannot supply.
    if (size == 0) {
      if (fileSize == 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
      }
      size = fileSize;
    }
    // A mapping larger than the file grows it, which needs write access. A smaller one leaves the
    // file alone and only limits the views.
    if (size > fileSize) {
      if (!writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      if (!Extend(file.descriptor, fileSize, size)) return nullptr;
    }
    HANDLE handle = InsertHandle(std::make_shared<FileMappingObject>(std::move(file), size, writable));
    // Clears any stale error, because Windows callers look for ERROR_ALREADY_EXISTS even after
    // success.
    if (handle != nullptr) SetLastError(ERROR_SUCCESS);
    return handle;
  });
}

LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                            DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
  using namespace pal::detail;
  return GuardedLastError<LPVOID>(nullptr, [&]() -> LPVOID {
    if (InjectedFailure("MapViewOfFile")) return nullptr;
    std::shared_ptr<FileMappingObject> mapping = LookupAs<FileMappingObject>(hFileMappingObject);
    if (!mapping) return nullptr;
    const bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    // Either access bit is enough, and write implies read.
    if ((dwDesiredAccess & (FILE_MAP_WRITE | FILE_MAP_READ)) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (write && !mapping->Writable()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    const std::uint64_t offset = (std::uint64_t{dwFileOffsetHigh} << 32) | dwFileOffsetLow;
    if (offset % kAllocationGranularity != 0) {
      SetLastError(ERROR_MAPPED_ALIGNMENT);
      return nullptr;
    }
    // The offset is tested first so that the subtraction cannot wrap. For a mapping of 0x18000
    // bytes, offset 0x10000 leaves room for at most 0x8000.
    if (offset >= mapping->Size() || dwNumberOfBytesToMap > mapping->Size() - offset) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // A count of zero maps everything from the offset to the end of the mapping object, 0x8000
    // bytes in that example.
    const std::size_t size =
        dwNumberOfBytesToMap != 0 ? dwNumberOfBytesToMap : static_cast<std::size_t>(mapping->Size() - offset);
    const int protection = write ? PROT_READ | PROT_WRITE : PROT_READ;
    // MAP_SHARED carries writes through to the file and to other views of it.
    void* base = ::mmap(nullptr, size, protection, MAP_SHARED, mapping->Descriptor(), static_cast<off_t>(offset));
    if (base == MAP_FAILED) {
      SetLastError(ErrorOfErrno(errno));
      return nullptr;
    }
    // Add can fail for lack of memory. The range must then be unmapped here, as no table entry
    // would be left to find it by.
    try {
      Views().Add(base, View{std::move(mapping), size});
    } catch (...) {
      ::munmap(base, size);
      throw;
    }
    return base;
  });
}

BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress) {
  using namespace pal::detail;
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    // Only the exact base matches, not an address inside the view. The entry goes before munmap:
    // once unmapped, the address may be given to another thread, whose Add would find the old
    // entry in its way. Of two concurrent calls for one base, only one gets the view.
    const std::optional<View> view = Views().Remove(lpBaseAddress);
    if (!view) {
      SetLastError(kErrorInvalidAddress);
      return FALSE;
    }
    ::munmap(const_cast<void*>(lpBaseAddress), view->size);
    return TRUE;
  });
}

BOOL WINAPI FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush) {
  using namespace pal::detail;
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    // Unlike unmapping, flushing accepts any address inside a view.
    const auto view = Views().Containing(lpBaseAddress);
    if (!view) {
      SetLastError(kErrorInvalidAddress);
      return FALSE;
    }
    const auto* at = static_cast<const char*>(lpBaseAddress);
    const auto offset = static_cast<std::size_t>(at - view->first);
    const std::size_t rest = view->second - offset;
    // Zero, or a count reaching past the view, means up to the view's end.
    const std::size_t size = dwNumberOfBytesToFlush == 0 || dwNumberOfBytesToFlush > rest ? rest : dwNumberOfBytesToFlush;
    // msync wants a page-aligned start.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // The base is page-aligned, so the offset's remainder is also the address's. With 4096-byte
    // pages, offset 5000 gives a lead of 904: the flush starts at 4096 and is 904 bytes longer.
    const std::size_t lead = offset % page;
    if (::msync(const_cast<char*>(at - lead), size + lead, MS_SYNC) != 0) {
      SetLastError(ErrorOfErrno(errno));
      return FALSE;
    }
    return TRUE;
  });
}
