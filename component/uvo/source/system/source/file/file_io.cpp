#include <component/uvo/system/file/file_io.h>

#include <component/uvo/rtl/error_handling/win32_error.h>

#include <atomic>
#include <cstdio>

namespace uvo::detail {

result_t FileIO::Read(void* buffer, std::uint32_t count, std::uint32_t* read) noexcept {
  return file_.Read(buffer, count, read);
}

result_t FileIO::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) noexcept {
  return file_.Write(buffer, count, written);
}

result_t FileIO::Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* newPosition) noexcept {
  return file_.Seek(origin, offset, newPosition);
}

result_t FileIO::GetPosition(std::uint64_t* position) noexcept {
  return file_.GetPosition(position);
}

result_t FileIO::GetSize(std::uint64_t* size) noexcept {
  return file_.GetSize(size);
}

result_t FileIO::SetSize(std::uint64_t size) noexcept {
  return file_.SetSize(size);
}

result_t FileIO::Flush() noexcept {
  return file_.Flush();
}

}  // namespace uvo::detail

namespace uvo {

result_t OpenFileIO(const char16_t* path, std::uint32_t openFlags, std::uint32_t creationMode,
                    iface_ptr_t<IIO>& out) noexcept {
  out.reset();
  FileIOObject* object = nullptr;
  const result_t created = FileIOObject::Create(nullptr, &object);
  if (UVO_FAILED(created)) return created;
  iface_ptr_t<IIO> io;
  io.attach(object);
  const result_t opened = object->File().Open(path, openFlags, creationMode);
  if (UVO_FAILED(opened)) return opened;
  out = std::move(io);
  return sOk;
}

result_t CreateFileIO(const char16_t* path, std::uint32_t access, std::uint32_t openMode, std::uint32_t attributes,
                      iface_ptr_t<IIO>& out) noexcept {
  out.reset();
  // The table below would pass an unknown mode through as a disposition of its own meaning.
  if (openMode < file::kCreateAlways || openMode > file::kTruncateExisting) return eInvalidArgument;
  FileIOObject* object = nullptr;
  const result_t created = FileIOObject::Create(nullptr, &object);
  if (UVO_FAILED(created)) return created;
  iface_ptr_t<IIO> io;
  io.attach(object);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  const result_t opened =
      object->File().Create(path, windows::ToDesiredAccess(access), windows::ToShareMode(access), &security,
                            windows::ToCreationDisposition(openMode), windows::ToFileAttributes(attributes));
  if (UVO_FAILED(opened)) return opened;
  out = std::move(io);
  return sOk;
}

}  // namespace uvo

namespace uvo::file {

ReplacementFile::ReplacementFile(const types::u16string_t& target) : target_(target), path_(target) {
  static std::atomic<std::uint32_t> counter{0};
  char suffix[48];
  const int length = std::snprintf(suffix, sizeof(suffix), ".%u.%u.tmp", static_cast<unsigned>(GetCurrentProcessId()),
                                   static_cast<unsigned>(counter.fetch_add(1, std::memory_order_relaxed)));
  for (int i = 0; i < length; ++i) path_.push_back(static_cast<char16_t>(suffix[i]));
}

ReplacementFile::~ReplacementFile() {
  if (!committed_) (void)DeleteFileW(path_.c_str());
}

result_t ReplacementFile::Commit() noexcept {
  if (!MoveFileExW(path_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) return ResultFromLastWin32Error();
  committed_ = true;
  return sOk;
}

}  // namespace uvo::file
