// Serializable test classes with every kind of field the root walks, their descriptors and their
// members as the settings model writes them: strings and vectors on the root heap, owning
// pointers released through the root. The load stages they receive are recorded.
#pragma once

#include <quindle/root.h>
#include <quindle/type_ids.h>

#include <string_view>
#include <vector>

namespace qltest {

inline constexpr tDWORD kLeafId = 0x7E570100;
inline constexpr tDWORD kBaseId = 0x7E570200;
inline constexpr tDWORD kRecordId = 0x7E570300;
inline constexpr tDWORD kDerivedLeafId = 0x7E570400;
inline constexpr tDWORD kOtherId = 0x7E570500;

// The root whose heap the classes use; set before any object is made.
void SetRoot(IQuindleRoot* root) noexcept;
// Registers the five classes' descriptors with the root.
tERROR RegisterTestDescriptors(IQuindleRoot& root);

struct StageCall {
  const void* object;
  tDWORD slot;
  tDWORD stage;
  bool operator==(const StageCall&) const = default;
};
std::vector<StageCall>& StageCalls();

// Text of a string on the root heap, replaced; and read.
void SetText(QlWString& string, std::u16string_view text);
std::u16string_view TextOf(const QlWString& string) noexcept;

struct TestLeaf : cSerializable {
  TestLeaf() = default;
  TestLeaf(const TestLeaf& other);
  TestLeaf& operator=(const TestLeaf& other);
  ~TestLeaf();

  tDWORD GetSerId() const override { return kLeafId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kLeafId || serId == quindle::kAnyClass; }
  void LoadStage(tDWORD, tDWORD stage) override { StageCalls().push_back({this, 8, stage}); }
  void LoadStageDone(tDWORD, tDWORD stage) override { StageCalls().push_back({this, 9, stage}); }

  tDWORD number = 7;
  std::uint8_t flag = 1;
  std::uint64_t stamp = 0;
  QlWString name{};
};

struct TestDerivedLeaf : TestLeaf {
  tDWORD GetSerId() const override { return kDerivedLeafId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kDerivedLeafId || TestLeaf::IsBasedOn(serId); }

  tDWORD extra = 0;
};

struct TestBase : cSerializable {
  tDWORD GetSerId() const override { return kBaseId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kBaseId || serId == quindle::kAnyClass; }

  std::uint16_t code = 5;
};

// Vectors: `numbers` of 32-bit values, `names` of strings, `leaves` of embedded leaves,
// `pointers` of owning pointers to leaves (null kept).
struct TestRecord : TestBase {
  TestRecord() = default;
  TestRecord(const TestRecord& other);
  TestRecord& operator=(const TestRecord& other);
  ~TestRecord();

  tDWORD GetSerId() const override { return kRecordId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kRecordId || TestBase::IsBasedOn(serId); }
  void LoadStage(tDWORD, tDWORD stage) override { StageCalls().push_back({this, 8, stage}); }
  void LoadStageDone(tDWORD, tDWORD stage) override { StageCalls().push_back({this, 9, stage}); }

  tDWORD NumberCount() const noexcept { return numbers.used / sizeof(tDWORD); }
  tDWORD* Numbers() const noexcept { return static_cast<tDWORD*>(numbers.data); }
  tDWORD NameCount() const noexcept { return names.used / sizeof(QlWString); }
  QlWString* Names() const noexcept { return static_cast<QlWString*>(names.data); }
  tDWORD LeafCount() const noexcept { return leaves.used / sizeof(TestLeaf); }
  TestLeaf* Leaves() const noexcept { return static_cast<TestLeaf*>(leaves.data); }
  tDWORD PointerCount() const noexcept { return pointers.used / sizeof(TestLeaf*); }
  TestLeaf** Pointers() const noexcept { return static_cast<TestLeaf**>(pointers.data); }
  // Appends a copy, or for pointers the object itself (which the record then owns).
  void AddNumber(tDWORD value);
  void AddName(std::u16string_view text);
  void AddLeaf(const TestLeaf& leaf);
  void AddPointer(TestLeaf* leaf);
  // What the record owns on the root heap, given back in reverse field order.
  void ReleaseOwned() noexcept;

  QlWString text{};
  uvo::types::u16string_t wide;
  uvo::types::string_t narrow;
  uvo::types::byte_vector_t bytes;
  uvo::detail::DescribedObjectPtr holder;
  TestLeaf leaf;
  TestLeaf* owned = nullptr;
  QlVectorData numbers{};
  QlVectorData names{};
  QlVectorData leaves{};
  QlVectorData pointers{};
};

struct TestOther : cSerializable {
  tDWORD GetSerId() const override { return kOtherId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kOtherId || serId == quindle::kAnyClass; }

  tDWORD value = 0;
};

}  // namespace qltest
