/*
 * Gives a sink attached to a dialog item its neutral callback answers, so a derived sink overrides
 * just what it needs, and handles its teardown. SetItem stores the item in the sink, and Detach
 * cuts the link from both sides. Destroy deletes the sink at once unless a Keeper is counted in
 * m_nKeepers; then it marks the sink released, and the last Keeper to go finishes the deletion,
 * through the modal run queue if that accepts it.
 */
#include <tgbgui/item_sink.h>

#include <tgbgui/modal_runs.h>

CItemSink::~CItemSink() { Detach(); }

// An item that already points at another sink keeps that one. A second call finds m_pItem null and
// does nothing, so the destructor may follow a Destroy that has detached already.
void CItemSink::Detach() noexcept {
  // The item must not keep pointing at a sink that is gone.
  if (m_pItem != nullptr && m_pItem->m_pSink == this) m_pItem->m_pSink = nullptr;
  m_pItem = nullptr;
}

// The sink must come from new, and the caller must not touch it afterwards: without a keeper it is
// gone on return.
void CItemSink::Destroy() {
  if (m_nKeepers == 0) {
    delete this;
    return;
  }
  // The item goes now; the sink's memory stays for the call that keeps it.
  Detach();
  m_bReleased = true;
}

CItemSink::Keeper::~Keeper() {
  // With two keepers and a Destroy in between, the first to end takes the count from 2 to 1 and
  // returns; the second reaches 0 and deletes. Without a Destroy the sink lives on.
  if (--sink_.m_nKeepers != 0 || !sink_.m_bReleased) return;
  // The frames below the keeper's (the click that led into the run) may still be the sink's own.
  if (!tgbgui::DeleteAtConsoleBoundary(&sink_)) delete &sink_;
}
void CItemSink::CreateSink(CItemBase*, void*) {}
void CItemSink::OnInitProps(CItemProps*) {}
void CItemSink::OnCreate() {}
void CItemSink::OnDestroy() {}
bool CItemSink::Query10(tWord) { return true; }
void CItemSink::Notify11(tWord) {}
void CItemSink::OnInit() {}
void CItemSink::OnInited() {}
void CItemSink::Notify14(tWord) {}
void CItemSink::Notify15(tWord, tWord) {}
bool CItemSink::Query16(tWord, tWord) { return true; }
bool CItemSink::Query17(tWord) { return false; }
bool CItemSink::OnClicked(CItemBase*, tWord, tWord) { return false; }
bool CItemSink::OnKeyDown(tDWORD, tWord) { return false; }
bool CItemSink::Query20(tWord, tWord) { return false; }
bool CItemSink::OnChangingData(CItemBase*) { return true; }
bool CItemSink::OnChangedData(CItemBase*) { return false; }
void CItemSink::OnItemChanged(CItemBase*) {}
void CItemSink::Notify24(tWord, tWord) {}
void CItemSink::Notify25(tWord) {}
void CItemSink::Notify26(tWord) {}
void CItemSink::Notify27(tWord) {}
bool CItemSink::Query28(tWord, tWord) { return true; }
void CItemSink::OnEvent(tDWORD, void*) {}

// Passes the event on to OnEvent and drops the last word, so overriding OnEvent is enough to
// receive forwarded events too.
bool CItemSink::OnEventForward(tDWORD eventId, void* data, tWord) {
  OnEvent(eventId, data);
  return true;
}

void CItemSink::OnTimer(tWord) {}
void* CItemSink::Query32() { return nullptr; }
bool CItemSink::GetHelpId(tDWORD*) { return false; }
bool CItemSink::Query34(tWord, tWord, tWord, tWord, tWord, tWord) { return false; }
bool CItemSink::Query35(const char*) { return false; }
bool CItemSink::Query36() { return false; }
void CItemSink::Notify37(tWord) {}
void* CItemSink::GetListData() { return nullptr; }
bool CItemSink::OnSetType(tDWORD) { return false; }
bool CItemSink::OnSetValue(cNodeValue&) { return false; }
bool CItemSink::OnGetValue(cNodeValue&) { return false; }
bool CItemSink::Query42() { return false; }
bool CItemSink::Query43() { return false; }
bool CItemSink::IsFieldLocked(CItemBase*) { return false; }
const char* CItemSink::GetSectionName() { return ""; }

bool CItemSink::SetItem(CItemBase* item) {
  m_pItem = item;
  return true;
}

template class CItemSinkT<CItemBase, CItemSink>;
template class CItemSinkT<CDialogItem, CItemSink>;
