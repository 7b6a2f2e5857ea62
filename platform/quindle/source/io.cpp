// The built-in byte streams of IID_IO: files through the Windows layer and blocks of memory.
#include "folders.h"
#include "internal.h"

#include <quindle/io.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/system/file/file_io.h>
#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace quindle::core {

namespace {

// Serves reads, writes, resizes and flushes at explicit offsets over two stores, a growable byte
// vector and a Windows file. The public calls of IoObject take the mutex, check the open state and
// the access bits, then pass the bytes to a virtual of the derived class, which relies on that
// lock. The builtin classes create the objects, and their InitDone checks the properties and opens
// the stream, so it must succeed before bytes can move. In a creating mode a file's bytes gather
// in a temporary, which replaces the target on a flush, an access change or closing.
tERROR LastFileError() noexcept {
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return kErrNotFound;
    case ERROR_ACCESS_DENIED: return kErrReadOnly;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return kErrOutOfMemory;
    default: return kErrUnexpected;
  }
}

// Zero is refused along with anything above 3, so an accepted mask has at least one of its two low
// bits set and no others.
bool ValidAccess(tDWORD access) noexcept { return access >= 1 && access <= 3; }

// Both kinds of stream: the access checks and the short-read answer around their own bytes.
class IoObject : public BuiltinObject<IQuindleIO> {
 public:
  // A read that runs past the end is not a failure: at offset 90 of a 100-byte stream, a request
  // for 20 bytes delivers 10 and answers kEndOfData. A request for zero bytes answers kOk even at
  // the end, because 0 < 0 is false.
  tERROR ReadAt(tDWORD* count, tQWORD offset, void* buffer, tDWORD size) final {
    if (count != nullptr) *count = 0;
    if (buffer == nullptr && size != 0) return kErrInvalidArgument;
    tsa::Lock lock(mutex_);
    if (!open_) return kErrUnexpected;
    if ((access_ & kIoRead) == 0) return kErrReadOnly;
    tDWORD delivered = 0;
    const tERROR result = Read(offset, buffer, size, delivered);
    // Stored before the result is checked, so a read that fails midway still reports the bytes
    // that reached the buffer.
    if (count != nullptr) *count = delivered;
    if (result < 0) return result;
    return delivered < size ? kEndOfData : kOk;
  }
  tERROR WriteAt(tDWORD* count, tQWORD offset, const void* buffer, tDWORD size) final {
    if (count != nullptr) *count = 0;
    if (buffer == nullptr && size != 0) return kErrInvalidArgument;
    tsa::Lock lock(mutex_);
    if (!open_) return kErrUnexpected;
    if ((access_ & kIoWrite) == 0) return kErrReadOnly;
    // Keeps offset + size within a signed 64-bit value, the range of Windows file positions.
    // Subtracting from the limit avoids the wrap that adding first could cause; with size 10, the
    // highest accepted offset is the maximum minus 10.
    if (offset > static_cast<tQWORD>(std::numeric_limits<std::int64_t>::max()) - size) return kErrInvalidArgument;
    const tERROR result = Write(offset, buffer, size);
    // Unlike a read, a failed write reports zero, even if part of the data was already stored.
    if (result >= 0 && count != nullptr) *count = size;
    return result;
  }
  tERROR GetSize(tQWORD* size, tDWORD /*kind*/) final {
    if (size == nullptr) return kErrInvalidArgument;
    *size = 0;
    tsa::Lock lock(mutex_);
    if (!open_) return kErrUnexpected;
    return Size(*size);
  }
  tERROR SetSize(tQWORD size) final {
    tsa::Lock lock(mutex_);
    if (!open_) return kErrUnexpected;
    if ((access_ & kIoWrite) == 0) return kErrReadOnly;
    if (size > static_cast<tQWORD>(std::numeric_limits<std::int64_t>::max())) return kErrInvalidArgument;
    return Resize(size);
  }
  tERROR Flush() final {
    tsa::Lock lock(mutex_);
    if (!open_) return kErrUnexpected;
    return Persist();
  }

 protected:
  // Implementations receive delivered as zero and raise it by what they copied. Reaching the end
  // is reported as kOk with a smaller count, which ReadAt turns into kEndOfData.
  virtual tERROR Read(tQWORD offset, void* buffer, tDWORD size, tDWORD& delivered) TSA_REQUIRES(mutex_) = 0;
  virtual tERROR Write(tQWORD offset, const void* buffer, tDWORD size) TSA_REQUIRES(mutex_) = 0;
  virtual tERROR Size(tQWORD& size) TSA_REQUIRES(mutex_) = 0;
  virtual tERROR Resize(tQWORD size) TSA_REQUIRES(mutex_) = 0;
  virtual tERROR Persist() TSA_REQUIRES(mutex_) = 0;

 public:
  // Public because the builtin classes and the property handlers lock the object from outside
  // before touching its state.
  tsa::Mutex mutex_;
  bool open_ TSA_GUARDED_BY(mutex_) = false;
  tDWORD access_ TSA_GUARDED_BY(mutex_) = 0;
};

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

class MemoryIo final : public IoObject {
 protected:
  tERROR Read(tQWORD offset, void* buffer, tDWORD size, tDWORD& delivered) override TSA_REQUIRES(mutex_) {
    // Also keeps the subtraction below from wrapping when the offset lies beyond the end.
    if (offset >= bytes_.size()) return kOk;
    delivered = static_cast<tDWORD>(std::min<tQWORD>(size, bytes_.size() - offset));
    std::memcpy(buffer, bytes_.data() + offset, delivered);
    return kOk;
  }
  tERROR Write(tQWORD offset, const void* buffer, tDWORD size) override TSA_REQUIRES(mutex_) {
    // An empty write leaves the size alone, even at an offset past the end.
    if (size == 0) return kOk;
    // Taking the larger value means overwriting never shortens the block. With 4 bytes stored,
    // writing 2 at offset 6 grows it to 8, and bytes 4 and 5 become zero.
    const tERROR grown = Resize(std::max<tQWORD>(bytes_.size(), offset + size));
    if (grown < 0) return grown;
    std::memcpy(bytes_.data() + offset, buffer, size);
    return kOk;
  }
  tERROR Size(tQWORD& size) override TSA_REQUIRES(mutex_) {
    size = bytes_.size();
    return kOk;
  }
  tERROR Resize(tQWORD size) override TSA_REQUIRES(mutex_) {
    // Beyond max_size the vector would throw length_error, which the handler below does not catch.
    // The check also makes the narrowing to size_t lossless.
    if (size > bytes_.max_size()) return kErrOutOfMemory;
    try {
      bytes_.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      return kErrOutOfMemory;
    }
    return kOk;
  }
  tERROR Persist() override TSA_REQUIRES(mutex_) { return kOk; }

 private:
  std::vector<std::uint8_t> bytes_ TSA_GUARDED_BY(mutex_);
};

class MemoryIoClass final : public BuiltinClass {
 public:
  MemoryIoClass() noexcept : BuiltinClass(kIidIO, kPidMemoryIO) {}
  hOBJECT New() const override { return reinterpret_cast<hOBJECT>(new (std::nothrow) MemoryIo()); }
  void Delete(hOBJECT object) const noexcept override { delete reinterpret_cast<MemoryIo*>(object); }
  tERROR InitDone(hOBJECT object) const override {
    auto& io = *reinterpret_cast<MemoryIo*>(object);
    const tDWORD access = StoredDword(object, kPropIoAccess, kIoRead | kIoWrite);
    const tDWORD mode = StoredDword(object, kPropIoOpenMode, kIoMemoryMode);
    // Checked before the stream opens, so a refused combination leaves it closed and its access
    // bits at zero.
    if (!ValidAccess(access) || mode != kIoMemoryMode) return kErrInvalidArgument;
    tsa::Lock lock(io.mutex_);
    io.access_ = access;
    io.open_ = true;
    return kOk;
  }
};

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

class FileIo final : public IoObject {
 public:
  // The access in force until the property handler stores another. Unlike the memory stream,
  // InitDone does not read it from the stored properties.
  FileIo() noexcept { access_ = kIoRead; }

  // Opens the file by name, access and mode; a creating mode writes to a temporary beside it.
  tERROR Open() TSA_REQUIRES(mutex_) {
    if (!ValidAccess(access_)) return kErrInvalidArgument;
    if (mode_ == kIoCreate || mode_ == kIoCreateOrReplace) {
      try {
        replacement_ = std::make_unique<uvo::file::ReplacementFile>(uvo::types::u16string_t(name_.c_str()));
      } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
      } catch (...) {
        // The temporary cannot be made beside the target: its folder is missing or closed to us.
        return kErrNotFound;
      }
      // The name is not opened here, so the target stays as it is until a commit. The access bits
      // play no part in making the temporary; the checks in IoObject alone enforce them.
      open_ = true;
      return kOk;
    }
    if (mode_ != kIoOpenExisting) return kErrInvalidArgument;
    return OpenInPlace();
  }

  // A new access after completion: what was written is kept, and the file opened again in place.
  tERROR Reopen(tDWORD access) TSA_REQUIRES(mutex_) {
    if (!ValidAccess(access)) return kErrInvalidArgument;
    // Written data must reach the target first, since OpenInPlace opens the target by name. If
    // Persist fails, the requested access is not applied.
    if (replacement_) {
      const tERROR committed = Persist();
      if (committed < 0) return committed;
    }
    file_.Close();
    // Cleared before the new attempt: if OpenInPlace fails, the stream stays closed and later
    // calls answer kErrUnexpected.
    open_ = false;
    access_ = access;
    return OpenInPlace();
  }

  // At close: a file written through a temporary replaces its target now.
  void Finish() {
    tsa::Lock lock(mutex_);
    // A temporary with a failed write is dropped: the target keeps its old contents.
    if (replacement_ && failed_ >= 0 && Commit() < 0) {
      hooks::Report("file IO: the written file could not replace its target");
    }
    // Dropped whether or not the commit succeeded, so a second Finish finds nothing left to
    // commit.
    replacement_.reset();
    file_.Close();
    open_ = false;
  }

  std::u16string name_ TSA_GUARDED_BY(mutex_);
  tDWORD mode_ TSA_GUARDED_BY(mutex_) = kIoOpenExisting;
  // Set once InitDone has opened the file. From then on a new access means reopening, and a second
  // completion is refused.
  bool completed_ TSA_GUARDED_BY(mutex_) = false;

 protected:
  tERROR Read(tQWORD offset, void* buffer, tDWORD size, tDWORD& delivered) override TSA_REQUIRES(mutex_) {
    const HANDLE file = Handle();
    if (!Seek(file, offset)) return LastFileError();
    // ReadFile may return fewer bytes than asked, so the loop goes on until the request is filled
    // or a read of zero bytes marks the end.
    while (delivered < size) {
      DWORD got = 0;
      if (!::ReadFile(file, static_cast<std::uint8_t*>(buffer) + delivered, size - delivered, &got, nullptr)) {
        return LastFileError();
      }
      if (got == 0) break;
      delivered += got;
    }
    return kOk;
  }
  tERROR Write(tQWORD offset, const void* buffer, tDWORD size) override TSA_REQUIRES(mutex_) {
    const HANDLE file = Handle();
    if (!Seek(file, offset)) return Failed(LastFileError());
    tDWORD written = 0;
    while (written < size) {
      DWORD put = 0;
      // A write that succeeds with zero bytes counts as a failure; otherwise the loop would never
      // advance.
      if (!::WriteFile(file, static_cast<const std::uint8_t*>(buffer) + written, size - written, &put, nullptr) ||
          put == 0) {
        return Failed(LastFileError());
      }
      written += put;
    }
    return kOk;
  }
  tERROR Size(tQWORD& size) override TSA_REQUIRES(mutex_) {
    LARGE_INTEGER value{};
    if (!::GetFileSizeEx(Handle(), &value)) return LastFileError();
    size = static_cast<tQWORD>(value.QuadPart);
    return kOk;
  }
  tERROR Resize(tQWORD size) override TSA_REQUIRES(mutex_) {
    const HANDLE file = Handle();
    // SetEndOfFile cuts or extends at the current position, hence the seek. The moved position
    // does not matter later, because Read and Write seek for themselves.
    if (!Seek(file, size) || !::SetEndOfFile(file)) return Failed(LastFileError());
    return kOk;
  }
  // A temporary is renamed over the target; later writes go to the target in place.
  tERROR Persist() override TSA_REQUIRES(mutex_) {
    if (!replacement_) return ::FlushFileBuffers(file_.Get()) ? kOk : LastFileError();
    // An earlier failed change blocks the commit and its code is returned again on each flush; the
    // temporary stays in use.
    if (failed_ < 0) return failed_;
    const tERROR committed = Commit();
    replacement_.reset();
    // The handle went with the temporary, so the stream counts as closed until OpenInPlace
    // succeeds. A failed commit therefore leaves it closed.
    open_ = false;
    if (committed < 0) return committed;
    return OpenInPlace();
  }

 private:
  // While a temporary exists, reads, writes and size queries all go to it, so callers see their
  // own uncommitted data.
  HANDLE Handle() noexcept TSA_REQUIRES(mutex_) { return replacement_ ? replacement_->File().Get() : file_.Get(); }

  static bool Seek(HANDLE file, tQWORD offset) noexcept {
    LARGE_INTEGER distance{};
    // Writes and resizes arrive already limited to the signed range. A larger read offset turns
    // negative here, and SetFilePointerEx refuses it.
    distance.QuadPart = static_cast<std::int64_t>(offset);
    return ::SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) != FALSE;
  }

  // Requires a temporary; both callers test replacement_ first.
  tERROR Commit() noexcept TSA_REQUIRES(mutex_) { return replacement_->Commit() < 0 ? kErrUnexpected : kOk; }

  // A change of a temporary that failed: the temporary never replaces its target.
  tERROR Failed(tERROR code) noexcept TSA_REQUIRES(mutex_) {
    // Failures on a file opened in place are only returned, not remembered, as there is no
    // replacement to hold back.
    if (replacement_) failed_ = code;
    return code;
  }

  tERROR OpenInPlace() TSA_REQUIRES(mutex_) {
    DWORD desired = 0;
    if ((access_ & kIoRead) != 0) desired |= GENERIC_READ;
    if ((access_ & kIoWrite) != 0) desired |= GENERIC_WRITE;
    // OPEN_EXISTING never creates the file, so a missing name comes back as kErrNotFound. Sharing
    // lets others read and write it meanwhile, but not delete or rename it.
    const HANDLE file = ::CreateFileW(name_.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastFileError();
    file_.Reset(file);
    open_ = true;
    return kOk;
  }

  uvo::windows::FileHandle file_ TSA_GUARDED_BY(mutex_);
  std::unique_ptr<uvo::file::ReplacementFile> replacement_ TSA_GUARDED_BY(mutex_);
  tERROR failed_ TSA_GUARDED_BY(mutex_) = kOk;
};

FileIo& FileOf(hOBJECT object) noexcept { return *reinterpret_cast<FileIo*>(object); }

tERROR GetFileAccess(hOBJECT object, tDWORD* size, tPROPID /*id*/, void* buffer, tDWORD bufferSize) {
  FileIo& io = FileOf(object);
  tDWORD access = 0;
  {
    // The lock covers just the copy of the value; CopyOut then works on the local.
    tsa::Lock lock(io.mutex_);
    access = io.access_;
  }
  return CopyOut(&access, sizeof access, size, buffer, bufferSize);
}

tERROR SetFileAccess(hOBJECT object, tDWORD* size, tPROPID /*id*/, void* buffer, tDWORD bufferSize) {
  if (buffer == nullptr || bufferSize < sizeof(tDWORD)) return kErrInvalidArgument;
  tDWORD access = 0;
  std::memcpy(&access, buffer, sizeof access);
  if (!ValidAccess(access)) return kErrInvalidArgument;
  if (size != nullptr) *size = sizeof access;
  FileIo& io = FileOf(object);
  tsa::Lock lock(io.mutex_);
  // Before completion the value is merely kept for Open to use; nothing is opened yet.
  if (!io.completed_) {
    io.access_ = access;
    return kOk;
  }
  // Called back by Guarded under the lock taken above, which the analysis does not follow.
  return uvo::Guarded([&]() TSA_NO_ANALYSIS { return io.Reopen(access); });
}

constexpr QlPropTableEntry kFileProperties[] = {
    {kPropIoAccess, 0, sizeof(tDWORD), kPropHandlers, &GetFileAccess, &SetFileAccess},
};

class FileIoClass final : public BuiltinClass {
 public:
  FileIoClass() noexcept : BuiltinClass(kIidIO, kPidFileIO) {}
  hOBJECT New() const override {
    return reinterpret_cast<hOBJECT>(new (std::nothrow) FileIo());
  }
  void Delete(hOBJECT object) const noexcept override { delete &FileOf(object); }
  const QlPropTableEntry* Properties(tDWORD& count) const noexcept override {
    count = static_cast<tDWORD>(std::size(kFileProperties));
    return kFileProperties;
  }
  tERROR InitDone(hOBJECT object) const override {
    FileIo& io = FileOf(object);
    std::u16string name;
    const tERROR named = StoredName(object, {kPropIoName, kPropIoNameAlt}, name);
    if (named < 0) return named;
    const tDWORD mode = StoredDword(object, kPropIoOpenMode, kIoOpenExisting);
    tsa::Lock lock(io.mutex_);
    if (io.completed_) return kErrInvalidArgument;
    io.name_ = std::move(name);
    io.mode_ = mode;
    const tERROR opened = io.Open();
    // Left false when opening fails, so completion can be tried again with other properties.
    if (opened >= 0) io.completed_ = true;
    return opened;
  }
  void Closing(hOBJECT object) const override { FileOf(object).Finish(); }
};

const MemoryIoClass kMemoryIoClass;
const FileIoClass kFileIoClass;

}  // namespace

const BuiltinClass& FileIoBuiltin() noexcept { return kFileIoClass; }

tERROR CreateFolder(const QlWString* path) noexcept {
  if (path == nullptr || path->buffer == nullptr || path->length == 0) return kErrInvalidArgument;
  // The length-counted name is copied to gain the terminating zero CreateDirectoryW needs.
  const std::u16string name(path->buffer, path->length);
  if (::CreateDirectoryW(name.c_str(), nullptr)) return kOk;
  // An existing folder counts as success. Just the last level is created: a missing parent gives
  // kErrNotFound.
  return ::GetLastError() == ERROR_ALREADY_EXISTS ? kOk : LastFileError();
}
const BuiltinClass& MemoryIoBuiltin() noexcept { return kMemoryIoClass; }

}  // namespace quindle::core
