#include "certificate.h"

#include "crypto_library.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>

#include <cstring>

namespace quor_service::security {

Certificate::Certificate(uvo::IServiceLocator* locator, const uvo::types::byte_vector_t& bytes) {
  UVO_CHECK(locator != nullptr);
  UVO_CHECK_RESULT(uvo::TryGetInterface(tracer_, locator));
  UVO_CHECK_RESULT(Initialize(bytes));
}

Certificate::~Certificate() {
  x509_.Reset(nullptr, nullptr);
  bio_.Reset(nullptr, nullptr);
  tracer_.reset();
}

uvo::result_t Certificate::Initialize(const uvo::types::byte_vector_t& bytes) {
  return uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, "quor_service::security::Certificate::Initialize");
    UVO_CHECK(!bytes.empty());
    uvo::types::byte_vector_t pem;
    if (UVO_SUCCEEDED(ExtractPem(bytes, pem))) {
      bio_.Reset(crypto::BIO_free, crypto::BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
      UVO_CHECK(bio_.handle != nullptr);
      x509_.Reset(crypto::X509_free,
                  crypto::PEM_read_bio_X509(bio_.handle, nullptr, certificate_support::NoPassword, nullptr));
    } else {
      bio_.Reset(crypto::BIO_free, crypto::BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
      UVO_CHECK(bio_.handle != nullptr);
      x509_.Reset(crypto::X509_free, crypto::d2i_X509_bio(bio_.handle, nullptr));
    }
    if (x509_.handle == nullptr) crypto::DiscardErrors();
    UVO_CHECK(x509_.handle != nullptr);
    // The BIO may point into `pem`, which goes now; it is never read again.
    bio_.Reset(nullptr, nullptr);
    data_ = bytes;
    return uvo::sOk;
  });
}

bool Certificate::GetNotBefore(datetime_t& time) const {
  UVO_CHECK(x509_.handle != nullptr);
  return certificate_support::ReadAsnTime(crypto::X509_getm_notBefore(x509_.handle), time);
}

bool Certificate::GetNotAfter(datetime_t& time) const {
  UVO_CHECK(x509_.handle != nullptr);
  return certificate_support::ReadAsnTime(crypto::X509_getm_notAfter(x509_.handle), time);
}

bool Certificate::GetSha1Fingerprint(uvo::types::string_t& fingerprint) const {
  UVO_CHECK(x509_.handle != nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int length = 0;
  if (crypto::X509_digest(x509_.handle, crypto::EVP_sha1(), digest, &length) != 1 || length != 20) {
    crypto::DiscardErrors();
    return false;
  }
  fingerprint.assign(reinterpret_cast<const char*>(digest), 20);
  return true;
}

bool Certificate::GetDerEncoding(uvo::types::byte_vector_t& der) const {
  der.clear();
  UVO_CHECK(x509_.handle != nullptr);
  unsigned char* encoded = nullptr;
  const int length = crypto::i2d_X509(x509_.handle, &encoded);
  if (length <= 0 || encoded == nullptr) {
    crypto::DiscardErrors();
    return false;
  }
  try {
    der.append(encoded, encoded + length);
  } catch (...) {
    crypto::CRYPTO_free(encoded, UVO_SOURCE_FILE, __LINE__);
    throw;
  }
  crypto::CRYPTO_free(encoded, UVO_SOURCE_FILE, __LINE__);
  return true;
}

bool Certificate::GetSubjectEntry(int nid, uvo::types::string_t& text) const {
  text.clear();
  UVO_CHECK(x509_.handle != nullptr);
  X509_NAME* name = crypto::X509_get_subject_name(x509_.handle);
  if (name == nullptr) return false;
  const int index = crypto::X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return false;
  X509_NAME_ENTRY* entry = crypto::X509_NAME_get_entry(name, index);
  if (entry == nullptr) return false;
  ASN1_STRING* data = crypto::X509_NAME_ENTRY_get_data(entry);
  if (data == nullptr) return false;
  unsigned char* utf8 = nullptr;
  const int length = crypto::ASN1_STRING_to_UTF8(&utf8, data);
  if (length <= 0) {
    crypto::DiscardErrors();
    if (utf8 != nullptr) crypto::CRYPTO_free(utf8, UVO_SOURCE_FILE, __LINE__);
    return false;
  }
  try {
    text.assign(reinterpret_cast<const char*>(utf8), static_cast<uvo::types::string_t::size_type>(length));
  } catch (...) {
    crypto::CRYPTO_free(utf8, UVO_SOURCE_FILE, __LINE__);
    throw;
  }
  crypto::CRYPTO_free(utf8, UVO_SOURCE_FILE, __LINE__);
  return true;
}

void Certificate::NameToString(X509_name_st* name, uvo::types::string_t& text) {
  char* line = crypto::X509_NAME_oneline(name, nullptr, 0);
  try {
    text.assign(line != nullptr ? line : "");
  } catch (...) {
    if (line != nullptr) crypto::CRYPTO_free(line, UVO_SOURCE_FILE, __LINE__);
    throw;
  }
  if (line != nullptr) crypto::CRYPTO_free(line, UVO_SOURCE_FILE, __LINE__);
}

uvo::types::string_t FingerprintToHex(const uvo::types::string_t& fingerprint) {
  uvo::types::string_t text;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(fingerprint.data());
  uvo::text::AppendHexBytes(text, bytes, bytes + fingerprint.size());
  return text;
}

}  // namespace quor_service::security
