/*
 * Offers a file handle as an IIO object and provides a temporary file that can take the place of a
 * target. The FileIO methods forward to the held handle, and the two factory functions hand an
 * object out only once its file is open. ReplacementFile creates a uniquely named file beside the
 * target; Commit moves it over the target, and the destructor deletes it if no Commit succeeded.
 */
#include <component/uvo/system/file/file_io.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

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
  // Cleared first, so a failing return leaves the caller with an empty pointer.
  out.reset();
  FileIOObject* object = nullptr;
  const result_t created = FileIOObject::Create(nullptr, &object);
  if (UVO_FAILED(created)) return created;
  iface_ptr_t<IIO> io;
  // io takes over the reference at once, so the return after a failed open releases the object.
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

namespace {

// The temporary's name: the target's, a dot, the random part and this suffix.
constexpr std::u16string_view kRandomPart = u"XXXXXXXXXXXX";
constexpr std::u16string_view kTemporarySuffix = u".tmp";

bool IsAsciiAlphanumeric(char16_t c) noexcept {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

bool ReplacementFile::IsTemporaryName(std::u16string_view targetName, std::u16string_view name) noexcept {
  // For the target "a.txt" the length is 5 + 1 + 12 + 4 = 22, as in "a.txt.0123456789ab.tmp". The
  // size is compared before the dot is looked up, which keeps that index and the later substr in
  // range.
  const std::size_t length = targetName.size() + 1 + kRandomPart.size() + kTemporarySuffix.size();
  if (targetName.empty() || name.size() != length || !name.starts_with(targetName) || name[targetName.size()] != u'.' ||
      !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::u16string_view random = name.substr(targetName.size() + 1, kRandomPart.size());
  for (const char16_t c : random) {
    if (!IsAsciiAlphanumeric(c)) return false;
  }
  return true;
}

ReplacementFile::ReplacementFile(const types::u16string_t& target) : target_(target), path_(target) {
  path_.push_back(u'.');
  path_.append(kRandomPart);
  path_.append(kTemporarySuffix);
  // The name extends the target's own path, so both files share a directory and the later move
  // does not cross volumes. path_ is passed as a writable buffer, and Commit and the destructor
  // use it afterwards as the file's name.
  file_.Reset(PalCreateUniqueFileW(path_.data(), GENERIC_READ | GENERIC_WRITE, target_.c_str()));
  // ResultFromLastWin32Error gives a failure even when the last error is 0, so a file that did not
  // open cannot pass as a success.
  if (!file_.IsOpen()) UVO_CHECK_RESULT(ResultFromLastWin32Error());
}

ReplacementFile::~ReplacementFile() {
  file_.Close();
  // The handle is closed by now, as an open one could block the deletion. This also removes the
  // temporary after a failed Commit, which leaves committed_ false.
  if (!committed_) (void)DeleteFileW(path_.c_str());
}

result_t ReplacementFile::Commit() noexcept {
  // An open handle could block the move. The file stays closed even if the move fails, so nothing
  // more can be written to it after this call.
  file_.Close();
  if (!MoveFileExW(path_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) return ResultFromLastWin32Error();
  committed_ = true;
  return sOk;
}

}  // namespace uvo::file
