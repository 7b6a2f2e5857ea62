#include "utils/utils.h"

#include "exception.h"
#include "utils/folder_walk.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/text/conversion.h>

#include <pal/windows.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <locale>
#include <system_error>

namespace ostinel::utils {
namespace {

constexpr std::uint32_t kCopyBlock = 32768;

// A file read as far as the size it had when it was opened, never further: a file that holds more
// (a growing log, a file of the kernel's that says it is empty and never ends) or less than that
// size fails its read with "File changed while read", so that no read runs without end and no
// digest covers another content than the one measured. Only the tool's own readers take it, which
// let that exception through.
class SizedFile : public uvo::IIO {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IIO>, uvo::InterfaceEntry<uvo::IIO::Iid, uvo::IIO>>;

  SizedFile(uvo::iface_ptr_t<uvo::IIO> file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  uvo::result_t Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
    *read = 0;
    if (count == 0) return uvo::sOk;
    if (position_ >= size_) {
      // A read past the size tells a file that has grown from one that ends where it said; as many
      // bytes as asked for, as some kernel files take only reads of whole records.
      std::uint32_t got = 0;
      const uvo::result_t result = file_->Read(buffer, count, &got);
      if (UVO_FAILED(result)) return result;
      if (got != 0) throw Changed("holds more than the " + std::to_string(size_) + " bytes");
      return uvo::sOk;
    }
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size_ - position_));
    const uvo::result_t result = file_->Read(buffer, wanted, read);
    if (UVO_FAILED(result)) return result;
    if (*read == 0) throw Changed("ends at " + std::to_string(position_) + " of the " + std::to_string(size_) + " bytes");
    position_ += *read;
    return uvo::sOk;
  }
  uvo::result_t Write(const void*, std::uint32_t, std::uint32_t* written) override {
    *written = 0;
    return uvo::eAccessDenied;
  }
  uvo::result_t Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* newPosition) override {
    std::uint64_t position = 0;
    const uvo::result_t result = file_->Seek(origin, offset, &position);
    if (UVO_SUCCEEDED(result)) position_ = position;
    if (newPosition != nullptr) *newPosition = position_;
    return result;
  }
  uvo::result_t GetPosition(std::uint64_t* position) override {
    *position = position_;
    return uvo::sOk;
  }
  // The size that bounds the reads, whatever the file's own is by now.
  uvo::result_t GetSize(std::uint64_t* size) override {
    *size = size_;
    return uvo::sOk;
  }
  uvo::result_t SetSize(std::uint64_t) override { return uvo::eAccessDenied; }
  uvo::result_t Flush() override { return uvo::sOk; }

 private:
  Exception Changed(const std::string& how) const {
    return Exception(UVO_SOURCE_FILE, __LINE__, "File changed while read: it " + how + " its size said when it was opened");
  }

  const uvo::iface_ptr_t<uvo::IIO> file_;
  const std::uint64_t size_;
  std::uint64_t position_ = 0;
};

}  // namespace

std::string Capitalize(const std::string& text) {
  std::string result(text);
  if (!result.empty()) result[0] = std::use_facet<std::ctype<char>>(std::locale()).toupper(result[0]);
  return result;
}

std::string ToNarrow(std::u16string_view text) {
  // Every locale the C library offers writes ASCII as itself; the conversion through the locale
  // costs a call per character, and most paths and names are ASCII.
  std::string narrow(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0x80) {
      const uvo::types::string_t converted = uvo::text::WideToMultiByte(text);
      return std::string(converted.data(), converted.size());
    }
    narrow[i] = static_cast<char>(text[i]);
  }
  return narrow;
}

uvo::types::u16string_t ToWide(std::string_view text) {
  // ASCII reads as itself in every locale, as in ToNarrow.
  if (text.size() > uvo::types::u16string_t::max_size()) return uvo::text::MultiByteToWide(text);
  uvo::types::u16string_t wide;
  wide.resize(static_cast<uvo::types::u16string_t::size_type>(text.size()));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) return uvo::text::MultiByteToWide(text);
    wide.data()[i] = static_cast<char16_t>(byte);
  }
  return wide;
}

uvo::iface_ptr_t<uvo::IIO> MakeMemoryReader(const uvo::types::byte_vector_t& bytes) {
  uvo::iface_ptr_t<uvo::IIO> reader;
  UVO_CHECK_RESULT_AT(uvo::memory_io::CreateReadOnlyMemoryIO(bytes, reader), UVO_SOURCE_FILE, 94);
  return reader;
}

uvo::iface_ptr_t<uvo::IIO> OpenRegularFile(const uvo::types::u16string_t& path, std::uint32_t access,
                                           std::uint32_t attributes, std::uint64_t maxSize) {
  uvo::FileIOObject* object = nullptr;
  UVO_CHECK_RESULT(uvo::FileIOObject::Create(nullptr, &object));
  uvo::iface_ptr_t<uvo::IIO> io;
  io.attach(object);
  uvo::windows::FileHandle& file = object->File();
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  UVO_CHECK_RESULT(file.Create(path.c_str(), uvo::windows::ToDesiredAccess(access), uvo::windows::ToShareMode(access),
                               &security, OPEN_EXISTING, uvo::windows::ToFileAttributes(attributes)));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.Get(), &information)) UVO_CHECK_RESULT(uvo::ResultFromLastWin32Error());
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    throw Exception(UVO_SOURCE_FILE, __LINE__, "Not a regular file (a pipe, socket or device)");
  }
  const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  if (size > maxSize) {
    throw Exception(UVO_SOURCE_FILE, __LINE__,
                    "File of " + std::to_string(size) + " bytes is larger than " + std::to_string(maxSize));
  }
  using SizedFileObject = uvo::Object<SizedFile, uvo::SimpleObjectFactory>;
  SizedFileObject* sized = nullptr;
  UVO_CHECK_RESULT(SizedFileObject::Create(nullptr, &sized, std::move(io), size));
  uvo::iface_ptr_t<uvo::IIO> bounded;
  bounded.attach(sized);
  return bounded;
}

void RefuseManifestLink(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(std::filesystem::path(path), error))) {
    throw Exception(UVO_SOURCE_FILE, __LINE__, "the manifest is a symbolic link: " + path);
  }
}

std::string CurrentFailureReason(const uvo::types::u16string_t& path) {
  std::string reason = GetCurrentExceptionText();
  const ReachablePath reachable(path);
  const DWORD attributes = reachable.Reached() ? GetFileAttributesW(reachable.Get().c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason += " (it is a directory)";
  }
  return reason;
}

uvo::types::byte_vector_t ReadAll(uvo::IIO& source) {
  uvo::types::byte_vector_t bytes;
  uvo::iface_ptr_t<uvo::IIO> writer;
  UVO_CHECK_RESULT_AT(uvo::memory_io::CreateMemoryIO(bytes, writer), UVO_SOURCE_FILE, 102);
  UVO_CHECK_RESULT_AT(CopyStream(source, *writer), UVO_SOURCE_FILE, 103);
  writer.reset();
  return bytes;
}

uvo::result_t CopyStream(uvo::IIO& source, uvo::IIO& destination) {
  uvo::result_t result = source.Seek(uvo::kIoSeekBegin, 0, nullptr);
  if (UVO_FAILED(result)) return result;
  result = destination.Seek(uvo::kIoSeekBegin, 0, nullptr);
  if (UVO_FAILED(result)) return result;
  std::uint64_t size = 0;
  result = source.GetSize(&size);
  if (UVO_FAILED(result)) return result;
  result = destination.SetSize(size);
  if (UVO_FAILED(result)) return result;

  std::array<unsigned char, kCopyBlock> block;
  for (;;) {
    std::uint32_t read = 0;
    result = source.Read(block.data(), kCopyBlock, &read);
    if (UVO_FAILED(result)) return result;
    if (read == 0) return uvo::sOk;
    std::uint32_t written = 0;
    result = destination.Write(block.data(), read, &written);
    if (UVO_FAILED(result)) return result;
    if (written < read) return uvo::eUnspecified;
  }
}

}  // namespace ostinel::utils
