#pragma once
// The trusted server certificate of a client in a file of its own in the user's temporary folder,
// for the HTTP client, which takes a certificate file path. The file holds only the PEM block.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

namespace quor_service::security {

class CertificateFile {
 public:
  // Throws uvo::CheckResultFailedException without a tracer or a temporary folder.
  explicit CertificateFile(uvo::IServiceLocator* locator);
  virtual ~CertificateFile();
  CertificateFile(const CertificateFile&) = delete;
  CertificateFile& operator=(const CertificateFile&) = delete;

  // Replaces the file by one that holds the PEM block of `certificate`; empty bytes leave no file.
  uvo::result_t UpdateCertificate(const uvo::types::byte_vector_t& certificate);
  void RemoveFile();

  const uvo::types::u16string_t& FilePath() const noexcept { return filePath_; }
  const uvo::types::u16string_t& TempDirectory() const noexcept { return tempDirectory_; }

  // `directory` (the system's temporary folder when empty) followed by `prefix` and a new GUID.
  static uvo::result_t MakeTempFileName(const char16_t* prefix, uvo::types::u16string_t& directory);
  // The 16 bytes in memory order, upper-case, grouped 4-2-2-2-6 with "-".
  static uvo::types::u16string_t GuidToText(const unsigned char (&bytes)[16]);

 private:
  uvo::types::u16string_t tempDirectory_;
  uvo::types::u16string_t filePath_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
};

}  // namespace quor_service::security
