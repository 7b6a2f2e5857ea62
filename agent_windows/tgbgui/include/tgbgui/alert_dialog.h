// The views of the alert dialogs: where a detected process came from (its creators, followed in
// the background by ProcessParentageTask) and what it did, the module information of a file, and
// the sender, subject and attachment of the mail that carried it.
#pragma once

#include <tgbgui/dialog_sink.h>
#include <tgbgui/item_sink.h>
#include <tgbgui/root_item_ptr.h>
#include <tgbgui/thread_task.h>

#include <product/common/alert_records.h>
#include <product/common/date_time.h>
#include <product/common/wstring.h>

#include <component/uvo/types/basic_string.h>

// "sw_viewparents": the creator, the parent and the ancestors of the process the dialog binds.
class CSWViewParentage : public CDialogSink {
 public:
  // An ancestor the task found (a cProgramEntry).
  static constexpr tDWORD kAncestorEvent = 0x23395417;

  CSWViewParentage() noexcept = default;
  ~CSWViewParentage() override = default;

  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnInit() override;
  void OnEvent(tDWORD eventId, void* data) override;

  // Published to the script; the ancestors nearest first.
  cVector<cProgramEntry, product::catalogue::MoverFor<cProgramEntry>> vCreators;
  tDATETIME tCreation = 0;
  tDWORD CreatorPid = 0;
  cWString CreatorName;
  tDWORD Type = 0;
  cWString From;
  cWString Source;
  tDWORD ParentPid = 0;
  cWString ParentName;
  tDATETIME tExecuted = 0;
};

// Follows the creators beyond the view's first answer, at most six passes from the last one it
// was given, and sends each further ancestor to the view's item.
class ProcessParentageTask final : public CRootTaskBase {
 public:
  static constexpr tDWORD kTaskId = 0x8C1FCD4;
  static constexpr int kMaxPasses = 6;

  // Locks the view's item for the task's lifetime.
  ProcessParentageTask(CItemBase* viewItem, const uvo::types::u16string_t& name, tDWORD processId);
  ~ProcessParentageTask() override = default;

  void Run() override;

 private:
  CRootItemPtr item_;
  uvo::types::u16string_t name_;
  tDWORD processId_;
};

// "sw_viewhistory": the events the agent recorded for the process of the dialog's module.
class CSWViewHistory : public CDialogSink {
 public:
  CSWViewHistory() noexcept = default;
  ~CSWViewHistory() override = default;

  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnInit() override;

  cVector<cHistoryEntry, product::catalogue::MoverFor<cHistoryEntry>> aEntries;
};

// "appinfo": the module information of the file the item's "image" property names, or of the
// longest leading part of that path that exists.
class CAppFileInfo : public CDialogSink {
 public:
  CAppFileInfo() noexcept = default;
  ~CAppFileInfo() override = default;

  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnCreate() override;

  cModuleInfo m_ModuleInfo;
  std::int32_t m_bHasFileInfo = 0;
};

// "mail_info": "[From:sender][Subject:subject]\attachment" split into its three texts.
class CMailParser : public CItemSinkT<CItemBase, CItemSink> {
 public:
  CMailParser() noexcept = default;
  ~CMailParser() override = default;

  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnInit() override;

  cWString m_From;
  cWString m_Subject;
  cWString m_Attach;
};

// The sink factory's creators of the four views.
CItemSink* CreateSWViewParentageSink(CItemBase* item, void* context);
CItemSink* CreateSWViewHistorySink(CItemBase* item, void* context);
CItemSink* CreateAppFileInfoSink(CItemBase* item, void* context);
CItemSink* CreateMailParserSink(CItemBase* item, void* context);
