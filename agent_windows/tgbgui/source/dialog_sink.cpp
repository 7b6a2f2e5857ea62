/*
 * Runs a described dialog modally and answers its events. DoModal has the parent's root create the
 * item with this object as its sink, then shows, runs and destroys it. While it runs, Close ends
 * it with a result, and OnClosing asks the close handler if one is set. The other hooks are plain
 * default answers.
 */
#include <tgbgui/dialog_sink.h>

#include <tgbgui/modal_runs.h>

#include <utility>

CDialogSink::~CDialogSink() = default;

bool CDialogSink::Query47(tWord) { return true; }

// Both sides end up with the union: 1 here and 4 in *flags leave 5 in both. A null pointer only
// reads the current flags.
tDWORD CDialogSink::MergeFlags(tDWORD* flags) {
  if (flags == nullptr) return m_nFlags;
  *flags |= m_nFlags;
  m_nFlags |= *flags;
  return *flags;
}

bool CDialogSink::OnOk() { return true; }

bool CDialogSink::OnClosing(tDWORD* reason) {
  if (!m_pCloseHandler) return true;
  return m_pCloseHandler->OnClose(m_pItem, reason != nullptr ? *reason : 0);
}

bool CDialogSink::OnApply() { return true; }
bool CDialogSink::Query52() { return true; }
bool CDialogSink::Query53() { return true; }
void* CDialogSink::Query54() { return nullptr; }
void CDialogSink::Notify55() {}

void CDialogSink::SetCloseHandler(std::shared_ptr<CDialogCloseHandler> handler) {
  m_pCloseHandler = std::move(handler);
}

tDWORD CDialogSink::DoModal(CItemBase* parent, const char* section, tDWORD style, tWord, bool singleInstance,
                            tWord) {
  // The style counts only while no flags are set; likewise m_strSection goes before the section
  // argument.
  if (m_nFlags == 0) m_nFlags = style;
  const std::string name = !m_strSection.empty() ? m_strSection : std::string(section != nullptr ? section : "");
  if (parent == nullptr) return 0;
  CRootItem* const root = parent->GetRoot();
  if (root == nullptr || !root->HasDescription()) return 0;
  void* const owner = parent == root->m_pTopItem ? root->GetOwnerWindow(parent) : nullptr;
  // An open dialog found here is raised instead of a second one being made, and the caller gets 0
  // just as on a failure.
  if (CDialogItem* open = root->FindDialog(name.c_str(), singleInstance)) {
    open->BringToFront();
    return 0;
  }
  CItemBase* const item = root->CreateItem(name.c_str(), this, owner);
  if (item == nullptr) return 0;
  // The section may describe another kind of item, so the type must be checked before the cast
  // below.
  if (item->m_strItemType != "dialog") {
    item->Destroy();
    return 0;
  }
  auto* const dialog = static_cast<CDialogItem*>(item);
  // The console may act while the dialog runs (release its page, deinitialise the plug-in): the
  // dialog's memory stays until the run is over, the GUI's code until the console's call returns.
  const tgbgui::ModalRunGuard running;
  const CLockedItem locked(*dialog);
  dialog->Show();
  const tDWORD result = dialog->RunModal(owner);
  dialog->Destroy();
  return result;
}

bool CDialogSink::Close(tDWORD result) {
  CDialogItem* const dialog = TypedItem();
  return dialog != nullptr && dialog->EndDialog(result);
}
