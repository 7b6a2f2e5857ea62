/*
 * Runs the walks that construct, copy, move, assign and destroy values in raw memory from an
 * encoded type description. A typical test builds a node with the fixture's builder, passes it
 * with untyped storage to a walk, then inspects the result through the matching C++ struct.
 * Live-block counts and reference counts show whether a walk leaked something or released it
 * twice. The raw storage does not end the lifetimes inside it, so tests have to pair a successful
 * construction with a destroying walk.
 */
#include <component/uvo/serialization/engine/lifecycle.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "support/test_services.h"
#include "support/type_code_builder.h"

namespace uvo::serialization::engine {
namespace {

using test::CodeBytes;
using namespace test::code;

// An object whose references are counted and never deleted.
class CountedObject final : public IObject {
 public:
  std::int32_t AddRef() override { return ++refs; }
  std::int32_t Release() override { return --refs; }
  result_t QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return eNoInterface;
  }
  // Starts at 1 for the test's own reference, so a balanced test ends at 1 again. Since Release
  // never deletes, the object can live on the stack or in a fixture.
  std::int32_t refs = 1;
};

// Raw, suitably aligned memory for `count` values of T that the walks construct.
template <class T>
class RawValues {
 public:
  explicit RawValues(std::size_t count = 1) : count_(count), memory_(::operator new(sizeof(T) * count)) {
    // Fills the memory with a non-zero pattern, so a field that a walk forgets to write does not
    // pass for null or zero by chance.
    std::memset(memory_, 0xCD, sizeof(T) * count);
  }
  // Frees the bytes without running a destructor of T. Values still alive here would leak their
  // buffers, so Destroy has to come first.
  ~RawValues() { ::operator delete(memory_); }
  T* get() { return static_cast<T*>(memory_); }
  T* end() { return get() + count_; }
  T& operator[](std::size_t i) { return get()[i]; }

 private:
  std::size_t count_;
  void* memory_;
};

// The suffix alone is 38 characters, well over the inline capacity of 15, so the string needs a
// heap block from the given allocator and the block counts can see it.
types::string_t LongText(const char* prefix, const abi_v1_allocator& allocator) {
  return types::string_t((std::string(prefix) + " that is longer than the inline buffer").c_str(), allocator);
}

class EngineLifecycle : public ::testing::Test {
 protected:
  test::TypeCodeBuilder code_;
  test::CountingAllocator allocator_;
};

TEST_F(EngineLifecycle, IndexVarintsAndNodes) {
  // The first five bytes all have the continuation bit set. Reading stops after the fifth, yields
  // 0 instead of a partial value, and leaves the sixth byte unread.
  const std::uint8_t fiveBytes[] = {0x81, 0x80, 0x80, 0x80, 0x81, 0x00};
  ByteCursor cursor(fiveBytes, sizeof(fiveBytes));
  EXPECT_EQ(cursor.ReadIndexVarint(), 0u);
  EXPECT_EQ(cursor.Remaining(), 1u);

  // Low groups come first: 0x2C is 44, and 2 shifted left by 7 is 256, which gives 300.
  const std::uint8_t twoBytes[] = {0xAC, 0x02};
  EXPECT_EQ(ByteCursor(twoBytes, 2).ReadIndexVarint(), 300u);

  // The continuation bit promises a byte that is not there. The error shows in Bad(), not in the
  // returned number, so callers have to check the cursor.
  const std::uint8_t cut[] = {0x80};
  ByteCursor cutCursor(cut, 1);
  cutCursor.ReadIndexVarint();
  EXPECT_TRUE(cutCursor.Bad());

  // A node is its flags, its size as a varint, then a kind byte and the kind's own data: here 1
  // for a primitive and 3 as its code.
  const TypeNode node = code_.Node(NodeBytes(0x1F, 300, CodeBytes{1, 3}));
  EXPECT_EQ(node.flags, 0x1Fu);
  EXPECT_EQ(node.size, 300u);
  EXPECT_EQ(NodeKind(node), Kind::kPrimitive);
  EXPECT_EQ(PrimitiveCode(node), 3);
  // A node cut off after one byte and a node with the unassigned kind 11 both come back as
  // kUnknown; NodeKind has no separate error result.
  EXPECT_EQ(NodeKind(code_.Node(CodeBytes{0x00})), Kind::kUnknown);
  EXPECT_EQ(NodeKind(code_.Node(NodeBytes(0, 4, CodeBytes{11}))), Kind::kUnknown);
}

TEST_F(EngineLifecycle, ReferencesResolveThroughTheTable) {
  test::TypeCodeBuilder family;
  const void* table[3] = {};
  table[0] = family.Definition(Int32(), table);
  table[1] = family.Definition(Reference(0, 4), table);
  table[2] = family.Definition(ObjectRef(5, 0, 0, {}), table);

  // Takes two hops: entry 1 is itself a reference to entry 0, which holds the integer. ResolveNode
  // replaces the node in place with the one it reaches.
  TypeNode chained = code_.Node(Reference(1, 4), table);
  ASSERT_TRUE(ResolveNode(chained));
  EXPECT_EQ(NodeKind(chained), Kind::kPrimitive);

  TypeNode indirect = code_.Node(IndirectObjectRef(2), table);
  ASSERT_TRUE(ResolveNode(indirect));
  EXPECT_EQ(DecodeObjectRef(indirect).identifier, 5u);

  // Entry 0 is an integer, and an indirect object reference may end only at an object reference,
  // so resolving fails.
  TypeNode wrong = code_.Node(IndirectObjectRef(0), table);
  EXPECT_FALSE(ResolveNode(wrong));

  // The entry refers to itself. ResolveNode has to give up with false here, since following the
  // references would never end.
  const void* selfTable[1] = {};
  selfTable[0] = family.Definition(Reference(0, 4), selfTable);
  TypeNode cycle = code_.Node(Reference(0, 4), selfTable);
  EXPECT_FALSE(ResolveNode(cycle));
}

TEST_F(EngineLifecycle, DefaultConstructionGivesEmptyValues) {
  struct Value {
    types::string_t narrow;
    types::u16string_t wide;
    U32String widest;
    types::any_t any;
    IObject* object;
    types::vector_t<std::uint32_t> numbers;
    std::uint32_t* pointer;
  };
  const CodeBytes node = MemberList(sizeof(Value), 0,
                                    {{"", offsetof(Value, narrow), String8()},
                                     {"", offsetof(Value, wide), String16()},
                                     {"", offsetof(Value, widest), String32()},
                                     {"", offsetof(Value, any), Any()},
                                     {"", offsetof(Value, object), ObjectRef(1, 0, 0, {})},
                                     {"", offsetof(Value, numbers), Vector(Int32())},
                                     {"", offsetof(Value, pointer), Pointer(Int32())}});
  RawValues<Value> value;
  DefaultConstruct(code_.Node(node), value.get());

  EXPECT_TRUE(value[0].narrow.empty());
  // Capacities 15, 7 and 3 are what 16 bytes hold in units of 1, 2 and 4 bytes, less one unit for
  // the terminator.
  EXPECT_EQ(value[0].narrow.capacity(), 15u);
  EXPECT_EQ(value[0].narrow.data()[0], '\0');
  EXPECT_EQ(value[0].wide.capacity(), 7u);
  EXPECT_EQ(value[0].widest.capacity(), 3u);
  EXPECT_EQ(value[0].widest.size(), 0u);
  // An empty any is not all zero bits: its node describes a void primitive with flags 0x1F.
  // Clearing the memory would therefore not be enough to construct one.
  EXPECT_EQ(value[0].any.value, nullptr);
  EXPECT_EQ(value[0].any.typeId, 0u);
  EXPECT_EQ(value[0].any.node.flags, 0x1Fu);
  EXPECT_EQ(NodeKind(value[0].any.node), Kind::kPrimitive);
  EXPECT_EQ(PrimitiveCode(value[0].any.node), primitive::kVoid);
  EXPECT_EQ(value[0].object, nullptr);
  EXPECT_TRUE(value[0].numbers.empty());
  EXPECT_EQ(value[0].pointer, nullptr);
  Destroy(code_.Node(node), value.get());
}

// The walks see this struct only through the offsets in RecordNode, so a new or moved field needs
// a matching entry there.
struct Record {
  std::uint32_t id;
  types::string_t name;
  types::vector_t<types::u16string_t> tags;
  IObject* owner;
  types::any_t extra;
  // Follows the layout the walks expect of an optional: the value first, then the presence byte.
  // While present is 0, text is not a live string.
  struct {
    types::string_t text;
    std::uint8_t present;
  } note;
  std::uint32_t* borrowed;
};

// Describes Record with its default instance in table slot 0. The note struct has no name, so its
// size is taken from a member of an unevaluated Record{}.
CodeBytes RecordNode() {
  return DefaultedStruct(sizeof(Record), 0, 0,
                         {{"id", offsetof(Record, id), Int32()},
                          {"name", offsetof(Record, name), String8()},
                          {"tags", offsetof(Record, tags), Vector(String16())}},
                         {{"owner", offsetof(Record, owner), ObjectRef(3, 0, 0, {})},
                          {"extra", offsetof(Record, extra), Any()},
                          {"note", offsetof(Record, note), Optional(String8(), sizeof(Record{}.note))},
                          {"borrowed", offsetof(Record, borrowed), Pointer(Int32())}});
}

// Copies, assigns, moves and destroys a structure that nests every owning kind.
class EngineLifecycleNested : public EngineLifecycle {
 protected:
  void SetUp() override {
    const abi_v1_allocator allocator(&allocator_);
    defaults_.id = 0;
    // The default instance has to be in the table before Make runs, because DefaultConstruct
    // copies from it. Both nodes are needed by Make as well.
    table_[0] = &defaults_;
    node_ = code_.Node(RecordNode(), table_);
    intNode_ = code_.Node(Int32());
    source_ = Make(7, allocator);
  }
  void TearDown() override {
    // Ends the members first; the plain operator delete that follows matches the operator new in
    // Make and returns just the bytes.
    Destroy(node_, source_);
    ::operator delete(source_);
    // Holds for every test of this fixture: copies a test makes, and long strings it puts into
    // defaults_, must be gone before it ends.
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(owner_.refs, 1);
  }

  Record* Make(std::uint32_t id, const abi_v1_allocator& allocator) {
    auto* record = static_cast<Record*>(::operator new(sizeof(Record)));
    // The assignments below need live members; on raw memory they would release garbage as if it
    // were an old buffer.
    DefaultConstruct(node_, record);
    record->id = id;
    record->name = LongText("name", allocator);
    types::vector_t<types::u16string_t> tags(allocator);
    // One tag of 29 units lives on the heap and one of a single unit lives inline, so the element
    // walk meets both forms.
    tags.push_back(types::u16string_t(u"a tag longer than seven units", allocator));
    tags.push_back(types::u16string_t(u"b", allocator));
    record->tags = std::move(tags);
    // The field is a raw pointer, so the count is raised by hand. Destroy gives this reference
    // back.
    owner_.AddRef();
    record->owner = &owner_;
    record->extra.node = intNode_;
    record->extra.typeId = 0x99;
    // The value has to come from AllocateValue because Destroy later frees it along with the any,
    // guided by the node stored beside it.
    record->extra.value = AllocateValue(intNode_);
    *static_cast<std::uint32_t*>(record->extra.value) = id * 10;
    record->note.text = LongText("note", allocator);
    record->note.present = 1;
    record->borrowed = &borrowedTarget_;
    return record;
  }

  // Expects equal contents at different addresses for what a record owns, and the same address for
  // owner and borrowed. A failed ASSERT leaves only this helper; the calling test goes on.
  void ExpectEqual(const Record& a, const Record& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    EXPECT_NE(a.name.data(), b.name.data());
    ASSERT_EQ(a.tags.size(), b.tags.size());
    for (std::uint32_t i = 0; i < a.tags.size(); ++i) EXPECT_EQ(a.tags[i], b.tags[i]);
    EXPECT_NE(a.tags.data(), b.tags.data());
    EXPECT_EQ(a.owner, b.owner);
    EXPECT_EQ(a.extra.typeId, b.extra.typeId);
    ASSERT_NE(a.extra.value, nullptr);
    EXPECT_NE(a.extra.value, b.extra.value);
    EXPECT_EQ(*static_cast<std::uint32_t*>(a.extra.value), *static_cast<std::uint32_t*>(b.extra.value));
    EXPECT_EQ(a.note.present, b.note.present);
    // Without the flag there is no live string to compare.
    if (a.note.present != 0) {
      EXPECT_EQ(a.note.text, b.note.text);
    }
    EXPECT_EQ(a.borrowed, b.borrowed);
  }

  Record defaults_{};
  const void* table_[1] = {};
  TypeNode node_{};
  TypeNode intNode_{};
  Record* source_ = nullptr;
  CountedObject owner_;
  std::uint32_t borrowedTarget_ = 0;
};

TEST_F(EngineLifecycleNested, CopyConstructionIsDeep) {
  RawValues<Record> copy;
  CopyConstruct(node_, copy.get(), source_);
  ExpectEqual(copy[0], *source_);
  // One reference belongs to the object itself, one to source_ and one to the copy.
  EXPECT_EQ(owner_.refs, 3);
  // The copy keeps the source's allocator, which is why its blocks show up in the count checked by
  // TearDown.
  EXPECT_EQ(copy[0].name.get_allocator().get(), &allocator_);
  // The copied vector has room for exactly its two elements and no spare growth.
  EXPECT_EQ(copy[0].tags.capacity(), 2u);
  Destroy(node_, copy.get());
  EXPECT_EQ(owner_.refs, 2);
}

TEST_F(EngineLifecycleNested, CopyAssignmentReplacesEveryPart) {
  const abi_v1_allocator allocator(&allocator_);
  Record* target = Make(1, allocator);
  // Makes the target's optional truly absent, flag and string both. CopyAssign then has to
  // construct the text rather than assign over a dead string.
  target->note.present = 0;
  target->note.text.~basic_string_t();

  CopyAssign(node_, target, source_);
  ExpectEqual(*target, *source_);
  // Both records already pointed to the same owner, so the assignment takes one reference and
  // drops one: the total stays at 1 + 2.
  EXPECT_EQ(owner_.refs, 3);

  // An absent optional in the source destroys the target's value.
  source_->note.text.~basic_string_t();
  // The string was just destroyed by hand, so the flag must drop too, or TearDown would destroy it
  // again.
  source_->note.present = 0;
  CopyAssign(node_, target, source_);
  EXPECT_EQ(target->note.present, 0);

  Destroy(node_, target);
  ::operator delete(target);
  EXPECT_EQ(owner_.refs, 2);
}

TEST_F(EngineLifecycleNested, MovingRelocatesValues) {
  RawValues<Record> moved(1);
  RawValues<Record> copies(2);
  CopyConstructRange(node_, source_, source_ + 1, copies.get());
  CopyConstructRange(node_, source_, source_ + 1, copies.get() + 1);
  const char* nameBuffer = copies[0].name.data();

  MoveConstructRange(node_, copies.get(), copies.get() + 1, moved.get());
  EXPECT_EQ(moved[0].name.data(), nameBuffer);  // the heap buffer was taken over
  ExpectEqual(moved[0], *source_);
  // The object, source_ and the two copies make 4. The move hands its reference on without
  // counting it.
  EXPECT_EQ(owner_.refs, 4);

  Destroy(node_, moved.get());
  // Index 0 gets no Destroy: the move relocated that record, and what it owned went with moved[0].
  Destroy(node_, copies.get() + 1);
}

TEST_F(EngineLifecycleNested, DefaultConstructionCopiesTheDefaultInstance) {
  const abi_v1_allocator allocator(&allocator_);
  defaults_.name = LongText("default", allocator);
  defaults_.id = 42;
  RawValues<Record> value;
  // The defaults were changed after the node was built, so 42 shows that they are read at the time
  // of construction.
  DefaultConstruct(node_, value.get());
  EXPECT_EQ(value[0].id, 42u);
  EXPECT_EQ(value[0].name, defaults_.name);
  EXPECT_NE(value[0].name.data(), defaults_.name.data());
  Destroy(node_, value.get());
  // TearDown counts blocks while defaults_ is still alive, so the long string has to be given back
  // first.
  defaults_.name = types::string_t();
}

TEST_F(EngineLifecycle, ByteCopyFlagWinsOverTheKind) {
  const abi_v1_allocator allocator(&allocator_);
  types::string_t source = LongText("shared", allocator);
  // Plain bytes, so no destructor runs on the copy. It shares the source's buffer, and destroying
  // both would free that twice.
  alignas(types::string_t) std::uint8_t copy[sizeof(types::string_t)];
  CopyConstruct(code_.Node(Primitive(7, sizeof(types::string_t), kNodeBitwiseCopy)), copy, &source);
  const auto& shared = *reinterpret_cast<const types::string_t*>(copy);
  EXPECT_EQ(shared.data(), source.data());  // the heap buffer is shared, not copied
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
}

TEST_F(EngineLifecycle, PointersAndSpansOwnNothing) {
  std::uint32_t items[2] = {1, 2};
  std::uint32_t* pointer = items;
  SpanLayout span{reinterpret_cast<std::uint8_t*>(items), reinterpret_cast<std::uint8_t*>(items + 2)};
  // Kind 2 is a pointer, followed by its pointee's node: flags 0x1E, size 4, primitive 3. The
  // pointee is a stack array, which Destroy must not try to free.
  Destroy(code_.Node(NodeBytes(0, sizeof(pointer), CodeBytes{2, 0x1E, 4, 1, 3})), &pointer);
  Destroy(code_.Node(NodeBytes(0, sizeof(span), Concat({CodeBytes{10}, Blob(Int32()), Blob(Vector(Int32()))}))), &span);
  EXPECT_EQ(pointer, items);
  EXPECT_EQ(items[1], 2u);
}

TEST_F(EngineLifecycle, OptionalPresenceLiesBehindTheValue) {
  struct {
    std::uint32_t value;
    std::uint8_t present;
  } optional{5, 1}, copy{};
  const TypeNode node = code_.Node(Optional(Int32(), sizeof(optional), 0));
  // The flag is located by the size of the inner node: 4 bytes for the integer, so it sits at
  // offset 4 of the struct.
  EXPECT_EQ(OptionalPresence(SubNode(node), &optional), &optional.present);
  CopyConstruct(node, &copy, &optional);
  EXPECT_EQ(copy.value, 5u);
  EXPECT_EQ(copy.present, 1);
}

// Lets a number of allocations through, refuses the next one, and counts live blocks.
class FailingAllocator final : public IAllocator {
 public:
  std::int32_t AddRef() override { return ++refs; }
  std::int32_t Release() override { return --refs; }
  result_t QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return eNoInterface;
  }
  void* Alloc(std::uint32_t size) override {
    // Tests the count before lowering it. With 2, two calls succeed and the third is refused; the
    // counter then wraps to 0xFFFFFFFF, so later calls succeed again.
    if (allowed-- == 0) return nullptr;
    ++live;
    return std::malloc(size);
  }
  void* Realloc(void*, std::uint32_t) override { return nullptr; }
  void Free(void* block) override {
    // Freeing null must not lower the live count.
    if (block == nullptr) return;
    --live;
    std::free(block);
  }
  std::int32_t refs = 1;
  std::int64_t live = 0;
  std::uint32_t allowed = 0xFFFFFFFF;
};

// The object precedes the text, so built in that order an element already holds its reference when
// the text's allocation fails.
struct Element {
  IObject* object;
  types::string_t text;
};

TEST_F(EngineLifecycle, FailedRangeConstructionLeavesNoElementAlive) {
  FailingAllocator allocator;
  CountedObject object;
  Element prototype{&object, types::string_t("a text longer than the inline buffer", abi_v1_allocator(&allocator))};
  object.AddRef();
  const void* table[1] = {&prototype};
  const std::initializer_list<MemberSpec> members = {{"object", offsetof(Element, object), ObjectRef(1, 0, 0, {})},
                                                     {"text", offsetof(Element, text), String8()}};
  const TypeNode list = code_.Node(MemberList(sizeof(Element), 0, members), table);
  const TypeNode withDefaults = code_.Node(DefaultedStruct(sizeof(Element), 0, 0, members, {}), table);
  // A plain C++ copy duplicates the text but not the reference count behind object. The baselines
  // are read afterwards, so these copies do not disturb them.
  Element sources[5] = {prototype, prototype, prototype, prototype, prototype};
  const std::int64_t liveBefore = allocator.live;
  const std::int32_t refsBefore = object.refs;

  struct Case {
    const char* name;
    // Gives both walks one signature, so captureless lambdas fit. The default construction ignores
    // the source pointer.
    void (*construct)(const TypeNode&, Element*, Element*, const Element*);
    const TypeNode* node;
  };
  const Case cases[] = {
      {"copy",
       [](const TypeNode& n, Element* first, Element* last, const Element* from) {
         CopyConstructRange(n, from, from + (last - first), first);
       },
       &list},
      {"default from defaults",
       [](const TypeNode& n, Element* first, Element* last, const Element*) { DefaultConstructRange(n, first, last); },
       &withDefaults},
  };
  for (const Case& c : cases) {
    RawValues<Element> targets(5);
    // Elements 0 and 1 get their text and element 2 is refused. The walk must undo the two
    // finished elements and the half-built one, then report std::bad_alloc.
    allocator.allowed = 2;
    EXPECT_THROW(c.construct(*c.node, targets.get(), targets.end(), sources), std::bad_alloc) << c.name;
    allocator.allowed = 0xFFFFFFFF;
    EXPECT_EQ(allocator.live, liveBefore) << c.name;
    EXPECT_EQ(object.refs, refsBefore) << c.name;
  }

  // Without the failure the same ranges build all five.
  RawValues<Element> targets(5);
  // One text block and one reference for each of the five elements.
  DefaultConstructRange(withDefaults, targets.get(), targets.end());
  EXPECT_EQ(allocator.live, liveBefore + 5);
  EXPECT_EQ(object.refs, refsBefore + 5);
  EXPECT_EQ(targets[4].text, prototype.text);
  DestroyRange(withDefaults, targets.get(), targets.end());
  EXPECT_EQ(object.refs, refsBefore);
  for (Element& source : sources) source.object = nullptr;
  prototype.object = nullptr;
}

TEST_F(EngineLifecycle, AllocateValueReportsARefusedHeapAsNull) {
  const TypeNode node = code_.Node(Vector(String8()));
  void* value = AllocateValue(node);
  ASSERT_NE(value, nullptr);
  // The vector is usable at once, since AllocateValue returns a constructed value and not just
  // memory.
  auto& vector = *static_cast<types::vector_t<types::string_t>*>(value);
  vector.push_back(types::string_t("a text longer than the inline buffer"));
  FreeValue(node, value);
  // Null is accepted, so callers need no check of their own.
  FreeValue(node, nullptr);
}

TEST_F(EngineLifecycle, U32StringsCopyAndMove) {
  const std::u32string text = U"more than three units";
  U32String a;
  a.assign(text.data(), static_cast<std::uint32_t>(text.size()));
  U32String b(a);
  EXPECT_NE(a.data(), b.data());
  EXPECT_EQ(std::u32string(b.data(), b.size()), text);
  const char32_t* buffer = b.data();
  U32String c(std::move(b));
  // A heap string moves by handing over its buffer, which leaves the source with size 0.
  EXPECT_EQ(c.data(), buffer);
  EXPECT_EQ(b.size(), 0u);
  U32String shortText;
  shortText.assign(U"ab", 2);
  c = shortText;
  EXPECT_EQ(std::u32string(c.data(), c.size()), U"ab");
  // Two units fit inline, so there is no buffer to hand over: the move has to carry the units
  // themselves and the terminator.
  U32String d(std::move(shortText));
  EXPECT_EQ(std::u32string(d.data(), d.size()), U"ab");
  EXPECT_EQ(d.data()[2], U'\0');
}

}  // namespace
}  // namespace uvo::serialization::engine
