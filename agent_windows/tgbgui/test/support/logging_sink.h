// A sink for tests that logs every slot call with its arguments ("rules.OnClicked(ok, 0, 0)":
// items by identifier, bags by their text, words in decimal) and then answers as the base does.
// It can stand as a root or parent sink that creates logging sinks for the identifiers it knows.
#pragma once

#include <tgbgui/item_sink.h>

#include <memory>
#include <string>
#include <vector>

namespace tgbgui::test {

class LoggingSink : public CItemSink {
 public:
  // Entries go to `log`, which outlives the sink.
  LoggingSink(std::string name, std::vector<std::string>* log);
  ~LoggingSink() override;

  // CreateSink gives an item whose identifier, third name or type is `id` a new logging sink
  // named `sinkName`, attached with `owned`; an unowned one stays with this sink.
  void Knows(std::string id, std::string sinkName, bool owned);
  // Set to true when the sink goes; the flag must outlive the sink.
  void WatchDestruction(bool* destroyed) noexcept { destroyed_ = destroyed; }
  const std::string& Name() const noexcept { return name_; }

  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  bool FactoryQuery() override;
  void FactoryNotify(tDWORD first, tDWORD second, tDWORD third) override;
  void Destroy() override;
  void CreateSink(CItemBase* item, void* context) override;
  void OnInitProps(CItemProps* props) override;
  void OnCreate() override;
  void OnDestroy() override;
  bool Query10(tWord word) override;
  void Notify11(tWord word) override;
  void OnInit() override;
  void OnInited() override;
  void Notify14(tWord word) override;
  void Notify15(tWord first, tWord second) override;
  bool Query16(tWord first, tWord second) override;
  bool Query17(tWord word) override;
  bool OnClicked(CItemBase* item, tWord first, tWord second) override;
  bool OnKeyDown(tDWORD key, tWord word) override;
  bool Query20(tWord first, tWord second) override;
  bool OnChangingData(CItemBase* item) override;
  bool OnChangedData(CItemBase* item) override;
  void OnItemChanged(CItemBase* item) override;
  void Notify24(tWord first, tWord second) override;
  void Notify25(tWord word) override;
  void Notify26(tWord word) override;
  void Notify27(tWord word) override;
  bool Query28(tWord first, tWord second) override;
  void OnEvent(tDWORD eventId, void* data) override;
  bool OnEventForward(tDWORD eventId, void* data, tWord word) override;
  void OnTimer(tWord timer) override;
  void* Query32() override;
  bool GetHelpId(tDWORD* helpId) override;
  bool Query34(tWord a, tWord b, tWord c, tWord d, tWord e, tWord f) override;
  bool Query35(const char* name) override;
  bool Query36() override;
  void Notify37(tWord word) override;
  void* GetListData() override;
  bool OnSetType(tDWORD typeId) override;
  bool OnSetValue(cNodeValue& value) override;
  bool OnGetValue(cNodeValue& value) override;
  bool Query42() override;
  bool Query43() override;
  bool IsFieldLocked(CItemBase* item) override;
  const char* GetSectionName() override;
  bool SetItem(CItemBase* item) override;

 private:
  struct Known {
    std::string id;
    std::string sinkName;
    bool owned;
  };

  template <class... Args>
  void Log(const char* slot, const Args&... args);

  std::string name_;
  std::vector<std::string>* log_;
  std::vector<Known> known_;
  std::vector<std::unique_ptr<LoggingSink>> unowned_;
  bool* destroyed_ = nullptr;
};

}  // namespace tgbgui::test
