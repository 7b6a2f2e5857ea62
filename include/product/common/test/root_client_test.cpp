/*
 * Exercises the module's root pointer: heap calls, pointer properties and object creation. The
 * fixture sets that pointer before each of its tests and clears it afterwards, comparing the live
 * block count, so blocks and objects made here must be given back within the test. The last test
 * runs without the fixture and relies on the pointer being null.
 */
#include <product/common/root_client.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

namespace {

using RootClientTest = product::test::RootFixture;

TEST_F(RootClientTest, HeapOperationsReachTheRootHeap) {
  const auto before = LiveBlocks();
  void* block = nullptr;
  ASSERT_EQ(g_QuindleRoot->Alloc(&block, 16), quindle::kOk);
  ASSERT_NE(block, nullptr);
  static_cast<char*>(block)[0] = 'x';
  EXPECT_EQ(LiveBlocks(), before + 1);
  void* grown = nullptr;
  ASSERT_EQ(g_QuindleRoot->Realloc(&grown, block, 64), quindle::kOk);
  EXPECT_EQ(static_cast<char*>(grown)[0], 'x');
  // The count stays at one more than before: the old block went with the reallocation, so just the
  // grown one is freed.
  EXPECT_EQ(LiveBlocks(), before + 1);
  EXPECT_EQ(g_QuindleRoot->Free(grown), quindle::kOk);
  EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(RootClientTest, PointerPropertiesRoundTrip) {
  int value = 0;
  constexpr tPROPID kProp = 0x20C00123;
  EXPECT_EQ(g_QuindleRoot->GetPropPtr(kProp), nullptr);
  EXPECT_EQ(g_QuindleRoot->SetPropPtr(kProp, &value), quindle::kOk);
  EXPECT_EQ(g_QuindleRoot->GetPropPtr(kProp), &value);
}

TEST_F(RootClientTest, CreatesObjectsQuickAndInTwoSteps) {
  constexpr tIID kStringObject = 100;
  hOBJECT quick = nullptr;
  ASSERT_EQ(g_QuindleRoot->CreateObjectQuick(&quick, kStringObject, 0, 0), quindle::kOk);
  ASSERT_NE(quick, nullptr);
  EXPECT_EQ(quick->system->ValidateObject(quick, kStringObject, 0, 0, 0), quindle::kOk);
  // The quick object validates and closes without CreateObjectDone, which the staged one below
  // calls before its close.
  EXPECT_EQ(quick->system->CloseObject(), quindle::kOk);

  hOBJECT staged = nullptr;
  ASSERT_EQ(g_QuindleRoot->CreateObject(&staged, kStringObject, 0, 0), quindle::kOk);
  ASSERT_NE(staged, nullptr);
  EXPECT_EQ(staged->system->CreateObjectDone(), quindle::kOk);
  EXPECT_EQ(staged->system->CloseObject(), quindle::kOk);
}

TEST(RootHeapWithoutRoot, IsNull) {
  ASSERT_EQ(g_QuindleRoot, nullptr);
  EXPECT_EQ(product::RootHeap(), nullptr);
}

}  // namespace
