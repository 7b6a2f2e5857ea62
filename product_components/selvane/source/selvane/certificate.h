#pragma once
// One X.509 certificate read from PEM text or DER bytes into the crypto library, and its fields.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <zenhal_loader/loader.h>

#include <cstdint>

struct x509_st;
struct X509_name_st;

namespace product {

// Gives back memory that the crypto library allocated for a text or an encoding.
struct CryptoFree {
  void operator()(void* bytes) const noexcept;
};

class Certificate {
 public:
  // Throws uvo::CheckFailedException without a source object, uvo::CheckResultFailedException when
  // it has no tracer or the bytes hold no certificate (0x80000072).
  Certificate(uvo::IServiceLocator* source, const uvo::types::byte_vector_t& bytes);
  virtual ~Certificate();
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  // A PEM block (anywhere in the bytes) or DER; replaces the certificate read before.
  uvo::result_t Initialize(const uvo::types::byte_vector_t& bytes);

  // Each accessor throws uvo::CheckFailedException when no certificate is loaded.
  // The last DNS name of the subject alternative names, UTF-8.
  bool GetDnsName(uvo::types::string_t& name) const;
  // UTF-8 text of the first subject entry with `nid`.
  bool GetSubjectAttribute(int nid, uvo::types::string_t& text) const;
  void GetNameOneLine(X509_name_st* name, uvo::types::string_t& text) const;
  // 100-ns units since 1601-01-01 UTC; false with 0 when the time is absent or does not parse.
  bool GetNotBefore(std::uint64_t& time) const;
  bool GetNotAfter(std::uint64_t& time) const;

  x509_st* X509() const;
  const uvo::types::byte_vector_t& Data() const noexcept { return data_; }

 private:
  // Keeps the crypto library bound for as long as the certificate lives.
  uvo_for_zenhal_loader::ZenhalLoadGuard library_;
  uvo::types::byte_vector_t data_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  x509_st* x509_ = nullptr;
};

}  // namespace product
