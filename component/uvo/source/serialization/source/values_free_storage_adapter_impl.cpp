/*
 * Presents a wrapped storage, in which values are kept as child nodes, as one with separate nodes
 * and values. A walk over the wrapped children sorts them into the two kinds and numbers the
 * items; lookups, counts and names come from that walk or, for large nodes, from a cache per kind
 * that it fills. Writes go to the wrapped storage, and those that add or remove children drop
 * cached entries so that the next read walks again. Nodes are handed out as new adapters over the
 * wrapped child with the parent's flags, so a tree is adapted level by level as it is opened.
 */
#include <component/uvo/serialization/values_free_storage_adapter.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/variant.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "name_buffer.h"

namespace uvo {
namespace {

using types::variant_t;
namespace names = storage_names;

// Below this many children a walk is cheaper than keeping caches.
constexpr std::uint32_t kLargeNodeChildren = 32;

bool IsLetter(char c) noexcept {
  // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then compare as a negative
  // number.
  const auto byte = static_cast<unsigned char>(c);
  // Bytes of UTF-8 sequences count as letters: such names are never indexes.
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte >= 0x80;
}

// The index of an index name, or -1 for a name looked up as it is.
int IndexOfName(const char* name) noexcept {
  // An empty name gets past this test and is turned down by sscanf below.
  if (IsLetter(*name)) return -1;
  int index = -1;
  // Reading stops at the first character that is not a digit, so "0012" gives 12 and "3rd" gives
  // 3. "-4" parses but is refused for its sign, and "_a" yields no number; both are then looked up
  // as plain names.
  if (std::sscanf(name, "%d", &index) != 1 || index < 0) return -1;
  return index;
}

// "item" as the adapter writes it, or "item_" and digits as a document may
// carry index names; other names that merely begin with "item" ("items") are
// names of their own.
bool IsItemName(std::string_view name) noexcept {
  constexpr std::string_view kItem = names::Item;
  if (name.substr(0, kItem.size()) != kItem) return false;
  const std::string_view rest = name.substr(kItem.size());
  if (rest.empty()) return true;
  // At least one digit must follow the underscore: "item_07" passes, while "item_" and "item_a"
  // are plain names.
  return rest.size() > 1 && rest[0] == '_' &&
         std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The interface when `object` answers it, else null.
template <class I>
iface_ptr_t<I> QueryOptional(IObject* object) noexcept {
  iface_ptr_t<I> answer;
  if (UVO_FAILED(object->QueryInterface(I::Iid, answer.put_void()))) return {};
  return answer;
}

std::string ItemName(std::uint32_t index) {
  char text[names::kItemNameSize];
  return std::string(text, names::FormatItemName(index, text));
}

// One child of the wrapped node as a walk sees it.
struct WalkedChild {
  // Index among the wrapped children of both kinds, not the index callers of the adapter use;
  // RemoveItem passes it to the wrapped node.
  std::uint32_t position = 0;
  iface_ptr_t<IStorage> node;
  // Name as stored in the wrapped node, which removal by name needs; empty when the child has
  // none.
  std::string name;
  // The name the adapter reports: items by their ordinal among items of the same kind.
  std::string shownName;
  // True when the child stands for a value of the walked node and not for a node below it.
  bool valueNode = false;
  // Ordinal among the item children of its kind, or -1.
  int itemIndex = -1;
};

// Children kept by one cache, in the wrapped order and sorted by shown name.
class NameCache {
 public:
  bool complete() const noexcept { return complete_; }
  std::size_t size() const noexcept { return ordered_.size(); }
  // The pointer leads into the vector and holds until the next Add or Clear.
  const WalkedChild* At(std::uint32_t index) const noexcept {
    return index < ordered_.size() ? &ordered_[index] : nullptr;
  }

  // Grows both vectors before changing either, so the push_back and insert below need no new
  // memory and a failed allocation cannot leave them with different lengths. Capacity doubles from
  // 4, since reserving one more each time could copy the entries on every call.
  void Add(WalkedChild child) {
    if (ordered_.size() == ordered_.capacity()) ordered_.reserve(std::max<std::size_t>(4, 2 * ordered_.size()));
    if (sorted_.size() == sorted_.capacity()) sorted_.reserve(std::max<std::size_t>(4, 2 * sorted_.size()));
    // Finds the slot after equal names, so children sharing a name stay in wrapped order and Find
    // returns the first of them. Adding "b", "a", "b" leaves sorted_ as 1, 0, 2. The search must
    // follow the reserve, which would invalidate the iterator, and precede the move, which empties
    // the name.
    const auto at = std::upper_bound(
        sorted_.begin(), sorted_.end(), child.shownName,
        [this](const std::string& name, std::uint32_t entry) { return name < ordered_[entry].shownName; });
    ordered_.push_back(std::move(child));
    sorted_.insert(at, static_cast<std::uint32_t>(ordered_.size() - 1));
  }

  void MarkComplete() noexcept { complete_ = true; }

  const WalkedChild* Find(std::string_view name) const noexcept {
    const auto at = std::lower_bound(
        sorted_.begin(), sorted_.end(), name,
        [this](std::uint32_t entry, std::string_view wanted) { return ordered_[entry].shownName < wanted; });
    // lower_bound gives the first entry not less than the name, so an absent name can land on its
    // neighbour and equality has to be checked.
    if (at == sorted_.end() || ordered_[*at].shownName != name) return nullptr;
    return &ordered_[*at];
  }

  // Also releases the references to wrapped children that the entries hold.
  void Clear() noexcept {
    ordered_.clear();
    sorted_.clear();
    complete_ = false;
  }

 private:
  std::vector<WalkedChild> ordered_;
  // Holds indexes into ordered_ instead of pointers, so the entries survive its reallocation.
  std::vector<std::uint32_t> sorted_;
  // Set after a whole walk, so a fill that was cut short does not pass for the full list.
  bool complete_ = false;
};

// Keeps no tree of its own, just the wrapped node, a reported name, flags and caches that can be
// rebuilt at any time. A complete cache is not checked against the wrapped node, so changes made
// by another route, such as a second adapter over the same node, do not show in it.
class ValuesFreeStorageAdapter : public IStorage, public IStorageNodePosition, public IValuesFreeStorageFlags {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IStorage>, InterfaceEntry<IStorage::Iid, IStorage>,
                                     InterfaceEntry<IStorageNodePosition::Iid, IStorageNodePosition>,
                                     InterfaceEntry<IValuesFreeStorageFlags::Iid, IValuesFreeStorageFlags>>;
  using Instance = Object<ValuesFreeStorageAdapter, LocatorObjectFactory>;

  ValuesFreeStorageAdapter(IServiceLocator* locator, IStorage* wrapped, std::uint32_t flags, std::string_view name)
      : locator_(locator), wrapped_(wrapped), name_(name), flags_(flags) {
    GetInterface(allocator_, locator);
    GetInterface(tracer_, locator);
  }
  ValuesFreeStorageAdapter(const ValuesFreeStorageAdapter&) = delete;
  ValuesFreeStorageAdapter& operator=(const ValuesFreeStorageAdapter&) = delete;

  // A new adapter over `wrapped` in *out; written only on success.
  static result_t Wrap(IServiceLocator* locator, IStorage* wrapped, std::uint32_t flags, std::string_view name,
                       IStorage** out) noexcept {
    Instance* node = nullptr;
    const result_t created = Instance::Create(locator, &node, wrapped, flags, name);
    if (UVO_FAILED(created)) return created;
    *out = static_cast<IStorage*>(node);
    return sOk;
  }

  // IStorage
  result_t CreateNode(const char* name, IStorage** node) noexcept override;
  result_t RemoveNode(const char* name) noexcept override;
  result_t GetNode(std::uint32_t index, IStorage** node) noexcept override;
  result_t GetNode(const char* name, IStorage** node) noexcept override;
  result_t GetName(char* buffer, std::uint32_t* size) noexcept override;
  result_t GetNodesCount(std::uint32_t* count) noexcept override;
  result_t GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept override;
  result_t GetValuesCount(std::uint32_t* count) noexcept override;
  result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept override;
  result_t SetValue(const char* name, const variant_t* value, IValueTextConverter* converter) noexcept override;
  result_t GetValue(std::uint32_t index, variant_t* value, IValueTextConverter* converter) noexcept override;
  result_t GetValue(const char* name, variant_t* value, IValueTextConverter* converter) noexcept override;
  result_t Flush() noexcept override;

  // IStorageNodePosition
  result_t GetPosition(std::uint32_t* row, std::uint32_t* column) noexcept override;
  result_t GetValuePosition(const char* name, std::uint32_t* row, std::uint32_t* column) noexcept override;

  // IValuesFreeStorageFlags
  result_t GetFlags(std::uint32_t* flags) noexcept override;
  result_t SetFlags(std::uint32_t flags) noexcept override;

 protected:
  ~ValuesFreeStorageAdapter() = default;

 private:
  // Marking is the default; the flag bit switches it off.
  bool MarksNewNodes() const noexcept { return (flags_ & kValuesFreeNoEmptyMarker) == 0; }
  result_t WrapChild(IStorage* child, std::string_view name, IStorage** out) const noexcept {
    return Wrap(locator_.get(), child, flags_, name, out);
  }

  bool WrappedHasValue(const char* name);
  bool HasUniqueId();
  // Removes this node's "empty" marker when it carries one.
  result_t RemoveEmptyMarker();

  // Calls visit(child) for each child of the wrapped node in its order until it returns true.
  template <class Visit>
  void Walk(Visit&& visit);
  // The index-th node child (value nodes when `values`), or false past the end.
  bool FindByPosition(bool values, std::uint32_t index, WalkedChild& found);
  std::uint32_t CountByWalk(bool values);
  // Fills the cache of that kind when the node is large; false when the node is small.
  bool UseCache(bool values);
  NameCache& CacheOf(bool values) noexcept { return values ? valueCache_ : nodeCache_; }

  // The value node of a name other than "unique_id" and "", or an absent code.
  result_t FindValueNode(const char* name, iface_ptr_t<IStorage>& node);
  result_t RemoveItem(std::uint32_t index);

  iface_ptr_t<IServiceLocator> locator_;
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IStorage> wrapped_;
  // Name that GetName reports; when empty, the wrapped node is asked for its own.
  std::string name_;
  // Copied into each child adapter when it is wrapped, so a later SetFlags here does not reach
  // children already handed out.
  std::uint32_t flags_;
  NameCache nodeCache_;
  NameCache valueCache_;
};

// Reads the value and drops it, so any failure of the read counts as absence.
bool ValuesFreeStorageAdapter::WrappedHasValue(const char* name) {
  variant_t value;
  return UVO_SUCCEEDED(wrapped_->GetValue(name, &value, nullptr));
}

// Asks for the count first, which spares a node without values the lookup by name. A failed count
// reads as no id.
bool ValuesFreeStorageAdapter::HasUniqueId() {
  std::uint32_t values = 0;
  return UVO_SUCCEEDED(wrapped_->GetValuesCount(&values)) && values != 0 && WrappedHasValue(names::UniqueId);
}

result_t ValuesFreeStorageAdapter::RemoveEmptyMarker() {
  // Without a marker the wrapped node is not written to at all.
  if (!WrappedHasValue(names::Empty)) return sOk;
  // A default-constructed variant is what tells the wrapped storage to delete the value.
  const variant_t removal;
  return wrapped_->SetValue(names::Empty, &removal, nullptr);
}

template <class Visit>
void ValuesFreeStorageAdapter::Walk(Visit&& visit) {
  // Tells the kinds apart by content: a child with no values and no nodes of its own is a value
  // node, unless the walked node carries the "empty" marker. Walk has no result to return, so
  // failures leave through the checks; the methods that reach it run it under Guarded.
  std::uint32_t count = 0;
  UVO_CHECK_RESULT(wrapped_->GetNodesCount(&count));
  const bool marked = WrappedHasValue(names::Empty);
  // One counter for items that are nodes, one for items that are value nodes. Children item
  // (value), item (node), item (value) get the ordinals 0, 0 and 1, so each kind is numbered
  // without gaps.
  std::uint32_t items[2] = {0, 0};
  for (std::uint32_t position = 0; position < count; ++position) {
    WalkedChild child;
    child.position = position;
    UVO_CHECK_RESULT(wrapped_->GetNode(position, child.node.put()));
    std::uint32_t values = 0;
    std::uint32_t nodes = 0;
    UVO_CHECK_RESULT(child.node->GetValuesCount(&values));
    UVO_CHECK_RESULT(child.node->GetNodesCount(&nodes));
    std::uint32_t size = 0;
    // The first call asks for the size alone, which includes the terminator. "key" gives 4, the
    // string is resized to 4 for the second call and then cut back to 3. A size of 1 or less
    // leaves the name empty.
    UVO_CHECK_RESULT(child.node->GetName(nullptr, &size));
    if (size > 1) {
      child.name.resize(size);
      UVO_CHECK_RESULT(child.node->GetName(child.name.data(), &size));
      child.name.resize(std::strlen(child.name.c_str()));
    }
    child.valueNode = values == 0 && nodes == 0 && !marked;
    if (IsItemName(child.name)) {
      // The counter advances even for children the visitor passes over, so an item gets the same
      // number in each kind of lookup.
      std::uint32_t& ordinal = items[child.valueNode ? 1 : 0];
      child.itemIndex = static_cast<int>(ordinal);
      child.shownName = ItemName(ordinal++);
    } else {
      child.shownName = child.name;
    }
    // The visitor may have moved the child out, so nothing may read it after this call.
    if (visit(child)) return;
  }
}

bool ValuesFreeStorageAdapter::FindByPosition(bool values, std::uint32_t index, WalkedChild& found) {
  std::uint32_t seen = 0;
  bool hit = false;
  Walk([&](WalkedChild& child) {
    // The kind is tested first, so seen counts children of the wanted kind alone. With children
    // node, value, node, value and index 1 among values, the walk stops at the fourth child.
    if (child.valueNode != values || seen++ != index) return false;
    found = std::move(child);
    hit = true;
    return true;
  });
  return hit;
}

std::uint32_t ValuesFreeStorageAdapter::CountByWalk(bool values) {
  std::uint32_t count = 0;
  Walk([&](const WalkedChild& child) {
    if (child.valueNode == values) ++count;
    return false;
  });
  return count;
}

bool ValuesFreeStorageAdapter::UseCache(bool values) {
  NameCache& cache = CacheOf(values);
  // The wrapped count is not looked at again here, which is why methods that add or remove
  // children have to clear the cache themselves.
  if (cache.complete()) return true;
  std::uint32_t count = 0;
  UVO_CHECK_RESULT(wrapped_->GetNodesCount(&count));
  // The count covers both kinds: 30 nodes and 2 values make 32, enough for either cache, while 31
  // children are walked on each request.
  if (count < kLargeNodeChildren) return false;
  // Drops what an interrupted fill may have left, which would otherwise be listed twice.
  cache.Clear();
  Walk([&](WalkedChild& child) {
    if (child.valueNode == values) cache.Add(std::move(child));
    return false;
  });
  cache.MarkComplete();
  return true;
}

result_t ValuesFreeStorageAdapter::FindValueNode(const char* name, iface_ptr_t<IStorage>& node) {
  if (UseCache(true)) {
    const WalkedChild* entry = valueCache_.Find(name);
    if (entry == nullptr) return eFileNotFound;
    // Takes a reference of its own, so the node outlives a later Clear of the cache.
    node = entry->node;
    return sOk;
  }
  const int index = IndexOfName(name);
  if (index < 0) return wrapped_->GetNode(name, node.put());
  bool hit = false;
  Walk([&](WalkedChild& child) {
    // Matches the ordinal among value items; a node item with the same number is passed over.
    if (!child.valueNode || child.itemIndex != index) return false;
    node = std::move(child.node);
    hit = true;
    return true;
  });
  return hit ? sOk : eFileNotFound;
}

result_t ValuesFreeStorageAdapter::RemoveItem(std::uint32_t index) {
  // Names of the children ahead of the target, of both kinds. With children item, key, item, all
  // of them nodes, index 1 collects "item" and "key", so without IStorageNodeRemoval the answer is
  // eNotImplemented and the first item stays. Index 0 collects nothing and can go by name.
  std::vector<std::string> earlierNames;
  WalkedChild target;
  bool hit = false;
  Walk([&](WalkedChild& child) {
    if (!child.valueNode && child.itemIndex == static_cast<int>(index)) {
      target = std::move(child);
      hit = true;
      return true;
    }
    earlierNames.push_back(std::move(child.name));
    return false;
  });
  if (!hit) return ePathNotFound;
  // Both caches go, because a removal shifts the positions of later children of either kind.
  nodeCache_.Clear();
  valueCache_.Clear();
  // With the caches cleared, this was the last reference the adapter held to the child it is about
  // to remove.
  target.node.reset();
  if (iface_ptr_t<IStorageNodeRemoval> removal = QueryOptional<IStorageNodeRemoval>(wrapped_.get()))
    return removal->RemoveNodeAt(target.position);
  // Removal by name takes the first child of that name, which is right only when no earlier one shares it.
  if (std::find(earlierNames.begin(), earlierNames.end(), target.name) != earlierNames.end()) return eNotImplemented;
  return wrapped_->RemoveNode(target.name.c_str());
}

result_t ValuesFreeStorageAdapter::CreateNode(const char* name, IStorage** node) noexcept {
  return Guarded([&] {
    UVO_CHECK(name != nullptr && *name != '\0');
    if (node == nullptr) return eInvalidArgument;
    // Comes before the child is made: while this node is marked, its empty children are taken for
    // nodes and not for values. A failure here leaves no new child behind.
    const result_t unmarked = RemoveEmptyMarker();
    if (UVO_FAILED(unmarked)) return unmarked;
    // The number says just that the child is an item. "7" is stored as "item", and the next walk
    // numbers it by its place among the items, not as 7.
    const char* stored = IndexOfName(name) >= 0 ? names::Item : name;
    iface_ptr_t<IStorage> child;
    UVO_CHECK_RESULT(wrapped_->CreateNode(stored, child.put()));
    UVO_CHECK(child);
    // A new child has neither values nor nodes and would read as a value node on the next walk.
    // The marker prevents that until the first write through the child's own adapter removes it.
    if (MarksNewNodes()) {
      variant_t marker;
      marker.SetInt32(1);
      (void)child->SetValue(names::Empty, &marker, nullptr);
    } else {
      // An unmarked empty child reads as a value node.
      valueCache_.Clear();
    }
    nodeCache_.Clear();
    // Passes on the caller's spelling, so a node created as "7" reports "7" through this adapter.
    return WrapChild(child.get(), name, node);
  });
}

result_t ValuesFreeStorageAdapter::RemoveNode(const char* name) noexcept {
  return Guarded([&] {
    UVO_CHECK(name != nullptr && *name != '\0');
    const int index = IndexOfName(name);
    // An index name refers to node items and needs a walk to find the child; other names go to the
    // wrapped node unchanged.
    if (index >= 0) return RemoveItem(static_cast<std::uint32_t>(index));
    nodeCache_.Clear();
    // The removed child may have been a value node.
    valueCache_.Clear();
    return wrapped_->RemoveNode(name);
  });
}

result_t ValuesFreeStorageAdapter::GetNode(std::uint32_t index, IStorage** node) noexcept {
  return Guarded([&] {
    if (node == nullptr) return eInvalidArgument;
    if (UseCache(false)) {
      const WalkedChild* entry = nodeCache_.At(index);
      if (entry == nullptr) return ePathNotFound;
      return WrapChild(entry->node.get(), entry->shownName, node);
    }
    WalkedChild found;
    if (!FindByPosition(false, index, found)) return eFileNotFound;
    return WrapChild(found.node.get(), found.shownName, node);
  });
}

result_t ValuesFreeStorageAdapter::GetNode(const char* name, IStorage** node) noexcept {
  return Guarded([&] {
    UVO_CHECK(name != nullptr && *name != '\0');
    if (node == nullptr) return eInvalidArgument;
    if (UseCache(false)) {
      const WalkedChild* entry = nodeCache_.Find(name);
      // Without markers a freshly created node looks like a value node, so it may sit in the other
      // cache and is sought there too.
      if (entry == nullptr && !MarksNewNodes() && UseCache(true)) entry = valueCache_.Find(name);
      if (entry == nullptr) return ePathNotFound;
      // The empty name makes the new adapter ask the wrapped child for its name.
      return WrapChild(entry->node.get(), {}, node);
    }
    const int index = IndexOfName(name);
    if (index < 0) {
      iface_ptr_t<IStorage> child;
      const result_t opened = wrapped_->GetNode(name, child.put());
      if (UVO_FAILED(opened)) return opened;
      return WrapChild(child.get(), {}, node);
    }
    bool hit = false;
    // Carries the result out of the visitor, whose return value just says whether to stop. A
    // failure to wrap the item is thus reported as such and not as a missing node.
    result_t wrapped = ePathNotFound;
    Walk([&](WalkedChild& child) {
      if (child.valueNode || child.itemIndex != index) return false;
      hit = true;
      wrapped = WrapChild(child.node.get(), child.shownName, node);
      return true;
    });
    return hit ? wrapped : ePathNotFound;
  });
}

result_t ValuesFreeStorageAdapter::GetName(char* buffer, std::uint32_t* size) noexcept {
  if (name_.empty()) return wrapped_->GetName(buffer, size);
  return name_buffer::CopyName(name_, buffer, size, name_buffer::kValuesFreeAdapter);
}

result_t ValuesFreeStorageAdapter::GetNodesCount(std::uint32_t* count) noexcept {
  return Guarded([&] {
    if (count == nullptr) return eInvalidArgument;
    *count = UseCache(false) ? static_cast<std::uint32_t>(nodeCache_.size()) : CountByWalk(false);
    return sOk;
  });
}

result_t ValuesFreeStorageAdapter::GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept {
  return Guarded([&] {
    if (size == nullptr) return eInvalidArgument;
    if (UseCache(false)) {
      const WalkedChild* entry = nodeCache_.At(index);
      if (entry == nullptr) return ePathNotFound;
      return name_buffer::CopyName(entry->shownName, buffer, size, name_buffer::kValuesFreeAdapter);
    }
    WalkedChild found;
    if (!FindByPosition(false, index, found)) return eFileNotFound;
    return name_buffer::CopyName(found.shownName, buffer, size, name_buffer::kValuesFreeAdapter);
  });
}

result_t ValuesFreeStorageAdapter::GetValuesCount(std::uint32_t* count) noexcept {
  return Guarded([&] {
    if (count == nullptr) return eInvalidArgument;
    // The id stays a real value of the wrapped node and is counted in addition to the value nodes.
    const std::uint32_t ids = HasUniqueId() ? 1 : 0;
    *count = ids + (UseCache(true) ? static_cast<std::uint32_t>(valueCache_.size()) : CountByWalk(true));
    return sOk;
  });
}

result_t ValuesFreeStorageAdapter::GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept {
  return Guarded([&] {
    if (size == nullptr) return eInvalidArgument;
    if (HasUniqueId()) {
      if (index == 0) return wrapped_->GetValueName(0, buffer, size);
      // The id takes index 0 when present, so index 3 then means the value node at 2. GetValue by
      // index must number values the same way.
      --index;
    }
    if (UseCache(true)) {
      const WalkedChild* entry = valueCache_.At(index);
      if (entry == nullptr) return eFileNotFound;
      return name_buffer::CopyName(entry->shownName, buffer, size, name_buffer::kValuesFreeAdapter);
    }
    WalkedChild found;
    if (!FindByPosition(true, index, found)) return eFileNotFound;
    return name_buffer::CopyName(found.shownName, buffer, size, name_buffer::kValuesFreeAdapter);
  });
}

result_t ValuesFreeStorageAdapter::SetValue(const char* name, const variant_t* value,
                                            IValueTextConverter* converter) noexcept {
  return Guarded([&] {
    if (name == nullptr || value == nullptr) return eInvalidArgument;
    const result_t unmarked = RemoveEmptyMarker();
    if (UVO_FAILED(unmarked)) return unmarked;
    // The id is kept on the wrapped node itself, so no child is created and the value cache stays
    // as it is.
    if (std::strcmp(name, names::UniqueId) == 0) return wrapped_->SetValue(name, value, converter);
    // Cleared before the child is created, so a failure in a later step cannot leave a cache that
    // misses it.
    valueCache_.Clear();
    const char* stored = IndexOfName(name) >= 0 ? names::Item : name;
    iface_ptr_t<IStorage> child;
    UVO_CHECK_RESULT(wrapped_->CreateNode(stored, child.put()));
    UVO_CHECK(child);
    // The value goes into the child's unnamed value, from which both GetValue methods read it
    // back.
    return child->SetValue("", value, converter);
  });
}

result_t ValuesFreeStorageAdapter::GetValue(std::uint32_t index, variant_t* value,
                                            IValueTextConverter* converter) noexcept {
  return Guarded([&] {
    if (value == nullptr) return eInvalidArgument;
    if (HasUniqueId()) {
      if (index == 0) return wrapped_->GetValue(names::UniqueId, value, converter);
      --index;
    }
    iface_ptr_t<IStorage> node;
    if (UseCache(true)) {
      const WalkedChild* entry = valueCache_.At(index);
      if (entry == nullptr) return eFileNotFound;
      node = entry->node;
    } else {
      WalkedChild found;
      if (!FindByPosition(true, index, found)) return eFileNotFound;
      node = std::move(found.node);
    }
    return node->GetValue("", value, converter);
  });
}

result_t ValuesFreeStorageAdapter::GetValue(const char* name, variant_t* value,
                                            IValueTextConverter* converter) noexcept {
  return Guarded([&] {
    if (name == nullptr || value == nullptr) return eInvalidArgument;
    // These two names belong to the wrapped node itself and bypass the search among value nodes.
    if (*name == '\0' || std::strcmp(name, names::UniqueId) == 0) return wrapped_->GetValue(name, value, converter);
    iface_ptr_t<IStorage> node;
    const result_t found = FindValueNode(name, node);
    if (UVO_FAILED(found)) return found;
    return node->GetValue("", value, converter);
  });
}

result_t ValuesFreeStorageAdapter::Flush() noexcept {
  return wrapped_->Flush();
}

result_t ValuesFreeStorageAdapter::GetPosition(std::uint32_t* row, std::uint32_t* column) noexcept {
  const iface_ptr_t<IStorageNodePosition> position = QueryOptional<IStorageNodePosition>(wrapped_.get());
  // Positions are optional for a wrapped storage; one that does not offer the interface gives
  // eNotImplemented.
  if (!position) return eNotImplemented;
  return position->GetPosition(row, column);
}

result_t ValuesFreeStorageAdapter::GetValuePosition(const char* name, std::uint32_t* row,
                                                    std::uint32_t* column) noexcept {
  return Guarded([&] {
    if (name == nullptr) return eInvalidArgument;
    iface_ptr_t<IStorage> holder = wrapped_;
    const bool own = std::strcmp(name, names::UniqueId) == 0;
    if (!own) {
      const result_t found = FindValueNode(name, holder);
      if (UVO_FAILED(found)) return found;
    }
    const iface_ptr_t<IStorageNodePosition> position = QueryOptional<IStorageNodePosition>(holder.get());
    if (!position) return eNotImplemented;
    // The id is a value inside the wrapped node, so its position is asked for by name. Any other
    // value is a node of its own, and the position of that node is the answer.
    return own ? position->GetValuePosition(name, row, column) : position->GetPosition(row, column);
  });
}

result_t ValuesFreeStorageAdapter::GetFlags(std::uint32_t* flags) noexcept {
  if (flags == nullptr) return eInvalidArgument;
  *flags = flags_;
  return sOk;
}

result_t ValuesFreeStorageAdapter::SetFlags(std::uint32_t flags) noexcept {
  // The caches can stay, since Walk does not read the flags. The change affects how nodes created
  // from now on are marked and what later child adapters receive.
  flags_ = flags;
  return sOk;
}

}  // namespace

ValuesFreeStorageAdapterFactory::ValuesFreeStorageAdapterFactory(IServiceLocator* locator) : locator_(locator) {
  GetInterface(tracer_, locator);
}

result_t ValuesFreeStorageAdapterFactory::CreateAdapter(IStorage* node, IStorage** out) noexcept {
  if (node == nullptr || out == nullptr) return eInvalidArgument;
  // Flags of 0 leave marking on, and the empty name lets the root report the name of the wrapped
  // node.
  return ValuesFreeStorageAdapter::Wrap(locator_.get(), node, 0, {}, out);
}

}  // namespace uvo
