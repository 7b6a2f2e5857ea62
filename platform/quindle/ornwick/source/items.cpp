// Items, the root item, building from description sections and removal.
#include "internal.h"

#include <ornwick/test_api.h>

#include <tgbgui/item_props.h>

#include <plugin/root_trace.h>
#include <quindle/root.h>
#include <quindle/thread_pool.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <unistd.h>

namespace ornwick {

namespace {

std::atomic<bool> g_withholdThreadService{false};

constexpr tERROR kErrNotImplemented = static_cast<tERROR>(0x80000043u);

std::atomic<std::size_t> g_liveItems{0};

// The tree state every item has, whatever its interface.
struct Node {
  CItemBase* item = nullptr;
  Node* parent = nullptr;
  CRootItem* root = nullptr;
  std::vector<Node*> children;
  std::string propsText;
  CItemProps props;
  bool sinkOwned = false;
  bool removed = false;
  // The tree's hold and one for each Lock; the memory goes with the last.
  std::atomic<int> holds{1};
};

// Lets the sink go from the item: OnDestroy, then Destroy when the item owns it, else it only
// learns that it has no item any more.
void DropSink(Node& node) {
  CItemBase& item = *node.item;
  CItemSink* const sink = item.m_pSink;
  if (sink == nullptr) return;
  sinks::OnDestroy(sink, &item);
  if (node.sinkOwned) {
    sinks::Destroy(sink, &item);
  } else {
    sinks::SetItem(sink, nullptr);
  }
  item.m_pSink = nullptr;
  node.sinkOwned = false;
}

// Every item class of the base GUI: its interface for the plug-in, its tree state for us.
template <class Interface, class Self>
class ItemImpl : public Interface, public Node {
 public:
  void SetSink(CItemSink* sink, bool owned) override {
    if (this->m_pSink != nullptr && this->m_pSink != sink) DropSink(*this);
    this->m_pSink = sink;
    sinkOwned = sink != nullptr && owned;
    if (sink != nullptr) sinks::SetItem(sink, this);
  }
  CItemBase* GetParent() override { return parent != nullptr ? parent->item : nullptr; }
  CRootItem* GetRoot() override { return root; }
  tDWORD GetChildCount() override { return static_cast<tDWORD>(children.size()); }
  CItemBase* GetChild(tDWORD index) override { return index < children.size() ? children[index]->item : nullptr; }
  const char* GetPropsText() override { return propsText.c_str(); }
  CItemProps* GetProps() override { return &props; }
  void Lock() override { holds.fetch_add(1); }
  void Unlock() override { Release(); }
  void Destroy() override {
    if (removed) return;
    removed = true;
    const std::vector<Node*> newestLast = children;
    for (auto child = newestLast.rbegin(); child != newestLast.rend(); ++child) (*child)->item->Destroy();
    children.clear();
    DropSink(*this);
    static_cast<Self*>(this)->OnRemoved();
    props.Clear();
    if (parent != nullptr) {
      auto& siblings = parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), static_cast<Node*>(this)), siblings.end());
      parent = nullptr;
    }
    Release();
  }

#define ORNWICK_PLACEHOLDER(n) \
  tERROR Unused##n() override { return kErrNotImplemented; }
  ORNWICK_ITEM_UNUSED_SLOTS(ORNWICK_PLACEHOLDER)

  Node& TreeNode() noexcept { return *this; }

 protected:
  ItemImpl(CRootItem* rootItem, Node* parentNode, const ItemDescription* description) {
    item = this;
    root = rootItem;
    parent = parentNode;
    if (description != nullptr) {
      this->m_strItemType = description->type;
      this->m_strItemId = description->id;
      this->m_strItemAlias = description->alias;
      propsText = description->props;
      // A bare word ("readonly") is a property of its own.
      props.Parse(propsText.c_str(), nullptr, nullptr, CItemProps::kBareNames);
    }
    if (parent != nullptr) parent->children.push_back(this);
    ++g_liveItems;
  }
  ~ItemImpl() { --g_liveItems; }

  void OnRemoved() {}

 private:
  void Release() {
    if (holds.fetch_sub(1) == 1) delete static_cast<Self*>(this);
  }
};

class Item final : public ItemImpl<CItemBase, Item> {
 public:
  Item(CRootItem* root, Node* parent, const ItemDescription* description) : ItemImpl(root, parent, description) {}
};

class DialogItem final : public ItemImpl<CDialogItem, DialogItem> {
 public:
  DialogItem(CRootItem* root, Node* parent, const ItemDescription* description)
      : ItemImpl(root, parent, description) {}

  ORNWICK_DIALOG_UNUSED_SLOTS(ORNWICK_PLACEHOLDER)
};

class RootItem final : public ItemImpl<CRootItem, RootItem> {
 public:
  RootItem() : ItemImpl(this, nullptr, nullptr) {
    m_strItemType = "root";
    m_nThreadId = static_cast<tDWORD>(gettid());
    m_pTopItem = new Item(this, &TreeNode(), nullptr);
    m_pTopItem->m_strItemType = "top";
    OpenThreadService();
  }

  CItemBinding* CreateBinding(void* address, tDWORD typeId, tDWORD flags) override {
    bindings_.push_back(std::make_unique<CItemBinding>(CItemBinding{address, typeId, flags}));
    return bindings_.back().get();
  }
  ORNWICK_ROOT_UNUSED_SLOTS(ORNWICK_PLACEHOLDER)

  void OnRemoved() {
    CloseThreadService();
    m_pTopItem = nullptr;
    bindings_.clear();
    sections_.clear();
  }

  std::map<std::string, ItemDescription, std::less<>> sections_;

 private:
  // The thread service ------------------------------------------------------------------------
  void OpenThreadService() {
    IQuindleRoot* const root = g_QuindleRoot;
    if (root == nullptr || g_withholdThreadService.load()) return;
    hOBJECT pool = nullptr;
    if (root->CreateObjectQuick(&pool, quindle::kIidThreadPool, quindle::kPidThreadPool, 0) >= 0) {
      m_hThreadService = pool;
    }
  }
  // Closing the pool waits for its tasks.
  void CloseThreadService() {
    hOBJECT const pool = m_hThreadService;
    m_hThreadService = nullptr;
    if (pool != nullptr) QlSystemOf(pool)->CloseObject();
  }
  // ------------------------------------------------------------------------------------------

  std::vector<std::unique_ptr<CItemBinding>> bindings_;
};

#undef ORNWICK_PLACEHOLDER

// Null for an item that is not one of ours.
Node* NodeOf(CItemBase* item) { return dynamic_cast<Node*>(item); }

// Sinks run in the order the GUI library calls them: the item asks its parents' sinks for its own
// sink, nearest first (the root's sink last), then its sink gets the property bag and OnCreate;
// the children are built; then OnInit and OnInited.
CItemBase* BuildItem(CRootItem* root, const ItemDescription& description, Node* parent, void* context) {
  CItemBase* item = nullptr;
  if (description.type == "dialog") {
    item = new DialogItem(root, parent, &description);
  } else {
    item = new Item(root, parent, &description);
  }
  Node& node = *NodeOf(item);
  for (Node* asked = parent; asked != nullptr && item->m_pSink == nullptr; asked = asked->parent) {
    if (asked->item->m_pSink != nullptr) sinks::CreateSink(asked->item->m_pSink, item, context);
  }
  if (item->m_pSink != nullptr) sinks::OnInitProps(item->m_pSink, item, &node.props);
  if (item->m_pSink != nullptr) sinks::OnCreate(item->m_pSink, item);
  for (const ItemDescription& child : description.children) BuildItem(root, child, &node, context);
  if (item->m_pSink != nullptr) sinks::OnInit(item->m_pSink, item);
  if (item->m_pSink != nullptr) sinks::OnInited(item->m_pSink, item);
  return item;
}

}  // namespace

namespace test {

CRootItem* CreateRoot(CItemSink* rootSink, bool owned, tDWORD flags) {
  auto* root = new RootItem();
  root->m_nFlags = flags;
  if (rootSink != nullptr) {
    root->SetSink(rootSink, owned);
    Node& node = root->TreeNode();
    if (root->m_pSink != nullptr) sinks::OnInitProps(root->m_pSink, root, &node.props);
    if (root->m_pSink != nullptr) sinks::OnCreate(root->m_pSink, root);
    if (root->m_pSink != nullptr) sinks::OnInit(root->m_pSink, root);
    if (root->m_pSink != nullptr) sinks::OnInited(root->m_pSink, root);
  }
  return root;
}

void WithholdThreadService(bool withheld) { g_withholdThreadService = withheld; }

bool AddSection(CRootItem* root, const char* name, const char* text) {
  if (root == nullptr || name == nullptr) return false;
  ItemDescription item;
  if (!ParseSection(text, item)) return false;
  static_cast<RootItem*>(root)->sections_[name] = std::move(item);
  return true;
}

CItemBase* Build(CRootItem* root, const char* section, CItemBase* parent, void* context) {
  if (root == nullptr || section == nullptr) return nullptr;
  auto& sections = static_cast<RootItem*>(root)->sections_;
  const auto found = sections.find(section);
  if (found == sections.end()) return nullptr;
  if (parent == nullptr) parent = root->m_pTopItem;
  Node* const parentNode = parent != nullptr ? NodeOf(parent) : nullptr;
  if (parentNode == nullptr || parentNode->removed) return nullptr;
  return BuildItem(root, found->second, parentNode, context);
}

CItemBase* FindItem(CItemBase* from, const char* id) {
  if (from == nullptr || id == nullptr) return nullptr;
  if (from->m_strItemId == id) return from;
  for (tDWORD i = 0; i < from->GetChildCount(); ++i) {
    if (CItemBase* found = FindItem(from->GetChild(i), id)) return found;
  }
  return nullptr;
}

std::size_t LiveItems() { return g_liveItems.load(); }

}  // namespace test

}  // namespace ornwick
