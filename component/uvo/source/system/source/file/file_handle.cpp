/*
 * Wraps a Windows file handle and translates the framework's flags, modes and attributes into
 * Win32 values. Open maps its arguments and passes them to Create, which stores the new handle
 * through Reset; the other operations then work on that handle. Reading, writing and seeking share
 * the handle's single file position, so the order of these calls matters. Failures come back as
 * result codes made from the thread's last error, which has to be read before another Windows call
 * can change it.
 */
#include <component/uvo/system/file/file_handle.h>

#include <component/uvo/rtl/error_handling/win32_error.h>

#include <atomic>

namespace uvo::windows {

namespace {

struct BitMapping {
  std::uint32_t framework;
  DWORD windows;
};

constexpr BitMapping kAccessBits[] = {
    {file::kOpenRead, GENERIC_READ}, {file::kOpenWrite, GENERIC_WRITE}, {file::kOpenExecute, GENERIC_EXECUTE}};

constexpr BitMapping kShareBits[] = {{file::kShareRead, FILE_SHARE_READ},
                                     {file::kShareWrite, FILE_SHARE_WRITE},
                                     {file::kShareDelete, FILE_SHARE_DELETE}};

constexpr BitMapping kAttributeBits[] = {
    {file::kAttributeReadOnly, FILE_ATTRIBUTE_READONLY},   {file::kAttributeArchive, FILE_ATTRIBUTE_ARCHIVE},
    {file::kAttributeHidden, FILE_ATTRIBUTE_HIDDEN},       {file::kAttributeSystem, FILE_ATTRIBUTE_SYSTEM},
    {file::kFlagNoBuffering, FILE_FLAG_NO_BUFFERING},      {file::kFlagRandomAccess, FILE_FLAG_RANDOM_ACCESS},
    {file::kFlagSequentialScan, FILE_FLAG_SEQUENTIAL_SCAN}};

// Flags without a row in the table are dropped silently. That lets one word carry both access and
// share bits, as in Open, with each table picking out its own.
template <std::size_t N>
constexpr DWORD MapBits(std::uint32_t flags, const BitMapping (&table)[N]) noexcept {
  DWORD result = 0;
  for (const BitMapping& entry : table) {
    if ((flags & entry.framework) != 0) result |= entry.windows;
  }
  return result;
}

// SetFileInformationByHandle, looked up once per process; null when the system lacks it.
constexpr int kFileEndOfFileInfo = 6;
using SetFileInformationByHandleFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);

SetFileInformationByHandleFn SetFileInformationFunction() noexcept {
  // A separate flag is needed because null is a valid answer too, and must not cause a new lookup
  // on each call.
  static std::atomic<bool> looked{false};
  static std::atomic<SetFileInformationByHandleFn> function{nullptr};
  if (!looked.load(std::memory_order_acquire)) {
    // Two threads may both look it up; both store the same answer.
    HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
    FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "SetFileInformationByHandle") : nullptr;
    function.store(reinterpret_cast<SetFileInformationByHandleFn>(found), std::memory_order_relaxed);
    // This release store pairs with the acquire load above. A thread that sees true also sees the
    // pointer stored before it, so relaxed order is enough for the pointer itself.
    looked.store(true, std::memory_order_release);
  }
  return function.load(std::memory_order_relaxed);
}

DWORD ToMoveMethod(std::uint32_t origin) noexcept {
  switch (origin) {
    case 0:
      return FILE_BEGIN;
    case 1:
      return FILE_CURRENT;
    case 2:
      return FILE_END;
    default:
      // Other values pass through unchanged, which leaves it to SetFilePointerEx to judge them.
      return origin;
  }
}

}  // namespace

DWORD ToDesiredAccess(std::uint32_t openFlags) noexcept {
  return MapBits(openFlags, kAccessBits);
}

DWORD ToShareMode(std::uint32_t openFlags) noexcept {
  return MapBits(openFlags, kShareBits);
}

DWORD ToCreationDisposition(std::uint32_t creationMode) noexcept {
  switch (creationMode) {
    case file::kCreateAlways:
      return CREATE_ALWAYS;
    case file::kCreateNew:
      return CREATE_NEW;
    case file::kOpenAlways:
      return OPEN_ALWAYS;
    case file::kOpenExisting:
      return OPEN_EXISTING;
    case file::kTruncateExisting:
      return TRUNCATE_EXISTING;
    default:
      return creationMode;
  }
}

DWORD ToFileAttributes(std::uint32_t attributeFlags) noexcept {
  return MapBits(attributeFlags, kAttributeBits);
}

void FileHandle::Reset(HANDLE handle) noexcept {
  // The member is replaced before the old handle is closed. Invalid and null handles are not
  // closed, and resetting to the handle already held keeps it open.
  const HANDLE old = std::exchange(handle_, handle);
  if (old != INVALID_HANDLE_VALUE && old != nullptr && old != handle) CloseHandle(old);
}

result_t FileHandle::Create(const char16_t* path, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                            DWORD creationDisposition, DWORD flagsAndAttributes) noexcept {
  // The new file is opened while the old handle is still held, so reopening the same path is
  // subject to the share mode of the earlier open.
  const HANDLE handle =
      CreateFileW(path, desiredAccess, shareMode, security, creationDisposition, flagsAndAttributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Taken before Close, since closing the old handle may change the last error. A failed Create
    // also gives up the file that was open before.
    const result_t failure = ResultFromLastWin32Error();
    Close();
    return failure;
  }
  Reset(handle);
  return sOk;
}

result_t FileHandle::Open(const char16_t* path, std::uint32_t openFlags, std::uint32_t creationMode,
                          SECURITY_ATTRIBUTES* security) noexcept {
  return Create(path, ToDesiredAccess(openFlags), ToShareMode(openFlags), security, ToCreationDisposition(creationMode),
                0);
}

result_t FileHandle::Open(const char16_t* path, std::uint32_t openFlags, std::uint32_t creationMode) noexcept {
  // A null descriptor gives the default security, and FALSE keeps child processes from inheriting
  // the handle.
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  return Open(path, openFlags, creationMode, &security);
}

result_t FileHandle::Read(void* buffer, std::uint32_t count, std::uint32_t* read) noexcept {
  DWORD done = 0;
  // At the end of a file ReadFile succeeds with 0 bytes, so a caller must look at the count and
  // not only at sOk. The local count also allows `read` to be null.
  const BOOL ok = ReadFile(handle_, buffer, count, &done, nullptr);
  if (read != nullptr) *read = done;
  return ok ? sOk : ResultFromLastWin32Error();
}

result_t FileHandle::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) noexcept {
  DWORD done = 0;
  const BOOL ok = WriteFile(handle_, buffer, count, &done, nullptr);
  if (written != nullptr) *written = done;
  return ok ? sOk : ResultFromLastWin32Error();
}

result_t FileHandle::Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* newPosition) noexcept {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER moved{};
  // The offset is signed, so origin 2 with offset -10 lands ten bytes before the end. newPosition
  // is written only on success.
  if (!SetFilePointerEx(handle_, distance, &moved, ToMoveMethod(origin))) return ResultFromLastWin32Error();
  if (newPosition != nullptr) *newPosition = static_cast<std::uint64_t>(moved.QuadPart);
  return sOk;
}

result_t FileHandle::GetPosition(std::uint64_t* position) noexcept {
  // Moving by 0 from the current position changes nothing and reports where it is.
  return Seek(1, 0, position);
}

result_t FileHandle::GetSize(std::uint64_t* size) noexcept {
  LARGE_INTEGER value{};
  if (!GetFileSizeEx(handle_, &value)) return ResultFromLastWin32Error();
  if (size != nullptr) *size = static_cast<std::uint64_t>(value.QuadPart);
  return sOk;
}

result_t FileHandle::SetSize(std::uint64_t size) noexcept {
  if (const SetFileInformationByHandleFn setInformation = SetFileInformationFunction()) {
    LARGE_INTEGER endOfFile{};
    endOfFile.QuadPart = static_cast<LONGLONG>(size);
    // This route does not move the file position, so there is nothing to restore. The single
    // LARGE_INTEGER has the layout of FILE_END_OF_FILE_INFO.
    return setInformation(handle_, kFileEndOfFileInfo, &endOfFile, sizeof(endOfFile)) ? sOk
                                                                                      : ResultFromLastWin32Error();
  }
  // SetEndOfFile works at the current position, so the position is saved, moved and put back. With
  // position 100 and a new size of 40, the file ends at 40 and the position returns to 100, beyond
  // the end, which Windows allows.
  std::uint64_t position = 0;
  result_t result = GetPosition(&position);
  if (UVO_FAILED(result)) return result;
  result = Seek(0, static_cast<std::int64_t>(size), nullptr);
  if (UVO_FAILED(result)) return result;
  const BOOL truncated = SetEndOfFile(handle_);
  // The code is captured before the next Seek, which could overwrite the last error.
  const result_t truncation = truncated ? sOk : ResultFromLastWin32Error();
  // The position comes back whether or not the size changed.
  result = Seek(0, static_cast<std::int64_t>(position), nullptr);
  // If both steps fail, the failed resize is the one reported; a failed seek back shows only after
  // a successful resize.
  return UVO_FAILED(truncation) ? truncation : result;
}

result_t FileHandle::Flush() noexcept {
  return FlushFileBuffers(handle_) ? sOk : ResultFromLastWin32Error();
}

}  // namespace uvo::windows
