/*
 * Checks a server connection entered on a settings page and stores what the check obtained. Script
 * operators call the sink, which finds the page's settings and runs ValidateSettings on the GUI
 * thread; that shows a modal progress dialog while ValidateSettingsTask works on a copy from the
 * timer's thread. The worker checks the address, gets the certificate, builds a client, obtains an
 * account and encrypts its password, sending questions and a status to the dialog as events. Only
 * success copies certificate, login and password back. m_bValidated, guarded by m_Lock, lets later
 * calls skip the check until it is cleared.
 */
#include <settingsdlgs/quor_connection.h>

#include <tgbgui/ql_uvo_remote.h>
#include <tgbgui/regex_helper.h>

#include <ui_common/profile.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/text/ascii.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>
#include <gui_runtime/loader_tracer.h>
#include <gui_runtime/root_trace.h>
#include <pal/lsa.h>
#include <product/common/quindle_result.h>
#include <settingsdlgs/encryption_helper.h>
#include <product/common/ser_obj.h>
#include <quindle/type_ids.h>
#include <quindle/types.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr const char* kSource = "quor_connection";
constexpr tDWORD kProfileSerId = 0x131F00;
constexpr tDWORD kProgressDialogFlags = 3;
constexpr tDWORD kQuestionEventFlags = 1;

[[noreturn]] void Fail(int line) { throw uvo::CheckFailedException(kSource, line); }
void Check(bool condition, int line) {
  if (!condition) Fail(line);
}
void CheckResult(uvo::result_t result, int line) {
  if (UVO_FAILED(result)) throw uvo::CheckResultFailedException(kSource, line, result);
}

// Runs the step; what it throws is traced under its name and becomes its result.
template <class Step>
tERROR Guarded(const char* name, Step step) noexcept {
  // A throwing ManageCurrentGuiException would end the process here, because the function is
  // noexcept. Nested steps hand failures up as codes, which the caller's CheckResult turns into
  // exceptions again.
  try {
    return step();
  } catch (...) {
    return ManageCurrentGuiException(name);
  }
}

std::string Utf8(const cWString& text) {
  std::string out;
  uvo::text::Utf16ToUtf8(std::u16string_view(text.Text(), text.Length()), out);
  return out;
}

void AssignWide(cWString& target, const uvo::types::u16string_t& text) {
  const tERROR result = AssignUtf16(target, text);
  if (result < 0) throw uvo::CheckResultFailedException(kSource, __LINE__, UvoResultKeptFromQlError(result));
}

// The script operators of the connection sink.
class cNodeConnection : public cNode {
 public:
  enum Kind { kQuor, kEncryption, kReset };
  cNodeConnection(CQuorConnection* sink, Kind kind) noexcept : m_pSink(sink), m_kind(kind) {}
  // The outcome of a check goes to the script through result; the return value stays true even
  // when the check fails. With execute false nothing runs, so no modal dialog opens, and result is
  // left as it was.
  bool Exec(cNodeValue& result, cNodeContext* /*context*/, bool execute) override {
    if (!execute || m_pSink == nullptr) return true;
    switch (m_kind) {
      case kQuor:
        result.SetBool(m_pSink->ValidateQuorSettings() >= 0);
        break;
      case kEncryption:
        result.SetBool(m_pSink->ValidateEncryptionSettings() >= 0);
        break;
      case kReset:
        m_pSink->ClearValidated();
        result.SetBool(true);
        break;
    }
    return true;
  }

 private:
  CQuorConnection* m_pSink;
  Kind m_kind;
};

}  // namespace

// ---- The sink ----------------------------------------------------------------------------------

CQuorConnection::CQuorConnection(bool local) : m_bLocal(local) {
  m_bInDomain = IsInDomain() ? 1 : 0;
  // A failed Initialize is only traced and the sink still exists, so ValidateSettings and
  // ConstructQuorClient test m_pTimer and m_pLocator before use.
  const tERROR result = Initialize();
  if (result < 0) {
    RootTrace(nullptr, 300, "gui\t Can not init Quor client service, result = 0x%X", static_cast<tDWORD>(result));
  }
}

CQuorConnection::~CQuorConnection() {
  m_Task.Clear();
  m_pTimer.reset();
  m_pLocator.reset();
}

// Asks the local security policy for the primary domain. A failed call is traced and counts as no
// domain, which makes GetCredentials ask for the administrator password without trying a domain
// session.
bool CQuorConnection::IsInDomain() {
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &policy);
  if (status != 0) {
    RootTrace(nullptr, 300, "gui\t IsInDomain LsaOpenPolicy failed: %ul", LsaNtStatusToWinError(status));
    return false;
  }
  POLICY_PRIMARY_DOMAIN_INFO* info = nullptr;
  status = LsaQueryInformationPolicy(policy, PolicyPrimaryDomainInformation, reinterpret_cast<PVOID*>(&info));
  LsaClose(policy);
  if (status != 0) {
    RootTrace(nullptr, 300, "gui\t IsInDomain LsaQueryInformationPolicy failed: %ul", LsaNtStatusToWinError(status));
    return false;
  }
  // A machine in a workgroup has a name here but no domain SID. The name WORKGROUP with a null Sid
  // gives workgroup true, and the method returns false; with a SID it returns true.
  const bool workgroup = info != nullptr && info->Name.Buffer != nullptr && info->Sid == nullptr;
  RootTrace(nullptr, 500, "gui\t IsInDomain, isWorkgroup = %d", workgroup ? 1 : 0);
  if (info != nullptr) LsaFreeMemory(info);
  return !workgroup;
}

tERROR CQuorConnection::Initialize() {
  return Guarded("gui\tCQuorConnection::Initialize ", [&] {
    uvo::IServiceLocator* const own = GetPluginServiceLocator();
    Check(own != nullptr, __LINE__);
    m_pLocator.attach(own);
    // The timer is taken from the plugin's own locator before m_pLocator may be replaced by the
    // remote one. It therefore stays the local timer even when the client factory is looked up
    // remotely.
    CheckResult(m_pLocator->GetInterface(uvo::ITimer::Iid, 0, m_pTimer.put_void()), __LINE__);
    if (!m_bLocal) m_pLocator = GetRemoteServiceLocator();
    return tERROR{0};
  });
}

void* CQuorConnection::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || std::strcmp(name, "isInDomain") != 0 || m_pItem == nullptr) return nullptr;
  CRootItem* const root = m_pItem->GetRoot();
  return root != nullptr ? root->CreateBinding(&m_bInDomain, quindle::kTypeBool32, 0) : nullptr;
}

cNode* CQuorConnection::CreateOperator(const char* name, cNode** /*args*/, void* /*allocator*/) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "validate_quor_settings") == 0) return new cNodeConnection(this, cNodeConnection::kQuor);
  if (std::strcmp(name, "validate_encryption_settings") == 0)
    return new cNodeConnection(this, cNodeConnection::kEncryption);
  if (std::strcmp(name, "on_quor_settings_changed") == 0) return new cNodeConnection(this, cNodeConnection::kReset);
  return nullptr;
}

// Reached from the script through on_quor_settings_changed. Without it, ValidateSettings would go
// on returning success for an address that has since been edited.
void CQuorConnection::ClearValidated() {
  tsa::Lock lock(m_Lock);
  m_bValidated = false;
}

bool CQuorConnection::Validated() const {
  tsa::Lock lock(m_Lock);
  return m_bValidated;
}

// Finds the settings to check. With changedOnly set, an unchanged profile gives nullptr, meaning
// nothing to check, and a missing profile fails. Without it, a missing profile falls back to the
// settings bound on the page, which count as changed.
CQuorConnection::Settings* CQuorConnection::ProfileSettings(bool changedOnly, bool& changed) {
  changed = false;
  CItemDataRoot* const data = m_pItem != nullptr ? m_pItem->GetDataRoot() : nullptr;
  cSerializable* const object = data != nullptr ? data->FindObject("RemoteServicesProviderTask", kProfileSerId) : nullptr;
  if (object == nullptr && !changedOnly) {
    // A page that binds the task's settings themselves rather than its profile.
    CFieldsBinder* const binder = m_pItem != nullptr ? m_pItem->GetFieldsBinder() : nullptr;
    cSerializable* const bound = binder != nullptr ? binder->GetBoundObject(Settings::kSerId) : nullptr;
    Check(bound != nullptr && bound->IsBasedOn(Settings::kSerId), __LINE__);
    changed = true;
    return static_cast<Settings*>(bound);
  }
  Check(object != nullptr, __LINE__);
  auto* const profile = static_cast<CProfile*>(object);
  changed = profile->IsChanged();
  if (changedOnly && !changed) return nullptr;
  cSerializable* const settings = profile->GetSettingsPtr(nullptr, 0xFFFFFFFFu, false);
  Check(settings != nullptr && settings->IsBasedOn(Settings::kSerId), __LINE__);
  return static_cast<Settings*>(settings);
}

tERROR CQuorConnection::ValidateQuorSettings() {
  return Guarded("gui\tCQuorConnection::ValidateQuorSettings ", [&] {
    bool changed = false;
    Settings* const settings = ProfileSettings(true, changed);
    if (settings == nullptr || settings->connectionMode != Settings::kThroughIntegrationServer) return tERROR{0};
    CheckResult(ValidateSettings(settings), __LINE__);
    return tERROR{0};
  });
}

// Uses the same full check as ValidateQuorSettings under a different condition. If both operators
// run in a row and the first check succeeds, the second finds Validated() true and returns 0
// without another dialog.
tERROR CQuorConnection::ValidateEncryptionSettings() {
  return Guarded("gui\tCQuorConnection::ValidateEncryptionSettings ", [&] {
    bool changed = false;
    Settings* const settings = ProfileSettings(true, changed);
    if (settings == nullptr || settings->encryptionEnabled == 0) return tERROR{0};
    CheckResult(ValidateSettings(settings), __LINE__);
    return tERROR{0};
  });
}

tERROR CQuorConnection::ValidateSettings() {
  return Guarded("gui\tCQuorConnection::ValidateSettings ", [&] {
    bool changed = false;
    return ValidateSettings(ProfileSettings(false, changed));
  });
}

// Returns 0 only when the settings have passed a check, either earlier or now. A cancelled dialog,
// a reported failure or a released page fails the Check after DoModal, and settings keeps its old
// values.
tERROR CQuorConnection::ValidateSettings(Settings* settings) {
  return Guarded("gui\tCQuorConnection::ValidateSettings ", [&] {
    Check(settings != nullptr, __LINE__);
    if (Validated()) return tERROR{0};
    // The task and the timer are the sink's: they stay while the dialog runs, whatever the console
    // releases meanwhile.
    const Keeper keeper(*this);
    // The check runs on the timer's thread while the console may release the page, and its settings
    // with it: it works on a copy, taken back only when the page is still there.
    Settings work(*settings);
    CQuorValidationProgressIndicatorDlg dialog;
    m_Task.SetFunction([this, &work, &dialog] { ValidateSettingsTask(&work, &dialog); });
    Check(static_cast<bool>(m_pTimer), __LINE__);
    CheckResult(m_pTimer->Set(&m_Task, 0), __LINE__);
    CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
    const tDWORD result = dialog.DoModal(root, "QuorValidation", kProgressDialogFlags, 0, false, 0);
    // The task holds the dialog: it must be done before the dialog goes.
    m_pTimer->CancelAndWait(&m_Task);
    // The function held references to work and dialog, which are locals of this call; clearing it
    // leaves no dangling captures in m_Task, which outlives them.
    m_Task.Clear();
    // The page went while the dialog ran: what it showed is not to be applied, however the check ended.
    Check(result == 1 && !keeper.Released(), __LINE__);
    // Only the fields the worker fills in are copied back; the address and port were just read.
    settings->quorCertificate = work.quorCertificate;
    settings->quorLogin = work.quorLogin;
    settings->quorPassword = work.quorPassword;
    return tERROR{0};
  });
}

// The lambda in ValidateSettings drops the return value, so the outcome travels by status. Each
// way out sends one, because a status is what makes the progress dialog close itself.
tERROR CQuorConnection::ValidateSettingsTask(Settings* settings, CQuorValidationProgressIndicatorDlg* dialog) {
  try {
    Check(settings != nullptr && dialog != nullptr, __LINE__);
    const tERROR address = IsValidQuorAddress(settings->quorAddress);
    if (address < 0) {
      NotifyValidationStatus(kStatusInvalidAddress);
      return address;
    }
    CheckResult(GetCertificate(dialog, settings->quorAddress, settings->quorPort, settings->quorCertificate), __LINE__);
    uvo::iface_ptr_t<quor_service::IQuorClient> client;
    CheckResult(ConstructQuorClient(settings->quorAddress, settings->quorPort, settings->quorCertificate, client.put()),
                __LINE__);
    cWString password;
    // Kept as a code instead of going through CheckResult: a throw would reach the catch below and
    // show the general connection failure instead of one of the two credential messages.
    const tERROR credentials = GetCredentials(dialog, client.get(), settings->quorLogin, password);
    if (credentials < 0) {
      NotifyValidationStatus(UvoResultKeptFromQlError(credentials) == uvo::eAccessDenied ? kStatusCredentialsRefused
                                                                                         : kStatusNoCredentials);
      password.Clear();
      return QlErrorKeptFromUvoResult(uvo::eUnspecified);
    }
    const std::string utf8 = Utf8(password);
    password.Clear();
    if (utf8.empty()) {
      // No password for the new login: keeping the old one would pair it with another account.
      settings->quorPassword.Resize(0);
    } else {
      CheckResult(EncryptPassword(utf8, settings->quorPassword), __LINE__);
    }
    client.reset();
    // The status is sent before m_Lock is taken, so no event is raised while the lock is held. The
    // flag may be set after the dialog has closed, but CancelAndWait in ValidateSettings holds the
    // GUI thread until the task is done.
    NotifyValidationStatus(kStatusSucceeded);
    tsa::Lock lock(m_Lock);
    m_bValidated = true;
    return tERROR{0};
  } catch (...) {
    // NotifyValidationStatus catches its own exceptions, so the one being handled here is still
    // current when ManageCurrentGuiException looks at it.
    NotifyValidationStatus(kStatusConnectionFailure);
    return ManageCurrentGuiException("gui\tCQuorConnection::ValidateSettingsTask ");
  }
}

// ---- Address checks ----------------------------------------------------------------------------

tERROR CQuorConnection::IsValidQuorAddress(const cWString& address) {
  return Guarded("gui\tCQuorConnection::IsValidQuorAddress ", [&] {
    const std::u16string_view text(address.Text(), address.Length());
    Check(!uvo::text::EqualsAsciiNoCase(text, std::u16string_view(u"localhost")), __LINE__);
    const std::string narrow = Utf8(address);
    if (IsValidIPv4(narrow)) return tERROR{0};
    if (IsValidFQDN(narrow)) return tERROR{0};
    Fail(__LINE__);
  });
}

// Accepts IPv4 only. A text that parses as IPv6, such as ::1, is turned down first.
bool CQuorConnection::IsValidIPv4(const std::string& address) {
  try {
    boost::system::error_code error;
    boost::asio::ip::make_address_v6(address, error);
    if (!error) return false;
    const boost::asio::ip::address_v4 parsed = boost::asio::ip::make_address_v4(address, error);
    if (error) return false;
    return (parsed.to_uint() >> 24) != 127;
  } catch (...) {
    return false;
  }
}

// Never returns false: a text that does not match makes Check throw, and the caller's Guarded
// turns that into an error code.
bool CQuorConnection::IsValidFQDN(const std::string& address) {
  // The name has 4 to 253 characters: one or more labels, each followed by a dot, then 2 to 63
  // letters. A label has 1 to 63 characters, does not start with a hyphen and ends in a letter or
  // digit. So a.co passes, while server has no dot and a.b is too short.
  static const tgbgui::CRegex rule(
      "(?=^.{4,253}$)(^((?!-)[a-zA-Z0-9_-]{0,62}[a-zA-Z0-9]\\.)+[a-zA-Z]{2,63}$)");
  std::string lower = address;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  Check(rule.FullMatch(lower), __LINE__);
  return true;
}

// ---- The client --------------------------------------------------------------------------------

tERROR CQuorConnection::ConstructQuorClient(const cWString& address, tDWORD port, const ByteVector& certificate,
                                            quor_service::IQuorClient** client) {
  return Guarded("gui\tCQuorConnection::ConstructQuorClient ", [&] {
    Check(!address.IsEmpty() && port != 0 && client != nullptr, __LINE__);
    Check(static_cast<bool>(m_pLocator), __LINE__);
    uvo::iface_ptr_t<quor_service::IQuorClientFactory> factory;
    CheckResult(m_pLocator->GetInterface(quor_service::IQuorClientFactory::Iid, 0, factory.put_void()), __LINE__);
    Check(static_cast<bool>(factory), __LINE__);
    // Held locally until Construct has succeeded: on an earlier failure the object is released and
    // *client stays untouched.
    uvo::iface_ptr_t<quor_service::IQuorClient> made;
    CheckResult(factory->CreateClient(made.put()), __LINE__);
    Check(static_cast<bool>(made), __LINE__);
    quor_service::QuorClientSettings settings;
    settings.serviceAddress = ToFrameworkString(address);
    settings.servicePort = static_cast<std::uint16_t>(port & 0xFFFF);
    settings.certificate = uvo::types::byte_vector_t(certificate.begin(), certificate.end());
    settings.userAgent.productName = "Windows";
    settings.userAgent.componentName = "quorlink";
    settings.userAgent.buildVersion = "0.0";
    // The address, port and certificate reach the new client only through this separate interface,
    // so Construct must come before the client is used.
    uvo::iface_ptr_t<quor_service::IQuorClientConstruct> construct;
    CheckResult(made->QueryInterface(quor_service::IQuorClientConstruct::Iid, construct.put_void()), __LINE__);
    CheckResult(construct->Construct(&settings), __LINE__);
    *client = made.detach();
    return tERROR{0};
  });
}

// ---- Credentials -------------------------------------------------------------------------------

tERROR CQuorConnection::GetCredentials(CQuorValidationProgressIndicatorDlg* dialog, quor_service::IQuorClient* client,
                                       cWString& login, cWString& password) {
  // Gets the account in one of two ways. In a domain it first tries a domain session; outside one,
  // or if that is denied, it asks the user for the administrator password. login and password are
  // written only after one way has worked.
  return Guarded("gui\tCQuorConnection::GetCredentials ", [&] {
    Check(dialog != nullptr && client != nullptr, __LINE__);
    quor_service::QuorAccountInfo info;
    uvo::iface_ptr_t<quor_service::IQuorClientSession> session;
    bool have = false;
    if (m_bInDomain != 0) {
      CheckResult(client->CreateDomainSession(session.put()), __LINE__);
      const tERROR result = GetQuorAccountInfo(session.get(), info);
      if (result >= 0) {
        have = true;
      } else if (result == uvo::eAccessDenied) {
        // Denied access only rules out the domain session, which is dropped before the password is
        // asked for. Any other error ends the method without a prompt.
        session.reset();
      } else {
        Fail(__LINE__);
      }
    }
    if (!have) {
      cSerObj<cQuorPasswordRequest> request;
      Check(request.Create() >= 0 && !request.IsEmpty(), __LINE__);
      request->wasInDomain = m_bInDomain != 0 ? 1 : 0;
      // The request is both question and answer: the dialog fills in password or cancelled, and
      // both are read as soon as the event returns.
      SendValidationEvent(request.Get(), kQuestionEventFlags);
      // A withdrawn password is never sent: the user cancelled the check of these credentials.
      if (request->cancelled != 0) throw uvo::CheckResultFailedException(kSource, __LINE__, uvo::eAccessDenied);
      std::string typed = Utf8(request->password);
      request->password.Clear();
      const uvo::result_t created = client->CreateSession("admin", typed.c_str(), session.put());
      // Overwritten before the result is tested, so that a refused session does not throw past
      // this line with the password still in the string.
      std::fill(typed.begin(), typed.end(), '\0');
      CheckResult(created, __LINE__);
      CheckResult(GetQuorAccountInfo(session.get(), info), __LINE__);
    }
    AssignWide(login, info.login);
    AssignWide(password, info.password);
    return tERROR{0};
  });
}

// Reads the account named agent. A failure comes back as a code, which lets GetCredentials tell a
// denied domain session from other errors.
tERROR CQuorConnection::GetQuorAccountInfo(quor_service::IQuorClientSession* session,
                                           quor_service::QuorAccountInfo& info) {
  return Guarded("gui\tCQuorConnection::GetQuorAccountInfo ", [&] {
    Check(session != nullptr, __LINE__);
    uvo::iface_ptr_t<quor_service::IQuorAccountService> service;
    CheckResult(session->GetAccountService(service.put()), __LINE__);
    Check(static_cast<bool>(service), __LINE__);
    CheckResult(service->GetAccountInfo("agent", info), __LINE__);
    return tERROR{0};
  });
}

// ---- Password and status -----------------------------------------------------------------------

tERROR CQuorConnection::EncryptPassword(const std::string& password, ByteVector& out) {
  return Guarded("gui\tCQuorConnection::EncryptPassword ", [&] {
    // 1 is not a failure code, so an empty password passes CheckResult and leaves out as it was.
    // ValidateSettingsTask handles that case before calling.
    if (password.empty()) return tERROR{1};
    out.Resize(0);
    std::string cipher;
    CheckResult(product::encryption::EncryptSettingsText(m_pLocator.get(), password.data(), password.size(), cipher),
                __LINE__);
    for (const char byte : cipher) {
      std::uint8_t* const slot = out.Add();
      if (slot == nullptr) throw std::bad_alloc();
      *slot = static_cast<std::uint8_t>(byte);
    }
    return tERROR{0};
  });
}

bool CQuorConnection::SendValidationEvent(cSerializable* record, tDWORD flags) {
  CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
  if (root == nullptr) return false;
  root->SendEvent(kQuorValidationEvent, record, flags, nullptr, 0);
  return true;
}

void CQuorConnection::NotifyValidationStatus(tDWORD status) {
  try {
    cSerObj<cQuorValidationStatus> record;
    if (record.Create() < 0 || record.IsEmpty()) return;
    record->status = status;
    SendValidationEvent(record.Get(), 0);
  } catch (...) {
    ManageCurrentGuiException("gui\tCQuorConnection::NotifyValidationStatus ");
  }
}

CItemSink* CreateQuorConnectionSink(tDWORD local) { return new CQuorConnection(local != 0); }
