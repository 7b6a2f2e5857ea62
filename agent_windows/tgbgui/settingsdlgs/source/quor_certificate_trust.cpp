// The server certificate: fetched, validated, and trusted by the user once per set of problems;
// the decision is kept in the registry under the certificate's fingerprint.
#include <settingsdlgs/quor_connection.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/text/base64.h>
#include <component/uvo/trace/trace_stream.h>
#include <gui_runtime/loader_tracer.h>
#include <gui_runtime/root_trace.h>
#include <pal/registry.h>
#include <pal/system_info.h>
#include <product/common/ser_obj.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kSource = "quor_certificate_trust";
constexpr std::int32_t kFieldSha1Fingerprint = 9;
constexpr std::int32_t kFieldDerEncoding = 10;

// The line comes from the caller because __LINE__ written in here would always name this
// function's own line.
void Check(bool condition, int line) {
  if (!condition) throw uvo::CheckFailedException(kSource, line);
}
// Only failure codes throw. Non-failing codes such as 1 pass through, and ValidateCertificate
// relies on that to tell 1 apart afterwards.
void CheckResult(uvo::result_t result, int line) {
  if (UVO_FAILED(result)) throw uvo::CheckResultFailedException(kSource, line, result);
}

// The value of the first field with the id, when it is of that kind.
template <class Value>
const Value* FieldValue(const quor_service::security::QuorCertificateFields& fields, std::int32_t id) {
  // The first field with the id decides, even if its value is of another kind. The returned
  // pointer refers into fields and is valid only as long as they are.
  for (const auto& field : fields) {
    if (field.fieldId == id) return field.fieldValue.Get<Value>();
  }
  return nullptr;
}

// Closes the key at the end of the scope.
struct KeyCloser {
  // Null means there is nothing to close, so a failed open needs no special handling.
  HKEY key = nullptr;
  ~KeyCloser() {
    if (key != nullptr) RegCloseKey(key);
  }
};

}  // namespace

// GetVersion keeps the major version in the low byte and the minor in the next. Version 5.0 gives
// 0x500 and no flag, while 5.1 gives 0x501 and selects the 32-bit registry view. Reading and
// writing must both use this flag, or a 64-bit process would look for the decision in a different
// place.
tDWORD CQuorConnection::RegistryViewFlag() const {
  const DWORD version = GetVersion();
  const DWORD major = version & 0xFF;
  const DWORD minor = (version >> 8) & 0xFF;
  return major * 256 + minor > 0x500 ? KEY_WOW64_32KEY : 0;
}

tERROR CQuorConnection::GetCertificate(CQuorValidationProgressIndicatorDlg* dialog, const cWString& address,
                                       tDWORD port, ByteVector& certificate) {
  try {
    Check(dialog != nullptr && m_pLocator, __LINE__);
    uvo::iface_ptr_t<quor_service::security::IQuorCertificateReceiver> receiver;
    CheckResult(m_pLocator->GetInterface(quor_service::security::IQuorCertificateReceiver::Iid, 0,
                                         receiver.put_void()),
                __LINE__);
    Check(static_cast<bool>(receiver), __LINE__);
    const uvo::types::u16string_t host(address.Text(), address.Length());
    quor_service::security::QuorCertificateChain chain;
    CheckResult(receiver->GetCertificateChain(host, static_cast<std::uint16_t>(port), chain), __LINE__);
    // Throws if validation fails or the user refuses, so certificate is filled only after the
    // chain has been accepted.
    CheckResult(ValidateCertificate(dialog, host, chain), __LINE__);
    Check(!chain.empty(), __LINE__);
    // Takes the last element of the chain, the same one ValidateCertificate decodes and shows, so
    // the caller receives the certificate the decision was about.
    const uvo::types::byte_vector_t& last = chain[chain.size() - 1].certificateInfo;
    // std::copy does not grow its target, so the size must be set first.
    CheckResult(certificate.Resize(static_cast<tDWORD>(last.size())), __LINE__);
    std::copy(last.begin(), last.end(), certificate.begin());
    return tERROR{0};
  } catch (...) {
    return ManageCurrentGuiException("gui\tCQuorConnection::GetCertificate ");
  }
}

tERROR CQuorConnection::ValidateCertificate(CQuorValidationProgressIndicatorDlg* dialog,
                                            const uvo::types::u16string_t& address,
                                            const quor_service::security::QuorCertificateChain& chain) {
  constexpr const char* kName = "CQuorConnection::ValidateCertificate";
  try {
    Check(dialog != nullptr && m_pLocator, __LINE__);
    uvo::iface_ptr_t<quor_service::security::IQuorCertificateValidator> validator;
    CheckResult(m_pLocator->GetInterface(quor_service::security::IQuorCertificateValidator::Iid, 0,
                                         validator.put_void()),
                __LINE__);
    Check(static_cast<bool>(validator), __LINE__);
    quor_service::security::ValidationResults results;
    const uvo::result_t validated = validator->Validate(address, chain, results);
    CheckResult(validated, __LINE__);
    // Passes at once only if both signs agree: a code other than 1 and an empty problem list.
    // Either one alone leads to the stored decision and then to the user.
    if (validated != 1 && results.empty()) return tERROR{0};
    UVO_TRACE(GetTracer(), 600, kName << " certificate is not valid");
    uvo::iface_ptr_t<quor_service::security::IQuorCertificateDecoder> decoder;
    CheckResult(m_pLocator->GetInterface(quor_service::security::IQuorCertificateDecoder::Iid, 0,
                                         decoder.put_void()),
                __LINE__);
    Check(static_cast<bool>(decoder) && !chain.empty(), __LINE__);
    quor_service::security::QuorCertificateFields fields;
    CheckResult(decoder->Decode(chain[chain.size() - 1].certificateInfo, fields), __LINE__);
    // The decoder gives the digest's raw bytes as a narrow string.
    const uvo::types::string_t* const fingerprint = FieldValue<uvo::types::string_t>(fields, kFieldSha1Fingerprint);
    Check(fingerprint != nullptr, __LINE__);
    // Base64 turns raw digest bytes into text without backslashes, so the fingerprint stays one
    // registry key name instead of splitting into subkeys. A 20-byte digest gives 28 characters.
    const uvo::types::string_t encoded = uvo::text::EncodeBase64(std::string_view(fingerprint->data(), fingerprint->size()));
    const std::string key(encoded.c_str(), encoded.size());
    // A decision stored for exactly these problems skips the question.
    if (IsTrustedCertificate(key, results)) return tERROR{0};
    UVO_TRACE(GetTracer(), 600, kName << " certificate was not marked as trusted");
    const uvo::types::byte_vector_t* const der = FieldValue<uvo::types::byte_vector_t>(fields, kFieldDerEncoding);
    Check(der != nullptr, __LINE__);
    cSerObj<cQuorTrustRequest> request;
    Check(request.Create() >= 0 && !request.IsEmpty(), __LINE__);
    CheckResult(request->certificate.Resize(static_cast<tDWORD>(der->size())), __LINE__);
    std::copy(der->begin(), der->end(), request->certificate.begin());
    SendValidationEvent(request.Get(), 1);
    // The answer is read right after the event is sent, so the handler must set accepted before
    // SendValidationEvent returns. Anything but acceptance throws and fails the validation.
    Check(request->accepted != 0, __LINE__);
    // Stored only after acceptance. A failure to store is swallowed inside, so the current
    // connection goes on and the question comes up again next time.
    SetCertificateAsTrusted(key, results);
    return tERROR{0};
  } catch (...) {
    return ManageCurrentGuiException("gui\tCQuorConnection::ValidateCertificate ");
  }
}

// Any registry failure counts as "not trusted", which leads to asking the user again.
bool CQuorConnection::IsTrustedCertificate(const std::string& key,
                                           const quor_service::security::ValidationResults& results) {
  const std::string path = std::string(kCertificatesKey) + key;
  KeyCloser opened;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | RegistryViewFlag(), &opened.key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  DWORD size = 0;
  // The first query fetches only type and size, so the buffer can be allocated to fit.
  if (RegQueryValueExA(opened.key, kValidationResultsValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_BINARY) {
    return false;
  }
  std::vector<BYTE> stored(size);
  // An empty value needs no second query. If the value grew in between, the call fails and the
  // answer is false.
  if (size != 0 &&
      RegQueryValueExA(opened.key, kValidationResultsValue, nullptr, &type, stored.data(), &size) != ERROR_SUCCESS) {
    return false;
  }
  // The second query updates size, so a value that shrank in between leaves no stale bytes to
  // compare.
  stored.resize(size);
  // Size, content and order must all match: a stored {3, 5} covers neither {3} nor {5, 3}, so a
  // new problem is put to the user again.
  return stored.size() == results.size() && std::equal(stored.begin(), stored.end(), results.begin());
}

void CQuorConnection::SetCertificateAsTrusted(const std::string& key,
                                              const quor_service::security::ValidationResults& results) {
  try {
    const std::string path = std::string(kCertificatesKey) + key;
    const REGSAM view = RegistryViewFlag();
    KeyCloser opened;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WRITE | view, &opened.key) !=
        ERROR_SUCCESS) {
      opened.key = nullptr;
      // Creates missing parent keys too. Write access is enough, since this handle is only used to
      // delete and set a value.
      Check(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | view,
                            nullptr, &opened.key, nullptr) == ERROR_SUCCESS,
            __LINE__);
    }
    // Each result is kept as one byte, the form IsTrustedCertificate compares with.
    const std::vector<BYTE> bytes(results.begin(), results.end());
    // The result is ignored because the value may not exist yet.
    RegDeleteValueA(opened.key, kValidationResultsValue);
    Check(RegSetValueExA(opened.key, kValidationResultsValue, 0, REG_BINARY, bytes.data(),
                         static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS,
          __LINE__);
  } catch (...) {
    // Writing under HKEY_LOCAL_MACHINE usually needs elevated rights, so a failure is only traced
    // and does not undo the user's acceptance.
    UVO_TRACE(GetTracer(), 300, "CQuorConnection::SetCertificateAsTrusted certificate was not set as trusted");
  }
}
