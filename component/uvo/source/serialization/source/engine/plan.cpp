/*
 * Turns a type node into a plan: resolves it, maps its kind to an Op, decodes its operands and
 * lays its members out in an array. Building is shallow: a plan records the nodes beneath it, and
 * their plans are made when Sub or Of first asks, so a type that points back at itself does not
 * recurse here. Plans, member arrays and construction steps share one monotonic arena and stay
 * valid until the cache is destroyed. PrepareSubConstruction separately flattens the default
 * construction of one element into a short step list, or marks it as generic.
 */
#include "plan.h"

#include <component/uvo/serialization/engine/stream_writer.h>

#include <functional>
#include <new>
#include <vector>

namespace uvo::serialization::engine::detail {

namespace {

// Beyond these, default construction is left to the lifecycle walk.
constexpr std::uint32_t kMaxConstructDepth = 8;
constexpr std::size_t kMaxConstructSteps = 32;

Op OpOfPrimitive(std::uint8_t code) noexcept {
  switch (ClassifyPrimitive(code)) {
    case PrimitiveClass::kVoid:
      return Op::kVoid;
    case PrimitiveClass::kScalar8:
      return Op::kScalar8;
    case PrimitiveClass::kBool:
      return Op::kBool;
    case PrimitiveClass::kScalar16:
      return Op::kScalar16;
    case PrimitiveClass::kScalar32:
      return Op::kScalar32;
    case PrimitiveClass::kScalar64:
      return Op::kScalar64;
    case PrimitiveClass::kBytes16:
      return Op::kBytes16;
    case PrimitiveClass::kTextRef8:
      return Op::kTextRef8;
    case PrimitiveClass::kTextRef16:
      return Op::kTextRef16;
    case PrimitiveClass::kTextRef32:
      return Op::kTextRef32;
    case PrimitiveClass::kString8:
      return Op::kString8;
    case PrimitiveClass::kString16:
      return Op::kString16;
    case PrimitiveClass::kString32:
      return Op::kString32;
    case PrimitiveClass::kAny:
      return Op::kAny;
    case PrimitiveClass::kUnknown:
      break;
  }
  return Op::kUnknown;
}

bool IsByteBlock(const TypeNode& element) noexcept {
  return element.size == 1 && (element.flags & kNodeBitwiseCopy) != 0;
}

std::uint32_t CountMembers(TypeTable table, ByteCursor entries) noexcept {
  MemberCursor cursor(table, entries);
  Member member{};
  std::uint32_t count = 0;
  while (cursor.Next(member)) ++count;
  return count;
}

// `next` is passed by reference so that a second list continues right behind the first. The array
// must already hold as many steps as CountMembers found, since nothing here checks its end. Plans
// start null and are filled in by PlanCache::Of.
void FillMembers(TypeTable table, ByteCursor entries, bool named, MemberStep*& next) noexcept {
  MemberCursor cursor(table, entries);
  Member member{};
  while (cursor.Next(member)) *next++ = MemberStep{named ? member.name : kPathItem, member.offset, member.node, nullptr, Op::kUnknown};
}

using Steps = std::vector<ConstructStep>;

// Mirrors DefaultConstruct for the values whose construction cannot throw;
// false where it may (copies from default instances, arrays) or nests too deep.
bool AddConstructSteps(TypeNode node, std::uint32_t base, Steps& steps, std::uint32_t depth);

bool AddMemberSteps(TypeTable table, ByteCursor entries, std::uint32_t base, Steps& steps, std::uint32_t depth) {
  MemberCursor cursor(table, entries);
  Member member{};
  while (cursor.Next(member)) {
    // Offsets add up on the way down: a member at 8 inside a structure at 16 gives steps based at
    // 24.
    if (!AddConstructSteps(member.node, base + member.offset, steps, depth + 1)) return false;
  }
  return true;
}

bool AddConstructSteps(TypeNode node, std::uint32_t base, Steps& steps, std::uint32_t depth) {
  // The size test runs before a step is added, so a list can end one step over the limit;
  // PrepareSubConstruction tests the size again for that case.
  if (depth > kMaxConstructDepth || steps.size() > kMaxConstructSteps) return false;
  using What = ConstructStep::What;
  if ((node.flags & kNodeZeroConstruct) != 0) {
    // A zero range that ends where the previous one does grows it.
    if (!steps.empty() && steps.back().what == What::kZero && steps.back().offset + steps.back().size == base) {
      // Zero ranges at 0 (8 bytes) and at 8 (4 bytes) become one of 12 bytes. With a gap, such as
      // 4 bytes at 0 and the next range at 8, a second step is added.
      steps.back().size += node.size;
    } else {
      steps.push_back({base, node.size, What::kZero});
    }
    return true;
  }
  switch (NodeKind(node)) {
    case Kind::kReference:
    case Kind::kIndirectObjectRef:
      return !ResolveNode(node) || AddConstructSteps(node, base, steps, depth + 1);
    case Kind::kPrimitive:
      switch (ClassifyPrimitive(PrimitiveCode(node))) {
        case PrimitiveClass::kString8:
          steps.push_back({base, 0, What::kString8});
          break;
        case PrimitiveClass::kString16:
          steps.push_back({base, 0, What::kString16});
          break;
        case PrimitiveClass::kString32:
          steps.push_back({base, 0, What::kString32});
          break;
        case PrimitiveClass::kAny:
          steps.push_back({base, 0, What::kEmptyAny});
          break;
        default:
          break;  // left as it is
      }
      return true;
    case Kind::kPointer:
    case Kind::kVector:
    case Kind::kOptional:
    case Kind::kSpan:
      // All-zero bytes are the null pointer, the empty vector or span and the absent optional, so
      // one range covers the whole node.
      steps.push_back({base, node.size, What::kZero});
      return true;
    case Kind::kObjectRef:
      steps.push_back({base, static_cast<std::uint32_t>(sizeof(void*)), What::kZero});
      return true;
    case Kind::kMemberList:
      return AddMemberSteps(node.table, MemberListEntries(node), base, steps, depth);
    case Kind::kStructWithDefaults: {
      const StructWithDefaults lists = DecodeStructWithDefaults(node);
      if (lists.defaultInstance != nullptr) return false;
      return AddMemberSteps(node.table, lists.first, base, steps, depth) &&
             AddMemberSteps(node.table, lists.second, base, steps, depth);
    }
    case Kind::kFixedArray:
      return false;
    case Kind::kUnknown:
      return true;
  }
  return true;
}

}  // namespace

std::size_t PlanCache::KeyHash::operator()(const Key& key) const noexcept {
  std::size_t hash = std::hash<const void*>()(key.body);
  hash = hash * 31 + std::hash<const void*>()(key.table);
  hash = hash * 31 + static_cast<std::size_t>(key.bodyLength);
  hash = hash * 31 + key.size;
  return hash * 31 + key.flags;
}

// The map draws its nodes from memory_, which starts in initial_. The members must stay declared
// in that order so that the map is destroyed before its memory.
PlanCache::PlanCache() : memory_(initial_, sizeof(initial_)), plans_(&memory_) {}

// The key is the node as given, before resolving, so a reference and its target get a plan each.
// The map holds pointers, so a rehash leaves the plans where they are.
Plan* PlanCache::Get(const TypeNode& node) {
  const Key key{node.table, node.body, node.bodyLength, node.size, node.flags};
  const auto found = plans_.find(key);
  if (found != plans_.end()) return found->second;
  Plan* plan = Build(node);
  plans_.emplace(key, plan);
  return plan;
}

Plan* PlanCache::Build(const TypeNode& node) {
  Plan* plan = ::new (memory_.allocate(sizeof(Plan), alignof(Plan))) Plan{};
  plan->node = node;
  TypeNode resolved = node;
  // Stops with kUnknown and the node as given; the read walk reports such a plan as an unknown
  // type.
  if (!ResolveNode(resolved)) return plan;
  plan->node = resolved;
  const Kind kind = NodeKind(resolved);
  switch (kind) {
    case Kind::kPrimitive:
      plan->op = OpOfPrimitive(PrimitiveCode(resolved));
      break;
    case Kind::kPointer:
      plan->op = Op::kPointer;
      plan->sub = SubNode(resolved);
      break;
    case Kind::kFixedArray:
      plan->op = Op::kFixedArray;
      plan->sub = SubNode(resolved);
      // A 48-byte array of 12-byte elements has 4. A zero element size gives 0 instead of a
      // division by zero.
      plan->arrayCount = plan->sub.size != 0 ? resolved.size / plan->sub.size : 0;
      plan->subIsByteBlock = IsByteBlock(plan->sub);
      break;
    case Kind::kVector:
      plan->op = Op::kVector;
      plan->sub = SubNode(resolved);
      plan->subIsByteBlock = IsByteBlock(plan->sub);
      break;
    case Kind::kOptional:
      plan->op = Op::kOptional;
      plan->sub = SubNode(resolved);
      break;
    case Kind::kSpan: {
      const SpanNodes nodes = DecodeSpan(resolved);
      plan->op = Op::kSpan;
      plan->sub = nodes.element;
      plan->storage = nodes.storage;
      plan->subIsByteBlock = IsByteBlock(plan->sub);
      break;
    }
    case Kind::kObjectRef:
      plan->op = Op::kObjectRef;
      plan->operands = DecodeObjectRef(resolved);
      break;
    case Kind::kMemberList:
    case Kind::kStructWithDefaults: {
      ByteCursor lists[2];
      // Structures with defaults carry member names for the path; members of a plain member list
      // appear as kPathItem, and lists[1] then stays a default cursor.
      const bool named = kind == Kind::kStructWithDefaults;
      if (named) {
        const StructWithDefaults decoded = DecodeStructWithDefaults(resolved);
        lists[0] = decoded.first;
        lists[1] = decoded.second;
      } else {
        lists[0] = MemberListEntries(resolved);
      }
      // Counting first allows one exact allocation for both lists.
      const std::uint32_t count = CountMembers(resolved.table, lists[0]) + CountMembers(resolved.table, lists[1]);
      plan->op = Op::kMembers;
      plan->memberCount = count;
      if (count != 0) {
        plan->members = static_cast<MemberStep*>(memory_.allocate(sizeof(MemberStep) * count, alignof(MemberStep)));
        MemberStep* next = plan->members;
        FillMembers(resolved.table, lists[0], named, next);
        FillMembers(resolved.table, lists[1], named, next);
      }
      break;
    }
    case Kind::kReference:
    case Kind::kIndirectObjectRef:
    case Kind::kUnknown:
      break;
  }
  return plan;
}

bool PlanCache::AllMembersPlain(Plan& plan) noexcept {
  if (plan.plainMembers == Plan::PlainMembers::kNotYet) {
    bool all = true;
    for (std::uint32_t i = 0; i < plan.memberCount; ++i) {
      // Nothing is recorded while a member's plan is missing, so the question is asked again next
      // time. A plan without members counts as all plain.
      if (plan.members[i].plan == nullptr) return false;
      all = all && IsPlainPrimitive(plan.members[i].op);
    }
    plan.plainMembers = all ? Plan::PlainMembers::kAll : Plan::PlainMembers::kNotAll;
  }
  return plan.plainMembers == Plan::PlainMembers::kAll;
}

void PlanCache::PrepareSubConstruction(Plan& plan) {
  if (plan.subConstruction != Plan::Construction::kNotYet) return;
  Steps steps;
  // The steps are collected in a heap vector first, because the arena never gives back what a
  // growing or rejected list would leave behind.
  if (!AddConstructSteps(plan.sub, 0, steps, 0) || steps.size() > kMaxConstructSteps) {
    plan.subConstruction = Plan::Construction::kGeneric;
    return;
  }
  // An empty list is a valid result: construction then leaves the element's bytes as they are.
  if (!steps.empty()) {
    auto* kept = static_cast<ConstructStep*>(
        memory_.allocate(sizeof(ConstructStep) * steps.size(), alignof(ConstructStep)));
    std::copy(steps.begin(), steps.end(), kept);
    plan.constructSteps = kept;
  }
  plan.constructStepCount = static_cast<std::uint32_t>(steps.size());
  plan.subConstruction = Plan::Construction::kSteps;
}

}  // namespace uvo::serialization::engine::detail
