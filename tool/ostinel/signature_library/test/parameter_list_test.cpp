/*
 * Checks the TRUV parameter-list API through its public calls and, in a few places, through its
 * internal record layouts. Lists form trees: a node has a header, a chain of typed parameters and
 * child nodes, and deleting a root releases what hangs below it. Most tests build a small tree,
 * call one group of operations, then read results back as identifier sequences or values. The
 * TEST_F cases share the fixture's allocation counters, which the last two use to make chosen
 * allocations fail. Roots are held by an owning wrapper so that early exits from a test still free
 * the tree.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "parameter_records.h"
#include "signature_library/truv.h"
#include "truv_test_hooks.h"

namespace {

using ParameterList = truv_test::TruvHooksTest;

// The arguments are type code, group, index and an optional array flag. All parameters here share
// group 0x11 and differ in index, so they can live in one list without colliding.
constexpr std::uint32_t kU8 = TRUV_MakeParamId(2, 0x11, 1);
constexpr std::uint32_t kU16 = TRUV_MakeParamId(3, 0x11, 2);
constexpr std::uint32_t kU32 = TRUV_MakeParamId(5, 0x11, 3);
constexpr std::uint32_t kSplit64 = TRUV_MakeParamId(11, 0x11, 4);
constexpr std::uint32_t kU64 = TRUV_MakeParamId(16, 0x11, 5);
constexpr std::uint32_t kU128 = TRUV_MakeParamId(13, 0x11, 6);
constexpr std::uint32_t kText = TRUV_MakeParamId(40, 0x11, 7);
constexpr std::uint32_t kWText = TRUV_MakeParamId(41, 0x11, 8);
constexpr std::uint32_t kBuffer = TRUV_MakeParamId(42, 0x11, 9);
constexpr std::uint32_t kAddress = TRUV_MakeParamId(18, 0x11, 10);
constexpr std::uint32_t kU32Array = TRUV_MakeParamId(5, 0x11, 11, true);
constexpr std::uint32_t kTextArray = TRUV_MakeParamId(40, 0x11, 12, true);
constexpr std::uint32_t kWTextArray = TRUV_MakeParamId(41, 0x11, 13, true);
constexpr std::uint32_t kBufferArray = TRUV_MakeParamId(42, 0x11, 14, true);
constexpr std::uint32_t kU8Array = TRUV_MakeParamId(2, 0x11, 15, true);
// Type code 1 makes these list headers. They differ in index alone, which is enough for them to be
// siblings under one parent.
constexpr std::uint32_t kListA = TRUV_MakeParamId(1, 0x20, 1);
constexpr std::uint32_t kListB = TRUV_MakeParamId(1, 0x20, 2);
constexpr std::uint32_t kListC = TRUV_MakeParamId(1, 0x20, 3);

// Deletes a root at the end of a test, so a failed assertion leaks nothing.
struct Root {
  TRUV_PARLIST* node;
  explicit Root(TRUV_PARLIST* n) : node(n) {}
  // Deleting null is accepted and returns 0, so a Root around a failed creation needs no special
  // case.
  ~Root() { TRUV_DeleteParList(node); }
  // A copied Root would delete the same node a second time.
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  TRUV_PARLIST* operator->() const { return node; }
  // Lets a Root be passed directly to the TRUV calls; ownership stays with the Root.
  operator TRUV_PARLIST*() const { return node; }
};

// A null parent makes the node a standalone root, which the caller must delete, normally by
// wrapping it in Root.
TRUV_PARLIST* NewList(std::uint32_t type = TRUV_ID_PLAIN_LIST) {
  return TRUV_CreateParList(nullptr, type, nullptr, 0);
}

// Collects identifiers in chain order, so comparing the result checks both which parameters exist
// and how they are ordered. The self reference shows up here like any other parameter.
std::vector<std::uint32_t> ChainIds(const TRUV_PARLIST* node) {
  std::vector<std::uint32_t> ids;
  for (TRUV_PARAM* p = TRUV_GetFirstParam(node); p != nullptr; p = TRUV_GetNextParam(p))
    ids.push_back(TRUV_GetParamId(p));
  return ids;
}

// Follows the sibling links from the first child, so grandchildren are not included.
std::vector<std::uint32_t> ChildIds(const TRUV_PARLIST* node) {
  std::vector<std::uint32_t> ids;
  for (TRUV_PARLIST* c = TRUV_GetFirstChild(node); c != nullptr; c = TRUV_GetNextSibling(c))
    ids.push_back(TRUV_GetParListType(c));
  return ids;
}

// Asks for the size with a null buffer first, then reads into a string of exactly that size. The
// size counts the terminator, which is removed afterwards: "abc" reports 4 and comes back with
// length 3.
std::string Text(const TRUV_PARAM* p) {
  const std::uint32_t needed = TRUV_GetParamValue(p, nullptr, 0);
  std::string out(needed, '\0');
  TRUV_GetParamValue(p, out.data(), needed);
  // An unset text has size 0, and pop_back on an empty string is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

// Uses plain TEST because it compares sizes and offsets and allocates no list.
TEST(ParameterRecords, RecordsKeepTheirFieldOrderAndPointerSizedFields) {
  using namespace truv_detail;
  // The 8-bit and 16-bit types share one small record size, while the wider types below are each
  // checked against their own struct.
  EXPECT_EQ(RecordSize(kU8), kSmallRecordSize);
  EXPECT_EQ(RecordSize(kU16), kSmallRecordSize);
  EXPECT_EQ(RecordSize(kU32), sizeof(Word32Record));
  EXPECT_EQ(RecordSize(kSplit64), sizeof(Split64Record));
  EXPECT_EQ(RecordSize(kU64), sizeof(Word64Record));
  // The plain 64-bit record keeps its value on an 8-byte boundary. The split 64-bit type has a
  // separate record, checked above.
  EXPECT_EQ(offsetof(Word64Record, value) % 8, 0u);
  EXPECT_EQ(RecordSize(kU128), sizeof(Word128Record));
  EXPECT_EQ(RecordSize(kAddress), sizeof(AddressRecord));
  EXPECT_EQ(RecordSize(kText), sizeof(TextRecord));
  EXPECT_EQ(RecordSize(kBuffer), sizeof(BufferRecord));
  EXPECT_LT(offsetof(BufferRecord, size), offsetof(BufferRecord, bytes));
  EXPECT_EQ(RecordSize(kU32Array), sizeof(ArrayRecord));
  EXPECT_LT(offsetof(ArrayRecord, capacity), offsetof(ArrayRecord, growStep));
  EXPECT_LT(offsetof(ArrayRecord, elementSize), offsetof(ArrayRecord, elements));
  EXPECT_EQ(RecordSize(TRUV_ID_PLAIN_LIST), sizeof(std::uint32_t));
  // Address and text elements are one pointer each. A buffer element has its own struct, since a
  // buffer's length cannot be found from its bytes.
  EXPECT_EQ(ElementSize(TRUV_TYPE_ADDRESS), sizeof(void*));
  EXPECT_EQ(ElementSize(TRUV_TYPE_TEXT), sizeof(void*));
  EXPECT_EQ(ElementSize(TRUV_TYPE_BUFFER), sizeof(BufferElement));
  EXPECT_EQ(ElementSize(TRUV_TYPE_UINT128), 16u);
  // Size 0 means a list type has no element form, which agrees with the refusal to add arrays of
  // lists.
  EXPECT_EQ(ElementSize(TRUV_TYPE_LIST), 0u);
}

// New parameters go in front of the self reference, which stays last, and keep their order among
// themselves.
TEST_F(ParameterList, NewListHoldsOnlyItsSelfReferenceThenParametersInOrderOfAdding) {
  Root list(NewList());
  ASSERT_NE(list.node, nullptr);
  EXPECT_EQ(ChainIds(list), (std::vector<std::uint32_t>{TRUV_ID_SELF}));
  // The self reference stores the node's own address as its scalar value.
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(list, TRUV_ID_SELF)), reinterpret_cast<std::uintptr_t>(list.node));
  ASSERT_NE(TRUV_AddParam(list, kU32, TRUV_Value(7), 4), nullptr);
  // Size 0 with a text value means that the length is taken from the terminator.
  ASSERT_NE(TRUV_AddParam(list, kText, "abc", 0), nullptr);
  EXPECT_EQ(ChainIds(list), (std::vector<std::uint32_t>{kU32, kText, TRUV_ID_SELF}));
}

TEST_F(ParameterList, IdentifiersIgnoreBit31AndHeaderSelectorsCannotBeAdded) {
  Root list(NewList());
  TRUV_PARAM* p = TRUV_AddParam(list, kU32, TRUV_Value(1), 0);
  ASSERT_NE(p, nullptr);
  // With bit 31 ignored this is the same identifier as the one just added, so it is refused as a
  // duplicate, and the lookup below returns the first parameter.
  EXPECT_EQ(TRUV_AddParam(list, kU32 | 0x80000000u, TRUV_Value(2), 0), nullptr);
  EXPECT_EQ(TRUV_FindParam(list, kU32 | 0x80000000u), p);
  EXPECT_EQ(TRUV_GetParamId(p), kU32);

  // Selector 0 finds the node's header as if it were a parameter. TRUV_ID_PLAIN_LIST and a bare
  // bit 31 select the same header, so none of these can serve as identifiers of added parameters.
  TRUV_PARAM* header = TRUV_FindParam(list, 0);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(TRUV_FindParam(list, TRUV_ID_PLAIN_LIST), header);
  EXPECT_EQ(TRUV_FindParam(list, 0x80000000u), header);
  EXPECT_EQ(TRUV_AddParam(list, 0, nullptr, 0), nullptr);
  EXPECT_EQ(TRUV_AddParam(list, TRUV_ID_PLAIN_LIST, nullptr, 0), nullptr);
  EXPECT_EQ(TRUV_AddParam(list, TRUV_ID_SELF, nullptr, 0), nullptr);
}

TEST_F(ParameterList, InvalidTypeCodesAreRefusedEverywhere) {
  Root list(NewList());
  // Each code is tried as a node header, as a single parameter and as an array, because each of
  // these entry points has to refuse it.
  for (std::uint32_t type : {0u, 19u, 25u, 39u, 43u, 63u}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(TRUV_CreateParList(nullptr, TRUV_MakeParamId(type, 0, 1), nullptr, 0), nullptr);
    EXPECT_EQ(TRUV_AddParam(list, TRUV_MakeParamId(type, 0, 1), nullptr, 0), nullptr);
    EXPECT_EQ(TRUV_AddParam(list, TRUV_MakeParamId(type, 0, 1, true), nullptr, 0), nullptr);
  }
  // A list type cannot form an array.
  EXPECT_EQ(TRUV_AddParam(list, TRUV_MakeParamId(1, 0, 1, true), nullptr, 0), nullptr);
  // The chain still holds nothing but the self reference, so the refused additions left no partial
  // entries.
  EXPECT_EQ(ChainIds(list), (std::vector<std::uint32_t>{TRUV_ID_SELF}));
}

TEST_F(ParameterList, RemovingTheSelfReferenceOrHeaderFailsOtherParametersGo) {
  Root list(NewList());
  Root other(NewList());
  TRUV_PARAM* text = TRUV_AddParam(list, kText, "value", 0);
  // Neither the self reference nor the header can be removed through this call; it returns 0 and
  // the chain stays as it was.
  EXPECT_EQ(TRUV_RemoveParam(list, TRUV_FindParam(list, TRUV_ID_SELF)), 0u);
  EXPECT_EQ(TRUV_RemoveParam(list, TRUV_FindParam(list, 0)), 0u);
  EXPECT_EQ(TRUV_RemoveParam(other, text), 0u);  // not in that chain
  EXPECT_EQ(ChainIds(list), (std::vector<std::uint32_t>{kText, TRUV_ID_SELF}));
  EXPECT_EQ(TRUV_RemoveParam(list, text), 1u);
  EXPECT_EQ(ChainIds(list), (std::vector<std::uint32_t>{TRUV_ID_SELF}));
}

// One fixed-width type, the bytes it stores, and an explicit size that must be refused for it.
struct FixedCase {
  std::uint32_t id;
  std::uint32_t width;
  std::uint32_t badSize;
};

TEST_F(ParameterList, FixedWidthValuesCheckTheirSizeAndReadBackOnlyWhole) {
  Root list(NewList());
  const FixedCase cases[] = {{kU8, 1, 2}, {kU16, 2, 1}, {kU32, 4, 3}, {kAddress, sizeof(void*), 4}};
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.id);
    TRUV_PARAM* p = TRUV_AddParam(list, c.id, nullptr, 0);
    ASSERT_NE(p, nullptr);
    // Starts at a value no case stores, so reading 0 afterwards shows that the failed call wrote
    // the count itself.
    std::uint32_t stored = 99;
    // Narrow values travel inside the pointer argument, so the constant is masked to what a
    // pointer-sized integer can hold.
    EXPECT_EQ(TRUV_SetParamValue(p, TRUV_Value(0x1234567890ABCDEFull & UINTPTR_MAX), c.badSize, &stored), 0u);
    EXPECT_EQ(stored, 0u);
    // Size 0 stands for the type's own width, and an explicit size must equal that width. Both
    // forms report the width as stored.
    EXPECT_EQ(TRUV_SetParamValue(p, TRUV_Value(0x0102030405060708ull & UINTPTR_MAX), 0, &stored), 1u);
    EXPECT_EQ(stored, c.width);
    EXPECT_EQ(TRUV_SetParamValue(p, TRUV_Value(0x0102030405060708ull & UINTPTR_MAX), c.width, &stored), 1u);
    EXPECT_EQ(TRUV_GetParamValue(p, nullptr, 0), c.width);
    // Sixteen bytes leave at least one byte beyond the widest value here, so the 0xEE fill can
    // reveal a write past the end.
    std::array<std::uint8_t, 16> out{};
    out.fill(0xEE);
    // One byte short is refused outright instead of cutting the value. For the 8-bit type this
    // means a real buffer with capacity 0.
    EXPECT_EQ(TRUV_GetParamValue(p, out.data(), c.width - 1), 0u);
    EXPECT_EQ(out[0], 0xEE);  // nothing written when it does not fit
    EXPECT_EQ(TRUV_GetParamValue(p, out.data(), 16), c.width);
    EXPECT_EQ(out[0], 0x08);  // the low byte first
    EXPECT_EQ(out[c.width], 0xEE);
  }
  // Each type keeps the low part of 0x0102030405060708: one byte gives 0x08, two give 0x0708 and
  // four give 0x05060708.
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(list, kU8)), 0x08u);
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(list, kU16)), 0x0708u);
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(list, kU32)), 0x05060708u);
}

TEST_F(ParameterList, WideValuesArePassedByPointerAndNullStoresZero) {
  Root list(NewList());
  const std::uint64_t v64 = 0x1122334455667788ull;
  const std::array<std::uint8_t, 16> v128{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Values of 64 bits and more are read through the pointer, so the address is passed instead of a
  // TRUV_Value. The size may be given exactly or left at 0.
  TRUV_PARAM* split = TRUV_AddParam(list, kSplit64, &v64, 8);
  TRUV_PARAM* wide = TRUV_AddParam(list, kU64, &v64, 0);
  TRUV_PARAM* big = TRUV_AddParam(list, kU128, v128.data(), 16);
  ASSERT_TRUE(split && wide && big);
  std::uint64_t out = 0;
  EXPECT_EQ(TRUV_GetParamValue(split, &out, 8), 8u);
  EXPECT_EQ(out, v64);
  EXPECT_EQ(TRUV_GetParamValue(wide, &out, 8), 8u);
  EXPECT_EQ(out, v64);
  std::array<std::uint8_t, 16> out128{};
  EXPECT_EQ(TRUV_GetParamValue(big, out128.data(), 16), 16u);
  EXPECT_EQ(out128, v128);
  // Eight bytes is half of a 128-bit value, and a partial store is refused just as for the narrow
  // types.
  EXPECT_EQ(TRUV_SetParamValue(big, v128.data(), 8, nullptr), 0u);
  // Null is a valid value here and stores zeros. The buffer still holds v64 from the earlier read,
  // so the 0 below must come from this store.
  EXPECT_EQ(TRUV_SetParamValue(wide, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(TRUV_GetParamValue(wide, &out, 8), 8u);
  EXPECT_EQ(out, 0u);
}

TEST_F(ParameterList, NarrowTextTakesSizeBytesAndReadsBackCutWithATerminator) {
  Root list(NewList());
  TRUV_PARAM* p = TRUV_AddParam(list, kText, nullptr, 0);
  std::uint32_t stored = 0;
  // Size 3 takes "abc" out of "abcdef" and a terminator is added, hence 4 bytes stored.
  EXPECT_EQ(TRUV_SetParamValue(p, "abcdef", 3, &stored), 1u);
  EXPECT_EQ(stored, 4u);
  EXPECT_EQ(TRUV_GetParamValue(p, nullptr, 0), 4u);
  EXPECT_EQ(Text(p), "abc");
  EXPECT_STREQ(TRUV_GetParamText(p), "abc");

  char out[8];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(TRUV_GetParamValue(p, out, 3), 3u);  // cut: two bytes and a terminator
  EXPECT_STREQ(out, "ab");
  // A real buffer with capacity 0 has no room even for the terminator, so nothing is reported. A
  // null buffer with capacity 0 is the size query instead.
  EXPECT_EQ(TRUV_GetParamValue(p, out, 0), 0u);

  // Same length reuses the copy; a new length replaces it.
  EXPECT_EQ(TRUV_SetParamValue(p, "xyz", 0, &stored), 1u);
  EXPECT_EQ(Text(p), "xyz");
  EXPECT_EQ(TRUV_SetParamValue(p, "longer text", 0, &stored), 1u);
  // Eleven characters and the terminator.
  EXPECT_EQ(stored, 12u);
  EXPECT_EQ(Text(p), "longer text");

  // Null frees the text; reading then writes an empty text and returns 0.
  EXPECT_EQ(TRUV_SetParamValue(p, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(TRUV_GetParamText(p), nullptr);
  // Puts a non-zero byte first, so the check below proves that reading an unset text writes a
  // terminator although it returns 0.
  out[0] = 'x';
  EXPECT_EQ(TRUV_GetParamValue(p, out, sizeof out), 0u);
  EXPECT_EQ(out[0], '\0');
}

// Two units are in play: setting takes and reports characters, while reading takes and returns
// bytes. "hello" is therefore stored as 6 but read as 12.
TEST_F(ParameterList, WideTextCountsCharactersAndRoundsCapacityToWholeCharacters) {
  Root list(NewList());
  std::uint32_t stored = 0;
  TRUV_PARAM* p = TRUV_AddParam(list, kWText, u"hello", 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(TRUV_SetParamValue(p, u"hello", 0, &stored), 1u);
  EXPECT_EQ(stored, 6u);  // characters with the terminator
  EXPECT_EQ(TRUV_GetParamValue(p, nullptr, 0), 12u);
  char16_t out[8];
  EXPECT_EQ(TRUV_GetParamValue(p, out, sizeof out), 12u);
  EXPECT_EQ(std::u16string(out), u"hello");
  // Seven bytes round down to three characters, or 6 bytes, so the odd byte stays unused.
  EXPECT_EQ(TRUV_GetParamValue(p, out, 7), 6u);  // 3 whole characters: two and a terminator
  EXPECT_EQ(std::u16string(out), u"he");
  // One byte cannot hold even a terminator.
  EXPECT_EQ(TRUV_GetParamValue(p, out, 1), 0u);
  // The size counts characters, so 4 keeps "wide" and not two characters.
  EXPECT_EQ(TRUV_SetParamValue(p, u"wide text", 4, &stored), 1u);
  EXPECT_EQ(std::u16string(TRUV_GetParamWideText(p)), u"wide");
}

TEST_F(ParameterList, BufferReadsCopyAtMostTheCapacityAndNullFreesIt) {
  Root list(NewList());
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
  TRUV_PARAM* p = TRUV_AddParam(list, kBuffer, bytes, sizeof bytes);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(TRUV_GetParamValue(p, nullptr, 0), 5u);
  std::uint8_t out[8] = {};
  // Unlike a fixed-width value, a buffer is cut to the capacity. The fourth byte of out stays 0,
  // so exactly three were copied.
  EXPECT_EQ(TRUV_GetParamValue(p, out, 3), 3u);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 0);
  std::uint32_t size = 0;
  EXPECT_NE(TRUV_GetParamBuffer(p, &size), nullptr);
  EXPECT_EQ(size, 5u);
  // Size 0 frees the stored bytes even though the value pointer is not null; for buffers it never
  // means that the length should be measured.
  EXPECT_EQ(TRUV_SetParamValue(p, bytes, 0, nullptr), 1u);
  EXPECT_EQ(TRUV_GetParamBuffer(p, &size), nullptr);
  EXPECT_EQ(TRUV_GetParamValue(p, nullptr, 0), 0u);
}

TEST_F(ParameterList, FixedArraysAppendWholeElementsAndGrowByTheStep) {
  Root list(NewList());
  TRUV_PARAM* a = TRUV_AddParam(list, kU32Array, nullptr, 0);
  ASSERT_NE(a, nullptr);
  // Two complete little-endian elements, 1 and 2, followed by two spare bytes. Appending takes 10
  // / 4 = 2 elements, stores 8 bytes and ignores the rest.
  const std::uint8_t ten[10] = {1, 0, 0, 0, 2, 0, 0, 0, 9, 9};
  std::uint32_t stored = 0;
  EXPECT_EQ(TRUV_AppendArrayValue(a, ten, sizeof ten, &stored), 1u);
  EXPECT_EQ(stored, 8u);
  EXPECT_EQ(TRUV_GetArrayCount(a), 2u);
  // Too few bytes for one element still counts as success with 0 stored, whereas size 0 on the
  // next append is a failure.
  EXPECT_EQ(TRUV_AppendArrayValue(a, ten, 3, &stored), 1u);  // less than one element: nothing
  EXPECT_EQ(stored, 0u);
  EXPECT_EQ(TRUV_AppendArrayValue(a, ten, 0, &stored), 0u);
  EXPECT_EQ(TRUV_SetArrayGrowStep(a, 5), 1u);
  // Step 0 leaves the setting alone and returns the current step.
  EXPECT_EQ(TRUV_SetArrayGrowStep(a, 0), 5u);
  const std::uint32_t three = 3;
  EXPECT_EQ(TRUV_SetParamValue(a, &three, 4, &stored), 1u);                 // appends on an array
  // The cast relies on the parameter handle pointing at its record. It reads the capacity
  // directly, since the count alone would not show the growth.
  EXPECT_EQ(reinterpret_cast<truv_detail::ArrayRecord*>(a)->capacity, 7u);  // 2 + one step of 5

  std::uint32_t out[4] = {};
  EXPECT_EQ(TRUV_GetParamValue(a, nullptr, 0), 12u);
  EXPECT_EQ(TRUV_GetParamValue(a, out, 11), 8u);  // whole elements only
  EXPECT_EQ(TRUV_GetParamValue(a, out, 3), 0u);
  EXPECT_EQ(TRUV_GetParamValue(a, out, sizeof out), 12u);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[2], 3u);
  // For fixed-width arrays the read starts at the index and runs to the end: elements 1 and 2 give
  // 2 * 4 = 8 bytes, and the first value copied is 2.
  EXPECT_EQ(TRUV_GetArrayElement(a, 1, nullptr, 0), 8u);
  EXPECT_EQ(TRUV_GetArrayElement(a, 1, out, sizeof out), 8u);
  EXPECT_EQ(out[0], 2u);
  // Index 3 equals the count, so there is no element to read.
  EXPECT_EQ(TRUV_GetArrayElement(a, 3, out, sizeof out), 0u);

  // Null or size 0 empties the array but keeps its storage.
  EXPECT_EQ(TRUV_SetParamValue(a, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(TRUV_GetArrayCount(a), 0u);
  EXPECT_EQ(reinterpret_cast<truv_detail::ArrayRecord*>(a)->capacity, 7u);
  // Asking a parameter that is not an array for its count gives 0.
  EXPECT_EQ(TRUV_GetArrayCount(TRUV_FindParam(list, TRUV_ID_SELF)), 0u);
}

// PutArrayValue32 always supplies four bytes; how many elements they cover depends on the element
// type.
TEST_F(ParameterList, PutValue32OverwritesThenAppendsSmallElements) {
  Root list(NewList());
  TRUV_PARAM* a = TRUV_AddParam(list, kU8Array, "\x01\x02\x03", 3);
  ASSERT_EQ(TRUV_GetArrayCount(a), 3u);
  const std::uint8_t four[4] = {0xA, 0xB, 0xC, 0xD};
  EXPECT_EQ(TRUV_PutArrayValue32(a, 4, four), 0u);  // beyond the count
  // Starting at index 1 of {1, 2, 3}, the first two bytes overwrite 2 and 3 and the other two are
  // appended, which makes the count 5.
  EXPECT_EQ(TRUV_PutArrayValue32(a, 1, four), 4u);
  std::uint8_t out[8] = {};
  EXPECT_EQ(TRUV_GetParamValue(a, out, sizeof out), 5u);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 5), (std::vector<std::uint8_t>{1, 0xA, 0xB, 0xC, 0xD}));

  TRUV_PARAM* texts = TRUV_AddParam(list, kTextArray, "first", 5);
  // On a text array the four bytes replace one element, and its last byte becomes the terminator:
  // "wxyz" is kept as "wxy".
  EXPECT_EQ(TRUV_PutArrayValue32(texts, 0, "wxyz"), 4u);
  char text[8];
  EXPECT_EQ(TRUV_GetArrayElement(texts, 0, text, sizeof text), 4u);
  EXPECT_STREQ(text, "wxy");
  // Index 1 is just past the single text, and this call does not append texts.
  EXPECT_EQ(TRUV_PutArrayValue32(texts, 1, "wxyz"), 0u);

  const std::uint64_t wide = 5;
  TRUV_PARAM* wideArray = TRUV_AddParam(list, TRUV_MakeParamId(16, 1, 1, true), &wide, 8);
  // Elements of 8 bytes are wider than the four bytes supplied, so the call is refused.
  EXPECT_EQ(TRUV_PutArrayValue32(wideArray, 0, four), 0u);
}

TEST_F(ParameterList, TextAndBufferArraysOwnTheirElementsAndReadBackInOrder) {
  Root list(NewList());
  // Adding appends only when both value and size are given.
  EXPECT_EQ(TRUV_GetArrayCount(TRUV_AddParam(list, TRUV_MakeParamId(40, 9, 9, true), "unused", 0)), 0u);
  TRUV_PARAM* texts = TRUV_AddParam(list, kTextArray, nullptr, 0);
  std::uint32_t stored = 0;
  EXPECT_EQ(TRUV_AppendArrayValue(texts, "one", 0, &stored), 1u);
  EXPECT_EQ(stored, 4u);
  // The size limits the text to "two", and the added terminator brings the stored size to 4.
  EXPECT_EQ(TRUV_AppendArrayValue(texts, "twofold", 3, &stored), 1u);  // terminator added
  EXPECT_EQ(stored, 4u);
  // The size covers the explicit zero, so no second terminator is added and the result is again 4
  // bytes.
  EXPECT_EQ(TRUV_AppendArrayValue(texts, "six\0", 4, &stored), 1u);  // already terminated
  EXPECT_EQ(stored, 4u);
  EXPECT_EQ(TRUV_GetParamValue(texts, nullptr, 0), 12u);
  char out[16];
  EXPECT_EQ(TRUV_GetParamValue(texts, out, sizeof out), 12u);
  // The explicit length keeps the inner zeros; without it the string would end after "one".
  EXPECT_EQ(std::string(out, 12), std::string("one\0two\0six\0", 12));
  EXPECT_EQ(TRUV_GetParamValue(texts, out, 6), 6u);  // "one\0" then "t\0"
  EXPECT_EQ(std::string(out, 6), std::string("one\0t\0", 6));
  EXPECT_EQ(TRUV_GetArrayElement(texts, 1, out, 3), 3u);
  EXPECT_STREQ(out, "tw");

  TRUV_PARAM* wide = TRUV_AddParam(list, kWTextArray, u"ab", 2);
  EXPECT_EQ(TRUV_AppendArrayValue(wide, u"cde", 0, &stored), 1u);
  // "ab" takes 3 characters and "cde" takes 4 with their terminators, and 7 characters are 14
  // bytes.
  EXPECT_EQ(TRUV_GetParamValue(wide, nullptr, 0), 14u);
  char16_t wout[8];
  EXPECT_EQ(TRUV_GetParamValue(wide, wout, 10), 10u);  // "ab\0" then "c\0"
  EXPECT_EQ(std::u16string(wout, 5), std::u16string(u"ab\0c\0", 5));
  EXPECT_EQ(TRUV_GetArrayElement(wide, 1, wout, 1), 0u);

  TRUV_PARAM* buffers = TRUV_AddParam(list, kBufferArray, "\x01\x02", 2);
  // Buffers are read back joined, without separators. Capacity 4 therefore yields all of {1, 2}
  // and the first two bytes of {3, 4, 5}.
  EXPECT_EQ(TRUV_AppendArrayValue(buffers, "\x03\x04\x05", 3, &stored), 1u);
  // A text can be measured when the size is 0, but a buffer cannot, so this append fails.
  EXPECT_EQ(TRUV_AppendArrayValue(buffers, "x", 0, &stored), 0u);
  std::uint8_t bytes[8] = {};
  EXPECT_EQ(TRUV_GetParamValue(buffers, bytes, 4), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(TRUV_GetArrayElement(buffers, 1, nullptr, 0), 3u);

  EXPECT_EQ(TRUV_ClearArray(texts), 1u);
  EXPECT_EQ(TRUV_GetArrayCount(texts), 0u);
  // Clearing reports failure on a parameter that is not an array.
  EXPECT_EQ(TRUV_ClearArray(TRUV_FindParam(list, TRUV_ID_SELF)), 0u);
}

TEST_F(ParameterList, ChildrenHaveDistinctHeadersAndAttachRefusesConflictsAndCycles) {
  Root root(NewList());
  TRUV_PARLIST* a = TRUV_CreateParList(root, kListA, nullptr, 0);
  TRUV_PARLIST* b = TRUV_CreateParList(root, kListB, nullptr, 0);
  ASSERT_TRUE(a && b);
  // Bit 31 does not make a header distinct, so this counts as a second kListA under the same
  // parent.
  EXPECT_EQ(TRUV_CreateParList(root, kListA | 0x80000000u, nullptr, 0), nullptr);
  EXPECT_EQ(ChildIds(root), (std::vector<std::uint32_t>{kListA, kListB}));
  EXPECT_EQ(TRUV_GetLastChild(root), b);
  EXPECT_EQ(TRUV_GetParent(a), root.node);

  EXPECT_EQ(TRUV_AttachParList(root, a), nullptr);  // its own parent already holds it
  EXPECT_EQ(ChildIds(root), (std::vector<std::uint32_t>{kListA, kListB}));
  TRUV_PARLIST* deep = TRUV_CreateParList(b, kListC, nullptr, 0);
  // Here deep is a child of b, so attaching b below it would close a cycle.
  EXPECT_EQ(TRUV_AttachParList(deep, b), nullptr);  // under its own child
  // Attaching moves the node: it leaves b, which ends up without children, and goes under a with
  // no detach call needed first.
  EXPECT_EQ(TRUV_AttachParList(a, deep), deep);
  EXPECT_EQ(TRUV_GetParent(deep), a);
  EXPECT_EQ(TRUV_GetFirstChild(b), nullptr);

  EXPECT_EQ(TRUV_DetachParList(a), a);
  EXPECT_EQ(ChildIds(root), (std::vector<std::uint32_t>{kListB}));
  // Once detached, the subtree is no longer reached when root is deleted, so it needs an owner of
  // its own.
  Root detached(a);
  EXPECT_EQ(TRUV_GetParent(a), nullptr);
  EXPECT_EQ(TRUV_GetFirstChild(a), deep);  // keeps its children
}

// A path is a sequence of child headers ending in 0. The positional step picks a child by the
// number stored in the current node's header.
TEST_F(ParameterList, PathsFollowIdentifiersAndThePositionalStep) {
  // The position counts from zero, so 2 means the third child. The lookup fails with two children
  // and succeeds once kListC is added.
  const std::uint8_t position = 2;
  Root root(TRUV_CreateParList(nullptr, TRUV_MakeParamId(TRUV_TYPE_POSITION, 0, 1), TRUV_Value(position), 1));
  ASSERT_NE(root.node, nullptr);
  TRUV_PARLIST* a = TRUV_CreateParList(root, kListA, nullptr, 0);
  TRUV_CreateParList(root, kListB, nullptr, 0);
  TRUV_PARLIST* aChild = TRUV_CreateParList(a, kListC, nullptr, 0);
  const std::uint32_t byPosition[] = {TRUV_ID_PATH_POSITION, 0};
  EXPECT_EQ(TRUV_FindParListByPath(root, byPosition), nullptr);  // only two children
  TRUV_PARLIST* third = TRUV_CreateParList(root, kListC, nullptr, 0);
  EXPECT_EQ(TRUV_FindParListByPath(root, byPosition), third);

  // Bit 31 is ignored in paths too, both in a step and in the terminator. The last entry ends the
  // path although it is not plain 0.
  const std::uint32_t toChild[] = {kListA | 0x80000000u, TRUV_ID_PATH_POSITION, 0x80000000u};
  EXPECT_EQ(TRUV_FindParListByPath(root, toChild), aChild);  // a plain header picks the first child
  const std::uint32_t missing[] = {kListB, kListA, 0};
  // The second step fails because kListB has no children.
  EXPECT_EQ(TRUV_FindParListByPath(root, missing), nullptr);
  const std::uint32_t empty[] = {0};
  // With no steps to take, the starting node itself is the result, and a null path behaves the
  // same way.
  EXPECT_EQ(TRUV_FindParListByPath(root, empty), root.node);
  EXPECT_EQ(TRUV_FindParListByPath(root, nullptr), root.node);
}

TEST_F(ParameterList, IndexAndGroupChangesKeepSiblingHeadersDistinct) {
  Root root(NewList());
  TRUV_PARLIST* a = TRUV_CreateParList(root, kListA, nullptr, 0);
  TRUV_PARLIST* b = TRUV_CreateParList(root, kListB, nullptr, 0);
  TRUV_PARLIST* below = TRUV_CreateParList(b, kListA, nullptr, 0);
  // Setting the index a node already has returns 0, the same result as a refusal, so 0 does not by
  // itself mean a conflict.
  EXPECT_EQ(TRUV_SetParListIndex(a, TRUV_ParamIndex(kListA)), 0u);  // unchanged
  EXPECT_EQ(TRUV_SetParListIndex(a, TRUV_ParamIndex(kListB)), 0u);  // a sibling has it
  EXPECT_EQ(TRUV_SetParListIndex(a, 7), 1u);
  EXPECT_EQ(TRUV_GetParListType(a), TRUV_MakeParamId(1, 0x20, 7));

  // b and a differ in the index: both can take group 0x30, and so does the node below.
  EXPECT_EQ(TRUV_SetParListGroup(a, 0x30, 0), 1u);
  EXPECT_EQ(TRUV_GetParListType(a), TRUV_MakeParamId(1, 0x30, 7));
  EXPECT_EQ(TRUV_GetParListType(b), TRUV_MakeParamId(1, 0x30, 2));
  EXPECT_EQ(TRUV_GetParListType(below), TRUV_MakeParamId(1, 0x30, 1));

  // Same index in two siblings: the earlier one wins.
  EXPECT_EQ(TRUV_SetParListIndex(b, 7), 0u);
  // Skipping the start leaves a in group 0x30, and not descending leaves the node below b there as
  // well, so b alone moves to 0x40.
  TRUV_SetParListGroup(a, 0x40, TRUV_SKIP_START | TRUV_NO_DESCEND);
  EXPECT_EQ(TRUV_GetParListType(a), TRUV_MakeParamId(1, 0x30, 7));
  EXPECT_EQ(TRUV_GetParListType(b), TRUV_MakeParamId(1, 0x40, 2));
  EXPECT_EQ(TRUV_GetParListType(below), TRUV_MakeParamId(1, 0x30, 1));
  EXPECT_EQ(TRUV_SetParListGroup(nullptr, 1, 0), 0u);
}

TEST_F(ParameterList, CloneCopiesTheSubtreeInChainOrderButNotSiblings) {
  Root root(NewList());
  TRUV_PARLIST* source = TRUV_CreateParList(root, kListA, nullptr, 0);
  TRUV_CreateParList(root, kListB, nullptr, 0);  // a sibling that stays behind
  TRUV_AddParam(source, kText, "text", 0);
  TRUV_AddParam(source, kU32, TRUV_Value(42), 4);
  TRUV_PARAM* array = TRUV_AddParam(source, kWTextArray, u"x", 1);
  TRUV_AppendArrayValue(array, u"yz", 0, nullptr);
  TRUV_PARLIST* child = TRUV_CreateParList(source, kListC, nullptr, 0);
  TRUV_AddParam(child, kBuffer, "\x07\x08", 2);
  TRUV_CreateParList(child, kListA, nullptr, 0);

  // A null parent makes the copy a root, so it needs its own Root.
  Root copy(TRUV_CloneParList(nullptr, nullptr, source, 0));
  ASSERT_NE(copy.node, nullptr);
  EXPECT_EQ(TRUV_GetParListType(copy), kListA);
  EXPECT_EQ(TRUV_GetNextSibling(copy), nullptr);
  EXPECT_EQ(ChainIds(copy), ChainIds(source));
  // The self reference is set to the copy's address; carrying over the stored value would have
  // pointed back at the source.
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(copy, TRUV_ID_SELF)), reinterpret_cast<std::uintptr_t>(copy.node));
  EXPECT_EQ(Text(TRUV_FindParam(copy, kText)), "text");
  // The texts are equal but stored separately, so source and copy can be deleted in either order.
  EXPECT_NE(TRUV_GetParamText(TRUV_FindParam(copy, kText)), TRUV_GetParamText(TRUV_FindParam(source, kText)));
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(copy, kU32)), 42u);
  EXPECT_EQ(TRUV_GetArrayCount(TRUV_FindParam(copy, kWTextArray)), 2u);
  const std::uint32_t toGrandchild[] = {kListC, kListA, 0};
  EXPECT_NE(TRUV_FindParListByPath(copy, toGrandchild), nullptr);
  TRUV_PARLIST* copiedChild = TRUV_GetFirstChild(copy);
  EXPECT_EQ(TRUV_GetParamValue(TRUV_FindParam(copiedChild, kBuffer), nullptr, 0), 2u);

  // Copying again into the same parent reuses the child with that header.
  Root holder(NewList());
  TRUV_PARLIST* first = TRUV_CloneParList(holder, nullptr, source, TRUV_NO_DESCEND);
  // An extra parameter that the source lacks. It must be gone after the next clone, which shows
  // that reusing a child replaces its chain instead of merging into it.
  TRUV_AddParam(first, kU16, TRUV_Value(1), 0);
  EXPECT_EQ(TRUV_CloneParList(holder, nullptr, source, 0), first);
  EXPECT_EQ(ChainIds(first), ChainIds(source));
  EXPECT_EQ(ChildIds(holder), (std::vector<std::uint32_t>{kListA}));

  // With siblings and a path: the copies land where the path leads.
  const std::uint32_t path[] = {kListA, 0};
  // The path leads to first, and the copied nodes are kListA and its sibling kListB without their
  // children. They land after kListC, which the previous clone had added.
  EXPECT_NE(TRUV_CloneParList(holder, path, TRUV_GetFirstChild(root), TRUV_WITH_SIBLINGS | TRUV_NO_DESCEND), nullptr);
  EXPECT_EQ(ChildIds(first), (std::vector<std::uint32_t>{kListC, kListA, kListB}));
}

TEST_F(ParameterList, CloneRefusesCopiesThatWouldBeLostOrCopyThemselves) {
  Root root(NewList());
  TRUV_PARLIST* source = TRUV_CreateParList(root, kListA, nullptr, 0);
  TRUV_CreateParList(source, kListB, nullptr, 0);
  // Without a parent the copies of siblings would be separate roots, while the call can return one
  // pointer.
  EXPECT_EQ(TRUV_CloneParList(nullptr, nullptr, source, TRUV_WITH_SIBLINGS), nullptr);
  EXPECT_EQ(TRUV_CloneParList(nullptr, nullptr, source, TRUV_SKIP_START), nullptr);
  // The target lies inside the subtree being copied.
  EXPECT_EQ(TRUV_CloneParList(source, nullptr, source, 0), nullptr);
  EXPECT_EQ(TRUV_CloneParList(root, nullptr, source, 0), nullptr);  // would reuse the source itself
  EXPECT_EQ(ChildIds(source), (std::vector<std::uint32_t>{kListB}));
  EXPECT_EQ(TRUV_CloneParList(nullptr, nullptr, nullptr, 0), nullptr);
}

TEST_F(ParameterList, CopyParamValueNeedsTheSameTypeAndSizesTheArrayInOneStep) {
  Root list(NewList());
  TRUV_PARAM* from = TRUV_AddParam(list, kU32Array, nullptr, 0);
  TRUV_SetArrayGrowStep(from, 3);
  const std::uint32_t values[7] = {1, 2, 3, 4, 5, 6, 7};
  TRUV_AppendArrayValue(from, values, sizeof values, nullptr);
  // Starts with one element of its own, so the copy must append to it and grow the storage.
  TRUV_PARAM* to = TRUV_AddParam(list, TRUV_MakeParamId(5, 0x12, 1, true), values, 4);
  EXPECT_EQ(TRUV_CopyParamValue(to, from), to);
  EXPECT_EQ(TRUV_GetArrayCount(to), 8u);                                      // appended after its own element
  // Seven more elements at a step of 3 round up to 9, and 1 + 9 = 10. Growth happens once, not in
  // three separate steps.
  EXPECT_EQ(reinterpret_cast<truv_detail::ArrayRecord*>(to)->capacity, 10u);  // 1 + one step of 9
  EXPECT_EQ(reinterpret_cast<truv_detail::ArrayRecord*>(to)->growStep, 3u);
  // An array and a single value do not match even when their element type is the same. The next
  // check does the same for two different type codes, 14 and 5.
  EXPECT_EQ(TRUV_CopyParamValue(TRUV_FindParam(list, kU32Array), TRUV_AddParam(list, kU32, nullptr, 0)), nullptr);
  EXPECT_EQ(
      TRUV_CopyParamValue(TRUV_AddParam(list, TRUV_MakeParamId(14, 1, 1), nullptr, 0), TRUV_FindParam(list, kU32)),
      nullptr);
}

// Context for Record: the visited indexes in order, and the index at which to stop. The default 0
// matches no node in the walk test, so such a walk runs to its end.
struct Visits {
  std::vector<std::uint32_t> ids;
  std::uint32_t stopAt = 0;
};

// Returning non-zero ends the walk, and that value becomes the result of TRUV_WalkParList. The
// value 99 is easy to tell from a normal finish.
std::uint32_t Record(TRUV_PARLIST* node, void* context) {
  auto* visits = static_cast<Visits*>(context);
  visits->ids.push_back(TRUV_ParamIndex(TRUV_GetParListType(node)));
  return visits->ids.back() == visits->stopAt ? 99u : 0u;
}

TEST_F(ParameterList, WalksVisitDepthFirstWithTheirFlags) {
  // 1 -> {2 -> {4}, 3}; 1 has a sibling 5 under root 9.
  Root root(TRUV_CreateParList(nullptr, TRUV_MakeParamId(1, 0, 9), nullptr, 0));
  TRUV_PARLIST* n1 = TRUV_CreateParList(root, TRUV_MakeParamId(1, 0, 1), nullptr, 0);
  TRUV_CreateParList(root, TRUV_MakeParamId(1, 0, 5), nullptr, 0);
  TRUV_PARLIST* n2 = TRUV_CreateParList(n1, TRUV_MakeParamId(1, 0, 2), nullptr, 0);
  TRUV_CreateParList(n1, TRUV_MakeParamId(1, 0, 3), nullptr, 0);
  TRUV_CreateParList(n2, TRUV_MakeParamId(1, 0, 4), nullptr, 0);

  struct WalkCase {
    std::uint32_t flags;
    std::vector<std::uint32_t> order;
  };
  // Without TRUV_WITH_SIBLINGS node 5 is left out, yet 3 is still visited, because the flag
  // concerns the siblings of the starting node and not those below it. Siblings first gives 1 and
  // 5, then 2 and 3, then 4.
  const WalkCase cases[] = {
      {0, {1, 2, 4, 3}},
      {TRUV_SKIP_START, {2, 4, 3}},
      {TRUV_WITH_SIBLINGS, {1, 2, 4, 3, 5}},
      {TRUV_NO_DESCEND | TRUV_WITH_SIBLINGS, {1, 5}},
      {TRUV_WALK_SIBLINGS_FIRST | TRUV_WITH_SIBLINGS, {1, 5, 2, 3, 4}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.flags);
    Visits visits;
    EXPECT_EQ(TRUV_WalkParList(n1, c.flags, Record, &visits), 0u);
    EXPECT_EQ(visits.ids, c.order);
  }
  Visits stopped;
  stopped.stopAt = 4;
  // The order from the root is 9, 1, 2, 4, 3, 5. Stopping at 4 leaves 3 and 5 unvisited.
  EXPECT_EQ(TRUV_WalkParList(root, 0, Record, &stopped), 99u);
  EXPECT_EQ(stopped.ids, (std::vector<std::uint32_t>{9, 1, 2, 4}));
  EXPECT_EQ(TRUV_WalkParList(root, 0, nullptr, nullptr), 0u);
}

TEST_F(ParameterList, ClearEmptiesAListWhichStaysUsable) {
  // A root whose header is itself a text parameter, so the test can see clearing affect the header
  // value as well as the chain.
  Root list(TRUV_CreateParList(nullptr, TRUV_MakeParamId(40, 0, 1), "header", 0));
  TRUV_AddParam(list, kText, "t", 0);
  EXPECT_EQ(Text(TRUV_FindParam(list, 0)), "header");
  EXPECT_EQ(TRUV_ClearParList(list), 1u);
  // Clearing removes the self reference too, and it does not return when a parameter is added
  // later. Code that looks up TRUV_ID_SELF on a cleared list will not find it.
  EXPECT_EQ(ChainIds(list), std::vector<std::uint32_t>{});
  EXPECT_EQ(TRUV_GetParamText(TRUV_FindParam(list, 0)), nullptr);
  EXPECT_NE(TRUV_AddParam(list, kU32, TRUV_Value(1), 0), nullptr);
  EXPECT_EQ(ChainIds(list), (std::vector<std::uint32_t>{kU32}));
  EXPECT_EQ(TRUV_ClearParList(nullptr), 0u);
  EXPECT_EQ(TRUV_DeleteParList(nullptr), 0u);
}

// Every allocation of a build-up fails in turn: each step fails cleanly and nothing leaks.
TEST_F(ParameterList, EachFailedAllocationFailsCleanly) {
  // Returns false at the first failed step. Root then frees whatever was built so far, so the same
  // function serves both the counting run and the failing runs.
  auto build = []() -> bool {
    Root root(NewList());
    if (root.node == nullptr) return false;
    TRUV_PARLIST* child = TRUV_CreateParList(root, kListA, "x", 0);
    if (child == nullptr) return false;
    if (TRUV_AddParam(child, kText, "text", 0) == nullptr) return false;
    if (TRUV_AddParam(child, kBuffer, "\x01\x02", 2) == nullptr) return false;
    TRUV_PARAM* texts = TRUV_AddParam(child, kTextArray, "a", 1);
    if (texts == nullptr || TRUV_AppendArrayValue(texts, "b", 0, nullptr) == 0) return false;
    // Confirms that both texts arrived, so an element lost without an error from the calls above
    // would still count as a failure.
    if (TRUV_GetArrayCount(texts) != 2) return false;
    TRUV_PARLIST* copy = TRUV_CloneParList(nullptr, nullptr, root, 0);
    if (copy == nullptr) return false;
    // The copy is a bare pointer outside Root and must be deleted here, or the live count would
    // not return to zero.
    TRUV_DeleteParList(copy);
    return true;
  };
  // This run must succeed before any failure is set up, because its allocation count becomes the
  // bound of the loop below.
  ASSERT_TRUE(build());
  const long needed = truv_test::Counters().allocations;
  for (long n = 0; n < needed; ++n) {
    SCOPED_TRACE(n);
    // The argument counts from zero: 0 fails the next allocation, so n walks through each one that
    // the successful run made.
    FailAllocation(n);
    EXPECT_FALSE(build());
    // Read after build has returned and its Root has run, so anything still live was leaked on the
    // failure path.
    EXPECT_EQ(Live(), 0);
  }
  StopFailing();
}

TEST_F(ParameterList, FailedStoresLeaveTheParameterWithoutAValue) {
  Root list(NewList());
  TRUV_PARAM* text = TRUV_AddParam(list, kText, "abc", 0);
  TRUV_PARAM* buffer = TRUV_AddParam(list, kBuffer, "abc", 3);
  TRUV_PARAM* array = TRUV_AddParam(list, kU32Array, "abcd", 4);
  FailAllocation(0);
  // The new text has a different length, so it needs a fresh allocation; one of equal length would
  // reuse the storage and never reach the failure. The old text is gone afterwards, so a failed
  // store does not keep the previous value.
  EXPECT_EQ(TRUV_SetParamValue(text, "longer", 0, nullptr), 0u);
  EXPECT_EQ(TRUV_GetParamText(text), nullptr);
  FailAllocation(0);
  EXPECT_EQ(TRUV_SetParamValue(buffer, "ab", 2, nullptr), 0u);
  // Starts non-zero to show that the size is written as 0 even when there is no buffer to return.
  std::uint32_t size = 9;
  EXPECT_EQ(TRUV_GetParamBuffer(buffer, &size), nullptr);
  EXPECT_EQ(size, 0u);
  FailAllocation(0);
  // Growing the array needs an allocation. Unlike text and buffers, a failed append keeps the
  // existing elements.
  EXPECT_EQ(TRUV_AppendArrayValue(array, "efgh", 4, nullptr), 0u);
  EXPECT_EQ(TRUV_GetArrayCount(array), 1u);  // as it was
  StopFailing();
  // The failed stores above are reported by their return values; the list's own error still reads
  // TRUV_OK.
  EXPECT_EQ(TRUV_GetParListError(list), TRUV_OK);
}

}  // namespace
