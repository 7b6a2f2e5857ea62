// Items, the root item, building from description sections and removal.
#include "internal.h"
#include "list_nodes.h"

#include <ornwick/modal_hook.h>
#include <ornwick/test_api.h>

#include <ornwick/product_calls.h>

#include <quindle/root.h>
#include <quindle/thread_pool.h>

#include <component/uvo/text/utf8.h>

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <unistd.h>

namespace ornwick {

namespace {

// Read only when a root is constructed, in OpenThreadService. Changing it later affects the next
// root; a root that already has its pool keeps it.
std::atomic<bool> g_withholdThreadService{false};

// An item's property bag: the product's, parsed and let go through the table that made it; none
// when the product published no table.
class PropertyBag {
 public:
  PropertyBag() = default;
  // The bag owns props_. A copy would pass the same pointer to deleteProps a second time.
  PropertyBag(const PropertyBag&) = delete;
  PropertyBag& operator=(const PropertyBag&) = delete;
  ~PropertyBag() { Clear(); }

  // The old properties go first, while calls_ still names the table that made them; after the
  // assignment they could be handed to another table. Empty text still goes to newProps, so an
  // item without a description gets an empty bag and not a null one.
  void Parse(const std::string& text) {
    Clear();
    calls_ = PublishedProductCalls();
    if (calls_ != nullptr) props_ = calls_->newProps(text.c_str());
  }
  // Its storage is the root heap's: it goes before the root does.
  void Clear() {
    // props_ is nulled as it is handed over, so Destroy and the destructor may both call this and
    // the second call does nothing. calls_ needs no check: props_ is set only after calls_ was
    // found non-null.
    if (props_ != nullptr) calls_->deleteProps(std::exchange(props_, nullptr));
  }
  CItemProps* get() const noexcept { return props_; }
  // The first value of the property of that name; null when there is none.
  const char* Text(const char* name) const {
    return props_ != nullptr && name != nullptr ? calls_->propText(*props_, name) : nullptr;
  }

 private:
  const ProductCalls* calls_ = nullptr;
  CItemProps* props_ = nullptr;
};

using quindle::kErrNotImplemented;

// Counts constructed items, not items in a tree: the ItemImpl constructor adds one and the
// destructor takes it off. An item that was removed but is still held by a Lock is therefore
// counted until its last Unlock.
std::atomic<std::size_t> g_liveItems{0};

// Declared ahead because the two finders below keep a reference to a Node, while Node holds both
// of them by value and so needs their full definitions first.
struct Node;

// An object bound to an item: by bind-data (no name) or under a name.
struct BoundObject {
  // Keeps the unnamed binding apart from one made under an empty name: both have an empty name
  // field, and only this flag tells them apart in a search.
  bool named = false;
  std::string name;
  // A plain pointer: binding takes no reference and unbinding releases none, so whoever binds an
  // object must keep it alive until it is unbound or the item is removed.
  cSerializable* object = nullptr;
};

// The item's data root and fields binder: both search the item's bound objects, then its parents'.
class NodeDataRoot final : public CItemDataRoot {
 public:
  explicit NodeDataRoot(Node& node) noexcept : node_(node) {}
  cSerializable* FindObject(const char* name, tDWORD serId) override;
  Node& TreeNode() const noexcept { return node_; }

 private:
  Node& node_;
};

// Unlike NodeDataRoot it disregards names: a named and an unnamed binding are equally good
// answers, and only the type decides.
class NodeFieldsBinder final : public CFieldsBinder {
 public:
  explicit NodeFieldsBinder(Node& node) noexcept : node_(node) {}
  cSerializable* GetBoundObject(tDWORD serId) override;

 private:
  Node& node_;
};

// The tree state every item has, whatever its interface.
struct Node {
  // The interface half of this same object, set by the ItemImpl constructor. Node and the
  // interface are separate bases, so code holding a Node gets to the interface through this
  // pointer, and NodeOf goes the other way with a dynamic_cast.
  CItemBase* item = nullptr;
  // Null for the root, and for a removed item that a Lock still holds. Upward searches from such
  // an item end at the item itself.
  Node* parent = nullptr;
  CRootItem* root = nullptr;
  std::vector<Node*> children;
  std::string propsText;
  PropertyBag props;
  // Tells DropSink how to part from the sink: an owned one is destroyed, one that is not owned
  // only has its item pointer set to null.
  bool sinkOwned = false;
  // Set as the first step of Destroy, before the children and the sink go. A sink called during
  // the removal already sees the item as removed, and new children are refused from then on by the
  // functions that build under a parent.
  bool removed = false;
  std::string section;  // the section the item was loaded from (set on the loaded item only)
  CFieldBinding* fieldBinding = nullptr;  // the root keeps it
  // The tree's hold and one for each Lock; the memory goes with the last.
  std::atomic<int> holds{1};
  std::vector<BoundObject> bound;  // in the order bound
  // Both finders refer back to this node, so a Node has to stay at its address. The atomic count
  // above also rules out copying or moving one.
  NodeDataRoot dataRoot{*this};
  NodeFieldsBinder fieldsBinder{*this};

  // The nearest of the item and its parents that has data bound, or null.
  Node* NearestWithData() noexcept {
    // Starting a search here gives the same result as starting at the item, since the nodes passed
    // over have nothing bound. The answer fits the present bindings only: once data is bound to a
    // nearer item, a data root fetched earlier does not see it and must be fetched again.
    for (Node* node = this; node != nullptr; node = node->parent) {
      if (!node->bound.empty()) return node;
    }
    return nullptr;
  }
  // Replaces the binding of the name (null object: removes it).
  void Bind(bool named, const char* name, cSerializable* object) {
    // All entries with this key are erased first, including several added by AddNamedData, and the
    // new one goes to the back. With a=X, b=Y, a=Z bound, Bind(true, "a", W) leaves b=Y, a=W.
    const std::string key = named && name != nullptr ? name : "";
    std::erase_if(bound, [&](const BoundObject& entry) { return entry.named == named && entry.name == key; });
    if (object != nullptr) bound.push_back({named, key, object});
  }
};

// A null name asks for unnamed bindings only. An entry that matches by name but not by type does
// not end the search: if the item has "user" bound to another type and its parent has "user" of
// the wanted type, the parent's object is returned. Within one node the entry bound first wins.
cSerializable* NodeDataRoot::FindObject(const char* name, tDWORD serId) {
  const bool named = name != nullptr;
  for (Node* node = &node_; node != nullptr; node = node->parent) {
    for (const BoundObject& entry : node->bound) {
      // The test of named comes before the comparison so that a null name is never compared with a
      // std::string.
      if (entry.named == named && (!named || entry.name == name) && events::IsBasedOn(entry.object, serId)) {
        return entry.object;
      }
    }
  }
  return nullptr;
}

cSerializable* NodeFieldsBinder::GetBoundObject(tDWORD serId) {
  for (Node* node = &node_; node != nullptr; node = node->parent) {
    for (const BoundObject& entry : node->bound) {
      if (events::IsBasedOn(entry.object, serId)) return entry.object;
    }
  }
  return nullptr;
}

// Lets the sink go from the item: OnDestroy, then Destroy when the item owns it, else it only
// learns that it has no item any more.
// A sink whose OnDestroy throws is let go all the same; the exception passes on afterwards.
void DropSink(Node& node) {
  CItemBase& item = *node.item;
  CItemSink* const sink = item.m_pSink;
  if (sink == nullptr) return;
  std::exception_ptr failure;
  try {
    sinks::OnDestroy(sink, &item);
  } catch (...) {
    failure = std::current_exception();
  }
  // An item that does not own its sink must still clear the sink's pointer to it, or the sink
  // would be left pointing at an item whose memory may go.
  if (node.sinkOwned) {
    sinks::Destroy(sink, &item);
  } else {
    sinks::SetItem(sink, nullptr);
  }
  // Emptied only after the calls above, so code reached from OnDestroy still finds the sink in the
  // item. From here on a further DropSink returns at once.
  item.m_pSink = nullptr;
  node.sinkOwned = false;
  if (failure) std::rethrow_exception(failure);
}

// Declared ahead because ItemImpl uses it, while the lookup needs RootItem, which is itself built
// on ItemImpl.
void LookupSectionText(CRootItem* root, const char* section, const char* text, std::string& out);

// The node of `item` in the tree under `top` (`top` itself included); null when it does not lie there.
Node* FindInTree(Node* top, CItemBase* item) {
  // `item` is only compared by address and never read, so a pointer to an item that is already
  // gone gives null. Each call may visit the whole tree under `top`.
  if (top->item == item) return top;
  for (Node* const child : top->children) {
    if (Node* const found = FindInTree(child, item)) return found;
  }
  return nullptr;
}

// The node after `current`'s in a walk of the tree under `top`, parents before their children;
// null past the end or when `current` does not lie in that tree.
Node* NextInTree(Node* top, CItemBase* current) {
  // With A holding B and D, and B holding C, the walk is A, B, C, D. After B comes its first child
  // C; after C the loop climbs to B, which has a next sibling, D; after D it climbs to A and gives
  // null.
  Node* node = FindInTree(top, current);
  if (node == nullptr) return nullptr;
  if (!node->children.empty()) return node->children.front();
  // The climb ends at `top`, whose own siblings lie outside the walk even when `top` is in the
  // middle of a larger tree.
  for (; node != top && node->parent != nullptr; node = node->parent) {
    const auto& siblings = node->parent->children;
    const auto at = std::find(siblings.begin(), siblings.end(), node);
    if (at != siblings.end() && std::next(at) != siblings.end()) return *std::next(at);
  }
  return nullptr;
}

// Every item class of the base GUI: its interface for the plug-in, its tree state for us.
template <class Interface, class Self>
class ItemImpl : public AutomationSlots<Interface>, public Node {
 public:
  // Setting the sink the item already has skips DropSink and so only renews the ownership flag and
  // the sink's item pointer. A null sink detaches the present one, with its OnDestroy, and leaves
  // the item without any.
  void SetSink(CItemSink* sink, bool owned) override {
    if (this->m_pSink != nullptr && this->m_pSink != sink) DropSink(*this);
    this->m_pSink = sink;
    sinkOwned = sink != nullptr && owned;
    if (sink != nullptr) sinks::SetItem(sink, this);
  }
  CItemBase* GetParent() override { return parent != nullptr ? parent->item : nullptr; }
  CRootItem* GetRoot() override { return root; }
  tDWORD GetChildCount() override { return static_cast<tDWORD>(children.size()); }
  // An index past the end gives null and not an error. Children stand in the order they were
  // built, and removing one moves the later ones down by one.
  CItemBase* GetChild(tDWORD index) override { return index < children.size() ? children[index]->item : nullptr; }
  const char* GetPropsText() override { return propsText.c_str(); }
  CItemProps* GetProps() override { return props.get(); }
  CFieldBinding* GetFieldBinding() override { return fieldBinding; }
  // 30-35: menus and owners.
  CItemBase* GetOwner(tDWORD first, tDWORD second, cSerializable* object, CBrowseCallBack* callback) override {
    return menus::Owner(*this, first, second, object, callback);
  }
  CItemBase* CreatePopupMenu(const char* section) override { return menus::CreatePopupMenu(*this, section); }
  bool LoadData(const char* name) override { return menus::LoadData(*this, name); }
  CItemBase* TrackMenu(bool positioned, std::int32_t x, std::int32_t y) override {
    return menus::Track(*this, positioned, x, y);
  }
  bool UsesPositionedMenus() override { return menus::UsesPositionedMenus(*this); }
  bool GetWindowPosition(CItemBase* of, std::int32_t* x, std::int32_t* y) override {
    return menus::WindowPosition(*this, of, x, y);
  }
  void LookupText(const char* section, const char* text, std::string& out) override {
    LookupSectionText(root, section, text, out);
  }
  bool RunScript(tDWORD property, void* data, bool* answer) override {
    return lists::RunScript(*this, property, data, answer);
  }
  cNode* GetEventScript(tDWORD event) override { return lists::EventScript(*this, event); }
  CItemBase* GetNextItem(CItemBase* current) override {
    // Passing the item itself starts the walk, as FindInTree counts the top as part of its tree.
    // Null comes back both at the end and for an item that lies elsewhere, so the caller can't
    // tell these two apart.
    Node* const after = NextInTree(this, current);
    return after != nullptr ? after->item : nullptr;
  }
  cSerializable* GetItemData(tDWORD type) override { return browses::ItemData(*this, type); }
  // 58-60: bound data.
  CItemDataRoot* GetDataRoot() override {
    // What is handed out belongs to the node that was found, perhaps a parent, and lives inside
    // it. It must not be used after that item's memory has gone.
    Node* const node = NearestWithData();
    return node != nullptr ? &node->dataRoot : nullptr;
  }
  CFieldsBinder* GetFieldsBinder() override {
    Node* const node = NearestWithData();
    return node != nullptr ? &node->fieldsBinder : nullptr;
  }
  void BindNamedData(const char* name, cSerializable* object) override {
    RecordItemCall("BindNamedData", this, object, 0, 0, name != nullptr ? name : "");
    // A null name replaces the unnamed binding, the same one a dialog's BindData sets; a null
    // object only removes what was bound under that key.
    Bind(name != nullptr, name, object);
  }
  void AddNamedData(const char* name, cSerializable* object) override {
    RecordItemCall("AddNamedData", this, object, 0, 0, name != nullptr ? name : "");
    // Nothing is replaced here, so one name can carry several objects, and FindObject goes through
    // them in this order until the type fits. A null object is recorded in the log but not bound.
    if (object != nullptr) bound.push_back({name != nullptr, name != nullptr ? name : "", object});
  }
  CDataChange* GetDataChange() override { return test::DataOf(this).change; }
  bool QueryEventHandler(tDWORD query, cNodeValue& value) override {
    // Without a handler set for the item the query counts as not handled, and value is left alone.
    const auto& handler = test::DataOf(this).eventHandler;
    return handler && handler(query, value);
  }
  // 27-29, 36-38: pages.
  void* GetItemWindowHandle() override { return pages::WindowHandle(*this); }
  void ShowItem() override { pages::Show(*this, true); }
  void HideItem() override { pages::Show(*this, false); }
  bool GetItemProperty(const char* name, std::string& out) override { return pages::Property(*this, name, out); }
  void GetItemText(std::string& out) override { pages::Text(*this, out); }
  CItemBase* LoadChildItem(const char* section, const char* itemName, tDWORD flags) override {
    return pages::LoadChild(*this, section, itemName, flags);
  }
  CItemBase* CreateChild(CItemSink* sink, const char* section, tDWORD first, tDWORD second, tDWORD, tDWORD) override {
    return pages::CreateChild(*this, sink, section, first, second);
  }
  void SetDataChanged(tDWORD changed, tDWORD notify) override {
    RecordItemCall("SetDataChanged", this, nullptr, changed, notify);
  }
  // The count starts at 1 for the tree. Lock makes it 2, a Destroy then brings it to 1 with the
  // object still usable, and the Unlock that brings it to 0 deletes it. Each Unlock must match a
  // Lock: one too many would use up the tree's own hold while the parent still lists the item.
  void Lock() override { holds.fetch_add(1); }
  void Unlock() override { Release(); }
  // A sink's exception does not stop the removal: the first passes on once the item is gone.
  void Destroy() override {
    // Makes a second call harmless, among them one from the item's own sink while it is being let
    // go below.
    if (removed) return;
    removed = true;
    std::exception_ptr failure;
    // A copy, because each child's Destroy erases that child from `children` through its parent
    // pointer, which would invalidate iterators into the original. Walking it backwards removes
    // the child built last first.
    const std::vector<Node*> newestLast = children;
    for (auto child = newestLast.rbegin(); child != newestLast.rend(); ++child) {
      try {
        (*child)->item->Destroy();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    children.clear();
    try {
      // The sink goes after the children but before the bindings, the properties and the parent
      // link, so its OnDestroy can still search bound data and read the bag.
      DropSink(*this);
    } catch (...) {
      // An exception from a child came earlier and is kept; the sink's own is passed on only when
      // no child threw.
      if (!failure) failure = std::current_exception();
    }
    // Resolved at compile time: Self's own OnRemoved hides the empty one of this template.
    // RootItem uses it to close its queue and its pool while the object is still whole.
    static_cast<Self*>(this)->OnRemoved();
    bound.clear();
    lists::ForgetEventScripts(this);
    properties::Forget(this);
    panels::Forget(this);
    // Destroys the window opened for the item, if there is one, and erases it from both tables
    // there, so a message arriving later finds no item to deliver to.
    windows::Forget(this);
    // Done here and not left to the destructor, since a Lock may keep the object alive longer than
    // the root heap in which the properties are stored.
    props.Clear();
    // Erasing the item from the parent's list keeps the parent from reaching freed memory, and the
    // null parent ends upward searches from an item that is still locked.
    if (parent != nullptr) {
      auto& siblings = parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), static_cast<Node*>(this)), siblings.end());
      parent = nullptr;
    }
    // This may delete the object, so no member may be touched after it. The rethrow below uses
    // only the local `failure`.
    Release();
    if (failure) std::rethrow_exception(failure);
  }

// Applied by the slot lists of the item, dialog and root interfaces to each number they name, so
// that these slots answer kErrNotImplemented. It stays defined until RootItem, its last user.
#define ORNWICK_PLACEHOLDER(n) \
  tERROR Unused##n() override { return kErrNotImplemented; }
  ORNWICK_ITEM_UNUSED_SLOTS(ORNWICK_PLACEHOLDER)
  cSerializable* GetPropertyObject(const char* name) override { return properties::Object(this, name); }
  bool IsEditing() override { return properties::Editing(this); }
  bool AcceptsData() override { return properties::AcceptsData(this); }
  void UpdateChild(CItemBase* child) override {
    RecordItemCall("UpdateChild", this, child, 0, 0, child != nullptr ? child->m_strItemId : std::string());
  }
  void UpdateView(tDWORD direction) override {
    RecordItemCall("UpdateView", this, nullptr, direction, 0);
    pages::RefreshDisabled(*this);
  }
  void GetPropertyValue(const char* name, cNodeValue& value) override { properties::Value(this, name, value); }
  void SetDataDescriptor(const cSerDescriptor* descriptor) override { panels::SetDataDescriptor(this, descriptor); }
  void BindItemData(cSerializable* data) override { panels::BindData(this, data); }
  void Refresh() override { panels::Refresh(this); }
  void SetText(const char* text) override { panels::SetText(this, text); }
  void SetRedraw(bool redraw) override { panels::SetRedraw(this, redraw); }

  Node& TreeNode() noexcept { return *this; }

 protected:
  // For the root item `rootItem` is the very object under construction, so it may be stored here
  // but not used. A null description, as for the root and its top item, leaves type, identifier
  // and alias for the derived constructor or the caller to fill in.
  ItemImpl(CRootItem* rootItem, Node* parentNode, const ItemDescription* description) {
    item = this;
    root = rootItem;
    parent = parentNode;
    if (description != nullptr) {
      this->m_strItemType = description->type;
      this->m_strItemId = description->id;
      this->m_strItemAlias = description->alias;
      propsText = description->props;
    }
    // Every item has a bag, an empty one without a description.
    props.Parse(propsText);
    // The item is in its parent's list from construction, before it has a sink, so tree searches
    // made from a sink's first callback already find it.
    if (parent != nullptr) parent->children.push_back(this);
    ++g_liveItems;
  }
  ~ItemImpl() { --g_liveItems; }

  void OnRemoved() {}

 private:
  void Release() {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last hold.
    // Deleting through Self runs the full destructor whatever the interface declares.
    if (holds.fetch_sub(1) == 1) delete static_cast<Self*>(this);
  }
};

// A field binding as a test describes it. The object it hands out gets a root reference each time.
class FieldBinding final : public CFieldBinding {
 public:
  FieldBinding(cSerializable* holder, tDWORD index, CFieldBinding* parent) noexcept
      : holder_(holder), index_(index), parent_(parent) {}

  // The root argument is not used: the reference is taken on the module's root. Without a holder
  // or a module root the answer is null and no reference is taken.
  cSerializable* GetDataObject(CRootItem*) override {
    IQuindleRoot* const root = ModuleRoot();
    if (holder_ == nullptr || root == nullptr) return nullptr;
    // An object the root made is held for the caller. One embedded in another (a profile's task
    // configuration) has no count of its own: it lives as long as the object around it, which the
    // page holds while the binding exists, and the root refuses its release, which changes nothing.
    (void)root->AddRefSerializable(holder_);
    return holder_;
  }
  tDWORD GetFieldIndex() override { return index_; }
  CFieldBinding* GetParent() override { return parent_; }

 private:
  cSerializable* const holder_;
  const tDWORD index_;
  // Not owned. The parent binding has to outlive this one, which holds in BindField as long as the
  // parent is one of the same root's bindings, and in AskFieldLocked because one deque keeps the
  // whole chain.
  CFieldBinding* const parent_;
};

// Used for the root's top item and for every described type other than "dialog" and "list"; the
// type itself is kept only as text in m_strItemType.
class Item final : public ItemImpl<CItemBase, Item> {
 public:
  Item(CRootItem* root, Node* parent, const ItemDescription* description) : ItemImpl(root, parent, description) {}
};

// ---- Lists: the list's own operations come from list_nodes.cpp ----

class ListItem final : public ItemImpl<ListOperations, ListItem> {
 public:
  ListItem(CRootItem* root, Node* parent, const ItemDescription* description) : ItemImpl(root, parent, description) {}
};

// ---- Description nodes: an element of a section with its own parsed properties ----

class DescriptionNode final : public CDescriptionNode {
 public:
  // The properties are parsed into the node's own bag, so the node does not look at the
  // description again. That is why the root has to discard its nodes when their section is
  // replaced.
  DescriptionNode(std::string section, const std::string& props) : section_(std::move(section)) {
    props_.Parse(props);
  }
  DescriptionNode(const DescriptionNode&) = delete;
  DescriptionNode& operator=(const DescriptionNode&) = delete;

  const char* GetProperty(const char* name) override {
    if (name == nullptr) return nullptr;
    return props_.Text(name);
  }
  const char* GetSection() override { return section_.c_str(); }

 private:
  std::string section_;
  PropertyBag props_;
};

// The element of that identifier under `from` (itself first, then depth first).
const ItemDescription* FindDescription(const ItemDescription& from, const std::string& id) {
  // When an identifier occurs twice, the first in this order wins. The result points into the
  // description passed in and is good only as long as that is neither replaced nor destroyed.
  if (from.id == id) return &from;
  for (const ItemDescription& child : from.children) {
    if (const ItemDescription* found = FindDescription(child, id)) return found;
  }
  return nullptr;
}

// ---- Dialogs: the log of item operations, the modal actions of the tests ----

tsa::Mutex g_dialogMutex;
// Grows with each recorded operation until ClearItemCalls empties it.
std::vector<test::ItemCall> g_itemCalls TSA_GUARDED_BY(g_dialogMutex);
// A queue, first in first out: each RunModal that does not return at once takes one entry.
std::vector<std::function<void(CDialogItem*)>> g_modalActions TSA_GUARDED_BY(g_dialogMutex);

std::function<void(const test::ItemCall&)> g_itemCallHook TSA_GUARDED_BY(g_dialogMutex);
// The host's hook for modal runs and its context.
ModalHook g_modalHook TSA_GUARDED_BY(g_dialogMutex) = nullptr;
void* g_modalHookContext TSA_GUARDED_BY(g_dialogMutex) = nullptr;

}  // namespace

void RecordItemCall(const char* op, CItemBase* item, void* pointer, std::uintptr_t first, std::uintptr_t second,
                    std::string text) {
  // The identifier and the text are copied, so the log can be read after the item is gone; the
  // item and object pointers in it are then good for comparison only. The item is read here and so
  // must not be null.
  test::ItemCall call{op,    item, item->m_strItemId, pointer, first, second, std::move(text),
                      static_cast<tDWORD>(gettid())};
  std::function<void(const test::ItemCall&)> hook;
  {
    tsa::Lock lock(g_dialogMutex);
    g_itemCalls.push_back(call);
    // The hook is copied under the mutex and called after it is released, so it may itself call
    // ItemCalls or lead to another recorded operation. The call is already in the log when the
    // hook runs.
    hook = g_itemCallHook;
  }
  if (hook) hook(call);
}

namespace {

// The root's pump (defined with the root item).
void PumpRootEvents(CRootItem* root);

// The action leaves the queue before it runs, and the caller runs it without the mutex. With A and
// B queued, a dialog takes A; if A opens and runs a second dialog, that one takes B. An empty
// queue gives an empty function, which RunModal tests for.
std::function<void(CDialogItem*)> NextModalAction() {
  tsa::Lock lock(g_dialogMutex);
  if (g_modalActions.empty()) return {};
  auto action = std::move(g_modalActions.front());
  g_modalActions.erase(g_modalActions.begin());
  return action;
}

class DialogItem final : public ItemImpl<CDialogItem, DialogItem> {
 public:
  DialogItem(CRootItem* root, Node* parent, const ItemDescription* description)
      : ItemImpl(root, parent, description) {}

  tERROR BindData(void* object, std::uintptr_t first, std::uintptr_t second) override {
    RecordItemCall("BindData", this, object, first, second);
    // Takes the place of the unnamed binding, and a null object removes it. The pointer must have
    // been a cSerializable pointer when it became void*, because the cast back does not adjust the
    // address. The two numbers are only recorded.
    Bind(false, nullptr, static_cast<cSerializable*>(object));
    return quindle::kOk;
  }
  tERROR UpdateData(std::uintptr_t first, std::uintptr_t second) override {
    RecordItemCall("UpdateData", this, nullptr, first, second);
    return quindle::kOk;
  }
  bool EndDialog(tDWORD result) override {
    RecordItemCall("EndDialog", this, nullptr, result, 0);
    // Before its run a dialog may end from its own set-up; once the run is over it may not.
    if (!running_ && ran_) return false;
    tDWORD reason = result;
    // The sink can refuse by returning false; ended_ and result_ then stay as they were and a
    // running dialog goes on. If it agrees but changes the reason from 1 to 2, RunModal returns 2.
    if (m_pSink != nullptr && !sinks::OnClosing(m_pSink, this, &reason)) return false;
    ended_ = true;
    // The sink may have changed the code it closes with.
    result_ = reason;
    return true;
  }
  void BringToFront() override { RecordItemCall("BringToFront", this, nullptr, 0, 0); }
  void Show() override { RecordItemCall("Show", this, nullptr, 0, 0); }
  tDWORD RunModal(void* ownerWindow) override {
    RecordItemCall("RunModal", this, ownerWindow, 0, 0);
    // Headless: the test's action stands for the user; nothing else can end the run. A dialog that
    // ended in its set-up returns at once.
    const bool endedInSetUp = ended_ && !ran_;
    // Set before any event is handled, so that an EndDialog from the pump, the action or the hook
    // is accepted.
    running_ = true;
    ran_ = true;
    if (!endedInSetUp) {
      // Clears the outcome of an earlier run; otherwise a dialog run a second time could return
      // its old result without having been ended again.
      ended_ = false;
      result_ = 0;
      // The loop handles the root's events while the dialog runs.
      PumpRootEvents(root);
      // A queued test action goes before the host's hook, and the hook is then not asked at all,
      // even if the action leaves the dialog open.
      if (auto action = NextModalAction()) {
        action(this);
      } else {
        RunHook();
      }
    }
    // With ran_ left true, EndDialog refuses from here on until the next RunModal.
    running_ = false;
    // 0 is also the answer when nothing ended the run or the sink refused each attempt, so it
    // can't be told apart from a dialog ended with 0.
    return ended_ ? result_ : 0;
  }
  void SetDialogState(bool state) override { RecordItemCall("SetDialogState", this, nullptr, state ? 1 : 0, 0); }
  ORNWICK_DIALOG_UNUSED_SLOTS(ORNWICK_PLACEHOLDER)

  std::string section_;
  void* owner_ = nullptr;
  // What the dialog closes with by its description when nothing else ends its run.
  tDWORD described_ = kModalNoResult;

 private:
  // The host acts in the user's place and says how the run ends; without a host the description
  // does. The hook may remove nothing of the dialog's: its caller owns it.
  void RunHook() {
    ModalHook hook = nullptr;
    void* context = nullptr;
    {
      // Hook and context are read together, so they always belong to the same setting. The mutex
      // is released before the hook is called, as the hook may end this dialog, which records a
      // call and needs the mutex.
      tsa::Lock lock(g_dialogMutex);
      hook = g_modalHook;
      context = g_modalHookContext;
    }
    const tDWORD result =
        hook != nullptr ? hook(context, ModalRun{this, m_strItemId.c_str(), section_.c_str(), described_}) : described_;
    // If the hook has ended the dialog itself, the value it returns is not used. Otherwise the
    // result goes through EndDialog, where the sink may still refuse or change it; kModalNoResult
    // leaves the dialog not ended.
    if (!ended_ && result != kModalNoResult) EndDialog(result);
  }

  bool running_ = false;
  // Never reset: it separates a dialog ended during its set-up, which returns at once, from one
  // that was ended by an earlier run.
  bool ran_ = false;
  bool ended_ = false;
  tDWORD result_ = 0;
};

// Owns what the items of a tree share: sections, texts, tables, bindings, the event queue and the
// thread pool. The functions below that take a CRootItem cast it statically to this class, so it
// must be a root made by NewRoot.
class RootItem final : public ItemImpl<CRootItem, RootItem> {
 public:
  RootItem() : ItemImpl(this, nullptr, nullptr) {
    m_strItemType = "root";
    m_nThreadId = static_cast<tDWORD>(gettid());
    // The constructor puts the top item among the root's children, so it is removed with them,
    // before OnRemoved; m_pTopItem is just a shortcut to it.
    m_pTopItem = new Item(this, &TreeNode(), nullptr);
    m_pTopItem->m_strItemType = "top";
    OpenThreadService();
  }

  CItemBinding* CreateBinding(void* address, tDWORD typeId, tDWORD flags) override {
    // Sinks make a handle each time a variable is asked for: the same member shares one, so the
    // root does not grow with every question.
    for (const auto& owned : bindings_) {
      if (owned->address == address && owned->typeId == typeId && owned->flags == flags) return owned.get();
    }
    bindings_.push_back(std::make_unique<CItemBinding>(CItemBinding{address, typeId, flags}));
    // Each binding has its own allocation, so the pointer handed out stays good as the vector
    // grows. It ends with the removal of the root.
    return bindings_.back().get();
  }
  CItemBase* CreateItem(const char* section, CItemSink* sink, void* ownerWindow) override;
  CDialogItem* FindDialog(const char* section, bool topLevel) override;
  bool HasDescription() override { return !sections_.empty(); }
  void* GetOwnerWindow(CItemBase* item) override {
    if (item == m_pTopItem) return topOwner_;
    // The cast gives null for a null item and for one that is not a dialog, and both then have no
    // owner window.
    auto* dialog = dynamic_cast<DialogItem*>(item);
    return dialog != nullptr ? dialog->owner_ : nullptr;
  }
  tERROR BindData(void* object, std::uintptr_t first, std::uintptr_t second) override {
    RecordItemCall("BindData", this, object, first, second);
    Bind(false, nullptr, static_cast<cSerializable*>(object));
    return quindle::kOk;
  }
  bool EvaluateText(const char* expression, cSerializable* data, std::string* text) override {
    if (text == nullptr) return false;
    text->clear();
    // A null expression must not reach the map, whose lookup would compare it as a string. The
    // text has been cleared by now, so an unknown expression leaves it empty and returns false.
    const auto found = expression != nullptr ? expressions_.find(expression) : expressions_.end();
    return found != expressions_.end() && found->second(data, *text);
  }
  void* GetIcon(const char* name) override {
    const auto found = name != nullptr ? icons_.find(name) : icons_.end();
    return found != icons_.end() ? found->second : nullptr;
  }
  bool CheckCreated(tDWORD value) override {
    RecordItemCall("checkCreated", this, nullptr, value, 0);
    return RootAnswers().checkCreated;
  }
  bool CheckPrepared(tDWORD value) override {
    RecordItemCall("checkPrepared", this, nullptr, value, 0);
    return RootAnswers().checkPrepared;
  }
  tDWORD GlobalsValue(tDWORD value) override {
    RecordItemCall("globalsValue", this, nullptr, value, 0);
    return RootAnswers().globalsValue;
  }
  void GuiTextToWide(const char* text, std::u16string& out) override {
    out.clear();
    // A negative result means the text could not be converted; the output is cleared again so that
    // no partly converted text gets out.
    if (text != nullptr && uvo::text::Utf8ToUtf16(text, static_cast<std::uint32_t>(std::strlen(text)), out) < 0) {
      out.clear();
    }
  }
  bool GetObjectInfo(CObjectInfo* info) override { return ResolveObjectInfo(this, info); }
  CItemBase* CreateChildItem(CItemBase* parent, const char* type, const char* name, tDWORD style) override;
  // The position a test set for the item's window (SetWindowPosition).
  bool GetPopupPosition(CItemBase* item, std::int32_t* x, std::int32_t* y) override {
    return menus::WindowPosition(*this, item, x, y);
  }
  void ShowBalloon(CItemBase* item, const char* textId, tDWORD flags) override {
    RecordItemCall("ShowBalloon", item, nullptr, flags, 0, textId != nullptr ? textId : "");
  }
  void OpenUrl(const char* url, CItemBase* item, std::string* out) override {
    RecordItemCall("OpenUrl", item, nullptr, 0, 0, url != nullptr ? url : "");
    if (out != nullptr) out->clear();
  }
  tDWORD ShowMessageBox(CItemBase* parent, const char* textId, std::uintptr_t argument, tDWORD iconFlags,
                        cSerializable* parameters, std::uintptr_t first, std::uintptr_t second) override {
    return message_box::Show(*this, {parent, textId != nullptr ? textId : "", argument, iconFlags, parameters, first,
                                     second});
  }
  // 132-136: the file and principal browses, the data refresh.
  bool BrowseFile(CItemBase* item, const char* title, const char* filter, cWString* path, bool save,
                  bool top) override {
    return browses::BrowseFile(*this, item, title, filter, path, save, top);
  }
  bool BrowsePrincipals(CItemBase* owner, CPrincipalsInfo* info) override {
    return browses::BrowsePrincipals(*this, owner, info);
  }
  bool BrowsePrincipal(CItemBase* owner, CObjectInfo* info, tDWORD kind) override {
    return browses::BrowsePrincipal(*this, owner, info, kind);
  }
  tERROR InvalidateData(tDWORD what) override {
    RecordItemCall("InvalidateData", this, nullptr, what, 0);
    return quindle::kOk;
  }
  tERROR RefreshData(tDWORD first, tDWORD second) override {
    RecordItemCall("RefreshData", this, nullptr, first, second);
    return quindle::kOk;
  }
  ORNWICK_ROOT_UNUSED_SLOTS(ORNWICK_PLACEHOLDER)
  // 111 to 113: list scripts.
  void BindVariable(const char* name, void* object) override { lists::BindVariable(*this, name, object); }
  CScriptExpression* CompileExpression(const char* text) override { return lists::Compile(*this, text); }
  void PrepareImportedLine(cWString& line) override { lists::PrepareImportedLine(*this, line); }
  // 86, 87: the object browse and text output.
  bool BrowseObject(CBrowseObjectInfo* info) override { return menus::BrowseObject(*this, info); }
  tDWORD EnumDrives(std::vector<std::u16string>* drives) override { return menus::EnumDrives(*this, drives); }
  // 90, 91: the default object names and the path test.
  bool EnumDefaultObjects(std::string& name, std::uintptr_t& cookie) override {
    return menus::EnumDefaultObjects(*this, name, cookie);
  }
  bool TestPath(const char16_t* path) override { return menus::TestPath(*this, path); }
  tERROR OutputText(cWString* value, const char* text, tCODEPAGE codePage) override {
    return menus::OutputText(*this, value, text, codePage);
  }
  // 78-81: pages.
  bool LoadItem(CItemSink* sink, CItemBase** item, const char* section, const char* itemName, tDWORD flags, tDWORD,
                tDWORD, tDWORD) override {
    return pages::LoadItem(*this, sink, item, section, itemName, flags);
  }
  void GetLocString(std::string& out, std::int32_t itemId, const char* section, const char* key,
                    const char* defaultText, tDWORD, tDWORD, tDWORD) override {
    pages::LocString(*this, out, itemId, section, key, defaultText);
  }
  void FormatText(std::string& out, const char* text, cSerializable* record, tDWORD flag) override {
    pages::FormatText(*this, out, text, record, flag);
  }
  void Trace(tDWORD level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    pages::Trace(*this, level, format, args);
    va_end(args);
  }
  tERROR SendEvent(tDWORD eventId, cSerializable* object, tDWORD flags, CItemBase* target,
                   std::uintptr_t word) override {
    return events_.Send(eventId, object, flags, target, word);
  }

  tDWORD GetIdentifier(const char* name, tDWORD kind) override {
    if (name == nullptr) return 0;
    // Name and kind form the key together, so one name can stand for different numbers under
    // different kinds. 0 is the answer for an unknown pair.
    const auto found = identifiers_.find(std::make_pair(std::string(name), kind));
    return found != identifiers_.end() ? found->second : 0;
  }

  bool ReadTable(const char* name, std::int32_t scope, CItemTablePairs& pairs) override {
    if (name == nullptr) return false;
    // Counted before the lookup, so reads of an unknown table or with another scope are included
    // in what TableReads returns.
    ++tableReads_[name];
    const auto found = tables_.find(name);
    // `pairs` keeps its old content on a false return; only a table that was found replaces it.
    if (scope != kItemTableScopeDescription || found == tables_.end()) return false;
    pairs = found->second;
    return true;
  }

  void* topOwner_ = nullptr;
  std::map<std::string, CItemTablePairs, std::less<>> tables_;
  std::map<std::pair<std::string, tDWORD>, tDWORD> identifiers_;
  std::map<std::string, std::size_t, std::less<>> tableReads_;

  // Called by Destroy once the children and the root's sink are gone. The queue is closed first
  // and then the pool, which waits for its tasks, so the containers below are cleared only when no
  // pool task can still be using them.
  void OnRemoved() {
    events_.Close();
    CloseThreadService();
    m_pTopItem = nullptr;
    bindings_.clear();
    // These nodes hold property bags in the root heap, so they are dropped here even when a Lock
    // keeps the root object itself alive.
    nodes_.clear();
    texts_.clear();
    sections_.clear();
    fieldBindings_.clear();
    expressions_.clear();
    icons_.clear();
    tables_.clear();
    ForgetObjectInfos(this);
    message_box::Forget(*this);
  }

  // Nodes handed out for a section go when it is replaced.
  void ReplaceSection(const char* name, ItemDescription item) {
    // The first part of the key is the section and the second the identifier, so this drops the
    // nodes of all its elements. They carry the old parsed properties, and pointers to them handed
    // out earlier end here.
    std::erase_if(nodes_, [&](const auto& entry) { return entry.first.first == name; });
    sections_[name] = std::move(item);
  }
  // A null or empty identifier means the section's own element. Nodes are made on first request
  // and shared afterwards. If the top element is called "main", asking with null and with "main"
  // gives two nodes with equal properties, since they are stored under "" and "main".
  CDescriptionNode* DescriptionNodeOf(const char* section, const char* id) {
    const auto found = sections_.find(section);
    if (found == sections_.end()) return nullptr;
    const ItemDescription* element = &found->second;
    const std::string key = id != nullptr ? id : "";
    if (!key.empty()) element = FindDescription(found->second, key);
    if (element == nullptr) return nullptr;
    auto& node = nodes_[{found->first, key}];
    if (!node) node = std::make_unique<DescriptionNode>(found->first, element->props);
    return node.get();
  }

  // Items keep plain pointers into these, so a binding stays here until the root is removed, even
  // after an item has been given another one.
  std::vector<std::unique_ptr<FieldBinding>> fieldBindings_;
  std::map<std::string, test::ExpressionText, std::less<>> expressions_;
  std::map<std::string, void*, std::less<>> icons_;
  // Adding a section does not move the others in a std::map, so pointers and references to their
  // descriptions stay good. Replacing a section overwrites its description in place and ends
  // pointers to elements inside it.
  std::map<std::string, ItemDescription, std::less<>> sections_;
  // Section (or a text table of the sections file), then raw text: the text it stands for.
  TextTables texts_;
  EventQueue events_{*this};

 private:
  // The thread service ------------------------------------------------------------------------
  void OpenThreadService() {
    IQuindleRoot* const root = ModuleRoot();
    if (root == nullptr || g_withholdThreadService.load()) return;
    hOBJECT pool = nullptr;
    // A negative result is a failure. The root then works without a pool, and CloseThreadService
    // has nothing to close.
    if (root->CreateObjectQuick(&pool, quindle::kIidThreadPool, quindle::kPidThreadPool, 0) >= 0) {
      m_hThreadService = pool;
    }
  }
  // Closing the pool waits for its tasks.
  void CloseThreadService() {
    // The handle is taken out of the root before the close, so a task that looks for the service
    // while the close is waiting finds none, and a second call does nothing.
    hOBJECT const pool = m_hThreadService;
    m_hThreadService = nullptr;
    if (pool != nullptr) QlSystemOf(pool)->CloseObject();
  }
  // ------------------------------------------------------------------------------------------

  std::map<std::pair<std::string, std::string>, std::unique_ptr<DescriptionNode>> nodes_;

 public:
  std::vector<std::unique_ptr<CItemBinding>> bindings_;
};

#undef ORNWICK_PLACEHOLDER

// Stands apart from DialogItem::RunModal, its caller, because DialogItem comes before RootItem and
// can't see its event queue.
void PumpRootEvents(CRootItem* root) { static_cast<RootItem*>(root)->events_.Pump(); }

void LookupSectionText(CRootItem* root, const char* section, const char* text, std::string& out) {
  // Text without an entry stands for itself: "Cancel" with no entry in the section gives "Cancel".
  // Null text gives an empty string.
  if (!FindSectionText(root, section, text, out)) out = text != nullptr ? text : "";
}

// Null for an item that is not one of ours.
Node* NodeOf(CItemBase* item) { return dynamic_cast<Node*>(item); }

// Sinks run in the order the GUI library calls them: the item asks its parents' sinks for its own
// sink, nearest first (the root's sink last), then its sink gets the property bag and OnCreate;
// the children are built; then OnInit and OnInited.
// A bound sink is the item's own from the start (not owned); the parents are not asked.
// A dialog's data given is bound before anything else, as its sink binds it when it is created.
thread_local int t_buildDepth = 0;

// Children are built by recursion and get only the context passed on, so a sink bound by the
// caller goes to the outermost item alone; each child asks upwards for its own, beginning with
// that item. The new item belongs to its parent's tree, not to the caller.
CItemBase* BuildItem(CRootItem* root, const ItemDescription& description, Node* parent, void* context,
                     CItemSink* boundSink = nullptr, const char* section = nullptr, void* ownerWindow = nullptr,
                     cSerializable* dialogData = nullptr) {
  // Once the whole tree is built and its sinks publish their variables, its disabled state is set.
  struct Depth {
    // A reference to BuildItem's local pointer, which is still null when the guard is made, so the
    // destructor sees the item created in between. The pointer must be declared before the guard
    // for this.
    CItemBase*& item;
    Depth(CItemBase*& built) : item(built) { ++t_buildDepth; }
    ~Depth() {
      // For a dialog with two children the depth goes 1, 2, 1, 2, 1, 0 and the refresh runs once,
      // for the dialog, at 0. The decrement stands first so that it happens on every exit. An item
      // removed by its own sink or a build left by an exception is not refreshed.
      if (--t_buildDepth == 0 && item != nullptr && !NodeOf(item)->removed && std::uncaught_exceptions() == 0) {
        pages::RefreshDisabled(*item);
      }
    }
  };
  CItemBase* item = nullptr;
  const Depth depth(item);
  if (description.type == "dialog") {
    auto* dialog = new DialogItem(root, parent, &description);
    if (section != nullptr) dialog->section_ = section;
    dialog->owner_ = ownerWindow;
    if (dialogData != nullptr) dialog->BindData(dialogData, 0, 0);
    item = dialog;
  } else if (description.type == "list") {
    item = new ListItem(root, parent, &description);
  } else {
    item = new Item(root, parent, &description);
  }
  Node& node = *NodeOf(item);
  pages::BindDescribedRecord(*item);
  if (boundSink != nullptr) item->SetSink(boundSink, false);
  // The loop knows that a sink was made when the item's m_pSink is no longer null. Parents without
  // a sink are passed over, and if none supplies one the item is built without and the callbacks
  // below are skipped.
  for (Node* asked = parent; asked != nullptr && item->m_pSink == nullptr; asked = asked->parent) {
    if (asked->item->m_pSink != nullptr) sinks::CreateSink(asked->item->m_pSink, item, context);
  }
  // m_pSink is read anew before each callback, because the one before may have detached or
  // replaced the sink.
  if (item->m_pSink != nullptr) sinks::OnInitProps(item->m_pSink, item, node.props.get());
  if (item->m_pSink != nullptr) sinks::OnCreate(item->m_pSink, item);
  for (const ItemDescription& child : description.children) BuildItem(root, child, &node, context);
  auto* const list = dynamic_cast<ListOperations*>(item);
  if (list != nullptr) list->BindColumns();
  // A button runs its command when clicked, as the GUI's buttons do.
  if (description.type == "button") automation::OpenCommandWindow(*item);
  if (item->m_pSink != nullptr) sinks::OnInit(item->m_pSink, item);
  if (item->m_pSink != nullptr) sinks::OnInited(item->m_pSink, item);
  if (list != nullptr) list->BindDescribedField();
  return item;
}

// A dialog of the section among the node's children, or under them when deep.
DialogItem* FindDialogIn(Node& node, const char* section, bool deep) {
  for (Node* child : node.children) {
    auto* dialog = dynamic_cast<DialogItem*>(child->item);
    // A dialog in the middle of its removal can still be in its parent's list, as Destroy sets the
    // flag first and leaves the list near the end; such a dialog must not be found. The name is
    // the one given to BuildItem, so a dialog built as a child inside a section has an empty one.
    if (dialog != nullptr && !dialog->TreeNode().removed && dialog->section_ == section) return dialog;
    if (deep) {
      if (DialogItem* found = FindDialogIn(*child, section, deep)) return found;
    }
  }
  return nullptr;
}

CItemBase* RootItem::CreateItem(const char* section, CItemSink* sink, void* ownerWindow) {
  if (section == nullptr) return nullptr;
  const auto found = sections_.find(section);
  if (found == sections_.end()) return nullptr;
  // The item becomes a child of the root itself, next to the top item. A sink passed in stays the
  // caller's, as BuildItem binds it as not owned; with a null sink the root's sink is asked for
  // one.
  return BuildItem(this, found->second, &TreeNode(), nullptr, sink, section, ownerWindow);
}

CItemBase* RootItem::CreateChildItem(CItemBase* parent, const char* type, const char* name, tDWORD style) {
  Node* const parentNode = parent != nullptr ? NodeOf(parent) : nullptr;
  CItemBase* made = nullptr;
  if (parentNode != nullptr && !parentNode->removed && type != nullptr && type[0] != 0) {
    // Built from a description made on the spot, with type and identifier but no properties or
    // children. It can be local, as BuildItem reads it only during the call and the item copies
    // what it keeps.
    ItemDescription description;
    description.type = type;
    description.id = name != nullptr ? name : "";
    made = BuildItem(this, description, parentNode, nullptr);
    // Added after the whole build, so the sink callbacks from OnCreate to OnInited see the state
    // without these bits.
    made->m_nState |= style;
  }
  // Refused requests are recorded too, with a null pointer. Type "button" and name "ok" give the
  // text "button/ok"; a missing type or name leaves its side of the slash empty.
  RecordItemCall("CreateChildItem", this, made, style, 0,
                 std::string(type != nullptr ? type : "") + "/" + (name != nullptr ? name : ""));
  return made;
}

CDialogItem* RootItem::FindDialog(const char* section, bool topLevel) {
  if (section == nullptr) return nullptr;
  // The flag goes in as `deep`: true searches the whole tree under the root, false only the root's
  // direct children.
  return FindDialogIn(TreeNode(), section, topLevel);
}

}  // namespace

CDialogItem* OpenDialog(CRootItem& root, const std::string& section, cSerializable* data, tDWORD described) {
  auto& rootItem = static_cast<RootItem&>(root);
  const auto found = rootItem.sections_.find(section);
  // The type test is what makes the static cast below valid, since BuildItem creates a DialogItem
  // for exactly this type.
  if (found == rootItem.sections_.end() || found->second.type != "dialog") return nullptr;
  CItemBase* const built = BuildItem(&rootItem, found->second, &rootItem.TreeNode(), nullptr, nullptr, found->first.c_str(),
                                     rootItem.GetOwnerWindow(rootItem.m_pTopItem), data);
  auto* const dialog = static_cast<DialogItem*>(built);
  dialog->described_ = described;
  return dialog;
}

const ItemDescription* FindSection(CRootItem* root, const std::string& section) {
  if (root == nullptr) return nullptr;
  const auto& sections = static_cast<RootItem*>(root)->sections_;
  const auto found = sections.find(section);
  return found != sections.end() ? &found->second : nullptr;
}

bool DescribedProperty(const ItemDescription& description, const char* name, std::string& out) {
  PropertyBag bag;
  bag.Parse(description.props);
  const char* const text = bag.Text(name);
  if (text == nullptr) return false;
  // Copied because the text is read from a bag that is destroyed when the function returns. `out`
  // is left alone when the property is missing.
  out = text;
  return true;
}

bool FindSectionText(CRootItem* root, const char* section, const char* text, std::string& out) {
  auto* const rootItem = static_cast<RootItem*>(root);
  if (rootItem == nullptr || section == nullptr || text == nullptr) return false;
  // The first lookup picks the table by section, the second the entry by raw text. When either
  // fails `out` is unchanged, and LookupSectionText then puts in the raw text.
  const auto table = rootItem->texts_.find(std::string_view(section));
  if (table == rootItem->texts_.end()) return false;
  const auto found = table->second.find(std::string_view(text));
  if (found == table->second.end()) return false;
  out = found->second;
  return true;
}

CItemBase* BuildFromSection(CRootItem* root, const char* section, const char* id, CItemBase* parent,
                            CItemSink* sink) {
  if (root == nullptr || section == nullptr || parent == nullptr) return nullptr;
  auto& sections = static_cast<RootItem*>(root)->sections_;
  const auto found = sections.find(section);
  if (found == sections.end()) return nullptr;
  const ItemDescription* element = &found->second;
  // Null or empty takes the section's own element. An identifier that is not in the section gives
  // null, and nothing is built.
  if (id != nullptr && *id != 0) element = FindDescription(found->second, id);
  Node* const parentNode = NodeOf(parent);
  if (element == nullptr || parentNode == nullptr || parentNode->removed) return nullptr;
  CItemBase* const item = BuildItem(root, *element, parentNode, nullptr, sink);
  // Written once the build is over: a sink that asks SectionOf during the build gets the section
  // of an item further up, or an empty string. The children don't store it and find it by climbing
  // to this item.
  NodeOf(item)->section = found->first;
  return item;
}

// Null and items of a foreign class count as removed. The cast reads the object, so the caller
// needs a Lock, or other certainty that the memory is still there.
bool IsRemoved(CItemBase* item) {
  const Node* const node = NodeOf(item);
  return node == nullptr || node->removed;
}

std::string SectionOf(CItemBase* item) {
  // The nearest loaded item at or above decides, so an item of a section loaded into another one
  // gets the inner section's name.
  for (Node* node = NodeOf(item); node != nullptr; node = node->parent) {
    if (!node->section.empty()) return node->section;
  }
  return {};
}

bool IsRootBinding(CRootItem* root, const void* binding) {
  auto* const rootItem = static_cast<RootItem*>(root);
  if (rootItem == nullptr || binding == nullptr) return false;
  // Only addresses are compared, so any pointer may be asked about without being read.
  return std::any_of(rootItem->bindings_.begin(), rootItem->bindings_.end(),
                     [binding](const auto& owned) { return owned.get() == binding; });
}

// Listed in the order in which FindObject and GetBoundObject search: the item's own objects first,
// each node's in the order bound. An object bound twice appears twice.
std::vector<cSerializable*> BoundObjects(CItemBase* item) {
  std::vector<cSerializable*> objects;
  for (Node* node = NodeOf(item); node != nullptr; node = node->parent) {
    for (const BoundObject& entry : node->bound) objects.push_back(entry.object);
  }
  return objects;
}

bool IsBoundAtOrAbove(CItemDataRoot* dataRoot, const cSerializable* object) {
  // A null data root or one of another class gives null here, and the answer is false.
  auto* const ours = dynamic_cast<NodeDataRoot*>(dataRoot);
  if (ours == nullptr || object == nullptr) return false;
  for (Node* node = &ours->TreeNode(); node != nullptr; node = node->parent) {
    for (const BoundObject& entry : node->bound) {
      if (entry.object == object) return true;
    }
  }
  return false;
}

CRootItem* NewRoot(CItemSink* rootSink, bool owned, tDWORD flags, SectionsFile file) {
  // Items hand the product's sinks, values and texts through its table: no root without one.
  if (PublishedProductCalls() == nullptr) {
    RefuseWithoutProduct("CreateRoot");
    return nullptr;
  }
  auto* root = new RootItem();
  root->m_nFlags = flags;
  // Sections and texts go in before the sink gets its first callback, so the sink can already
  // build items from them in OnCreate.
  for (auto& [name, item] : file.sections) root->ReplaceSection(name.c_str(), std::move(item));
  root->texts_ = std::move(file.texts);
  // The root has no parent to ask, so its sink comes only from here. Without one, items whose
  // parents have no sink of their own are built without sinks.
  if (rootSink != nullptr) {
    root->SetSink(rootSink, owned);
    Node& node = root->TreeNode();
    if (root->m_pSink != nullptr) sinks::OnInitProps(root->m_pSink, root, node.props.get());
    if (root->m_pSink != nullptr) sinks::OnCreate(root->m_pSink, root);
    if (root->m_pSink != nullptr) sinks::OnInit(root->m_pSink, root);
    if (root->m_pSink != nullptr) sinks::OnInited(root->m_pSink, root);
  }
  return root;
}

const char* ItemPropertyText(CItemBase& item, const char* name) {
  const Node* const node = NodeOf(&item);
  return node != nullptr ? node->props.Text(name) : nullptr;
}

namespace test {

CRootItem* CreateRoot(CItemSink* rootSink, bool owned, tDWORD flags) {
  return NewRoot(rootSink, owned, flags, {});
}

void WithholdThreadService(bool withheld) { g_withholdThreadService = withheld; }

std::size_t PumpEvents(CRootItem* root, std::chrono::milliseconds wait) {
  return root != nullptr ? static_cast<RootItem*>(root)->events_.Pump(wait) : 0;
}

bool AddSection(CRootItem* root, const char* name, const char* text) {
  if (root == nullptr || name == nullptr) return false;
  ItemDescription item;
  // Parsed into a local first, so text that does not parse leaves an existing section of that
  // name, and the nodes handed out for it, untouched.
  if (!ParseSection(text, item)) return false;
  static_cast<RootItem*>(root)->ReplaceSection(name, std::move(item));
  return true;
}

void SetIdentifier(CRootItem* root, const char* name, tDWORD kind, tDWORD id) {
  if (root == nullptr || name == nullptr) return;
  static_cast<RootItem*>(root)->identifiers_[std::make_pair(std::string(name), kind)] = id;
}

void SetTable(CRootItem* root, const char* name, CItemTablePairs pairs) {
  if (root == nullptr || name == nullptr) return;
  static_cast<RootItem*>(root)->tables_[name] = std::move(pairs);
}

std::size_t TableReads(CRootItem* root, const char* name) {
  if (root == nullptr || name == nullptr) return 0;
  const auto& reads = static_cast<RootItem*>(root)->tableReads_;
  const auto found = reads.find(name);
  return found != reads.end() ? found->second : 0;
}

CDescriptionNode* FindNode(CRootItem* root, const char* section, const char* id) {
  if (root == nullptr || section == nullptr) return nullptr;
  return static_cast<RootItem*>(root)->DescriptionNodeOf(section, id);
}

void SetSectionText(CRootItem* root, const char* section, const char* text, const char* value) {
  if (root == nullptr || section == nullptr || text == nullptr || value == nullptr) return;
  auto& texts = static_cast<RootItem*>(root)->texts_;
  auto table = texts.find(std::string_view(section));
  if (table == texts.end()) table = texts.emplace(section, std::map<std::string, std::string, std::less<>>()).first;
  // An entry for the same raw text is overwritten; the other entries of the table stay.
  table->second.insert_or_assign(std::string(text), std::string(value));
}

CItemBase* Build(CRootItem* root, const char* section, CItemBase* parent, void* context) {
  if (root == nullptr || section == nullptr) return nullptr;
  auto& sections = static_cast<RootItem*>(root)->sections_;
  const auto found = sections.find(section);
  if (found == sections.end()) return nullptr;
  // The default parent is the top item, while CreateItem builds under the root. After the root's
  // removal m_pTopItem is null, and the call gives null.
  if (parent == nullptr) parent = root->m_pTopItem;
  Node* const parentNode = parent != nullptr ? NodeOf(parent) : nullptr;
  if (parentNode == nullptr || parentNode->removed) return nullptr;
  return BuildItem(root, found->second, parentNode, context);
}

CItemBase* FindItem(CItemBase* from, const char* id) {
  if (from == nullptr || id == nullptr) return nullptr;
  // Checks the item itself and then goes depth first, so when an identifier occurs more than once
  // the first in build order is returned.
  if (from->m_strItemId == id) return from;
  for (tDWORD i = 0; i < from->GetChildCount(); ++i) {
    if (CItemBase* found = FindItem(from->GetChild(i), id)) return found;
  }
  return nullptr;
}

std::size_t LiveItems() { return g_liveItems.load(); }

CFieldBinding* BindField(CItemBase* item, cSerializable* holder, tDWORD fieldIndex, CFieldBinding* parent) {
  Node* const node = NodeOf(item);
  if (node == nullptr || node->root == nullptr) return nullptr;
  auto& owned = static_cast<RootItem*>(node->root)->fieldBindings_;
  // An earlier binding of the item is kept in the list and not freed, since it may be the parent
  // of another binding or still be in a sink's hands.
  owned.push_back(std::make_unique<FieldBinding>(holder, fieldIndex, parent));
  node->fieldBinding = owned.back().get();
  return node->fieldBinding;
}

void SetExpression(CRootItem* root, const char* expression, ExpressionText text) {
  if (root == nullptr || expression == nullptr) return;
  static_cast<RootItem*>(root)->expressions_[expression] = std::move(text);
}

void SetIcon(CRootItem* root, const char* name, void* handle) {
  if (root == nullptr || name == nullptr) return;
  static_cast<RootItem*>(root)->icons_[name] = handle;
}

void SetOwnerWindow(CRootItem* root, void* window) { static_cast<RootItem*>(root)->topOwner_ = window; }

void PushModalAction(std::function<void(CDialogItem*)> action) {
  tsa::Lock lock(g_dialogMutex);
  g_modalActions.push_back(std::move(action));
}

std::vector<ItemCall> ItemCalls() {
  tsa::Lock lock(g_dialogMutex);
  return g_itemCalls;
}

void OnItemCall(std::function<void(const ItemCall&)> hook) {
  tsa::Lock lock(g_dialogMutex);
  g_itemCallHook = std::move(hook);
}

void ClearItemCalls() {
  {
    // The mutex covers only the two lists and is released before the other resets run. The hooks
    // for item calls and modal runs stay set.
    tsa::Lock lock(g_dialogMutex);
    g_itemCalls.clear();
    g_modalActions.clear();
  }
  menus::Reset();
  lists::Reset();
  browses::Reset();
}

}  // namespace test

bool AskFieldLocked(CItemBase& item, const std::vector<FieldLevel>& levels) {
  Node* const node = NodeOf(&item);
  CRootItem* const root = item.GetRoot();
  // The question goes to the root's sink, not the item's own; without one no field counts as
  // locked.
  CItemSink* const sink = root != nullptr ? root->m_pSink : nullptr;
  if (node == nullptr || sink == nullptr) return false;
  // A binding the item already has is used as it stands, and `levels` is then disregarded.
  if (node->fieldBinding != nullptr) return sinks::IsFieldLocked(sink, &item);
  if (levels.empty()) return false;
  // The objects may be replaced by the next load: the chain lives for this question only.
  std::deque<FieldBinding> chain;
  for (const FieldLevel& level : levels) {
    // Levels run from the outermost inwards. {A, 3}, {B, 5} gives a binding for field 5 of B whose
    // parent is field 3 of A. Each link points at the one before, which a deque allows because
    // adding at its end does not move the earlier elements.
    chain.emplace_back(level.holder, level.index, chain.empty() ? nullptr : &chain.back());
  }
  node->fieldBinding = &chain.back();
  // Declared after the chain, so it runs before the chain is destroyed, also when the sink throws.
  // Null is the right value to restore, since an item with a binding has already returned above.
  struct Unbind {
    Node& node;
    ~Unbind() { node.fieldBinding = nullptr; }
  } unbind{*node};
  return sinks::IsFieldLocked(sink, &item);
}

}  // namespace ornwick

void OrnwickSetModalHook(ornwick::ModalHook hook, void* context) {
  // Both values change together under the mutex that RunHook reads them with. A run that has
  // already copied the old pair still calls the old hook, so its context must outlast that run.
  tsa::Lock lock(ornwick::g_dialogMutex);
  ornwick::g_modalHook = hook;
  ornwick::g_modalHookContext = hook != nullptr ? context : nullptr;
}
