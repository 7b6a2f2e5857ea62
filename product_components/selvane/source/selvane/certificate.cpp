#include "certificate.h"

#include "crypto_library.h"

#include <certificate_support/certificate_text.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/trace/trace_stream.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace product {

namespace {

// The UTF-8 text of `value` into `text`; false when the library gives none.
bool AssignUtf8(ASN1_STRING* value, uvo::types::string_t& text) {
  unsigned char* bytes = nullptr;
  const int length = selvane::crypto::ASN1_STRING_to_UTF8(&bytes, value);
  const std::unique_ptr<unsigned char, CryptoFree> utf8(bytes);
  if (length <= 0 || !utf8) {
    selvane::crypto::ERR_clear_error();
    return false;
  }
  text.assign(reinterpret_cast<const char*>(utf8.get()), static_cast<uvo::types::string_t::size_type>(length));
  return true;
}

}  // namespace

void CryptoFree::operator()(void* bytes) const noexcept {
  if (bytes != nullptr) selvane::crypto::CRYPTO_free(bytes, UVO_SOURCE_FILE, __LINE__);
}

Certificate::Certificate(uvo::IServiceLocator* source, const uvo::types::byte_vector_t& bytes) {
  UVO_CHECK(source != nullptr);
  UVO_CHECK_RESULT(uvo::TryGetInterface(tracer_, source));
  UVO_CHECK_RESULT(Initialize(bytes));
}

Certificate::~Certificate() {
  if (x509_ != nullptr) selvane::crypto::X509_free(x509_);
}

uvo::result_t Certificate::Initialize(const uvo::types::byte_vector_t& bytes) {
  return uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, "product::Certificate::Initialize");
    UVO_CHECK(!bytes.empty());
    uvo::types::byte_vector_t pem;
    const bool isPem = UVO_SUCCEEDED(certificate_support::ExtractPem(bytes, pem));
    const uvo::types::byte_vector_t& chosen = isPem ? pem : bytes;
    // A negative length would make the stream read up to a zero byte instead.
    UVO_CHECK(chosen.size() <= static_cast<std::uint32_t>(std::numeric_limits<int>::max()));
    BIO* stream = selvane::crypto::BIO_new_mem_buf(chosen.data(), static_cast<int>(chosen.size()));
    UVO_CHECK(stream != nullptr);
    ::X509* read = isPem ? selvane::crypto::PEM_read_bio_X509(stream, nullptr, certificate_support::NoPassword, nullptr)
                         : selvane::crypto::d2i_X509_bio(stream, nullptr);
    // The stream reads `chosen` in place and is not needed once the certificate is read.
    selvane::crypto::BIO_free(stream);
    if (read == nullptr) {
      // The reasons stay on this thread, where its next TLS call would take them for its own.
      selvane::crypto::ERR_clear_error();
    }
    UVO_CHECK(read != nullptr);
    if (x509_ != nullptr) selvane::crypto::X509_free(x509_);
    x509_ = read;
    data_ = bytes;
    return uvo::sOk;
  });
}

x509_st* Certificate::X509() const {
  UVO_CHECK(x509_ != nullptr);
  return x509_;
}

bool Certificate::GetDnsName(uvo::types::string_t& name) const {
  name.clear();
  ::X509* certificate = X509();
  auto* names = static_cast<GENERAL_NAMES*>(
      selvane::crypto::X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) {
    // A malformed extension leaves its reasons on this thread for its next TLS call to find.
    selvane::crypto::ERR_clear_error();
    return false;
  }
  auto* stack = reinterpret_cast<OPENSSL_STACK*>(names);
  bool found = false;
  (void)uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    const int count = selvane::crypto::OPENSSL_sk_num(stack);
    for (int i = 0; i < count; ++i) {
      const auto* entry = static_cast<const GENERAL_NAME*>(selvane::crypto::OPENSSL_sk_value(stack, i));
      if (entry == nullptr || entry->type != GEN_DNS) continue;
      if (AssignUtf8(entry->d.dNSName, name)) found = true;
    }
    return uvo::sOk;
  }, [&] { found = false; });
  selvane::crypto::OPENSSL_sk_pop_free(stack, reinterpret_cast<OPENSSL_sk_freefunc>(selvane::crypto::GENERAL_NAME_free));
  return found;
}

bool Certificate::GetSubjectAttribute(int nid, uvo::types::string_t& text) const {
  text.clear();
  X509_NAME* name = selvane::crypto::X509_get_subject_name(X509());
  if (name == nullptr) return false;
  const int index = selvane::crypto::X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return false;
  X509_NAME_ENTRY* entry = selvane::crypto::X509_NAME_get_entry(name, index);
  if (entry == nullptr) return false;
  ASN1_STRING* data = selvane::crypto::X509_NAME_ENTRY_get_data(entry);
  if (data == nullptr) return false;
  return AssignUtf8(data, text);
}

void Certificate::GetNameOneLine(X509_name_st* name, uvo::types::string_t& text) const {
  UVO_CHECK(x509_ != nullptr);
  text.clear();
  const std::unique_ptr<char, CryptoFree> line(selvane::crypto::X509_NAME_oneline(name, nullptr, 0));
  if (line) text.assign(line.get());
}

bool Certificate::GetNotBefore(std::uint64_t& time) const {
  return certificate_support::ReadAsnTime(selvane::crypto::X509_getm_notBefore(X509()), time);
}

bool Certificate::GetNotAfter(std::uint64_t& time) const {
  return certificate_support::ReadAsnTime(selvane::crypto::X509_getm_notAfter(X509()), time);
}

}  // namespace product
