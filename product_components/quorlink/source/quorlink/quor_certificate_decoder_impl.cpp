/*
 * Parses one certificate and flattens it into a list of numbered, variant-typed fields. Decode
 * runs the parse and ExtractFields inside a guard that keeps exceptions from the caller;
 * ExtractFields reads the certificate through OpenSSL and the Certificate helper, and the small
 * Add functions wrap each value in its variant type and move it into the list. The creation
 * function also prepares OpenSSL, once the object that holds the library guard exists.
 */
#include "quor_certificate_decoder_impl.h"

#include "certificate.h"
#include "create_object.h"
#include "crypto_library.h"
#include "module_classes.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/trace/trace_stream.h>

#include <utility>

namespace quor_service::security {

namespace {

constexpr const char* kPrefix = "certd\t";

void AddField(QuorCertificateFields& fields, QuorCertificateFieldId id, uvo::types::variant_t&& value) {
  QuorCertificateField field;
  field.fieldId = static_cast<std::int32_t>(id);
  field.fieldValue = std::move(value);
  fields.push_back(std::move(field));
}

void AddString(QuorCertificateFields& fields, QuorCertificateFieldId id, uvo::types::string_t&& text) {
  uvo::types::variant_t value;
  value.SetString(std::move(text));
  AddField(fields, id, std::move(value));
}

void AddTime(QuorCertificateFields& fields, QuorCertificateFieldId id, datetime_t time) {
  uvo::types::variant_t value;
  value.SetDateTime(uvo::datetime::TimeStamp(time));
  AddField(fields, id, std::move(value));
}

// Rows are pushed in the order they are read, not by id: the serial number (8) comes before the
// issuer (1). A reader must look a row up by fieldId, not by position.
QuorCertificateFields ExtractFields(const Certificate& certificate) {
  X509* x509 = certificate.X509();
  QuorCertificateFields fields;

  uvo::types::variant_t version;
  // X.509 counts versions from zero: a v3 certificate stores 2 and is reported as 3.
  version.SetInt32(static_cast<std::int32_t>(crypto::X509_get_version(x509) + 1));
  AddField(fields, QuorCertificateFieldId::Version, std::move(version));

  // Decimal ASCII digits, a leading minus for a negative number.
  if (uvo::types::string_t serial; certificate.GetSerialNumber(serial) && !serial.empty()) {
    // The text goes out as its characters, not as a binary number: serial 255 becomes the bytes
    // 0x32 0x35 0x35, without a terminator.
    const auto* digits = reinterpret_cast<const std::uint8_t*>(serial.data());
    uvo::types::variant_t value;
    value.SetByteVector(uvo::types::byte_vector_t(digits, digits + serial.size()));
    AddField(fields, QuorCertificateFieldId::SerialNumber, std::move(value));
  }

  // OpenSSL returns a pointer into the certificate, so the name is not freed here; the same holds
  // for the subject.
  if (X509_NAME* issuer = crypto::X509_get_issuer_name(x509); issuer != nullptr) {
    uvo::types::string_t text;
    Certificate::NameToString(issuer, text);
    AddString(fields, QuorCertificateFieldId::Issuer, std::move(text));
  }
  if (X509_NAME* subject = crypto::X509_get_subject_name(x509); subject != nullptr) {
    uvo::types::string_t text;
    Certificate::NameToString(subject, text);
    AddString(fields, QuorCertificateFieldId::Subject, std::move(text));
    constexpr std::pair<int, QuorCertificateFieldId> kEntries[] = {
        {NID_commonName, QuorCertificateFieldId::CommonName},
        {NID_organizationName, QuorCertificateFieldId::Organization},
        {NID_organizationalUnitName, QuorCertificateFieldId::OrganizationalUnit},
    };
    for (const auto& [nid, id] : kEntries) {
      uvo::types::string_t entry;
      if (certificate.GetSubjectEntry(nid, entry) && !entry.empty()) AddString(fields, id, std::move(entry));
    }
  }

  datetime_t time = 0;
  // The variable is shared, but each value is used only when its own call succeeded, so the start
  // time is not reported as the end.
  if (certificate.GetNotBefore(time)) AddTime(fields, QuorCertificateFieldId::NotBefore, time);
  if (certificate.GetNotAfter(time)) AddTime(fields, QuorCertificateFieldId::NotAfter, time);

  uvo::types::string_t fingerprint;
  // The digest is 20 raw bytes, not 40 hex digits, and may hold zero bytes, so its length must
  // come from size().
  if (certificate.GetSha1Fingerprint(fingerprint) && fingerprint.size() == 20)
    AddString(fields, QuorCertificateFieldId::Sha1Fingerprint, std::move(fingerprint));

  uvo::types::byte_vector_t der;
  if (certificate.GetDerEncoding(der)) {
    uvo::types::variant_t value;
    value.SetByteVector(std::move(der));
    AddField(fields, QuorCertificateFieldId::DerEncoding, std::move(value));
  }
  return fields;
}

}  // namespace

// The library guard is the first member and is absent from this list: it is constructed before the
// tracer is asked for and destroyed last.
QuorCertificateDecoderImpl::QuorCertificateDecoderImpl(uvo::IServiceLocator* locator)
    : locator_(locator), tracer_(uvo::GetInterface<uvo::ITracer>(locator)) {}

uvo::result_t QuorCertificateDecoderImpl::Decode(const uvo::types::byte_vector_t& certificate,
                                                 QuorCertificateFields& fields) {
  return uvo::GuardedWithTrace(locator_.get(), kPrefix, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kPrefix << "quor_service::security::QuorCertificateDecoderImpl::Decode");
    if (certificate.empty()) return uvo::eInvalidArgument;
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kPrefix << "Extracting the certificate's fields");
    const Certificate parsed(locator_.get(), certificate);
    QuorCertificateFields decoded = ExtractFields(parsed);
    // Assigned only after the extraction is complete: a failure there leaves the caller's list
    // untouched, and success replaces the list rather than adding to it.
    fields = std::move(decoded);
    return uvo::sOk;
  });
}

uvo::result_t CreateCertificateDecoder(uvo::IServiceLocator* locator, IQuorCertificateDecoder** decoder) {
  const uvo::result_t created = CreateTracedObject<QuorCertificateDecoderImpl>(locator, kPrefix, decoder);
  // A failed creation returns before any crypto call, because the functions below need the library
  // that the object's guard binds.
  if (UVO_FAILED(created)) return created;
  // Every cipher and digest, then the error texts, before the first certificate is parsed.
  crypto::OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  crypto::ERR_load_BIO_strings();
  crypto::OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  return uvo::sOk;
}

}  // namespace quor_service::security
