// The two threat lists of the console ("taskbackupp": backed-up threats, "taskunthreat": untreated
// ones) over the agent's antimalware facade: rows read lazily, the counters the script binds, and
// the treat, discard and restore operators.
#pragma once

#include <ui_common/list_view.h>

#include <agent/task_services.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/types/vector.h>
#include <product/common/threat_records.h>

#include <atomic>
#include <cstdint>

namespace product::ui {

// List modes as the sink factory creates them.
inline constexpr tDWORD kThreatsListBackup = 1;
inline constexpr tDWORD kThreatsListUntreated = 2;

class CThreatsList : public CListViewSink {
 public:
  // Receives the facade's change notice from any thread; it only raises a flag.
  class AmFacadeEvents final : public antimalware::IThreatEvents {
   public:
    AmFacadeEvents() noexcept;
    AmFacadeEvents(const AmFacadeEvents&) = delete;
    AmFacadeEvents& operator=(const AmFacadeEvents&) = delete;

    std::int32_t AddRef() override;
    std::int32_t Release() override;
    uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override;
    uvo::result_t OnThreatsChanged() override;

    // 1 -> 0; true when the flag was set.
    bool Consume() noexcept;

   private:
    ~AmFacadeEvents();

    std::atomic<std::int32_t> references_{1};
    std::atomic<std::uint32_t> changed_{0};
  };

  explicit CThreatsList(tDWORD mode);
  ~CThreatsList() override;

  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  void OnInitProps(CItemProps* props) override;
  bool OnKeyDown(tDWORD key, tWord word) override;
  void OnTimer(tWord flags) override;
  bool GetInfo(tWord record) override;
  void* GetItem(tDWORD index) override;
  void PrepareRows(tWord first, tWord count) override;
  bool OnListMasterEvent(tDWORD event, tWord word) override;
  bool CanOperateItem(const CListRow& row, tDWORD operation) override;

  uvo::result_t InitThreatsInterfaces(uvo::IServiceLocator* locator);
  bool GetThreats();
  void DiscardItems(bool allRows);
  void TreatItems(bool allRows, bool rowFilter);
  void RestoreItems(bool allRows);
  bool UpdateThreatsStatistics();

  // The facade's kind for a list mode (1 -> 4, 2 -> 1, else 0).
  static std::uint32_t KindOfMode(tDWORD mode) noexcept;
  // The row's object kind for the facade's threat kind.
  static tDWORD ObjectKindOf(std::uint32_t threatKind) noexcept;
  // Seconds since 1970 of a framework date-time: 0 -> 0xFFFFFFFF, before 1970 -> 0x7FFFFFFF.
  static tDWORD DetectTimeOf(std::uint64_t dateTime) noexcept;
  // The threat's fields written into the row record; 0 or the failure of a text import.
  static tERROR ConvertToRow(const antimalware::ThreatInfo& info, cInfectedObjectInfo& row) noexcept;

  std::int32_t UntreatedCount() const noexcept { return m_nUntreated; }
  std::int32_t SelectedCount() const noexcept { return m_nSelected; }
  std::size_t RowCount() const noexcept { return m_ThreatIds.size(); }
  std::uint64_t LastReadTime() const noexcept { return m_nLastReadTime; }

 private:
  uvo::iface_ptr_t<antimalware::IThreatsInfoProvider> Provider() const;
  // The threat ids of the selected rows, or of all rows chosen by the filter.
  uvo::types::vector_t<std::uint64_t> CollectIds(bool allRows, bool rowFilter);
  template <class Visit>
  void ForEachRow(bool allRows, bool rowFilter, Visit visit);
  bool HasSelectedRow();

  uvo::iface_ptr_t<IThreatsOperations> m_pOperations;
  uvo::types::vector_t<std::uint64_t> m_ThreatIds;
  uvo::types::vector_t<antimalware::ThreatInfo> m_RowCache;
  std::uint32_t m_nFirstCached = 0;
  std::uint64_t m_nLastReadTime = 0;
  uvo::iface_ptr_t<antimalware::IThreatEventsSubscription> m_pSubscription;
  uvo::iface_ptr_t<antimalware::IThreatEvents> m_pSubscribed;
  uvo::iface_ptr_t<AmFacadeEvents> m_pEvents;
  antimalware::ThreatsStatistics m_Statistics{};
  cInfectedObjectInfo m_Row;
  tDWORD m_nMode;
  std::int32_t m_nUntreated = 0;
  std::int32_t m_nSelected = 0;
};

// The sink factory's creators of the two lists.
CItemSink* CreateBackupThreatsListSink(CItemBase* item, void* context);
CItemSink* CreateUntreatedThreatsListSink(CItemBase* item, void* context);

}  // namespace product::ui
