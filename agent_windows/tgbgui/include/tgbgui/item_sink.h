// Item sinks: what the GUI library calls on the plug-in's object bound to one of its items. Every
// slot has the answer a sink gives when it does not care; sinks override what they handle. The
// declaration order is the slot order of the contract with the GUI library; the destructor
// stands at slot 4 (the ABI gives it two table entries there).
#pragma once

#include <tgbgui/node.h>

#include <ornwick/items.h>
#include <quindle/types.h>

#include <cstdint>

class CItemProps;

class CItemSink : public cNode::cNodeFactory {
 public:
  // An argument the GUI library passes through without a meaning the sinks rely on.
  using tWord = std::uintptr_t;

  CItemSink() noexcept = default;
  CItemSink(const CItemSink&) = delete;
  CItemSink& operator=(const CItemSink&) = delete;

  // Slots 0 to 3 are cNodeFactory's: GetBinding and CreateOperator answer null.
  // A sink's script variable of that name (slot 0); null when it offers none.
  void* GetVariable(const char* name, tDWORD reserved1, tDWORD reserved2) {
    return GetBinding(name, reserved1, reserved2);
  }
  // 4: detaches from the item (its sink pointer becomes null) before the memory goes.
  virtual ~CItemSink();
  // 5: how the GUI library frees the sink it owns.
  virtual void Destroy();
  // 6: a parent's or the root's sink may create the sink of a new item and attach it
  // (CItemBase::SetSink); context is the GUI library's creation context.
  virtual void CreateSink(CItemBase* item, void* context);
  virtual void OnInitProps(CItemProps* props);                   // 7
  virtual void OnCreate();                                       // 8
  virtual void OnDestroy();                                      // 9
  virtual bool Query10(tWord word);                              // 10: true
  virtual void Notify11(tWord word);                             // 11
  virtual void OnInit();                                         // 12
  virtual void OnInited();                                       // 13
  virtual void Notify14(tWord word);                             // 14
  virtual void Notify15(tWord first, tWord second);              // 15
  virtual bool Query16(tWord first, tWord second);               // 16: true
  virtual bool Query17(tWord word);                              // 17: false
  // 18: a child item was activated; true when handled.
  virtual bool OnClicked(CItemBase* item, tWord first, tWord second);
  virtual bool OnKeyDown(tDWORD key, tWord word);                // 19: true when handled
  virtual bool Query20(tWord first, tWord second);               // 20: false
  virtual bool OnChangingData(CItemBase* item);                  // 21: false refuses the change
  virtual bool OnChangedData(CItemBase* item);                   // 22
  virtual void OnItemChanged(CItemBase* item);                   // 23
  virtual void Notify24(tWord first, tWord second);              // 24
  virtual void Notify25(tWord word);                             // 25
  virtual void Notify26(tWord word);                             // 26
  virtual void Notify27(tWord word);                             // 27
  virtual bool Query28(tWord first, tWord second);               // 28: true
  virtual void OnEvent(tDWORD eventId, void* data);              // 29
  // 30: hands the event to OnEvent and answers true.
  virtual bool OnEventForward(tDWORD eventId, void* data, tWord word);
  virtual void OnTimer(tWord timer);                             // 31
  virtual void* Query32();                                       // 32: null
  virtual bool GetHelpId(tDWORD* helpId);                        // 33
  virtual bool Query34(tWord a, tWord b, tWord c, tWord d, tWord e, tWord f);  // 34: false
  virtual bool Query35(const char* name);                        // 35: false
  virtual bool Query36();                                        // 36: false
  virtual void Notify37(tWord word);                             // 37
  virtual void* GetListData();                                   // 38: null
  virtual bool OnSetType(tDWORD typeId);                         // 39
  virtual bool OnSetValue(cNodeValue& value);                    // 40
  virtual bool OnGetValue(cNodeValue& value);                    // 41
  virtual bool Query42();                                        // 42: false
  virtual bool Query43();                                        // 43: false
  // 44: whether the settings field bound to the item is locked by policy.
  virtual bool IsFieldLocked(CItemBase* item);
  virtual const char* GetSectionName();                          // 45: ""
  virtual bool SetItem(CItemBase* item);                         // 46: stores the item

  CItemBase* Item() const noexcept { return m_pItem; }

  // Keeps the sink over a call during which its item may go (a modal run hands control to the
  // console, which may release the page): a Destroy meanwhile detaches the sink from its item at
  // once, and the sink is deleted when the last keeper goes and control is back at the console's
  // side (tgbgui/modal_runs.h: at once only outside any console call and run). After the call,
  // Released() says whether the item let the sink go, so that the caller stops before it touches
  // what the item showed.
  class Keeper {
   public:
    explicit Keeper(CItemSink& sink) noexcept : sink_(sink), hadItem_(sink.m_pItem != nullptr) { ++sink_.m_nKeepers; }
    ~Keeper();
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    bool Released() const noexcept { return sink_.m_bReleased || (hadItem_ && sink_.m_pItem == nullptr); }

   private:
    CItemSink& sink_;
    const bool hadItem_;
  };

 protected:
  CItemBase* m_pItem = nullptr;

 private:
  void Detach() noexcept;

  unsigned m_nKeepers = 0;
  bool m_bReleased = false;
};

// A sink bound to one kind of item: the item it stores is of that class.
template <class TItem, class TBase>
class CItemSinkT : public TBase {
 public:
  using TBase::TBase;

  bool SetItem(CItemBase* item) override {
    this->m_pItem = item;
    return true;
  }

  TItem* TypedItem() const noexcept { return static_cast<TItem*>(this->m_pItem); }
};

extern template class CItemSinkT<CItemBase, CItemSink>;
extern template class CItemSinkT<CDialogItem, CItemSink>;
