// The "quorConnection" sink: checks the integration-server settings of the task
// "RemoteServicesProviderTask" against the server before they are stored (address, certificate
// trust, the agent account's credentials, the encrypted password), on the framework timer's
// thread behind a modal progress dialog; and the dialogs of that check.
#pragma once

#include <tgbgui/dialog_sink.h>

#include <settingsdlgs/quor_connection_state.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/timer.h>
#include <product/common/quor_validation_records.h>
#include <product/common/task_type_settings.h>
#include <quorlink/interfaces.h>
#include <quorlink/records.h>
#include <shared_utils/runnable_proxy.h>

#include <component/uvo/rtl/auto_object.h>

#include <cstdint>
#include <thread_safety/thread_safety.h>
#include <string>

// The GUI event that carries the validation's questions and its outcome.
inline constexpr tDWORD kQuorValidationEvent = 0x197AA113;

class CQuorConnection : public CDialogSink, public plugin::IQuorConnectionState {
 public:
  class CQuorValidationProgressIndicatorDlg;
  class CGetQuorAdminPasswordDialog;
  class AskToTrustCertificateDialog;

  using Settings = product::QuindleRemoteServicesProviderSettings;
  using ByteVector = decltype(Settings::quorCertificate);

  // Outcomes the progress dialog shows.
  enum Status : tDWORD {
    kStatusSucceeded = 1,
    kStatusConnectionFailure = 2,
    kStatusNoCredentials = 3,
    kStatusCredentialsRefused = 4,
    kStatusInvalidAddress = 5,
  };

  // local: work with the plug-in's own locator, else with the agent's.
  explicit CQuorConnection(bool local);
  ~CQuorConnection() override;

  // "isInDomain" only.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "validate_quor_settings", "validate_encryption_settings", "on_quor_settings_changed" only.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;

  void ClearValidated() override;
  // The policy page's check: the settings of the item's "RemoteServicesProviderTask" profile.
  tERROR ValidateSettings() override;

  tERROR Initialize();
  bool IsInDomain();
  tERROR ValidateQuorSettings();
  tERROR ValidateEncryptionSettings();
  tERROR ValidateSettings(Settings* settings);
  tERROR ValidateSettingsTask(Settings* settings, CQuorValidationProgressIndicatorDlg* dialog);

  tERROR IsValidQuorAddress(const cWString& address);
  static bool IsValidIPv4(const std::string& address);
  // Throws a failed check when the name does not match.
  static bool IsValidFQDN(const std::string& address);

  tERROR ConstructQuorClient(const cWString& address, tDWORD port, const ByteVector& certificate,
                             quor_service::IQuorClient** client);
  tERROR GetCredentials(CQuorValidationProgressIndicatorDlg* dialog, quor_service::IQuorClient* client, cWString& login,
                        cWString& password);
  tERROR GetQuorAccountInfo(quor_service::IQuorClientSession* session, quor_service::QuorAccountInfo& info);

  tERROR GetCertificate(CQuorValidationProgressIndicatorDlg* dialog, const cWString& address, tDWORD port,
                        ByteVector& certificate);
  tERROR ValidateCertificate(CQuorValidationProgressIndicatorDlg* dialog, const uvo::types::u16string_t& address,
                             const quor_service::security::QuorCertificateChain& chain);
  bool IsTrustedCertificate(const std::string& key, const quor_service::security::ValidationResults& results);
  void SetCertificateAsTrusted(const std::string& key, const quor_service::security::ValidationResults& results);

  tERROR EncryptPassword(const std::string& password, ByteVector& out);
  void NotifyValidationStatus(tDWORD status);

  bool IsLocal() const noexcept { return m_bLocal; }
  bool InDomain() const noexcept { return m_bInDomain != 0; }
  bool Validated() const;

  // Where trusted certificates are kept (HKLM, 32-bit view), one subkey per fingerprint.
  static constexpr const char* kCertificatesKey =
      "SOFTWARE\\PlovexLab\\Components\\34\\Products\\DRUMO\\5.2.0.0\\DRUMO5_2\\Settings\\Certificates\\";
  static constexpr const char* kValidationResultsValue = "ValidationResults";

 private:
  // The settings of the item's "RemoteServicesProviderTask" profile; with `changedOnly` null when
  // the profile is unchanged.
  Settings* ProfileSettings(bool changedOnly, bool& changed);
  // Sends the record in the validation event through the GUI root of the item (flags 1: waits for
  // the answer); false without a root.
  bool SendValidationEvent(cSerializable* record, tDWORD flags);
  tDWORD RegistryViewFlag() const;

  bool m_bLocal;
  // 32-bit, as the GUI reads and writes the variable bound to it.
  tDWORD m_bInDomain = 0;
  mutable tsa::Mutex m_Lock;
  bool m_bValidated TSA_GUARDED_BY(m_Lock) = false;
  uvo::iface_ptr_t<uvo::IServiceLocator> m_pLocator;
  uvo::iface_ptr_t<uvo::ITimer> m_pTimer;
  uvo::AutoObject<shared_utils::RunnableProxy> m_Task;
};

// The modal dialog while the check runs: it asks the questions and shows the outcome.
class CQuorConnection::CQuorValidationProgressIndicatorDlg : public CDialogSink {
 public:
  CQuorValidationProgressIndicatorDlg() noexcept;
  void OnEvent(tDWORD eventId, void* data) override;
};

// The administrator password question.
class CQuorConnection::CGetQuorAdminPasswordDialog : public CDialogSink {
 public:
  explicit CGetQuorAdminPasswordDialog(bool wasInDomain);
  ~CGetQuorAdminPasswordDialog() override;
  // "quorAdminPassword" (text), "wasInDomain" (boolean).
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;

  cWString& Password() noexcept { return m_Password; }
  bool WasInDomain() const noexcept { return m_bWasInDomain != 0; }

 private:
  cWString m_Password;
  // 32-bit, as the GUI reads and writes the variable bound to it.
  tDWORD m_bWasInDomain;
};

// The trust question over the certificate's DER bytes; "show_certificate" opens the viewer.
class CQuorConnection::AskToTrustCertificateDialog : public CDialogSink {
 public:
  explicit AskToTrustCertificateDialog(const ByteVector& der);
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  // The system's certificate viewer over the dialog's window.
  void ShowCertificate();

  const ByteVector& Der() const noexcept { return m_Der; }

 private:
  ByteVector m_Der;
};

// The creator the root sinks call (argument: the local flag).
CItemSink* CreateQuorConnectionSink(tDWORD local);
