/*
 * Tests the signature locator, a table of functions reached through locator_, on signatures held
 * as nodes of a parameter list. Encoding gathers a list's signature nodes into one armour;
 * decoding appends a node for each entry to the list it is given. A payload is a format byte and a
 * first entry, optionally followed by a two-byte little-endian count and that many further
 * entries; an entry begins with its parameter set number. The last test repeats both directions
 * while allocations fail one after another.
 */
#include <signature_library/armour.h>
#include <signature_library/provider.h>

#include "armour_test_support.h"
#include "truv_test_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace truv::armour::test;

// The list is made on the first List() call and shared for the rest of the test, so nodes from one
// step are still there in the next unless deleted.
class ArmourTest : public truv_test::TruvHooksTest {
 protected:
  void TearDown() override {
    // Deleted before the base teardown runs, so the list does not outlive what the base fixture
    // set up.
    if (list_ != nullptr) TRUV_DeleteParList(list_);
    truv_test::TruvHooksTest::TearDown();
  }

  TRUV_PARLIST* List() {
    if (list_ == nullptr) list_ = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
    return list_;
  }

  // The header values of the list's signature nodes, in list order.
  std::vector<Bytes> Signatures() {
    std::vector<Bytes> signatures;
    for (TRUV_PARLIST* child = TRUV_GetFirstChild(List()); child != nullptr; child = TRUV_GetNextSibling(child)) {
      std::uint32_t size = 0;
      // Parameter 0 of a node holds its value. Every child is taken to be a signature, so use this
      // only on lists without other nodes.
      const std::uint8_t* bytes = TRUV_GetParamBuffer(TRUV_FindParam(child, 0), &size);
      signatures.emplace_back(bytes, bytes + size);
    }
    return signatures;
  }

  const TRUV_SIGNATURE_LOCATOR& locator_ = *TRUV_Gost2012SignatureLocator();

 private:
  TRUV_PARLIST* list_ = nullptr;
};

// The 64-byte value is a bare signature and gains set number 4 when encoded; the second value
// already starts with its set number and goes in whole. Decoding reverses both, so the values come
// back as they went in.
TEST_F(ArmourTest, SignatureListsEncodeWithTheFurtherCountAfterTheFirstEntry) {
  const Bytes first = CountingSignature(0);
  const Bytes second = Entry(100, 7, 128);
  ASSERT_NE(TRUV_CreateParList(List(), TRUV_ID_SIGNATURE_NODE | 0x1000, first.data(), 64), nullptr);
  ASSERT_NE(TRUV_CreateParList(List(), 0x01090000u, nullptr, 0), nullptr);  // not a signature: skipped
  ASSERT_NE(TRUV_CreateParList(List(), TRUV_ID_SIGNATURE_NODE | 0x2000, second.data(),
                               static_cast<std::uint32_t>(second.size())),
            nullptr);
  std::uint8_t* text = nullptr;
  std::size_t length = 0;
  ASSERT_EQ(locator_.EncodeSignatureList(List(), &text, &length), TRUV_OK);
  // The encoder allocates the text, so it is copied here and then handed back through TRUV_Free.
  const std::string armour(reinterpret_cast<const char*>(text), length);
  TRUV_Free(text);
  // The bytes {1, 0} count the entries after the first, not all of them: two signatures give 1.
  EXPECT_EQ(armour, ArmourOf(Payload(1, {Entry(4, 0), {1, 0}, second})));

  TRUV_PARLIST* decoded = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
  ASSERT_EQ(locator_.DecodeSignatureList(reinterpret_cast<const std::uint8_t*>(armour.data()), armour.size(), decoded),
            TRUV_OK);
  std::vector<std::uint32_t> ids;
  std::vector<Bytes> values;
  for (TRUV_PARLIST* child = TRUV_GetFirstChild(decoded); child != nullptr; child = TRUV_GetNextSibling(child)) {
    ids.push_back(TRUV_GetParListType(child));
    std::uint32_t size = 0;
    const std::uint8_t* bytes = TRUV_GetParamBuffer(TRUV_FindParam(child, 0), &size);
    values.emplace_back(bytes, bytes + size);
  }
  TRUV_DeleteParList(decoded);
  // Decoded nodes are numbered in steps of 0x1000, beginning at 0x1000.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x2a0c1000u, 0x2a0c2000u}));
  EXPECT_EQ(values, (std::vector<Bytes>{first, second}));
}

// Covers a list without signature nodes, a null list and a 63-byte value, one byte short of a
// signature. A refusal must leave text null, so the caller has nothing to free.
TEST_F(ArmourTest, EncodeSignatureListRefusesWhatNoArmourCanCarry) {
  std::uint8_t* text = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(locator_.EncodeSignatureList(List(), &text, &length), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(locator_.EncodeSignatureList(nullptr, &text, &length), TRUV_ERR_INVALID_PARAMETERS);
  const Bytes shortSignature(63, 1);
  ASSERT_NE(TRUV_CreateParList(List(), TRUV_ID_SIGNATURE_NODE | 1, shortSignature.data(), 63), nullptr);
  EXPECT_EQ(locator_.EncodeSignatureList(List(), &text, &length), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(text, nullptr);
}

// 1009 is the smallest count that overflows the two-byte length: 1008 entries make 1 + 2 + 1008 *
// 65 = 65523 bytes, still within 65535.
TEST_F(ArmourTest, EncodeSignatureListRefusesAPayloadOverSixteenBits) {
  const Bytes signature = CountingSignature();
  // 1009 entries of 65 bytes with the format and count bytes make 65588 bytes.
  for (std::uint32_t index = 1; index <= 1009; ++index) {
    ASSERT_NE(TRUV_CreateParList(List(), TRUV_ID_SIGNATURE_NODE | index, signature.data(), 64), nullptr);
  }
  std::uint8_t* text = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(locator_.EncodeSignatureList(List(), &text, &length), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(text, nullptr);
}

TEST_F(ArmourTest, DecodeSignatureListTakesEveryEntryAndRefusesBrokenCounts) {
  // Under format 2 an entry carries a two-byte little-endian length and that many extra bytes,
  // here 3 and "xyz".
  const Bytes extra = {3, 0, 'x', 'y', 'z'};
  Bytes formatTwoEntry = Entry(4, 0);
  formatTwoEntry.insert(formatTwoEntry.end(), extra.begin(), extra.end());
  struct Case {
    const char* name;
    Bytes payload;
    TRUV_RESULT expected;
    std::vector<Bytes> signatures;
  };
  // The last column is what the list holds afterwards, even on failure: a good first entry stays
  // when the count or a later entry is refused. Set 4 under format 1 comes back as the bare 64
  // bytes, while other sets and format 2 keep the entry whole, set number included.
  const Case cases[] = {
      {"one entry", Payload(1, {Entry(4, 0)}), TRUV_OK, {CountingSignature(0)}},
      {"other set kept whole", Payload(1, {Entry(2, 5)}), TRUV_OK, {Entry(2, 5)}},
      {"three entries", Payload(1, {Entry(4, 0), {2, 0}, Entry(4, 1), Entry(101, 2, 128)}), TRUV_OK,
       {CountingSignature(0), CountingSignature(1), Entry(101, 2, 128)}},
      {"format 2 keeps the extra data", Payload(2, {formatTwoEntry}), TRUV_OK, {formatTwoEntry}},
      {"one byte after the first entry", Payload(1, {Entry(4, 0), {1}}), TRUV_ERR_INTERNAL, {CountingSignature(0)}},
      {"count beyond the bytes", Payload(1, {Entry(4, 0), {2, 0}, Entry(4, 1)}), TRUV_ERR_INTERNAL,
       {CountingSignature(0)}},
      {"unknown set in a further entry", Payload(1, {Entry(4, 0), {1, 0}, Entry(9, 1)}), TRUV_ERR_INVALID_SIGNATURE,
       {CountingSignature(0)}},
      {"unknown set first", Payload(1, {Entry(9, 0)}), TRUV_ERR_INVALID_SIGNATURE, {}},
      {"extra data past the end", Payload(2, {Entry(4, 0), {9, 0}}), TRUV_ERR_INVALID_SIGNATURE, {}},
      {"too short for a signature", Payload(1, {Bytes(64, 4)}), TRUV_ERR_INVALID_PARAMETERS, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string armour = ArmourOf(c.payload);
    // One list serves all the cases and is emptied at the end of each pass, or the nodes of one
    // case would show up in the next comparison.
    TRUV_PARLIST* list = List();
    EXPECT_EQ(locator_.DecodeSignatureList(reinterpret_cast<const std::uint8_t*>(armour.data()), armour.size(), list),
              c.expected);
    EXPECT_EQ(Signatures(), c.signatures);
    while (TRUV_GetFirstChild(list) != nullptr) TRUV_DeleteParList(TRUV_GetFirstChild(list));
  }
  const std::string armour = kArmourOfCountingSignature + "x";
  EXPECT_EQ(locator_.DecodeSignatureList(reinterpret_cast<const std::uint8_t*>(armour.data()), armour.size(), List()),
            TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(locator_.DecodeSignatureList(reinterpret_cast<const std::uint8_t*>(armour.data()), 98, nullptr),
            TRUV_ERR_INVALID_PARAMETERS);
}

// Index 0x1000 is taken before decoding, so the new nodes must move on to 0x2000 and 0x3000
// instead of reusing it.
TEST_F(ArmourTest, DecodedSignaturesTakeFreeIndexesBesideExistingOnes) {
  const Bytes signature = CountingSignature();
  ASSERT_NE(TRUV_CreateParList(List(), TRUV_ID_SIGNATURE_NODE | 0x1000, signature.data(), 64), nullptr);
  const std::string armour = ArmourOf(Payload(1, {Entry(4, 0), {1, 0}, Entry(4, 1)}));
  ASSERT_EQ(locator_.DecodeSignatureList(reinterpret_cast<const std::uint8_t*>(armour.data()), armour.size(), List()),
            TRUV_OK);
  std::vector<std::uint32_t> ids;
  for (TRUV_PARLIST* child = TRUV_GetFirstChild(List()); child != nullptr; child = TRUV_GetNextSibling(child)) {
    ids.push_back(TRUV_GetParListType(child));
  }
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x2a0c1000u, 0x2a0c2000u, 0x2a0c3000u}));
}

// The locator is reached through the provider parameter, so the same instance gives null before it
// is added and the table afterwards.
TEST_F(ArmourTest, GetSignatureLocatorNeedsAnInstanceWithAProvider) {
  EXPECT_EQ(TRUV_GetSignatureLocator(nullptr), nullptr);
  TRUV_PARLIST* instance = TRUV_CreateParList(List(), 0x01150000u, nullptr, 0);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(TRUV_GetSignatureLocator(instance), nullptr);
  ASSERT_NE(TRUV_AddParam(instance, TRUV_ID_PROVIDER, &TRUV_Gost2012Provider, 0), nullptr);
  EXPECT_EQ(TRUV_GetSignatureLocator(instance), TRUV_Gost2012SignatureLocator());
}

// Calls the single-signature functions through the table, so a slot wired to the wrong function
// would show. FindMarker gives 4 because the whole marker is matched.
TEST_F(ArmourTest, TheTableReachesTheArmourOperations) {
  const Bytes signature = CountingSignature();
  Bytes text(TRUV_ARMOUR_MIN_SIZE);
  ASSERT_EQ(locator_.EncodeSignature(signature.data(), signature.size(), text.data(), text.size()), TRUV_OK);
  EXPECT_EQ(std::string(text.begin(), text.end()), kArmourOfCountingSignature);
  const std::uint8_t* start = nullptr;
  std::size_t total = 0;
  EXPECT_EQ(locator_.LocateSignature(text.data(), text.size(), &start, &total), TRUV_OK);
  EXPECT_EQ(locator_.ParseArmourHeader(text.data(), text.size(), &total), TRUV_OK);
  std::size_t position = 0;
  EXPECT_EQ(locator_.FindMarker(text.data(), text.size(), &position), 4u);
  Bytes decoded(TRUV_SIGNATURE_SIZE);
  EXPECT_EQ(locator_.DecodeSignature(text.data(), text.size(), decoded.data(), decoded.size()), TRUV_OK);
  EXPECT_EQ(decoded, signature);
  EXPECT_EQ(locator_.SignatureSize(), 64u);
  EXPECT_EQ(locator_.ArmourSize(), 98u);
}

TEST_F(ArmourTest, EveryFailedAllocationIsReportedAndLeavesNothingBehind) {
  const std::string armour = ArmourOf(Payload(1, {Entry(4, 0), {1, 0}, Entry(4, 1)}));
  const Bytes signature = CountingSignature();
  TRUV_PARLIST* source = TRUV_CreateParList(List(), 0x01000001u, nullptr, 0);
  ASSERT_NE(TRUV_CreateParList(source, TRUV_ID_SIGNATURE_NODE | 1, signature.data(), 64), nullptr);
  ASSERT_NE(TRUV_CreateParList(source, TRUV_ID_SIGNATURE_NODE | 2, signature.data(), 64), nullptr);
  // Moves the failure one allocation further each round until both calls succeed. Source and
  // target are built before it is armed, so it can strike only decoding or encoding.
  for (long failing = 0;; ++failing) {
    SCOPED_TRACE(failing);
    TRUV_PARLIST* target = TRUV_CreateParList(List(), 0x01000002u, nullptr, 0);
    ASSERT_NE(target, nullptr);
    FailAllocation(failing);
    const TRUV_RESULT decoded =
        locator_.DecodeSignatureList(reinterpret_cast<const std::uint8_t*>(armour.data()), armour.size(), target);
    std::uint8_t* text = nullptr;
    std::size_t length = 0;
    const TRUV_RESULT encoded = locator_.EncodeSignatureList(source, &text, &length);
    // Failing is switched off before the clean-up and the next round's target. The text may still
    // be null here, which TRUV_Free accepts.
    StopFailing();
    TRUV_Free(text);
    TRUV_DeleteParList(target);
    // Decoding may report a failed allocation as an internal error as well; encoding must report
    // it as out of memory.
    EXPECT_TRUE(decoded == TRUV_OK || decoded == TRUV_ERR_OUT_OF_MEMORY || decoded == TRUV_ERR_INTERNAL);
    EXPECT_TRUE(encoded == TRUV_OK || encoded == TRUV_ERR_OUT_OF_MEMORY);
    if (decoded == TRUV_OK && encoded == TRUV_OK) break;
  }
}

}  // namespace
