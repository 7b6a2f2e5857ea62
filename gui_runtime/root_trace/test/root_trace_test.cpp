/*
 * Runs the trace functions and the locator lookup against a loaded root and reads the outcome back
 * from the lines the test hooks record. The fixture keeps g_QuindleRoot and the cached trace entry
 * in step with the root's lifetime.
 */
#include <gui_runtime/root_trace.h>

#include <quindle/test_hooks.h>

#include "loaded_root.h"
#include "support/stack_object.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr tERROR kNoTrace = static_cast<tERROR>(0x80000040u);

struct TestLocator final : uvo::test::StackObject<uvo::IServiceLocator> {
  uvo::result_t GetInterface(uvo::iid_t, std::uint32_t, void** out) override {
    *out = nullptr;
    return uvo::eNoInterface;
  }
};

// The module's root cell set to the loaded root, and cleared as a loader would.
class RootTraceTest : public quindle::test::LoadedRoot {
 protected:
  void SetUp() override {
    LoadedRoot::SetUp();
    g_QuindleRoot = root_;
  }
  // The root cell and the cached entry are emptied before the base teardown, so the next test
  // starts by resolving afresh.
  void TearDown() override {
    g_QuindleRoot = nullptr;
    ResetRootTraceEntry();
    LoadedRoot::TearDown();
  }

  // The newest line has index count - 1. With no lines the text is empty and the caller's outputs
  // stay as they were.
  static std::string LastLine(hOBJECT* object = nullptr, tDWORD* level = nullptr) {
    hOBJECT o = nullptr;
    tDWORD l = 0;
    const auto count = QuindleTestHooks()->TraceCount();
    if (count == 0) return {};
    const char* text = QuindleTestHooks()->TraceLine(count - 1, object ? object : &o, level ? level : &l);
    return text ? text : "";
  }
};

TEST(RootTraceWithoutRoot, AnswersNoTraceAndLocatorNull) {
  ASSERT_EQ(g_QuindleRoot, nullptr);
  EXPECT_EQ(RootTrace(nullptr, 300, "ADM\t%d", 1), kNoTrace);
  EXPECT_EQ(GetPluginServiceLocator(), nullptr);
}

TEST_F(RootTraceTest, PassesObjectLevelAndArguments) {
  const auto before = QuindleTestHooks()->TraceCount();
  const auto object = reinterpret_cast<hOBJECT>(root_);
  EXPECT_GE(RootTrace(object, 400, "ADM\t%d %S %x", 42, u"wide", 0xABu), 0);
  ASSERT_EQ(QuindleTestHooks()->TraceCount(), before + 1);
  hOBJECT seen = nullptr;
  tDWORD level = 0;
  EXPECT_EQ(LastLine(&seen, &level), "ADM\t42 wide ab");
  EXPECT_EQ(seen, object);
  EXPECT_EQ(level, 400u);
}

TEST_F(RootTraceTest, NullObjectIsPassedOn) {
  RootTrace(nullptr, 300, "plain");
  // Starts non-null, so the null seen below must come from the recorded line.
  hOBJECT seen = reinterpret_cast<hOBJECT>(root_);
  EXPECT_EQ(LastLine(&seen), "plain");
  EXPECT_EQ(seen, nullptr);
}

TEST_F(RootTraceTest, UnresolvedExportAnswersNoTraceUntilItResolves) {
  const auto before = QuindleTestHooks()->TraceCount();
  // The injected failure is only reached because no entry is cached yet; a cached one would bypass
  // ResolveExport.
  QuindleTestHooks()->FailOperation("ResolveExport", static_cast<tERROR>(0x800000C5u));
  EXPECT_EQ(RootTrace(root_, 300, "lost"), kNoTrace);
  EXPECT_EQ(QuindleTestHooks()->TraceCount(), before);
  // Not remembered as missing: the next call resolves.
  RootTrace(root_, 300, "kept");
  EXPECT_EQ(LastLine(), "kept");
}

TEST_F(RootTraceTest, ReloadedRootTracesThroughItsOwnExport) {
  RootTrace(root_, 300, "first");
  // Same order as a real unload: cell, entry, then root. Without the reset, the second trace would
  // call the pointer resolved from the first load.
  g_QuindleRoot = nullptr;
  ResetRootTraceEntry();
  ASSERT_EQ(QuindleUnload(root_), quindle::kOk);
  QuindleTestHooks()->Reset();
  ASSERT_EQ(QuindleLoad(&root_, kQuindleVersion, 0, 0, 0), quindle::kOk);
  g_QuindleRoot = root_;
  RootTrace(root_, 300, "second");
  EXPECT_EQ(LastLine(), "second");
}

TEST_F(RootTraceTest, LocatorComesWithAReference) {
  EXPECT_EQ(GetPluginServiceLocator(), nullptr);
  TestLocator locator;
  ASSERT_EQ(RootSystem().SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&locator)),
            quindle::kOk);
  uvo::IServiceLocator* got = GetPluginServiceLocator();
  EXPECT_EQ(got, static_cast<uvo::IServiceLocator*>(&locator));
  // One reference is the stack object's own, the other came with the returned pointer and is given
  // back by Release.
  EXPECT_EQ(locator.RefCount(), 2);
  got->Release();
  // The locator lives on this stack frame, so the property must drop its pointer before the test
  // returns.
  RootSystem().SetPropPtr(quindle::kPropServiceLocator, nullptr);
}

}  // namespace
