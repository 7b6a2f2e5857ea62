#pragma once
// One X.509 certificate parsed from PEM text or DER bytes, through the run-time bound crypto
// library. The only place of the client that parses certificates.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <certificate_support/certificate_text.h>
#include <zenhal_loader/loader.h>

#include <cstdint>

struct x509_st;
struct bio_st;
struct X509_name_st;

namespace quor_service::security {

using certificate_support::datetime_t;
using certificate_support::kInvalidDateTime;

class Certificate {
 public:
  // Throws uvo::CheckFailedException without a locator, uvo::CheckResultFailedException when the
  // tracer is missing or the bytes hold no certificate (0x80000072).
  Certificate(uvo::IServiceLocator* locator, const uvo::types::byte_vector_t& bytes);
  virtual ~Certificate();
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  uvo::result_t Initialize(const uvo::types::byte_vector_t& bytes);

  // The block from "-----BEGIN CERTIFICATE-----" to the end of "-----END CERTIFICATE-----",
  // or the whole input when it begins with the begin label. 0x8000005D without a block.
  static uvo::result_t ExtractPem(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& pem) {
    return certificate_support::ExtractPem(input, pem);
  }

  bool GetNotBefore(datetime_t& time) const;
  bool GetNotAfter(datetime_t& time) const;
  // The 20 raw bytes of the SHA-1 digest of the DER encoding.
  bool GetSha1Fingerprint(uvo::types::string_t& fingerprint) const;
  // The DER encoding (i2d_X509); false when it has no bytes.
  bool GetDerEncoding(uvo::types::byte_vector_t& der) const;
  // UTF-8 text of the first subject entry with `nid`.
  bool GetSubjectEntry(int nid, uvo::types::string_t& text) const;
  static void NameToString(X509_name_st* name, uvo::types::string_t& text);

  x509_st* X509() const noexcept { return x509_.handle; }
  const uvo::types::byte_vector_t& Data() const noexcept { return data_; }

 private:
  template <class Handle, class DeleterResult>
  struct Owned {
    using Deleter = DeleterResult (*)(Handle*);
    Deleter deleter = nullptr;
    Handle* handle = nullptr;
    Owned() noexcept = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { Reset(nullptr, nullptr); }
    void Reset(Deleter newDeleter, Handle* newHandle) noexcept {
      if (handle != nullptr && deleter != nullptr) deleter(handle);
      deleter = newDeleter;
      handle = newHandle;
    }
  };

  // Keeps the crypto library bound for as long as the handles below live.
  uvo_for_zenhal_loader::ZenhalLoadGuard library_;
  uvo::types::byte_vector_t data_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  Owned<bio_st, int> bio_;
  Owned<x509_st, void> x509_;
};

// A fingerprint as upper-case hexadecimal, two digits a byte.
uvo::types::string_t FingerprintToHex(const uvo::types::string_t& fingerprint);

}  // namespace quor_service::security
