// A module entry expanded as in a test build: the sentinel class id ends the
// process. Real modules are built without this definition.
#define UVO_TEST_BUILD 1

#include <component/uvo/rtl/module_entry.h>

#include <gtest/gtest.h>

#include "support/module_test_classes.h"

namespace {

UVO_DEFINE_MODULE_GET_OBJECT_FACTORY(testBuildGetObjectFactory, uvo::test::kTestModuleClasses)

TEST(ModuleEntryTestBuildDeathTest, SentinelClassIdEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  uvo::IObject* out = nullptr;
  EXPECT_DEATH(testBuildGetObjectFactory(nullptr, 0xBAD1BAD1, &out), "");
}

TEST(ModuleEntryTestBuild, OtherIdsAreDispatchedAsUsual) {
  uvo::IObject* out = nullptr;
  EXPECT_EQ(testBuildGetObjectFactory(nullptr, 0xBAD1BAD2, &out), uvo::eNotImplemented);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(testBuildGetObjectFactory(nullptr, uvo::test::kProbeClassId, &out), uvo::sOk);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Release(), 0);
}

}  // namespace
