#pragma once
// What the writing and reading walks derive from a type node, worked out once
// per node and call: the resolved kind, the primitive class, the decoded
// operands and the member steps. Plans are built on first use and live in
// the cache of one Serialize or Deserialize call, so code that changes or goes
// away between calls is never seen stale. The cache may allocate and then
// throws std::bad_alloc; its first few kilobytes come from the call's stack.

#include <component/uvo/serialization/engine/type_code.h>

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <unordered_map>

namespace uvo::serialization::engine::detail {

enum class Op : std::uint8_t {
  kVoid,
  kScalar8,
  kBool,
  kScalar16,
  kScalar32,
  kScalar64,
  kBytes16,
  kString8,
  kString16,
  kString32,
  kTextRef8,
  kTextRef16,
  kTextRef32,
  kAny,
  kPointer,
  kFixedArray,
  kMembers,
  kObjectRef,
  kVector,
  kOptional,
  kSpan,
  kUnknown,  // unresolvable, an unknown kind or an unknown primitive code
};

// Primitives that read and write without a walk context of their own.
inline bool IsPlainPrimitive(Op op) noexcept {
  return op <= Op::kString32;
}

struct Plan;

struct MemberStep {
  const char* name;  // the path name of the member
  std::uint32_t offset;
  TypeNode node;
  Plan* plan;  // null until first used
  Op op;       // plan->op, once the plan is known
};

// One step of default construction that cannot throw.
struct ConstructStep {
  enum class What : std::uint8_t { kZero, kString8, kString16, kString32, kEmptyAny };
  std::uint32_t offset;
  std::uint32_t size;  // kZero only
  What what;
};

struct Plan {
  TypeNode node;  // resolved (as given when it does not resolve)
  Op op = Op::kUnknown;

  // Pointee, array, vector or span element, optional value: as the code gives it.
  TypeNode sub{};
  Plan* subPlan = nullptr;  // null until first used
  bool subIsByteBlock = false;
  std::uint32_t arrayCount = 0;  // fixed arrays: node size / element size
  TypeNode storage{};            // spans: the node of the storage they grow into

  MemberStep* members = nullptr;
  std::uint32_t memberCount = 0;
  // Members: every one a plain primitive (known once every member's plan is).
  enum class PlainMembers : std::uint8_t { kNotYet, kAll, kNotAll };
  PlainMembers plainMembers = PlainMembers::kNotYet;

  ObjectRefOperands operands{};

  // Reading: the least stream bytes an element of `sub` takes, once known.
  bool subMinBytesKnown = false;
  std::uint32_t subMinBytes = 0;

  // Reading: default construction of one `sub` element, once worked out.
  enum class Construction : std::uint8_t { kNotYet, kSteps, kGeneric };
  Construction subConstruction = Construction::kNotYet;
  ConstructStep* constructSteps = nullptr;
  std::uint32_t constructStepCount = 0;
};

class PlanCache {
 public:
  PlanCache();
  PlanCache(const PlanCache&) = delete;
  PlanCache& operator=(const PlanCache&) = delete;

  // The plan of `node`; built on first request.
  Plan* Get(const TypeNode& node);
  Plan* Sub(Plan& plan) { return plan.subPlan != nullptr ? plan.subPlan : (plan.subPlan = Get(plan.sub)); }
  Plan* Of(MemberStep& member) {
    if (member.plan == nullptr) {
      member.plan = Get(member.node);
      member.op = member.plan->op;
    }
    return member.plan;
  }
  // Works out plan.subConstruction on first request.
  void PrepareSubConstruction(Plan& plan);
  // True when every member of a member plan is a plain primitive. Decided once every member's
  // plan has been made by a walk, so that asking makes no plan of its own.
  static bool AllMembersPlain(Plan& plan) noexcept;

 private:
  struct Key {
    TypeTable table;
    const std::uint8_t* body;
    std::int32_t bodyLength;
    std::uint32_t size;
    std::uint32_t flags;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  Plan* Build(const TypeNode& node);

  alignas(std::max_align_t) std::byte initial_[3072];
  std::pmr::monotonic_buffer_resource memory_;
  std::pmr::unordered_map<Key, Plan*, KeyHash> plans_;
};

}  // namespace uvo::serialization::engine::detail
