// The GUI thread's side of the validation: the progress dialog that answers the worker's questions
// and shows the outcome, the administrator password dialog and the certificate trust dialog.
#include <settingsdlgs/quor_connection.h>

#include <tgbgui/threats_list.h>

#include <pal/cryptui.h>
#include <pal/wincrypt.h>
#include <product/common/ser_obj.h>
#include <quindle/type_ids.h>

#include <cstring>
#include <vector>

namespace {

constexpr tDWORD kQuestionDialogFlags = 0x2001;
constexpr tDWORD kErrorIcon = 16;

struct StatusMessage {
  tDWORD status;
  const char* text;
  const char* caption;
};
// kStatusSucceeded has no row because OnEvent handles it before the search. A status without a row
// closes nothing, so a new failure status needs one here.
constexpr StatusMessage kStatusMessages[] = {
    {CQuorConnection::kStatusConnectionFailure, "ErrQuorConnection", "ErrQuorConnection.caption"},
    {CQuorConnection::kStatusNoCredentials, "ErrQuorDefaultCredentials", "ErrQuorDefaultCredentials.caption"},
    {CQuorConnection::kStatusCredentialsRefused, "ErrQuorConnectionInvCreds", "ErrQuorConnectionInvCreds.caption"},
    {CQuorConnection::kStatusInvalidAddress, "ErrQuorConnectionInvAddress", "ErrQuorConnectionInvAddress.caption"},
};

class cNodeShowCertificate final : public cNode {
 public:
  explicit cNodeShowCertificate(CQuorConnection::AskToTrustCertificateDialog* dialog) noexcept : m_pDialog(dialog) {}
  // Does nothing when execute is false, so the viewer opens only on a real run of the operator.
  bool Exec(cNodeValue& /*result*/, cNodeContext* /*context*/, bool execute) override {
    if (execute && m_pDialog != nullptr) m_pDialog->ShowCertificate();
    return true;
  }

 private:
  CQuorConnection::AskToTrustCertificateDialog* m_pDialog;
};

}  // namespace

CQuorConnection::CQuorValidationProgressIndicatorDlg::CQuorValidationProgressIndicatorDlg() noexcept {
  m_strSection = "QuorValidation";
}

// Handles the worker's events by the type of the record. Answers to the password and trust
// questions are written into that same record, where GetCredentials finds the password; a status
// record ends the dialog.
void CQuorConnection::CQuorValidationProgressIndicatorDlg::OnEvent(tDWORD eventId, void* data) {
  if (eventId != kQuorValidationEvent || data == nullptr) return;
  auto* const record = static_cast<cSerializable*>(data);
  if (record->IsBasedOn(cQuorPasswordRequest::kSerId)) {
    auto& request = *static_cast<cQuorPasswordRequest*>(record);
    CGetQuorAdminPasswordDialog dialog(request.wasInDomain != 0);
    const tDWORD result = dialog.DoModal(m_pItem, nullptr, kQuestionDialogFlags, 0, false, 0);
    // Only a confirmed password goes to the server.
    if (result == 1) {
      // Copied while the password dialog still exists, because its destructor clears m_Password.
      request.password.Assign(dialog.Password());
    } else {
      request.password.Clear();
      // GetCredentials tests this flag before it looks at the password; an empty password alone
      // would not tell a cancelled question from a blank entry.
      request.cancelled = 1;
    }
  } else if (record->IsBasedOn(cQuorTrustRequest::kSerId)) {
    auto& request = *static_cast<cQuorTrustRequest*>(record);
    AskToTrustCertificateDialog dialog(request.certificate);
    // Anything but a result of 1 counts as a refusal.
    request.accepted = dialog.DoModal(m_pItem, nullptr, kQuestionDialogFlags, 0, false, 0) == 1 ? 1 : 0;
  } else if (record->IsBasedOn(cQuorValidationStatus::kSerId)) {
    const tDWORD status = static_cast<cQuorValidationStatus*>(record)->status;
    if (status == kStatusSucceeded) {
      // ValidateSettings applies the checked values only for a result of 1; the 2 used for
      // failures below makes its Check fail.
      Close(1);
      return;
    }
    for (const StatusMessage& message : kStatusMessages) {
      if (message.status != status) continue;
      // Shown before Close, while m_pItem can still serve as its parent.
      ShowGuiMessageBox(m_pItem, message.text, message.caption, kErrorIcon);
      Close(2);
      return;
    }
  }
}

CQuorConnection::CGetQuorAdminPasswordDialog::CGetQuorAdminPasswordDialog(bool wasInDomain)
    : m_bWasInDomain(wasInDomain ? 1 : 0) {
  m_strSection = "GetQuorAdminPasswordDialog";
}

CQuorConnection::CGetQuorAdminPasswordDialog::~CGetQuorAdminPasswordDialog() { m_Password.Clear(); }

void* CQuorConnection::CGetQuorAdminPasswordDialog::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || m_pItem == nullptr) return nullptr;
  CRootItem* const root = m_pItem->GetRoot();
  if (root == nullptr) return nullptr;
  if (std::strcmp(name, "quorAdminPassword") == 0) return root->CreateBinding(&m_Password, quindle::kTypeWString, 0);
  if (std::strcmp(name, "wasInDomain") == 0) return root->CreateBinding(&m_bWasInDomain, quindle::kTypeBool32, 0);
  return nullptr;
}

CQuorConnection::AskToTrustCertificateDialog::AskToTrustCertificateDialog(const ByteVector& der) {
  m_strSection = "AskToTrustCertificateDialog";
  // The dialog keeps its own copy, so ShowCertificate does not depend on the caller's buffer. If
  // Resize fails, nothing is copied.
  if (m_Der.Resize(der.Count()) >= 0) std::copy(der.begin(), der.end(), m_Der.begin());
}

cNode* CQuorConnection::AskToTrustCertificateDialog::CreateOperator(const char* name, cNode** /*args*/,
                                                                    void* /*allocator*/) {
  if (name == nullptr || std::strcmp(name, "show_certificate") != 0) return nullptr;
  return new cNodeShowCertificate(this);
}

// Shows the stored bytes in the system certificate viewer. The context made from them belongs to
// this method and is freed once the viewer has returned.
void CQuorConnection::AskToTrustCertificateDialog::ShowCertificate() {
  const std::vector<BYTE> bytes(m_Der.begin(), m_Der.end());
  PCCERT_CONTEXT const context = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, bytes.data(),
                                                              static_cast<DWORD>(bytes.size()));
  // Zeroed first so that options not set below stay off; dwSize tells the library which size of
  // structure it was given.
  CRYPTUI_VIEWCERTIFICATE_STRUCTA view{};
  view.dwSize = sizeof(view);
  // Without an item the viewer has no parent window.
  view.hwndParent = m_pItem != nullptr ? static_cast<HWND>(m_pItem->GetItemWindowHandle()) : nullptr;
  view.pCertContext = context;
  CryptUIDlgViewCertificateA(&view, nullptr);
  if (context != nullptr) CertFreeCertificateContext(context);
}
