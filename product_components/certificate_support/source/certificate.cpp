/*
 * Reads one X.509 certificate, PEM or DER, through function pointers into the crypto library and
 * answers questions about it. The pointers start null, so the module's table must have filled them
 * before a certificate is built. The constructor gets the tracer first, because Initialize guards
 * and traces with it, and then Initialize parses the bytes into the library object that the
 * getters share through CheckedX509. Buffers the library allocates go straight into owners that
 * free them with the library's own functions.
 */
#include <certificate_support/certificate.h>
#include <certificate_support/crypto_functions.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/trace/trace_stream.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace certificate_support {

namespace crypto {

// decltype takes each slot's type from the library's own declaration, so a call with wrong
// arguments does not compile, and naming the function this way needs no link to the library.
#define CERTIFICATE_SUPPORT_DEFINE_SLOT(name) decltype(&::name) name = nullptr;
CERTIFICATE_SUPPORT_CRYPTO_FUNCTIONS(CERTIFICATE_SUPPORT_DEFINE_SLOT)
#undef CERTIFICATE_SUPPORT_DEFINE_SLOT

void DiscardErrors() noexcept {
  if (ERR_clear_error != nullptr) ERR_clear_error();
}

}  // namespace crypto

namespace {

// Lets unique_ptr release a BIGNUM through its slot on each way out of a function.
struct NumberFree {
  void operator()(BIGNUM* number) const noexcept { crypto::BN_free(number); }
};

}  // namespace

void CryptoFree::operator()(void* bytes) const noexcept {
  // The library passes the file and line on to its allocation hooks; they have no effect on what
  // is freed.
  if (bytes != nullptr) crypto::CRYPTO_free(bytes, UVO_SOURCE_FILE, __LINE__);
}

bool AssignUtf8(ASN1_STRING* value, uvo::types::string_t& text) {
  unsigned char* bytes = nullptr;
  const int length = crypto::ASN1_STRING_to_UTF8(&bytes, value);
  // Owns the buffer before the length is looked at, so the early return frees it too.
  const std::unique_ptr<unsigned char, CryptoFree> utf8(bytes);
  // A failed conversion gives a negative length. A length of 0 is treated alike, so an empty value
  // answers false and leaves text as it was.
  if (length <= 0 || !utf8) {
    crypto::DiscardErrors();
    return false;
  }
  // The explicit length keeps zero bytes inside the value, which a copy up to the terminator would
  // cut off.
  text.assign(reinterpret_cast<const char*>(utf8.get()), static_cast<uvo::types::string_t::size_type>(length));
  return true;
}

Certificate::Certificate(const uvo_for_zenhal_loader::CryptoSymbolRegistrar& /*table*/, const char* scope,
                         uvo::IServiceLocator* locator, const uvo::types::byte_vector_t& bytes)
    : scope_(scope) {
  UVO_CHECK(locator != nullptr);
  UVO_CHECK_RESULT(uvo::TryGetInterface(tracer_, locator));
  UVO_CHECK_RESULT(Initialize(bytes));
}

Certificate::~Certificate() {
  if (x509_ != nullptr) crypto::X509_free(x509_);
}

uvo::result_t Certificate::Initialize(const uvo::types::byte_vector_t& bytes) {
  return uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, scope_ << "::Initialize");
    UVO_CHECK(!bytes.empty());
    uvo::types::byte_vector_t pem;
    // A failure here is not an error: it selects the DER reader and the bytes as they came.
    const bool isPem = UVO_SUCCEEDED(ExtractPem(bytes, pem));
    const uvo::types::byte_vector_t& chosen = isPem ? pem : bytes;
    // A negative length would make the stream read up to a zero byte instead.
    UVO_CHECK(chosen.size() <= static_cast<std::uint32_t>(std::numeric_limits<int>::max()));
    BIO* stream = crypto::BIO_new_mem_buf(chosen.data(), static_cast<int>(chosen.size()));
    UVO_CHECK(stream != nullptr);
    ::X509* read =
        isPem ? crypto::PEM_read_bio_X509(stream, nullptr, NoPassword, nullptr) : crypto::d2i_X509_bio(stream, nullptr);
    // The stream reads `chosen` in place and is not needed once the certificate is read.
    crypto::BIO_free(stream);
    // Must come before the check, which leaves the function and would leave the queue filled.
    if (read == nullptr) crypto::DiscardErrors();
    UVO_CHECK(read != nullptr);
    // The old certificate goes only after the new one has been read, so a failed call keeps it.
    if (x509_ != nullptr) crypto::X509_free(x509_);
    x509_ = read;
    // Keeps the input as given, including text around a PEM block, and not the part that was
    // parsed.
    data_ = bytes;
    return uvo::sOk;
  });
}

// The object keeps ownership: callers borrow the pointer and must not free it.
x509_st* Certificate::CheckedX509() const {
  UVO_CHECK(x509_ != nullptr);
  return x509_;
}

// The library returns a pointer into the certificate, so nothing is freed here. On false, time is
// 0.
bool Certificate::GetNotBefore(datetime_t& time) const {
  return ReadAsnTime(crypto::X509_getm_notBefore(CheckedX509()), time);
}

bool Certificate::GetNotAfter(datetime_t& time) const {
  return ReadAsnTime(crypto::X509_getm_notAfter(CheckedX509()), time);
}

bool Certificate::GetSubjectEntry(int nid, uvo::types::string_t& text) const {
  text.clear();
  X509_NAME* name = crypto::X509_get_subject_name(CheckedX509());
  if (name == nullptr) return false;
  // Starting at -1 searches from the first entry, so of two entries with the same nid the first
  // one is used.
  const int index = crypto::X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return false;
  X509_NAME_ENTRY* entry = crypto::X509_NAME_get_entry(name, index);
  if (entry == nullptr) return false;
  ASN1_STRING* data = crypto::X509_NAME_ENTRY_get_data(entry);
  if (data == nullptr) return false;
  return AssignUtf8(data, text);
}

void Certificate::NameToString(X509_name_st* name, uvo::types::string_t& text) {
  text.clear();
  // With a null buffer the library allocates the line itself, which is why it needs an owner here.
  const std::unique_ptr<char, CryptoFree> line(crypto::X509_NAME_oneline(name, nullptr, 0));
  if (line) text.assign(line.get());
}

// Goes through a big number because a serial number can have 20 bytes, more than a 64-bit integer
// holds.
bool Certificate::GetSerialNumber(uvo::types::string_t& digits) const {
  digits.clear();
  const std::unique_ptr<BIGNUM, NumberFree> number(
      crypto::ASN1_INTEGER_to_BN(crypto::X509_get_serialNumber(CheckedX509()), nullptr));
  // A null number skips the conversion, so the one check below covers both failures.
  const std::unique_ptr<char, CryptoFree> text(number ? crypto::BN_bn2dec(number.get()) : nullptr);
  if (!text) {
    crypto::DiscardErrors();
    return false;
  }
  digits.assign(text.get());
  return true;
}

bool Certificate::GetSha1Fingerprint(uvo::types::string_t& fingerprint) const {
  constexpr unsigned int kSha1Size = 20;
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int length = 0;
  if (crypto::X509_digest(CheckedX509(), crypto::EVP_sha1(), digest, &length) != 1 || length != kSha1Size) {
    crypto::DiscardErrors();
    return false;
  }
  // These are 20 raw bytes, not hex text, and may contain zeros; the size must be given.
  fingerprint.assign(reinterpret_cast<const char*>(digest), kSha1Size);
  return true;
}

bool Certificate::GetDerEncoding(uvo::types::byte_vector_t& der) const {
  der.clear();
  // Must be null on entry: i2d_X509 then allocates the buffer, while otherwise it would write to
  // the address it finds.
  unsigned char* bytes = nullptr;
  const int length = crypto::i2d_X509(CheckedX509(), &bytes);
  const std::unique_ptr<unsigned char, CryptoFree> encoded(bytes);
  if (length <= 0 || !encoded) {
    crypto::DiscardErrors();
    return false;
  }
  der.append(encoded.get(), encoded.get() + length);
  return true;
}

}  // namespace certificate_support
