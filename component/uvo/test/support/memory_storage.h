#pragma once
// An in-memory storage for tests: a tree of reference-counted nodes, each with
// named typed values, keeping the conventions every storage keeps (new
// references out, ePathNotFound / eFileNotFound for absent data, the name
// buffer protocol, no exception out).
//
//   auto root = uvo::test::MemoryStorage::Create();
//   uvo::types::variant_t value;
//   value.SetUInt32(7);
//   root->SetValue("count", &value, nullptr);
//   EXPECT_EQ(root->FindValue("count")->GetUInt32(), 7u);
//
// Behaviour where media differ:
// - values: one per name, a new value replaces the old one in place; Empty
//   removes the name; Null writes nothing; a byte range is kept as a byte
//   vector (the range's memory is not the storage's);
// - GetValue: Empty (or the bare reference flag) asks for the stored kind;
//   any other kind is filled by uvo::types::variant_t::AssignValue (numbers
//   convert, mismatched kinds give eInvalidType);
// - a converter's text is stored as a String value; reading with a converter
//   hands a stored String to FromText, whose failure gives eInvalidType;
// - children keep insertion order; CreateNode opens an existing child of the
//   name unless the tree allows repeated names (XML-like); IStorageNodeRemoval
//   removes a child by position.
// Nodes of one tree share its options, failure injection and counters.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/storage_node_removal.h>
#include <component/uvo/serialization/variant.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace uvo::test {

class MemoryStorage final : public IStorage, public IStorageNodeRemoval {
 public:
  struct Options {
    // CreateNode with a name in use adds another child instead of opening it.
    bool repeatedNodeNames = false;
    // Nodes answer IStorageNodeRemoval; off, they stand for a storage that removes by name only.
    bool removalByPosition = true;
  };

  // Operations that failure injection can make fail.
  enum class Operation { CreateNode, RemoveNode, GetNode, GetName, SetValue, GetValue, Flush, Count };

  // A new root node; the holder owns its only reference.
  static iface_ptr_t<MemoryStorage> Create(std::string_view name, Options options);
  static iface_ptr_t<MemoryStorage> Create(std::string_view name = {}) { return Create(name, Options()); }

  MemoryStorage(const MemoryStorage&) = delete;
  MemoryStorage& operator=(const MemoryStorage&) = delete;

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  result_t QueryInterface(iid_t iid, void** out) override;

  result_t CreateNode(const char* name, IStorage** node) override;
  result_t RemoveNode(const char* name) override;
  result_t GetNode(std::uint32_t index, IStorage** node) override;
  result_t GetNode(const char* name, IStorage** node) override;
  result_t GetName(char* buffer, std::uint32_t* size) override;
  result_t GetNodesCount(std::uint32_t* count) override;
  result_t GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) override;
  result_t GetValuesCount(std::uint32_t* count) override;
  result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) override;
  result_t SetValue(const char* name, const types::variant_t* value, IValueTextConverter* converter) override;
  result_t GetValue(std::uint32_t index, types::variant_t* value, IValueTextConverter* converter) override;
  result_t GetValue(const char* name, types::variant_t* value, IValueTextConverter* converter) override;
  result_t Flush() override;

  // IStorageNodeRemoval (fails as RemoveNode does under failure injection).
  result_t RemoveNodeAt(std::uint32_t index) override;

  // Test controls and views (no references are added by the views).
  // Every node of the tree answers `operation` with `code` until it is set back to sOk.
  void FailOperation(Operation operation, result_t code) noexcept;
  const std::string& Name() const noexcept { return name_; }
  // The (first) child of that name, or null.
  MemoryStorage* FindNode(std::string_view name) const;
  // The stored value of that name, or null.
  const types::variant_t* FindValue(std::string_view name) const;
  std::vector<std::string> NodeNames() const;
  std::vector<std::string> ValueNames() const;
  std::int32_t RefCount() const noexcept { return refs_; }
  // Flush calls on any node of the tree.
  std::uint32_t FlushCount() const noexcept;
  // Node objects of the tree still alive (all are freed once every reference is released).
  std::int64_t LiveNodes() const noexcept;

 private:
  struct Tree {
    Options options;
    std::array<std::atomic<result_t>, static_cast<std::size_t>(Operation::Count)> failures{};
    std::atomic<std::uint32_t> flushes{0};
    std::atomic<std::int64_t> liveNodes{0};
  };
  struct NamedValue {
    std::string name;
    types::variant_t value;
  };

  MemoryStorage(std::shared_ptr<Tree> tree, std::string_view name);
  ~MemoryStorage();

  result_t InjectedFailure(Operation operation) const noexcept;
  // Index of the (first) child or value of that name, or npos.
  std::size_t FindChildIndex(std::string_view name) const noexcept;
  std::size_t FindValueIndex(std::string_view name) const noexcept;
  result_t ReadValue(const types::variant_t& stored, types::variant_t* value, IValueTextConverter* converter) const;
  static result_t StoredForm(const types::variant_t& value, IValueTextConverter* converter, types::variant_t& stored);

  std::atomic<std::int32_t> refs_{1};
  const std::shared_ptr<Tree> tree_;
  const std::string name_;
  mutable std::mutex mutex_;
  std::vector<iface_ptr_t<MemoryStorage>> children_;
  std::vector<NamedValue> values_;
};

}  // namespace uvo::test
