#include "utils/utils.h"

#include "exception.h"
#include "utils/folder_walk.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/text/conversion.h>

#include <pal/windows.h>

#include <array>
#include <filesystem>
#include <locale>
#include <system_error>

namespace ostinel::utils {
namespace {

constexpr std::uint32_t kCopyBlock = 32768;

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
  return io;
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
  const DWORD attributes = GetFileAttributesW(reachable.Get().c_str());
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
