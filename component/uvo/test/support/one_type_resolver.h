#pragma once
// A type node resolver that knows one type id, for tests of the engine's any
// values. Its reference count is real but reaching 0 never deletes it.
//
//   uvo::test::OneTypeResolver resolver(0x1A2B, code.Node(String8()));

#include <component/uvo/serialization/engine/type_code.h>

#include <cstdint>

namespace uvo::test {

class OneTypeResolver final : public ITypeNodeResolver {
 public:
  OneTypeResolver(std::uint32_t typeId, TypeNode node) : typeId_(typeId), node_(node) {}
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return eNoInterface;
  }
  bool HasTypeNode(std::uint32_t typeId) override { return typeId == typeId_; }
  void ResolveTypeNode(TypeNodeLookup* result, std::uint32_t typeId) override {
    result->found = typeId == typeId_ ? 1 : 0;
    if (result->found != 0) result->node = node_;
  }
  std::int32_t RefCount() const noexcept { return refs_; }

 private:
  std::uint32_t typeId_;
  TypeNode node_;
  std::int32_t refs_ = 1;
};

}  // namespace uvo::test
