#pragma once
// One X.509 certificate read from PEM text or DER bytes through the module's bound crypto library,
// and the fields that both modules read from it. Each module derives its own certificate class,
// which names it in the trace and adds what only that module reads.

#include <certificate_support/certificate_text.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <zenhal_loader/loader.h>

struct x509_st;
struct X509_name_st;
struct asn1_string_st;

namespace certificate_support {

// Gives back memory that the crypto library allocated for a text or an encoding.
struct CryptoFree {
  void operator()(void* bytes) const noexcept;
};

class Certificate {
 public:
  // `scope` names the module's class in the trace ("<scope>::Initialize") and must outlive the
  // object. `table` is the registration of the module's table that binds the reader's slots: naming
  // it links the table into every program that reads certificates. Throws uvo::CheckFailedException without a locator,
  // uvo::CheckResultFailedException when it has no tracer or the bytes hold no certificate (0x80000072).
  Certificate(const uvo_for_zenhal_loader::CryptoSymbolRegistrar& table, const char* scope,
              uvo::IServiceLocator* locator, const uvo::types::byte_vector_t& bytes);
  virtual ~Certificate();
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  // A PEM block (anywhere in the bytes) or DER; replaces the certificate read before only when the
  // bytes hold one.
  uvo::result_t Initialize(const uvo::types::byte_vector_t& bytes);

  static uvo::result_t ExtractPem(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& pem) {
    return certificate_support::ExtractPem(input, pem);
  }

  // Each accessor throws uvo::CheckFailedException when no certificate is loaded.
  // false with 0 when the time is absent or does not parse.
  bool GetNotBefore(datetime_t& time) const;
  bool GetNotAfter(datetime_t& time) const;
  // UTF-8 text of the first subject entry with `nid`.
  bool GetSubjectEntry(int nid, uvo::types::string_t& text) const;
  // The library's one-line form of a name; empty when it gives none.
  static void NameToString(X509_name_st* name, uvo::types::string_t& text);
  // The serial number in decimal, a leading minus when negative; false when it does not convert.
  bool GetSerialNumber(uvo::types::string_t& digits) const;
  // The 20 raw bytes of the SHA-1 digest of the DER encoding.
  bool GetSha1Fingerprint(uvo::types::string_t& fingerprint) const;
  // The DER encoding; false when it has no bytes.
  bool GetDerEncoding(uvo::types::byte_vector_t& der) const;

  x509_st* X509() const noexcept { return x509_; }
  const uvo::types::byte_vector_t& Data() const noexcept { return data_; }

 protected:
  x509_st* CheckedX509() const;
  uvo::ITracer* Tracer() const noexcept { return tracer_.get(); }

 private:
  // Keeps the crypto library bound for as long as the certificate lives.
  uvo_for_zenhal_loader::ZenhalLoadGuard library_;
  const char* scope_;
  uvo::types::byte_vector_t data_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  x509_st* x509_ = nullptr;
};

// The UTF-8 text of a crypto library string into `text`; false when the library gives none.
bool AssignUtf8(asn1_string_st* value, uvo::types::string_t& text);

}  // namespace certificate_support
