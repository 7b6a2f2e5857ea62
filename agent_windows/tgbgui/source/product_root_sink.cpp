#include <tgbgui/product_root_sink.h>

#include <tgbgui/localized_file.h>

#include <plugin/gui_stub_access.h>
#include <plugin/root_trace.h>
#include <product/common/mem_chunk.h>
#include <product/common/scan_settings.h>
#include <quindle/crypto_helper.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace {

std::atomic<CZol6RootSink::tConnectionCreator> g_connectionCreator{nullptr};

constexpr char kSkinLocMacro[] = "%SkinLoc%";
constexpr tDWORD kSkinLocLength = sizeof(kSkinLocMacro) - 1;

constexpr tDWORD kLevelFailure = 300;

// The helper's conversion of the text in place (the bound wrapper writes it back as it goes).
tERROR Crypt(hOBJECT helper, cWString& text, tDWORD flags) {
  cSerString wrapper(text);
  return reinterpret_cast<IQuindleCryptoHelper*>(helper)->Crypt(&wrapper, flags);
}

uvo::types::u16string_t ToPath(const cWString& text) { return uvo::types::u16string_t(text.Text()); }

}  // namespace

void CZol6RootSink::SetConnectionCreator(tConnectionCreator creator) noexcept { g_connectionCreator = creator; }

CZol6RootSink::~CZol6RootSink() { delete std::exchange(m_pConnection, nullptr); }

void* CZol6RootSink::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || std::strcmp(name, "product") != 0 || m_pItem == nullptr) return nullptr;
  CRootItem* const root = m_pItem->GetRoot();
  return root != nullptr ? root->m_ProductData : nullptr;
}

bool CZol6RootSink::IsTipTest() { return tgbgui::ExpandRootMacroInt(*this, "%TipTest%") != 0; }

bool CZol6RootSink::IsGuiController() { return tgbgui::ExpandRootMacroInt(*this, "%GuiController%") != 0; }

bool CZol6RootSink::CryptText(cWString& text, bool encrypt) {
  const hOBJECT helper = plugin::GuiStubCryptoHelper();
  if (helper == nullptr) {
    RootTrace(g_QuindleRoot, kLevelFailure, "gui\tGUI::CryptoHelper not created.");
    return false;
  }
  const tDWORD flags = quindle::kCryptProduct | (encrypt ? 0 : quindle::kCryptDecrypt);
  return Crypt(helper, text, flags) >= 0;
}

bool CZol6RootSink::IsSameCryptText(const cWString& stored, const cWString& plain) {
  const hOBJECT helper = plugin::GuiStubCryptoHelper();
  if (helper == nullptr) return false;
  cWString decrypted(stored);
  if (Crypt(helper, decrypted, quindle::kCryptProduct | quindle::kCryptDecrypt) < 0) return false;
  return decrypted.Equals(plain);
}

void CZol6RootSink::GetLocalization(std::string& out, tWord, tWord) {
  out.clear();
  cWString localization;
  tgbgui::ExpandRootMacro(*this, localization, "%Localization%");
  cCharBuff<64> narrow;
  if (localization.ToCharBuff(quindle::kCodePageNarrow, narrow) == quindle::kOk && narrow.used != 0) {
    out = narrow.Text();
  }
}

void CZol6RootSink::GetHelpFile(cWString& out) {
  tgbgui::ExpandRootMacro(*this, out, "%HelpFile%");
  const tDWORD at = out.Find(kSkinLocMacro);
  if (at == quindle::kStringNotFound) return;
  cWString localization;
  tgbgui::ExpandRootMacro(*this, localization, "%Localization%");
  uvo::types::u16string_t found;
  try {
    if (!tgbgui::FindLocalizedFile(ToPath(out.Substring(0, at)), ToPath(localization),
                                   ToPath(out.Substring(at + kSkinLocLength)), found)) {
      return;
    }
  } catch (const uvo::CheckResultFailedException&) {
    // No product localization name: the help path stays as expanded.
    return;
  }
  out = found.c_str();
}

bool CZol6RootSink::ExpandMacro(cWString& text) { return tgbgui::ExpandMacroThroughProduct(text); }

CItemSink* CZol6RootSink::GetQuorConnectionSink() {
  if (m_pConnection == nullptr) {
    if (const tConnectionCreator creator = g_connectionCreator.load()) m_pConnection = creator(0);
  }
  return m_pConnection;
}
