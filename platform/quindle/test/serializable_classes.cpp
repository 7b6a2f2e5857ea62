/*
 * Builds the memory handling behind the serializable test classes: strings and vectors take their
 * blocks from the heap of one shared root, which has to be set first. Without a root, allocating
 * throws and the freeing helpers merely clear their cell. Text goes through SetText, vector
 * elements through Grow, and leaves held by pointer are copied and destroyed by the root itself.
 * The registration step measures field offsets on static probe objects and hands the root one
 * descriptor for each class, which it needs before it can create them by id.
 */
#include "serializable_classes.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace qltest {

namespace {

// Borrowed, and null between tests, so destructors that run then, such as those of the static
// probes at exit, have to cope without a heap.
IQuindleRoot* g_root = nullptr;

IQuindleSystem& Heap() {
  if (g_root == nullptr) throw std::logic_error("no root");
  return *g_root->System();
}

void* Allocate(tDWORD bytes) {
  void* block = nullptr;
  if (Heap().Alloc(&block, bytes) < 0) throw std::bad_alloc();
  return block;
}

// Leaves the string empty and without a buffer, so a second call finds nothing to free.
void FreeText(QlWString& string) noexcept {
  if (string.buffer != nullptr && g_root != nullptr) g_root->System()->Free(string.buffer);
  string = {};
}

// The new text is complete before the old one is freed, so the target keeps its text if the
// allocation throws.
void CopyText(QlWString& target, const QlWString& source) {
  QlWString copy{};
  SetText(copy, TextOf(source));
  FreeText(target);
  target = copy;
}

void Release(TestLeaf*& leaf) noexcept {
  if (leaf != nullptr && g_root != nullptr) g_root->DestroySerializable(leaf);
  leaf = nullptr;
}

// Goes through the root because TestLeaf's copy constructor would slice a derived leaf behind the
// pointer. Null stays null.
TestLeaf* CopyOf(const TestLeaf* leaf) {
  if (leaf == nullptr) return nullptr;
  cSerializable* copy = nullptr;
  if (g_root->CopySerializable(&copy, leaf) < 0) throw std::bad_alloc();
  return static_cast<TestLeaf*>(copy);
}

// Room for one more element of `size` bytes, growing to twice the count plus two.
void* Grow(QlVectorData& vector, tDWORD size, void (*relocate)(void* to, void* from, tDWORD count)) {
  // Sizes are in bytes. For 4-byte numbers the first call finds 0 + 4 > 0 and takes (0 * 2 + 2) *
  // 4 = 8 bytes; the third finds 8 + 4 > 8 and moves to (2 * 2 + 2) * 4 = 24.
  if (vector.used + size > vector.allocated) {
    const tDWORD count = vector.used / size;
    void* block = Allocate((count * 2 + 2) * size);
    if (vector.data != nullptr) {
      relocate(block, vector.data, count);
      Heap().Free(vector.data);
    }
    vector.data = block;
    vector.allocated = (count * 2 + 2) * size;
  }
  // The free slot is returned uncounted: the caller raises `used` after the element is written, so
  // a failed element is not seen as one.
  return static_cast<std::uint8_t*>(vector.data) + vector.used;
}

// Fits elements that stay valid at another address: numbers, pointers, and strings, whose text
// lies in a separate block.
void MoveBytes(void* to, void* from, tDWORD count, tDWORD size) {
  std::memcpy(to, from, std::size_t{count} * size);
}

void FreeVector(QlVectorData& vector) noexcept {
  if (vector.data != nullptr && g_root != nullptr) g_root->System()->Free(vector.data);
  vector = {};
}

// Measured on a live object because offsetof is not guaranteed for classes with bases and virtual
// functions.
template <class T, class M>
tDWORD Offset(const T& probe, const M& member) {
  return static_cast<tDWORD>(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&probe));
}

cSerDescField Field(tDWORD type, const char* name, tDWORD flags, tDWORD offset, tDWORD size) {
  return {type, name, flags, offset, size, nullptr, nullptr, nullptr, 0};
}

// The descriptors below give no field count, so each field table has to finish with this entry.
cSerDescField End() {
  return {0, nullptr, quindle::kFieldsEnd, 0, 0, nullptr, nullptr, nullptr, 0};
}

}  // namespace

void SetRoot(IQuindleRoot* root) noexcept {
  g_root = root;
}

std::vector<StageCall>& StageCalls() {
  static std::vector<StageCall> calls;
  return calls;
}

// Capacity counts characters without the terminator: "leaf" in a new string takes (4 + 1) * 2 = 10
// bytes and sets capacity 4. The text must not lie in the string's own buffer, which Realloc may
// move.
void SetText(QlWString& string, std::u16string_view text) {
  // The null test serves an empty text in a new string: 0 > 0 is false, yet the terminator needs a
  // place.
  if (text.size() > string.capacity || string.buffer == nullptr) {
    void* block = nullptr;
    if (Heap().Realloc(&block, string.buffer, static_cast<tDWORD>((text.size() + 1) * sizeof(char16_t))) < 0) {
      throw std::bad_alloc();
    }
    string.buffer = static_cast<char16_t*>(block);
    string.capacity = static_cast<tDWORD>(text.size());
  }
  if (!text.empty()) std::memcpy(string.buffer, text.data(), text.size() * sizeof(char16_t));
  string.buffer[text.size()] = 0;
  string.length = static_cast<tDWORD>(text.size());
}

std::u16string_view TextOf(const QlWString& string) noexcept {
  return string.buffer != nullptr ? std::u16string_view(string.buffer, string.length) : std::u16string_view();
}

TestLeaf::TestLeaf(const TestLeaf& other)
    : cSerializable(other), number(other.number), flag(other.flag), stamp(other.stamp) {
  CopyText(name, other.name);
}

// The name goes first, being the step that can throw. The base part is not assigned, so the target
// keeps its own reference count.
TestLeaf& TestLeaf::operator=(const TestLeaf& other) {
  if (this != &other) {
    CopyText(name, other.name);
    number = other.number;
    flag = other.flag;
    stamp = other.stamp;
  }
  return *this;
}

TestLeaf::~TestLeaf() {
  FreeText(name);
}

// A constructor that throws gets no destructor call, so the handler gives back the parts already
// copied into the heap fields.
TestRecord::TestRecord(const TestRecord& other)
    : TestBase(other),
      wide(other.wide),
      narrow(other.narrow),
      bytes(other.bytes),
      holder(other.holder),
      leaf(other.leaf) {
  try {
    CopyText(text, other.text);
    owned = CopyOf(other.owned);
    for (tDWORD i = 0; i < other.NumberCount(); ++i) AddNumber(other.Numbers()[i]);
    for (tDWORD i = 0; i < other.NameCount(); ++i) AddName(TextOf(other.Names()[i]));
    for (tDWORD i = 0; i < other.LeafCount(); ++i) AddLeaf(other.Leaves()[i]);
    for (tDWORD i = 0; i < other.PointerCount(); ++i) AddPointer(CopyOf(other.Pointers()[i]));
  } catch (...) {
    ReleaseOwned();
    throw;
  }
}

TestRecord& TestRecord::operator=(const TestRecord& other) {
  if (this != &other) {
    TestRecord copy(other);
    // The count belongs to those who hold this object, not to its value, so it is carried across
    // the rebuild.
    const tDWORD kept = references;
    this->TestRecord::~TestRecord();
    new (this) TestRecord(std::move(copy));
    references = kept;
  }
  return *this;
}

TestRecord::~TestRecord() {
  ReleaseOwned();
}

// Elements go before the block that holds them. The embedded `leaf` is left to its own destructor,
// and the cleared counts make a second call harmless.
void TestRecord::ReleaseOwned() noexcept {
  for (tDWORD i = PointerCount(); i > 0; --i) Release(Pointers()[i - 1]);
  FreeVector(pointers);
  for (tDWORD i = LeafCount(); i > 0; --i) Leaves()[i - 1].TestLeaf::~TestLeaf();
  FreeVector(leaves);
  for (tDWORD i = NameCount(); i > 0; --i) FreeText(Names()[i - 1]);
  FreeVector(names);
  FreeVector(numbers);
  Release(owned);
  FreeText(text);
}

void TestRecord::AddNumber(tDWORD value) {
  void* place = Grow(numbers, sizeof(tDWORD),
                     [](void* to, void* from, tDWORD count) { MoveBytes(to, from, count, sizeof(tDWORD)); });
  std::memcpy(place, &value, sizeof value);
  numbers.used += sizeof(tDWORD);
}

// The slot is raw memory, so it is blanked before SetText, which would otherwise hand a stray
// pointer to Realloc.
void TestRecord::AddName(std::u16string_view name) {
  auto* place = static_cast<QlWString*>(Grow(names, sizeof(QlWString), [](void* to, void* from, tDWORD count) {
    MoveBytes(to, from, count, sizeof(QlWString));
  }));
  *place = {};
  SetText(*place, name);
  names.used += sizeof(QlWString);
}

// Leaves are copied and destroyed one by one, not moved as bytes. The argument must not be an
// element of this vector, since growing destroys the old elements before the new one is copied.
void TestRecord::AddLeaf(const TestLeaf& added) {
  void* place = Grow(leaves, sizeof(TestLeaf), [](void* to, void* from, tDWORD count) {
    for (tDWORD i = 0; i < count; ++i) {
      TestLeaf& old = static_cast<TestLeaf*>(from)[i];
      new (static_cast<TestLeaf*>(to) + i) TestLeaf(old);
      old.TestLeaf::~TestLeaf();
    }
  });
  new (place) TestLeaf(added);
  leaves.used += sizeof(TestLeaf);
}

// The leaf must come from the root, which destroys it later. Null takes up a slot like any other
// pointer.
void TestRecord::AddPointer(TestLeaf* added) {
  void* place = Grow(pointers, sizeof(TestLeaf*),
                     [](void* to, void* from, tDWORD count) { MoveBytes(to, from, count, sizeof(TestLeaf*)); });
  std::memcpy(place, &added, sizeof added);
  pointers.used += sizeof(TestLeaf*);
}

// Stops at the first refusal and leaves the descriptors before it registered. The tables are
// static, so the pointers given to the root outlast it.
tERROR RegisterTestDescriptors(IQuindleRoot& root) {
  using namespace quindle;

  // One derived probe serves both leaf tables, as TestLeaf's part starts at offset 0.
  static const TestDerivedLeaf leaf;
  static const cSerDescField leafFields[] = {
      Field(kTypeUInt32, "Number", 0, Offset(leaf, leaf.number), 4),
      Field(kTypeUInt8, "Flag", 0, Offset(leaf, leaf.flag), 1),
      Field(kTypeDateTime, "Stamp", 0x20000000, Offset(leaf, leaf.stamp), 8),
      Field(kTypeWString, "Name", 0, Offset(leaf, leaf.name), sizeof(QlWString)),
      End(),
  };
  static const cSerDescField derivedFields[] = {
      Field(kLeafId, nullptr, kFieldBasePart | 0x40000, 0, sizeof(TestLeaf)),
      Field(kTypeUInt32, "Extra", 0, Offset(leaf, leaf.extra), 4),
      End(),
  };
  static const TestRecord record;
  static const cSerDescField baseFields[] = {
      Field(kTypeUInt16, "Code", 0, Offset(record, record.code), 2),
      End(),
  };
  // For a pointer or vector field the type names what it leads to, while the size is that of the
  // pointer or vector header in the record.
  static const cSerDescField recordFields[] = {
      Field(kBaseId, nullptr, kFieldBasePart | 0x40000, 0, sizeof(TestBase)),
      Field(kTypeWString, "Text", 0, Offset(record, record.text), sizeof(QlWString)),
      Field(kTypeWideString, "Wide", 0, Offset(record, record.wide), sizeof record.wide),
      Field(kTypeNarrowString, "Narrow", 0, Offset(record, record.narrow), sizeof record.narrow),
      Field(kTypeByteVector, "Bytes", 0, Offset(record, record.bytes), sizeof record.bytes),
      Field(kTypeObjectHolder, "Holder", 0, Offset(record, record.holder), sizeof record.holder),
      Field(kLeafId, "Leaf", 0, Offset(record, record.leaf), sizeof(TestLeaf)),
      Field(kLeafId, "Owned", kFieldPointer, Offset(record, record.owned), sizeof(void*)),
      Field(kTypeUInt32, "Numbers", kFieldVector, Offset(record, record.numbers), sizeof(QlVectorData)),
      Field(kTypeWString, "Names", kFieldVector, Offset(record, record.names), sizeof(QlVectorData)),
      Field(kLeafId, "Leaves", kFieldVector, Offset(record, record.leaves), sizeof(QlVectorData)),
      Field(kLeafId, "Pointers", kFieldVector | kFieldPointer, Offset(record, record.pointers), sizeof(QlVectorData)),
      End(),
  };
  static const TestOther other;
  static const cSerDescField otherFields[] = {
      Field(kTypeUInt32, "Value", 0, Offset(other, other.value), 4),
      End(),
  };
  static const cSerDescriptor descriptors[] = {
      {kLeafId, "TestLeaf", sizeof(TestLeaf), leafFields, QuindleSerObjDescriptorImpl<TestLeaf>::Instance()},
      {kDerivedLeafId, "TestDerivedLeaf", sizeof(TestDerivedLeaf), derivedFields,
       QuindleSerObjDescriptorImpl<TestDerivedLeaf>::Instance()},
      {kBaseId, "TestBase", sizeof(TestBase), baseFields, QuindleSerObjDescriptorImpl<TestBase>::Instance()},
      {kRecordId, "TestRecord", sizeof(TestRecord), recordFields, QuindleSerObjDescriptorImpl<TestRecord>::Instance()},
      {kOtherId, "TestOther", sizeof(TestOther), otherFields, QuindleSerObjDescriptorImpl<TestOther>::Instance()},
  };
  for (const cSerDescriptor& descriptor : descriptors) {
    if (const tERROR registered = root.RegisterDescriptor(&descriptor); registered < 0) return registered;
  }
  return quindle::kOk;
}

}  // namespace qltest
