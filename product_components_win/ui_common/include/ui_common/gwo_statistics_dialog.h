// The dialog with the cloud reputation statistics as the agent sees them. The agent answers on a
// thread of its own, into a callback object the dialog creates once and detaches when it closes.
#pragma once

#include <tgbgui/dialog_sink.h>
#include <tgbgui/node.h>

#include <agent/settings_services.h>
#include <product/common/date_time.h>
#include <quindle/types.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <cstdint>

class GuiCloudInfoHandlerImpl;

class CGwoStatisticsDialog : public CDialogSink {
 public:
  class cNodeUpdateStatistic;

  CGwoStatisticsDialog() noexcept;
  ~CGwoStatisticsDialog() override;

  // "whiteApplications" ... "responseTimestamp"; other names none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "update_statistic"; other names none.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1

  // Sends one request to the agent (the callback object made on the first); true when it was sent.
  bool UpdateStatistics();
  // The answer's fields into the dialog, then the controls refreshed. The callback calls it under
  // its lock, so the dialog cannot go meanwhile.
  void TakeCloudInfo(const gwo::cloud_info::CloudInfoRecord& record);

  struct Fields {
    std::int64_t whiteApplications = 0;
    std::int64_t malwareApplications = 0;
    std::int64_t totalFiles = 0;
    double knownFilesPercentage = 0;
    std::int64_t protectedUsers = 0;
    std::int64_t blockedThreats = 0;
    std::int64_t categorizedFileCounter = 0;
    tDATETIME responseTimestamp = 0;
  };
  const Fields& Values() const noexcept { return m_Fields; }
  GuiCloudInfoHandlerImpl* Callback() const noexcept { return m_pCallback.get(); }

 private:
  Fields m_Fields;
  uvo::iface_ptr_t<GuiCloudInfoHandlerImpl> m_pCallback;
};

namespace product::ui {

// The sink factory's creator of a "GwoStatistics" dialog, owned by the caller until attached.
CItemSink* CreateGwoStatisticsDialogSink(CItemBase* item, void* context);

}  // namespace product::ui
