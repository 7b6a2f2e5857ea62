// Catalogue rows for the tests: one of every field kind, the element rows its vectors hold, a
// three-class chain, a row with a plain structure part, a policy row, and rows whose copies are
// counted or throw.
#pragma once

#include <product/common/settings_catalogue.h>

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace product::test {

// Copies of rows that carry a tally.
int& TalliedCopies();
struct CopyTally {
  CopyTally() noexcept = default;
  CopyTally(const CopyTally&) noexcept { ++TalliedCopies(); }
  CopyTally& operator=(const CopyTally&) noexcept = default;
};

// While armed, copying a ThrowOnCopy throws as an allocation that failed.
bool& CopiesThrow();
struct ThrowOnCopy {
  ThrowOnCopy() noexcept = default;
  ThrowOnCopy(const ThrowOnCopy&) {
    if (CopiesThrow()) throw std::bad_alloc();
  }
  ThrowOnCopy& operator=(const ThrowOnCopy&) noexcept = default;
};

// The load stages the root called, in order: (serialization id, stage).
std::vector<std::pair<tDWORD, tDWORD>>& StageLog();

}  // namespace product::test

// An element: of vectors, embedded, held by pointers.
#define TestItem_FIELDS(F) \
  F(Value, Id, tDWORD, 5)  \
  F(Text, Title, , u"item")
PRODUCT_SETTINGS_CLASS(TestItem, 0x7E5C0100, product::catalogue::RowBase)
  void LoadStage(tDWORD, tDWORD stage) override { product::test::StageLog().emplace_back(kSerId, stage); }
  void LoadStageDone(tDWORD, tDWORD stage) override { product::test::StageLog().emplace_back(kSerId, stage); }
  product::test::CopyTally tally;
};

// The same fields, relocated by vectors as bytes.
#define TestBytesItem_FIELDS(F) \
  F(Value, Id, tDWORD, 6)       \
  F(Text, Title, , u"bytes")
PRODUCT_SETTINGS_CLASS(TestBytesItem, 0x7E5C0200, product::catalogue::RowBase)
  product::test::CopyTally tally;
};
template <>
inline constexpr bool product::kMovesAsBytes<TestBytesItem> = true;

// One field of every kind.
#define TestKinds_FIELDS(F)                           \
  F(Value, Byte, std::uint8_t, 0x12)                  \
  F(Value, Word, std::uint16_t, 0x3456)               \
  F(Value, Number, tDWORD, 7)                         \
  F(Value, Wide, std::uint64_t, 0x0102030405060708u)  \
  F(DateTime, Stamp, , 0x8877665544332211u)           \
  F(Block, Guid, 16, )                                \
  F(Block, HourMask, 21, )                            \
  F(Mask, Marks, , )                                  \
  F(Text, Name, , u"default name")                    \
  F(Text, Note, , nullptr)                            \
  F(Vector, Numbers, tDWORD, )                        \
  F(Vector, Texts, cWString, )                        \
  F(Vector, Items, TestItem, )                        \
  F(Vector, Cells, cSerObj<TestItem>, )               \
  F(Class, Inner, TestItem, )                         \
  F(Pointer, Owned, TestItem, )                       \
  F(Pointer, Any, cSerializable, )                    \
  F(WideString, Label, , )                            \
  F(ByteVector, Blob, , )                             \
  F(Holder, Held, , )                                 \
  F(Value, Last, tDWORD, 9)
PRODUCT_SETTINGS_CLASS(TestKinds, 0x7E5C0300, product::catalogue::RowBase)
  void LoadStage(tDWORD, tDWORD stage) override { product::test::StageLog().emplace_back(kSerId, stage); }
  void LoadStageDone(tDWORD, tDWORD stage) override { product::test::StageLog().emplace_back(kSerId, stage); }
};

// A chain TestA <- TestB <- TestC.
#define TestA_FIELDS(F)  \
  F(Value, A1, tDWORD, 1) \
  F(Text, AText, , u"a")
PRODUCT_SETTINGS_CLASS(TestA, 0x7E5C0A00, product::catalogue::RowBase)
};
#define TestB_FIELDS(F) F(Value, B1, tDWORD, 2)
PRODUCT_SETTINGS_CLASS(TestB, 0x7E5C0B00, TestA)
};
#define TestC_FIELDS(F)  \
  F(Value, C1, tDWORD, 3) \
  F(Text, CText, , u"c")
PRODUCT_SETTINGS_CLASS(TestC, 0x7E5C0C00, TestB)
};

// A plain structure part after TestA's fields.
#define TestPart_FIELDS(F)  \
  F(Value, P1, tDWORD, 11)  \
  F(Value, P2, std::uint16_t, 12)
PRODUCT_SETTINGS_PART(TestPart)
};
#define TestWithPart_FIELDS(F) F(Value, Own, tDWORD, 13)
PRODUCT_SETTINGS_CLASS_WITH_PART(TestWithPart, 0x7E5C0D00, TestA, TestPart)
};

// A policy section: the masks of its base part take no index.
#define TestPolicy_FIELDS(F)     \
  F(Value, First, tDWORD, 0)     \
  F(Text, Second, , nullptr)     \
  F(Value, Third, std::uint8_t, 1)
PRODUCT_SETTINGS_CLASS(TestPolicy, 0x7E5C0E00, cPolicySettings)
};

// A copy of this throws after its text was copied, while CopiesThrow() is set.
#define TestThrowing_FIELDS(F) F(Text, Before, , u"before")
PRODUCT_SETTINGS_CLASS(TestThrowing, 0x7E5C0F00, product::catalogue::RowBase)
  product::test::ThrowOnCopy trap;
};

#define TestHolder_FIELDS(F)               \
  F(Text, Head, , u"head")                 \
  F(Vector, Throwing, TestThrowing, )      \
  F(Text, Tail, , u"tail")
PRODUCT_SETTINGS_CLASS(TestHolder, 0x7E5C1000, product::catalogue::RowBase)
};

#define PRODUCT_TEST_CATALOGUE(ROW)          \
  ROW(TestItem, product_catalogue_NoPart)     \
  ROW(TestBytesItem, product_catalogue_NoPart) \
  ROW(TestKinds, product_catalogue_NoPart)    \
  ROW(TestA, product_catalogue_NoPart)        \
  ROW(TestB, product_catalogue_NoPart)        \
  ROW(TestC, product_catalogue_NoPart)        \
  ROW(TestWithPart, TestPart)                 \
  ROW(TestPolicy, product_catalogue_NoPart)   \
  ROW(TestThrowing, product_catalogue_NoPart) \
  ROW(TestHolder, product_catalogue_NoPart)

namespace product::test {

// The test rows' descriptors, in row order.
const CatalogueNode* TestCatalogue();

}  // namespace product::test
