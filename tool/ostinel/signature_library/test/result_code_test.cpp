/*
 * Pins down the result code table, the rule for when the library counts as initialised, and how a
 * parameter list carries its status. The table and hook tests run without a fixture, so the hook
 * test saves and restores the global hooks itself. The status tests run on the fixture
 * TruvHooksTest, create lists and blocks through the library, and release them before they end.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "signature_library/truv.h"
#include "truv_test_hooks.h"

namespace {

TEST(TruvResultCodes, TableIsDistinctOkIsNotZeroAndTextsAreExact) {
  EXPECT_NE(TRUV_OK, 0u);
  ASSERT_EQ(TRUV_ResultTextCount, 41u);
  std::set<TRUV_RESULT> codes;
  for (std::size_t i = 0; i < TRUV_ResultTextCount; ++i) codes.insert(TRUV_ResultTexts[i].code);
  // TRUV_ALREADY_PRESENT has no row in the table, so the set must grow to 41 + 1 = 42 codes. A
  // duplicate row, or a row for this code, would leave it smaller.
  codes.insert(TRUV_ALREADY_PRESENT);
  EXPECT_EQ(codes.size(), TRUV_ResultTextCount + 1);

  EXPECT_EQ(TRUV_ResultTexts[0].code, TRUV_OK);
  EXPECT_EQ(TRUV_ResultTexts[TRUV_ResultTextCount - 1].code, TRUV_ERR_UNKNOWN_INTERNAL);
  EXPECT_STREQ(TRUV_GetResultText(TRUV_OK), "Success");
  EXPECT_STREQ(TRUV_GetResultText(TRUV_ERR_HASH_INPUT), "Object hash couln't be calculated because of input error");
  EXPECT_STREQ(TRUV_GetResultText(TRUV_ERR_INVALID_SIGNATURE),
               "Object signed by \"sign-in-object\" has invalid signature");
  EXPECT_STREQ(TRUV_GetResultText(TRUV_ERR_INVALID_PARAMETERS),
               "Some parameters of function call are invalid. In most cases - pointers to buffer and sizes are 0");
  EXPECT_STREQ(TRUV_GetResultText(TRUV_ERR_REG_INDEX_WITH_MANY_REGISTRIES),
               "Returned if the value of property TRUV_OBJ_REG_INDEX is set and count of set of hash "
               "registries > 1");
  EXPECT_EQ(TRUV_GetResultText(TRUV_ALREADY_PRESENT), nullptr);
  EXPECT_EQ(TRUV_GetResultText(0), nullptr);
}

TEST(TruvHooks, InitialisedOnlyWhileBothHooksAreSet) {
  const TRUV_ALLOCATE_HOOK allocate = TRUV_AllocateHook;
  const TRUV_FREE_HOOK release = TRUV_FreeHook;
  TRUV_AllocateHook = truv_test::CountingAllocate;
  TRUV_FreeHook = nullptr;
  EXPECT_FALSE(TRUV_IsInitialized());
  TRUV_FreeHook = truv_test::CountingFree;
  EXPECT_TRUE(TRUV_IsInitialized());
  // The checks above are EXPECT, not ASSERT, so a failed one still reaches this restore and later
  // tests get the earlier hooks back.
  TRUV_AllocateHook = allocate;
  TRUV_FreeHook = release;
}

using TruvStatus = truv_test::TruvHooksTest;

TEST_F(TruvStatus, StatusIsAddedOnceThenUpdatedAndReadBack) {
  EXPECT_EQ(TRUV_GetParListError(nullptr), TRUV_ERR_INVALID_PARAMETERS);
  TRUV_SetParListError(nullptr, TRUV_ERR_INTERNAL);  // no effect, no crash

  TRUV_PARLIST* list = TRUV_CreateParList(nullptr, TRUV_ID_PLAIN_LIST, nullptr, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(TRUV_GetParListError(list), TRUV_OK);
  // Update changes an existing status only.
  EXPECT_EQ(TRUV_UpdateParListError(list, TRUV_ERR_CRYPTO), 0u);
  EXPECT_EQ(TRUV_FindParam(list, TRUV_ID_STATUS), nullptr);

  // The first call adds the status parameter; the second finds it and overwrites its value, which
  // is why the walk below meets a single one.
  TRUV_SetParListError(list, TRUV_ERR_KEY_NOT_FOUND);
  EXPECT_EQ(TRUV_GetParListError(list), TRUV_ERR_KEY_NOT_FOUND);
  TRUV_SetParListError(list, TRUV_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(TRUV_GetParListError(list), TRUV_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(TRUV_UpdateParListError(list, TRUV_OK), 4u);
  EXPECT_EQ(TRUV_GetParListError(list), TRUV_OK);

  // One status parameter, ahead of the self-reference.
  TRUV_PARAM* first = TRUV_GetFirstParam(list);
  EXPECT_EQ(TRUV_GetParamId(first), TRUV_ID_STATUS);
  EXPECT_EQ(TRUV_GetParamId(TRUV_GetNextParam(first)), TRUV_ID_SELF);
  EXPECT_EQ(TRUV_GetNextParam(TRUV_GetNextParam(first)), nullptr);
  EXPECT_EQ(TRUV_DeleteParList(list), 1u);
}

TEST_F(TruvStatus, WipedBlocksAreZeroedBeforeTheyAreFreed) {
  auto* block = static_cast<unsigned char*>(TRUV_Allocate(16));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; ++i) block[i] = 0xA5;
  TRUV_Wipe(block, 16);
  // Looked at while the block is still allocated, because its bytes may not be read once
  // TRUV_FreeWiped has released it.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0);
  TRUV_FreeWiped(block, 16);
  TRUV_Free(nullptr);
}

}  // namespace
