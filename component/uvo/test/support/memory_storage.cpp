/*
 * Keeps a storage tree in process memory: nodes hold child nodes and named values in vectors, and
 * lookups are linear scans by name or position. Public calls check their arguments and the tree's
 * injected failures first, then lock the node's own mutex, which guards only that node's two
 * vectors. Options, failure codes and counters sit in one Tree object that the nodes share, so a
 * node held after its removal still uses them. Interface calls hand nodes out through HandOut with
 * an added reference. Values pass through StoredForm on the way in and ReadValue on the way out.
 */
#include "support/memory_storage.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>

#include "name_buffer.h"

#include <algorithm>

namespace uvo::test {
namespace {

// Marks a failed search; callers must test for it before indexing a vector.
constexpr std::size_t npos = static_cast<std::size_t>(-1);
// First buffer offered to a converter's ToText, as the registry and XML storages do.
constexpr std::uint32_t kFirstTextBuffer = 255;

using Lock = std::lock_guard<std::mutex>;

// GetName, GetNodeName and GetValueName: a short buffer learns the room it needs, as from the JSON storage.
constexpr name_buffer::Rules kNameRules = name_buffer::kJson;

// Callers hold the parent's lock or their own reference here, so the node cannot be freed between
// its lookup and AddRef.
result_t HandOut(MemoryStorage* node, IStorage** out) noexcept {
  node->AddRef();
  *out = node;
  return sOk;
}

}  // namespace

// Options are written before the first node exists and not changed here afterwards, which is why
// nodes read them without a lock.
iface_ptr_t<MemoryStorage> MemoryStorage::Create(std::string_view name, Options options) {
  auto tree = std::make_shared<Tree>();
  tree->options = options;
  iface_ptr_t<MemoryStorage> root;
  // A node is born with a count of 1, and attach takes that reference over, so the returned
  // pointer is the sole owner.
  root.attach(new MemoryStorage(std::move(tree), name));
  return root;
}

MemoryStorage::MemoryStorage(std::shared_ptr<Tree> tree, std::string_view name) : tree_(std::move(tree)), name_(name) {
  ++tree_->liveNodes;
}

MemoryStorage::~MemoryStorage() {
  --tree_->liveNodes;
}

std::int32_t MemoryStorage::AddRef() {
  return ++refs_;
}

// The new count is kept in a local because the members are gone after the delete.
std::int32_t MemoryStorage::Release() {
  const std::int32_t refs = --refs_;
  if (refs == 0) delete this;
  return refs;
}

// IObject is answered through the IStorage base, so both ids yield the same pointer. The casts
// matter: the two interface bases sit at different addresses, and a void pointer cannot be
// adjusted later.
result_t MemoryStorage::QueryInterface(iid_t iid, void** out) {
  if (out == nullptr) return eInvalidArgument;
  if (iid == IObject::Iid || iid == IStorage::Iid) {
    AddRef();
    *out = static_cast<IStorage*>(this);
    return sOk;
  }
  if (iid == IStorageNodeRemoval::Iid && tree_->options.removalByPosition) {
    AddRef();
    *out = static_cast<IStorageNodeRemoval*>(this);
    return sOk;
  }
  *out = nullptr;
  return eNoInterface;
}

result_t MemoryStorage::CreateNode(const char* name, IStorage** node) {
  return Guarded([&] {
    UVO_CHECK(name != nullptr && *name != '\0');
    if (node == nullptr) return eInvalidArgument;
    if (const result_t failure = InjectedFailure(Operation::CreateNode)) return failure;
    Lock lock(mutex_);
    if (!tree_->options.repeatedNodeNames) {
      // Search and insertion happen under one lock, so two threads creating the same name get one
      // child unless repeated names are allowed.
      const std::size_t found = FindChildIndex(name);
      if (found != npos) return HandOut(children_[found].get(), node);
    }
    iface_ptr_t<MemoryStorage> child;
    child.attach(new MemoryStorage(tree_, name));
    children_.push_back(child);
    // A new child ends with two references, one in children_ and one for the caller; the local
    // pointer's own goes when the lambda returns.
    return HandOut(child.get(), node);
  });
}

result_t MemoryStorage::RemoveNode(const char* name) {
  if (name == nullptr) return eInvalidArgument;
  if (const result_t failure = InjectedFailure(Operation::RemoveNode)) return failure;
  // Declared before the lock because locals are destroyed in reverse order. If this is the last
  // reference, the child's whole subtree is freed after the mutex is unlocked.
  iface_ptr_t<MemoryStorage> removed;  // released after the lock
  Lock lock(mutex_);
  const std::size_t found = FindChildIndex(name);
  if (found == npos) return ePathNotFound;
  removed = std::move(children_[found]);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(found));
  return sOk;
}

// Later children move down by one: after removing index 0 of three, the former index 1 answers to
// 0. A loop that removes by position must allow for this.
result_t MemoryStorage::RemoveNodeAt(std::uint32_t index) {
  if (const result_t failure = InjectedFailure(Operation::RemoveNode)) return failure;
  iface_ptr_t<MemoryStorage> removed;  // released after the lock
  Lock lock(mutex_);
  if (index >= children_.size()) return ePathNotFound;
  removed = std::move(children_[index]);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
  return sOk;
}

result_t MemoryStorage::GetNode(std::uint32_t index, IStorage** node) {
  if (node == nullptr) return eInvalidArgument;
  *node = nullptr;
  // The out pointer is already cleared, so an injected failure leaves the caller with null.
  if (const result_t failure = InjectedFailure(Operation::GetNode)) return failure;
  Lock lock(mutex_);
  if (index >= children_.size()) return ePathNotFound;
  return HandOut(children_[index].get(), node);
}

result_t MemoryStorage::GetNode(const char* name, IStorage** node) {
  if (name == nullptr || node == nullptr) return eInvalidArgument;
  *node = nullptr;
  if (const result_t failure = InjectedFailure(Operation::GetNode)) return failure;
  Lock lock(mutex_);
  const std::size_t found = FindChildIndex(name);
  if (found == npos) return ePathNotFound;
  return HandOut(children_[found].get(), node);
}

// Needs no lock, since the name is const from construction. GetNodeName reads a child's name under
// the parent's lock alone for the same reason.
result_t MemoryStorage::GetName(char* buffer, std::uint32_t* size) {
  if (const result_t failure = InjectedFailure(Operation::GetName)) return failure;
  return name_buffer::CopyName(name_, buffer, size, kNameRules);
}

result_t MemoryStorage::GetNodesCount(std::uint32_t* count) {
  if (count == nullptr) return eInvalidArgument;
  Lock lock(mutex_);
  *count = static_cast<std::uint32_t>(children_.size());
  return sOk;
}

result_t MemoryStorage::GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) {
  if (const result_t failure = InjectedFailure(Operation::GetName)) return failure;
  Lock lock(mutex_);
  if (index >= children_.size()) return ePathNotFound;
  return name_buffer::CopyName(children_[index]->name_, buffer, size, kNameRules);
}

result_t MemoryStorage::GetValuesCount(std::uint32_t* count) {
  if (count == nullptr) return eInvalidArgument;
  Lock lock(mutex_);
  *count = static_cast<std::uint32_t>(values_.size());
  return sOk;
}

result_t MemoryStorage::GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) {
  if (const result_t failure = InjectedFailure(Operation::GetName)) return failure;
  Lock lock(mutex_);
  if (index >= values_.size()) return eFileNotFound;
  return name_buffer::CopyName(values_[index].name, buffer, size, kNameRules);
}

result_t MemoryStorage::SetValue(const char* name, const types::variant_t* value, IValueTextConverter* converter) {
  return Guarded([&] {
    if (name == nullptr || value == nullptr) return eInvalidArgument;
    if (const result_t failure = InjectedFailure(Operation::SetValue)) return failure;
    if (value->GetKind() == types::value_kind::Null) return sOk;
    // Removing a name that is not there also succeeds.
    if (value->IsEmpty()) {
      Lock lock(mutex_);
      const std::size_t found = FindValueIndex(name);
      if (found != npos) values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(found));
      return sOk;
    }
    types::variant_t stored;
    // Conversion runs before the lock is taken, so converter code does not run under the mutex,
    // and a failed conversion leaves the old value untouched.
    if (const result_t result = StoredForm(*value, converter, stored); result != sOk) return result;
    Lock lock(mutex_);
    const std::size_t found = FindValueIndex(name);
    if (found != npos) {
      values_[found].value = std::move(stored);
    } else {
      values_.push_back(NamedValue{name, std::move(stored)});
    }
    return sOk;
  });
}

result_t MemoryStorage::GetValue(std::uint32_t index, types::variant_t* value, IValueTextConverter* converter) {
  return Guarded([&] {
    if (value == nullptr) return eInvalidArgument;
    if (const result_t failure = InjectedFailure(Operation::GetValue)) return failure;
    Lock lock(mutex_);
    if (index >= values_.size()) return eFileNotFound;
    // Unlike in SetValue, the converter runs with the node's mutex held. It must not call back
    // into this node for its children or values, as the mutex is not recursive.
    return ReadValue(values_[index].value, value, converter);
  });
}

result_t MemoryStorage::GetValue(const char* name, types::variant_t* value, IValueTextConverter* converter) {
  return Guarded([&] {
    if (name == nullptr || value == nullptr) return eInvalidArgument;
    if (const result_t failure = InjectedFailure(Operation::GetValue)) return failure;
    Lock lock(mutex_);
    const std::size_t found = FindValueIndex(name);
    if (found == npos) return eFileNotFound;
    return ReadValue(values_[found].value, value, converter);
  });
}

result_t MemoryStorage::Flush() {
  if (const result_t failure = InjectedFailure(Operation::Flush)) return failure;
  // Only successful flushes count; an injected failure returns earlier.
  ++tree_->flushes;
  return sOk;
}

// The operation is used as an array index, so Count, which only gives the array's size, must not
// be passed.
void MemoryStorage::FailOperation(Operation operation, result_t code) noexcept {
  tree_->failures[static_cast<std::size_t>(operation)] = code;
}

// The pointer is borrowed: it stays valid only while the tree or the caller holds a reference to
// the child.
MemoryStorage* MemoryStorage::FindNode(std::string_view name) const {
  Lock lock(mutex_);
  const std::size_t found = FindChildIndex(name);
  return found != npos ? children_[found].get() : nullptr;
}

// The result points into the values vector, so a later SetValue that adds or removes a name can
// leave it dangling. Read it before changing the node.
const types::variant_t* MemoryStorage::FindValue(std::string_view name) const {
  Lock lock(mutex_);
  const std::size_t found = FindValueIndex(name);
  return found != npos ? &values_[found].value : nullptr;
}

std::vector<std::string> MemoryStorage::NodeNames() const {
  Lock lock(mutex_);
  std::vector<std::string> names;
  for (const auto& child : children_) names.push_back(child->name_);
  return names;
}

std::vector<std::string> MemoryStorage::ValueNames() const {
  Lock lock(mutex_);
  std::vector<std::string> names;
  for (const auto& value : values_) names.push_back(value.name);
  return names;
}

std::uint32_t MemoryStorage::FlushCount() const noexcept {
  return tree_->flushes;
}

std::int64_t MemoryStorage::LiveNodes() const noexcept {
  return tree_->liveNodes;
}

// Slots start at zero, which callers test as "no failure"; they are atomic, so no lock is needed.
result_t MemoryStorage::InjectedFailure(Operation operation) const noexcept {
  return tree_->failures[static_cast<std::size_t>(operation)];
}

// The caller must hold mutex_. With repeated names the earliest child wins, so RemoveNode by name
// takes out the oldest one.
std::size_t MemoryStorage::FindChildIndex(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->name_ == name) return i;
  }
  return npos;
}

std::size_t MemoryStorage::FindValueIndex(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (values_[i].name == name) return i;
  }
  return npos;
}

result_t MemoryStorage::ReadValue(const types::variant_t& stored, types::variant_t* value,
                                  IValueTextConverter* converter) const {
  if (converter == nullptr) return value->AssignValue(stored);
  const types::string_t* text = stored.GetString();
  if (text == nullptr) return eInvalidType;
  // Whatever code FromText fails with, the caller sees eInvalidType.
  return converter->FromText(text->data(), text->size(), value) == sOk ? sOk : eInvalidType;
}

result_t MemoryStorage::StoredForm(const types::variant_t& value, IValueTextConverter* converter,
                                   types::variant_t& stored) {
  if (converter != nullptr) {
    std::string text(kFirstTextBuffer, '\0');
    auto size = static_cast<std::uint32_t>(text.size());
    result_t result = converter->ToText(&value, text.data(), &size);
    // The converter reports the needed room through size. For a text needing 300 characters, the
    // first call is offered 255 and fails, the buffer grows to 300 and the second call fills it.
    // There is one retry; a second refusal is returned as the result.
    if (result == eBufferTooSmall) {
      text.assign(size, '\0');
      result = converter->ToText(&value, text.data(), &size);
    }
    if (result != sOk) return result;
    // The reported size is capped at the buffer's length, so the view never reaches past the text.
    stored.SetString(std::string_view(text.data(), std::min<std::size_t>(size, text.size())));
    return sOk;
  }
  if (const result_t result = stored.AssignValue(value); result != sOk) return result;
  // A byte range only points at the caller's memory, so its bytes are copied into a vector that
  // outlives the call.
  if (const types::byte_range_t* range = stored.GetByteRange()) stored.SetByteVector(range->begin, range->end);
  return sOk;
}

}  // namespace uvo::test
