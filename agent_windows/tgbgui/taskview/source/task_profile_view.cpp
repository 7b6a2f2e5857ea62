#include <taskview/task_profile_view.h>

bool CTaskProfileView::cNodeSaveSettings::Exec(cNodeValue& result, cNodeContext*, bool) {
  result.Clear();
  return true;
}
bool CTaskProfileView::cNodeApplySettings::Exec(cNodeValue& result, cNodeContext*, bool) {
  result.Clear();
  return true;
}
bool CTaskProfileView::cNodeIsDataChanged::Exec(cNodeValue& result, cNodeContext*, bool) {
  result.Clear();
  return true;
}
bool CTaskProfileView::cNodeRevertSettings::Exec(cNodeValue& result, cNodeContext*, bool) {
  result.Clear();
  return true;
}

CProfile* CTaskProfileView::_Data::FindProfile(const char16_t*) { return nullptr; }
tERROR CTaskProfileView::_Data::SaveSettings() { return static_cast<tERROR>(0x80000043u); }

CTaskProfileView::CTaskProfileView(tDWORD mode, void*) : m_nMode(mode & 3), m_Data(*this) {}
CTaskProfileView::CTaskProfileView(CProfile* master, const char16_t*) : m_pMasterProfiles(master), m_Data(*this) {}
CTaskProfileView::~CTaskProfileView() = default;

cNode* CTaskProfileView::CreateOperator(const char*, cNode**, void*) { return nullptr; }
void CTaskProfileView::CreateSink(CItemBase*, void*) {}
void CTaskProfileView::OnCreate() {}
void CTaskProfileView::OnInit() {}
void CTaskProfileView::OnInited() {}
bool CTaskProfileView::OnChangedData(CItemBase*) { return false; }
void CTaskProfileView::OnItemChanged(CItemBase*) {}
void CTaskProfileView::OnEvent(tDWORD, void*) {}
void CTaskProfileView::OnTimer(tWord) {}
bool CTaskProfileView::OnApply() { return false; }
bool CTaskProfileView::SelectProfile(const char16_t*) { return false; }
const char* CTaskProfileView::GetKind() { return "task"; }
void CTaskProfileView::AdjustSchedule(cSerializable*, tDWORD) {}
tERROR CTaskProfileView::SaveSettings(bool) { return static_cast<tERROR>(0x80000043u); }
bool CTaskProfileView::Apply() { return false; }
tERROR CTaskProfileView::RevertSettings() { return static_cast<tERROR>(0x80000043u); }
bool CTaskProfileView::ApplyEnabledChange(CProfile*, const char*, std::int64_t) { return false; }

bool BindProfileSettings(CItemBase*, CProfile*, const char*, bool) { return false; }
void BindProductProfileToRoot(tDWORD, CRootItem*, tDWORD) {}
CItemSink* CreateTaskProfileView(tDWORD mode, void* context) { return new CTaskProfileView(mode, context); }
