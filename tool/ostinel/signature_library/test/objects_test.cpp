/*
 * Checks how nodes get their index in a list and how properties of an object are read, written and
 * removed. An enumerator reports the indexes in use, the resolver picks a free one, and the add
 * functions create the node under it. Since those return just a node or null, the reason for a
 * failure is left as the error status of the list. The property tests build on the same fixture,
 * with a second list that receives the status of each property call it is passed to.
 */
#include <signature_library/objects.h>

#include "object_data.h"
#include "truv_test_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

class ObjectsTest : public truv_test::TruvHooksTest {
 protected:
  void SetUp() override {
    TruvHooksTest::SetUp();
    list_ = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    TRUV_DeleteParList(list_);
    TruvHooksTest::TearDown();
  }

  static std::uint32_t Index(const TRUV_PARLIST* node) { return TRUV_ParamIndex(TRUV_GetParListType(node)); }

  TRUV_PARLIST* list_ = nullptr;
  // Buffer objects point at this array instead of copying it. As a member it lives until after
  // TearDown has deleted the list.
  const std::uint8_t data_[5] = {1, 2, 3, 4, 5};
};

// Reports every index of the group, so nothing is free.
std::uint32_t EveryIndexTaken(const TRUV_PARLIST*, TRUV_INDEX_WORK* work) {
  // Counts all 65536 indexes of the group as taken. The return value 0 tells the resolver that the
  // enumeration itself succeeded.
  for (std::uint32_t index = 0; index <= 0xffff; ++index) TRUV_CountTypeIndex(work, TRUV_ID_BUFFER_OBJECT | index);
  return 0;
}
// A result other than 0 means the enumeration failed, which the resolver turns into an internal
// error.
std::uint32_t FailingEnumerator(const TRUV_PARLIST*, TRUV_INDEX_WORK*) { return 1; }

TEST_F(ObjectsTest, NewObjectsTakeIndexesHighestDigitFirstAndNeverZero) {
  std::vector<std::uint32_t> indexes;
  for (int i = 0; i < 17; ++i) {
    TRUV_PARLIST* node = TRUV_AddObjectToList(list_, TRUV_ID_BUFFER_OBJECT, data_, sizeof data_);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(TRUV_GetParListError(list_), TRUV_OK);
    indexes.push_back(Index(node));
  }
  // The leading hex digit runs from 1 to f, which covers fifteen nodes. The sixteenth moves on to
  // the next digit, 0x0100, and the seventeenth starts the leading digit again on top of it,
  // 0x1100. Seventeen nodes are therefore the fewest that show the step in both places. Index 0 is
  // passed over.
  const std::vector<std::uint32_t> expected = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000,
                                               0x7000, 0x8000, 0x9000, 0xa000, 0xb000, 0xc000,
                                               0xd000, 0xe000, 0xf000, 0x0100, 0x1100};
  EXPECT_EQ(indexes, expected);

  // The node references the caller's buffer and starts with a status that is not a failure.
  TRUV_PARLIST* node = TRUV_GetFirstChild(list_);
  truv::ObjectData read;
  ASSERT_TRUE(truv::ReadObjectData(node, &read));
  EXPECT_EQ(read.data, data_);
  EXPECT_EQ(read.size, sizeof data_);
  EXPECT_EQ(read.callback, nullptr);
  // The parameter is looked up as well, so that TRUV_OK below is known to come from a stored
  // status.
  ASSERT_NE(TRUV_FindParam(node, TRUV_ID_STATUS), nullptr);
  EXPECT_EQ(TRUV_GetParListError(node), TRUV_OK);
}

TEST_F(ObjectsTest, IndexesOfOtherKindsDoNotCountAndAGivenIndexIsKept) {
  ASSERT_NE(TRUV_AddObjectToList(list_, TRUV_ID_VALUE_OBJECT | 0x1000, data_, sizeof data_), nullptr);
  ASSERT_NE(TRUV_CreateParList(list_, TRUV_ID_BUFFER_OBJECT | TRUV_ID_ARRAY | 0x1000, nullptr, 0), nullptr);
  ASSERT_NE(TRUV_CreateParList(list_, TRUV_ID_BUFFER_OBJECT | 0x2000, nullptr, 0), nullptr);
  // An index other than 0 in the type is used as given and no search is made for a free one.
  TRUV_PARLIST* given = TRUV_AddObjectToList(list_, TRUV_ID_BUFFER_OBJECT | 0x0042, data_, sizeof data_);
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(Index(given), 0x0042u);
  // 0x1000 of another group or with the array flag is no obstacle; 0x2000 is taken.
  EXPECT_EQ(TRUV_NextTypeIndex(list_, TRUV_ID_BUFFER_OBJECT), TRUV_ID_BUFFER_OBJECT | 0x1000);
  // Asking for the next index reserves nothing, so this node takes the 0x1000 just reported. With
  // 0x2000 in use already, the next free one is 0x3000.
  ASSERT_NE(TRUV_AddObjectToList(list_, TRUV_ID_BUFFER_OBJECT, data_, sizeof data_), nullptr);
  EXPECT_EQ(TRUV_NextTypeIndex(list_, TRUV_ID_BUFFER_OBJECT), TRUV_ID_BUFFER_OBJECT | 0x3000);
}

TEST_F(ObjectsTest, ParameterIndexesResolveOverANodesChain) {
  TRUV_PARLIST* node = TRUV_AddObjectToList(list_, TRUV_ID_BUFFER_OBJECT, data_, sizeof data_);
  ASSERT_NE(node, nullptr);
  std::uint16_t index = 0;
  // The enumerator decides what counts as taken. Here it walks the parameters of one node, where
  // the other tests walk the children of a list; the order of indexes is the same.
  ASSERT_EQ(TRUV_ResolveTypeIndex(node, TRUV_ID_OBJECT_NAME, &index, TRUV_EnumerateParams), TRUV_OK);
  EXPECT_EQ(index, 0x1000);
  ASSERT_NE(TRUV_AddParam(node, TRUV_ID_OBJECT_NAME | 0x1000, data_, sizeof data_), nullptr);
  ASSERT_EQ(TRUV_ResolveTypeIndex(node, TRUV_ID_OBJECT_NAME, &index, TRUV_EnumerateParams), TRUV_OK);
  EXPECT_EQ(index, 0x2000);
}

TEST_F(ObjectsTest, ResolveTypeIndexReportsEveryFailure) {
  // A marker that no failing call may overwrite; it is compared once the refusals are through.
  std::uint16_t index = 7;
  EXPECT_EQ(TRUV_ResolveTypeIndex(nullptr, TRUV_ID_BUFFER_OBJECT, &index, TRUV_EnumerateChildren),
            TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_ResolveTypeIndex(list_, TRUV_ID_BUFFER_OBJECT, nullptr, TRUV_EnumerateChildren),
            TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_ResolveTypeIndex(list_, TRUV_ID_BUFFER_OBJECT, &index, nullptr), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_ResolveTypeIndex(list_, TRUV_ID_BUFFER_OBJECT, &index, FailingEnumerator), TRUV_ERR_INTERNAL);
  EXPECT_EQ(TRUV_ResolveTypeIndex(list_, TRUV_ID_BUFFER_OBJECT, &index, EveryIndexTaken),
            TRUV_ERR_REG_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(index, 7);
  // Resolving needs memory of its own, so the first allocation failing is enough to stop it, even
  // on an empty list.
  FailAllocation(0);
  EXPECT_EQ(TRUV_ResolveTypeIndex(list_, TRUV_ID_BUFFER_OBJECT, &index, TRUV_EnumerateChildren),
            TRUV_ERR_OUT_OF_MEMORY);
  StopFailing();
}

TEST_F(ObjectsTest, AnIndexAlreadyTakenCreatesNoNode) {
  ASSERT_NE(TRUV_AddObjectToList(list_, TRUV_ID_BUFFER_OBJECT | 0x0042, data_, sizeof data_), nullptr);
  EXPECT_EQ(TRUV_AddObjectToList(list_, TRUV_ID_BUFFER_OBJECT | 0x0042, data_, sizeof data_), nullptr);
  // Null alone does not tell the caller why, so the reason is read from the list. With a null
  // list, as in the next call, there is nowhere to leave one.
  EXPECT_EQ(TRUV_GetParListError(list_), TRUV_ERR_INTERNAL);
  EXPECT_EQ(TRUV_AddObjectToList(nullptr, TRUV_ID_BUFFER_OBJECT, data_, sizeof data_), nullptr);
}

TEST_F(ObjectsTest, AddSignatureToListCopiesTheSignatureAndSetsTheListStatus) {
  TRUV_PARLIST* node = TRUV_AddSignatureToList(list_, data_, sizeof data_);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(TRUV_GetParListType(node), TRUV_ID_SIGNATURE_NODE | 0x1000);
  EXPECT_EQ(TRUV_GetParListError(list_), TRUV_OK);
  std::uint32_t size = 0;
  const std::uint8_t* copied = TRUV_GetParamBuffer(TRUV_FindParam(node, 0), &size);
  ASSERT_EQ(size, sizeof data_);
  // Unlike a buffer object, a signature node holds its own copy, so the caller may release the
  // signature after the call.
  EXPECT_NE(copied, data_);
  EXPECT_EQ(std::vector<std::uint8_t>(copied, copied + size), std::vector<std::uint8_t>(data_, data_ + size));

  EXPECT_EQ(TRUV_AddSignatureToList(list_, nullptr, 4), nullptr);
  EXPECT_EQ(TRUV_GetParListError(list_), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_AddSignatureToList(list_, data_, 0), nullptr);
  EXPECT_EQ(TRUV_GetParListError(list_), TRUV_ERR_INVALID_PARAMETERS);
  // The hook is global and has to be put back before the test ends. The check in between is an
  // EXPECT, which does not leave the function, so the restoring line is reached even when it
  // fails.
  const TRUV_ALLOCATE_HOOK saved = TRUV_AllocateHook;
  TRUV_AllocateHook = nullptr;
  EXPECT_EQ(TRUV_AddSignatureToList(list_, data_, sizeof data_), nullptr);
  TRUV_AllocateHook = saved;
  EXPECT_EQ(TRUV_GetParListError(list_), TRUV_ERR_NOT_INITIALIZED);
  EXPECT_EQ(TRUV_AddSignatureToList(nullptr, data_, sizeof data_), nullptr);
}

TEST_F(ObjectsTest, FailedAllocationsCreateNoNodeAndLeaveNothingBehind) {
  // Each round lets one more allocation succeed, until the node is created without meeting the
  // failure. This covers each step of the creation without fixing their number in the test.
  for (long n = 0;; ++n) {
    FailAllocation(n);
    TRUV_PARLIST* node = TRUV_AddObjectToList(list_, TRUV_ID_BUFFER_OBJECT, data_, sizeof data_);
    // Failing is switched off before the checks, so they run with working memory and the next
    // round starts its count afresh.
    StopFailing();
    const TRUV_RESULT status = TRUV_GetParListError(list_);
    if (node != nullptr) {
      EXPECT_EQ(status, TRUV_OK);
      break;
    }
    EXPECT_TRUE(status == TRUV_ERR_OUT_OF_MEMORY || status == TRUV_ERR_INTERNAL) << std::hex << status;
    // A child left over from a failed round would appear in the list here, and would also take an
    // index from the next attempt.
    EXPECT_EQ(TRUV_GetFirstChild(list_), nullptr) << "allocation " << n;
    // Ends the test if creation never succeeds, as the loop has no other limit.
    ASSERT_LT(n, 100);
  }
}

// ---------------------------------------------------------------------------------------------
// Properties.

class PropertiesTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    object_ = TRUV_AddObjectToList(list_, TRUV_ID_BUFFER_OBJECT, data_, sizeof data_);
    ASSERT_NE(object_, nullptr);
    // Receives the outcome of property calls, kept apart from the object so that a failed call
    // does not touch the object's own status.
    status_ = TRUV_CreateParList(list_, TRUV_ID_PLAIN_LIST | 1, nullptr, 0);
    ASSERT_NE(status_, nullptr);
  }
  TRUV_RESULT Get(const TRUV_PARLIST* object, std::uint32_t property, std::uint32_t* value) {
    // The size goes in as the room available, 4 bytes, and comes back as the size of the value,
    // which this helper drops.
    std::uint32_t size = sizeof *value;
    return TRUV_GetObjectProperty(object, status_, property, value, &size);
  }

  TRUV_PARLIST* object_ = nullptr;
  TRUV_PARLIST* status_ = nullptr;
};

TEST_F(PropertiesTest, NumberedPropertiesRoundTripAndReportTheirSize) {
  for (std::uint32_t property : {TRUV_OBJ_PROP_VERIFIED_BY, TRUV_OBJ_PROP_REGISTRY_TYPE, TRUV_OBJ_REG_INDEX,
                                 TRUV_OBJ_PROP_VERIFIED_BY_SLOT}) {
    SCOPED_TRACE(property);
    std::uint32_t value = 0;
    EXPECT_EQ(Get(object_, property, &value), TRUV_ERR_PROPERTY_NOT_FOUND);
    EXPECT_EQ(TRUV_GetParListError(status_), TRUV_ERR_PROPERTY_NOT_FOUND);
    // Each property gets a different value, so two properties sharing one place would be noticed.
    const std::uint32_t written = 0x100 + property;
    ASSERT_EQ(TRUV_SetObjectProperty(status_, object_, property, &written, sizeof written), TRUV_OK);
    EXPECT_EQ(TRUV_GetParListError(status_), TRUV_OK);
    EXPECT_NE(TRUV_FindParam(object_, TRUV_ID_OBJECT_PROPERTY | property), nullptr);
    ASSERT_EQ(Get(object_, property, &value), TRUV_OK);
    EXPECT_EQ(value, written);

    // A null buffer asks just for the size. The status list may be null as well.
    std::uint32_t size = 0;
    EXPECT_EQ(TRUV_GetObjectProperty(object_, nullptr, property, nullptr, &size), TRUV_OK);
    EXPECT_EQ(size, 4u);
    // Two bytes are too few for the value. The call fails but still sets the size to the 4 bytes
    // needed, so a caller can try again with enough room.
    std::uint16_t small = 0;
    size = sizeof small;
    EXPECT_EQ(TRUV_GetObjectProperty(object_, status_, property, &small, &size), TRUV_ERR_PROPERTY_BUFFER_SIZE);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(TRUV_GetParListError(status_), TRUV_ERR_PROPERTY_BUFFER_SIZE);

    EXPECT_EQ(TRUV_RemoveObjectProperty(object_, property), TRUV_OK);
    // The second removal finds nothing, which shows that the first one really took the parameter
    // away.
    EXPECT_EQ(TRUV_RemoveObjectProperty(object_, property), TRUV_ERR_PROPERTY_NOT_FOUND);
  }
}

TEST_F(PropertiesTest, TheObjectsOwnWordsAreProperties) {
  std::uintptr_t address = 0;
  std::uint32_t size = sizeof address;
  ASSERT_EQ(TRUV_GetObjectProperty(object_, status_, TRUV_OBJ_PROP_DATA, &address, &size), TRUV_OK);
  EXPECT_EQ(address, reinterpret_cast<std::uintptr_t>(data_));

  // A value object holds its digest, not an address.
  TRUV_PARLIST* value = TRUV_CreateParList(list_, TRUV_ID_VALUE_OBJECT | 1, data_, sizeof data_);
  size = sizeof address;
  EXPECT_EQ(TRUV_GetObjectProperty(value, status_, TRUV_OBJ_PROP_DATA, &address, &size), TRUV_ERR_PROPERTY_NOT_FOUND);

  // The status reads only as a failure.
  std::uint32_t code = 0;
  // The new object holds the status TRUV_OK, yet reading it as a property says it was not found.
  // Once a failure code is written, the same call returns it.
  EXPECT_EQ(Get(object_, TRUV_OBJ_PROP_STATUS, &code), TRUV_ERR_PROPERTY_NOT_FOUND);
  const TRUV_RESULT failure = TRUV_ERR_HASH_NOT_FOUND;
  ASSERT_EQ(TRUV_SetObjectProperty(status_, object_, TRUV_OBJ_PROP_STATUS, &failure, sizeof failure), TRUV_OK);
  EXPECT_EQ(TRUV_GetParListError(object_), TRUV_ERR_HASH_NOT_FOUND);
  ASSERT_EQ(Get(object_, TRUV_OBJ_PROP_STATUS, &code), TRUV_OK);
  EXPECT_EQ(code, TRUV_ERR_HASH_NOT_FOUND);

  // Writing the context moves it out of the callback words.
  std::uintptr_t context = 0;
  size = sizeof context;
  ASSERT_EQ(TRUV_GetObjectProperty(object_, status_, TRUV_OBJ_PROP_CONTEXT, &context, &size), TRUV_OK);
  EXPECT_EQ(context, 0u);
  const std::uintptr_t newContext = 0x1234;
  ASSERT_EQ(TRUV_SetObjectProperty(status_, object_, TRUV_OBJ_PROP_CONTEXT, &newContext, sizeof newContext), TRUV_OK);
  // The context now lives under the property id and the old callback word is gone. The object
  // therefore lacks one of the words that make its data readable, so this step comes after the
  // data has been read.
  EXPECT_EQ(TRUV_FindParam(object_, TRUV_ID_OBJECT_CALLBACK_CONTEXT), nullptr);
  EXPECT_NE(TRUV_FindParam(object_, TRUV_ID_OBJECT_PROPERTY | TRUV_OBJ_PROP_CONTEXT), nullptr);

  // The armour offsets are 64-bit values.
  const std::uint64_t offset = 0x1122334455ull;
  EXPECT_EQ(TRUV_SetObjectProperty(status_, object_, TRUV_OBJ_PROP_ARMOUR_OFFSET, &offset, 4),
            TRUV_ERR_PROPERTY_BUFFER_SIZE);
  ASSERT_EQ(TRUV_SetObjectProperty(status_, object_, TRUV_OBJ_PROP_ARMOUR_OFFSET, &offset, sizeof offset), TRUV_OK);
  std::uint64_t read = 0;
  size = sizeof read;
  ASSERT_EQ(TRUV_GetObjectProperty(object_, status_, TRUV_OBJ_PROP_ARMOUR_OFFSET, &read, &size), TRUV_OK);
  EXPECT_EQ(read, offset);
  EXPECT_EQ(size, 8u);
  EXPECT_NE(TRUV_FindParam(object_, TRUV_ID_ARMOUR_OFFSET), nullptr);
}

TEST_F(PropertiesTest, BadArgumentsAreRefused) {
  std::uint32_t value = 1, size = sizeof value;
  EXPECT_EQ(TRUV_GetObjectProperty(nullptr, status_, TRUV_OBJ_PROP_VERIFIED_BY, &value, &size),
            TRUV_ERR_INVALID_PARAMETERS);
  // The status list gets the error even though the object itself is null.
  EXPECT_EQ(TRUV_GetParListError(status_), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_GetObjectProperty(object_, status_, TRUV_OBJ_PROP_VERIFIED_BY, &value, nullptr),
            TRUV_ERR_INVALID_PARAMETERS);
  // The property number is or-ed into a parameter id as its 16-bit index, so 0x10000 would spill
  // into the bits above it. Number 0 is refused too, as the write below shows.
  EXPECT_EQ(TRUV_GetObjectProperty(object_, status_, 0x10000, &value, &size), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_SetObjectProperty(status_, nullptr, TRUV_OBJ_PROP_VERIFIED_BY, &value, sizeof value),
            TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_SetObjectProperty(status_, object_, TRUV_OBJ_PROP_VERIFIED_BY, nullptr, sizeof value),
            TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_SetObjectProperty(status_, object_, 0, &value, sizeof value), TRUV_ERR_INVALID_PARAMETERS);
  // The status can be written and read as a property, but not removed.
  EXPECT_EQ(TRUV_RemoveObjectProperty(object_, TRUV_OBJ_PROP_STATUS), TRUV_ERR_INVALID_PARAMETERS);
}

}  // namespace
