/*
 * Keeps the trusted server certificate on disk as one randomly named PEM file and replaces that
 * file on each update. UpdateCertificate first drops the old file through RemoveFile, then
 * extracts the PEM block, takes a fresh name from MakeTempFileName and writes the block into the
 * temporary folder chosen by the constructor. The two share filePath_, which names the file to
 * delete next and is empty when there is none. Steps that fail inside an update throw through
 * Fail, within the lambda that GuardedWithTracer runs.
 */
#include "certificate_file.h"

#include "certificate.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/system/base/windows_string.h>
#include <component/uvo/system/file/detail/filesystem_impl.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/host_paths.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>

#include <pal/windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace quor_service::security {

namespace {

constexpr const char* kPrefix = "quorcf\t";
// Limits the folder part alone, before the prefix and the GUID are added: 260 characters pass, 261
// give eBufferTooSmall.
constexpr std::uint32_t kMaxPath = 260;
// Read and write for the owner only: the file is the client's own.
constexpr char kOwnerOnlyFile[] = "D:P(A;;FRFW;;;OW)";

// Callers pass their own __LINE__, so the exception points at the step that failed and not at this
// helper.
[[noreturn]] void Fail(std::int32_t line, uvo::result_t code, std::string_view message) {
  uvo::CheckResultFailedException failure(UVO_SOURCE_FILE, line, code);
  failure.Description() = uvo::text::MultiByteToWide(std::string(kPrefix) + std::string(message));
  throw failure;
}

// GetTempPathW reports the size it needs when the buffer is too small, which is why it is called
// through a helper that supplies both size and buffer. The path it returns ends with a backslash.
uvo::result_t ReadTempPath(uvo::types::u16string_t& path) noexcept {
  return uvo::QueryWindowsString(
      path, [](DWORD size, char16_t* buffer) { return GetTempPathW(size, reinterpret_cast<LPWSTR>(buffer)); });
}

// The conversion result is dropped on purpose: the text only goes into an error message, and a
// failed conversion must not replace the error being reported.
std::string Narrow(const uvo::types::u16string_t& text) {
  std::string narrow;
  static_cast<void>(uvo::text::Utf16ToMultiByte(text.view(), narrow));
  return narrow;
}

}  // namespace

// The tracer is required, the path expander is not. When the expander is absent or can't expand
// %Temp%, the folder comes from GetTempPathW, and only a failure of that call throws. No file or
// folder is made here.
CertificateFile::CertificateFile(uvo::IServiceLocator* locator) {
  UVO_CHECK(locator != nullptr);
  UVO_CHECK_RESULT(uvo::TryGetInterface(tracer_, locator));
  uvo::iface_ptr_t<uvo::IPathVariableExpander> expander;
  if (UVO_FAILED(uvo::TryGetInterface(expander, locator)) || !expander ||
      UVO_FAILED(expander->Expand(u"%Temp%", &tempDirectory_))) {
    UVO_CHECK_RESULT(ReadTempPath(tempDirectory_));
  }
}

// The tracer is released first, so RemoveFile runs here with a null tracer_.
CertificateFile::~CertificateFile() {
  tracer_.reset();
  RemoveFile();
}

// The old file goes before the new bytes are looked at, so after a failed update the previous
// certificate is no longer offered to the HTTP client. The order also lets the new name start from
// an empty filePath_.
uvo::result_t CertificateFile::UpdateCertificate(const uvo::types::byte_vector_t& certificate) {
  return uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kPrefix << "quor_service::security::CertificateFile::UpdateCertificate");
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kPrefix << "Removing previous certificate's file...");
    RemoveFile();
    // Clearing the certificate counts as success and ends here, with the old file already handled.
    if (certificate.empty()) return uvo::sOk;

    // Without a PEM block no file is made: an empty file would stand as a trust anchor file.
    uvo::types::byte_vector_t pem;
    const uvo::result_t extracted = Certificate::ExtractPem(certificate, pem);
    if (UVO_FAILED(extracted)) Fail(__LINE__, extracted, "Can't create certificate's file");

    // After a normal RemoveFile this copy is empty, so MakeTempFileName builds the name in the
    // system's temporary folder. Only the file name is kept from the result; the folder is
    // replaced by tempDirectory_ below.
    uvo::types::u16string_t generated = filePath_;
    const uvo::result_t named = MakeTempFileName(u"quor", generated);
    if (UVO_FAILED(named)) Fail(__LINE__, named, "Can't generate temporary file name to store certificate");

    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kPrefix << "Creating temp directory: " << tempDirectory_);
    // The absolute form serves only to create the folder; tempDirectory_ itself stays as the
    // constructor set it. The folder is created on each update because a temporary folder can be
    // cleaned away while the client lives.
    uvo::types::u16string_t directory;
    uvo::result_t made = uvo::filesystem::MakeAbsolutePath(tempDirectory_, directory);
    // Runs only when the path could be made absolute, so `made` keeps the first failure and one
    // check covers both steps.
    if (UVO_SUCCEEDED(made)) made = uvo::filesystem::CreateDirectories(directory);
    if (UVO_FAILED(made)) Fail(__LINE__, made, "Can't create temp directory: " + Narrow(tempDirectory_));

    // Walks back to the character after the last separator. For C:\Temp\quor78563412-... it stops
    // at 8, and the substring from there is the bare file name.
    std::size_t nameStart = generated.size();
    while (nameStart > 0 && generated[nameStart - 1] != u'/' && generated[nameStart - 1] != u'\\') --nameStart;
    uvo::types::u16string_t path = tempDirectory_;
    uvo::filesystem::AppendPathComponent(path, generated.substr(nameStart));
    // The HTTP client hands the path to libraries that know "/" only.
    std::replace(path.begin(), path.end(), u'\\', u'/');
    // Stored before the file exists, so that a file left incomplete by a failed write is still
    // known to the next RemoveFile. The Windows file functions accept "/" as a separator too, so
    // the same path serves for creating and deleting.
    filePath_ = path;
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kPrefix << "Writing certificate to file " << filePath_);

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The P in the descriptor string marks the access list as protected, which keeps entries of
    // the folder from being inherited by the file. The call allocates the descriptor, and this
    // method has to release it with LocalFree.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kOwnerOnlyFile, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
      Fail(__LINE__, uvo::ResultFromLastWin32Error(), "Can't create certificate's file");
    }
    // FALSE keeps the file handle from being inherited by child processes.
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    // Opened below with share mode 0, so nobody else can open the file while the handle is open
    // and see half a certificate.
    uvo::windows::FileHandle file;
    // A new file only, never through a link: the folder may be shared with others.
    const uvo::result_t created = file.Create(filePath_.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                                              FILE_FLAG_OPEN_REPARSE_POINT);
    // Freed before the result is checked, because Fail throws and would skip the release. The
    // descriptor is needed only during the Create call.
    LocalFree(descriptor);
    if (UVO_FAILED(created)) Fail(__LINE__, created, "Can't create certificate's file");

    std::uint32_t written = 0;
    const uvo::result_t wrote = file.Write(pem.data(), pem.size(), &written);
    if (UVO_FAILED(wrote)) Fail(__LINE__, wrote, "Can't write certificate to the file");
    // A write can succeed and still store fewer bytes. That counts as a failure, since a truncated
    // PEM block is of no use to the HTTP client.
    if (written != pem.size()) {
      // Built by hand instead of through Fail, because there is no failing result code to pass on
      // here, only the two sizes.
      uvo::CheckFailedException failure(UVO_SOURCE_FILE, __LINE__);
      failure.Description() = uvo::text::MultiByteToWide(
          std::string(kPrefix) + "Can't write certificate to the file, public key size: " + std::to_string(pem.size()) +
          ", bytes written: " + std::to_string(written));
      throw failure;
    }
    return uvo::sOk;
  });
}

// Forgets the path whether or not the deletion works; a failed DeleteFileW is traced but not
// reported to the caller. The path is kept only when the attribute query fails for a reason other
// than a missing file or folder, such as denied access, so a later call tries again. Calling it
// without a file does nothing more than trace.
void CertificateFile::RemoveFile() {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kPrefix << "quor_service::security::CertificateFile::RemoveFile");
  if (filePath_.empty()) return;
  if (GetFileAttributesW(filePath_.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // Read straight after the failed query, since a later system call, tracing included, may
    // overwrite the last error.
    const DWORD error = GetLastError();
    // A file that vanished is forgotten; keeping its path would fail every later update.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      if (UVO_FAILED(uvo::ResultFromWin32Error(error))) return;
    }
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kPrefix << "Certificate file " << filePath_ << " is gone, forgotten");
    filePath_.clear();
    return;
  }
  // The error code is taken in the same expression, before the trace below can change the last
  // error.
  const uvo::result_t removed = DeleteFileW(filePath_.c_str()) ? uvo::sOk : uvo::ResultFromLastWin32Error();
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
            kPrefix << "Result of certificate file " << filePath_ << " removing = "
                    << "0x" << uvo::text::MakeHexField(static_cast<std::uint32_t>(removed)));
  filePath_.clear();
}

// `directory` is both input and output: "C:\Temp" with the prefix "quor" becomes C:\Temp\quor
// followed by the 36 characters of a GUID. The folder must already exist, and no file is created;
// the caller does that with CREATE_NEW, which fails if the name is taken. On a failure after an
// empty input, `directory` may already hold the system's temporary folder.
uvo::result_t CertificateFile::MakeTempFileName(const char16_t* prefix, uvo::types::u16string_t& directory) {
  return uvo::Guarded([&]() -> uvo::result_t {
    if (directory.empty()) {
      const uvo::result_t read = ReadTempPath(directory);
      if (UVO_FAILED(read)) return read;
    }
    // Checked before the file system is asked, so an overlong folder gets its own code instead of
    // a lookup error.
    if (directory.size() > kMaxPath) return uvo::eBufferTooSmall;
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return uvo::ePathNotFound;
      return uvo::ResultFromFailedWin32Call(error);
    }
    // A plain file can't hold the new name, and a folder that is itself a link or junction is
    // refused because it would lead elsewhere. Both are reported as a path that does not exist.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return uvo::ePathNotFound;
    }
    GUID guid{};
    const HRESULT generated = CoCreateGuid(&guid);
    // An HRESULT is a failure when negative, so other success codes pass as well.
    if (generated < 0) return static_cast<uvo::result_t>(generated);
    unsigned char bytes[16];
    static_assert(sizeof(guid) == sizeof(bytes));
    std::memcpy(bytes, &guid, sizeof(bytes));
    // GetTempPathW already ends its path with a backslash, while a caller's folder may not, so one
    // is added only when needed. back() has a character to read here, because an empty path does
    // not get past the attribute query.
    if (directory.back() != u'\\' && directory.back() != u'/') directory.push_back(u'\\');
    directory.append(prefix);
    directory.append(GuidToText(bytes));
    return uvo::sOk;
  });
}

// The digits follow the bytes in memory, not the usual GUID notation, which prints the first three
// fields as numbers. On little-endian Windows a first field of 0x12345678 lies as 78 56 34 12 and
// reads "78563412" here. The names only need to be unique, but don't compare this text with GUIDs
// printed by system functions.
uvo::types::u16string_t CertificateFile::GuidToText(const unsigned char (&bytes)[16]) {
  uvo::types::u16string_t text;
  // The groups add up to the 16 bytes of the array; another sum would read past its end or drop
  // bytes. They give 32 digits and 4 dashes, 36 characters in all.
  constexpr std::size_t kGroups[] = {4, 2, 2, 2, 6};
  std::size_t index = 0;
  for (std::size_t group : kGroups) {
    if (index != 0) text.push_back(u'-');
    uvo::text::AppendHexBytes(text, bytes + index, bytes + index + group);
    index += group;
  }
  return text;
}

}  // namespace quor_service::security
