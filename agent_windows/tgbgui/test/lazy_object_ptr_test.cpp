/*
 * These tests drive cLazyObjectPtr, a slot that creates its object on the first Get, hands the
 * same one back afterwards and gives it up on Close. The fixture counts live objects before and
 * after each of its tests, so an object left behind fails the test even when its own checks pass.
 * Inside a test, LastResult and the newest trace lines tell which path Get took. One test swaps
 * the global root for one that fails creation, and the last runs with no root at all.
 */
#include <tgbgui/lazy_object_ptr.h>

#include <gui_runtime/root_trace.h>
#include <quindle/io.h>
#include <quindle/test_hooks.h>

#include "refusing_root.h"
#include "root_fixture.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both codes have the top bit set, so they are negative as tERROR, which is how the tests tell
// failure from success.
constexpr tERROR kNotCreated = static_cast<tERROR>(0x800000C6u);
constexpr tERROR kRefused = static_cast<tERROR>(0x80000046u);

using quindle_plugins::test::TraceLines;

class LazyObject : public product::test::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    objectsAtStart_ = LiveObjects();
  }
  void TearDown() override {
    // Compared before the base teardown, so both counts are taken while the base fixture is set
    // up.
    EXPECT_EQ(LiveObjects(), objectsAtStart_) << "objects left behind";
    RootFixture::TearDown();
  }

  static std::size_t LiveObjects() { return QuindleTestHooks()->LiveObjects(nullptr, 0); }
  // The ids print in decimal: 0x7E57 for both gives "(IID 32343 PID 32343)".
  static std::string IdText(tIID iid, tPID pid) {
    char text[64];
    std::snprintf(text, sizeof text, "(IID %u PID %u)", iid, pid);
    return text;
  }
  std::string FailureLine(tIID iid, tPID pid, tERROR code) {
    return "lzobjprt\tCan't create object " + IdText(iid, pid) + ": " +
           quindle_plugins::test::ResultCodeText(*root_, code) + ".";
  }

  std::size_t objectsAtStart_ = 0;
};

TEST_F(LazyObject, CreatesOnceAndClosesOnRequest) {
  cLazyObjectPtr slot(quindle::kIidIO, quindle::kPidMemoryIO);
  EXPECT_EQ(slot.LastResult(), kNotCreated);
  const hOBJECT object = slot.Get();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(slot.LastResult(), quindle::kOk);
  EXPECT_EQ(LiveObjects(), objectsAtStart_ + 1);
  // A repeated Get must add exactly one line, at level 500, and no object.
  const std::size_t linesBefore = TraceLines().size();
  EXPECT_EQ(slot.Get(), object);
  EXPECT_EQ(LiveObjects(), objectsAtStart_ + 1);
  const auto lines = TraceLines();
  ASSERT_EQ(lines.size(), linesBefore + 1);
  EXPECT_EQ(lines.back().level, 500u);
  EXPECT_EQ(lines.back().text, "lzobjprt\tObject " + IdText(quindle::kIidIO, quindle::kPidMemoryIO) +
                                   " already created.");

  slot.Close();
  EXPECT_EQ(slot.LastResult(), kNotCreated);
  EXPECT_EQ(LiveObjects(), objectsAtStart_);
  // Closing an empty slot must be harmless.
  slot.Close();
}

TEST_F(LazyObject, AFailureLeavesNothingAndTriesAgain) {
  cLazyObjectPtr slot(0x7E57, 0x7E57);
  EXPECT_EQ(slot.Get(), nullptr);
  const tERROR failure = slot.LastResult();
  EXPECT_LT(failure, 0);
  EXPECT_NE(failure, kNotCreated);
  const auto lines = TraceLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].level, 200u);
  EXPECT_EQ(lines[lines.size() - 2].text, FailureLine(0x7E57, 0x7E57, failure));
  EXPECT_EQ(lines.back().level, 500u);
  EXPECT_EQ(slot.Get(), nullptr);
  // The failure is not remembered: the second Get tries again and traces its own pair of lines,
  // level 200 and then level 500.
  EXPECT_EQ(TraceLines().size(), lines.size() + 2);
}

// A root whose object creation fails after making the object; its trace export is the real
// root's, which the slot's lines go through.
class HandingBackRoot final : public quindle::test::RefusingRoot {
 public:
  // The nested system is built from the parameter, because real_ is declared after it and is not
  // yet set at that point.
  explicit HandingBackRoot(IQuindleRoot& real) : system(real), real_(real) { SetSystem(&system); }

  tERROR ResolveExport(QlFunction* cell, tDWORD kind, tDWORD id, tDWORD flag) override {
    return real_.ResolveExport(cell, kind, id, flag);
  }

  class System final : public quindle::test::RefusingSystem {
   public:
    explicit System(IQuindleRoot& real) : real_(real) {}
    // A real object, and a failure all the same.
    tERROR CreateObjectQuick(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype) override {
      ++creations;
      // The real result is dropped, so the caller sees kRefused while the object pointer is
      // already filled in.
      real_.CreateObjectQuick(object, iid, pid, subtype);
      return kRefused;
    }

    int creations = 0;

   private:
    IQuindleRoot& real_;
  } system;

 private:
  IQuindleRoot& real_;
};

TEST_F(LazyObject, AnObjectHandedBackWithAFailureIsClosed) {
  HandingBackRoot handing(*root_);
  g_QuindleRoot = &handing;
  ResetRootTraceEntry();
  cLazyObjectPtr slot(quindle::kIidIO, quindle::kPidMemoryIO);
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_EQ(handing.system.creations, 1);
  // The refusal shows only in the level 200 line; closing the returned object puts the slot back
  // to kNotCreated, which the level 500 line then reports.
  EXPECT_EQ(slot.LastResult(), kNotCreated);
  EXPECT_EQ(LiveObjects(), objectsAtStart_);
  const auto lines = TraceLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].level, 200u);
  EXPECT_EQ(lines[lines.size() - 2].text, FailureLine(quindle::kIidIO, quindle::kPidMemoryIO, kRefused));
  EXPECT_EQ(lines.back().level, 500u);
  EXPECT_EQ(lines.back().text, "lzobjprt\tObject " + IdText(quindle::kIidIO, quindle::kPidMemoryIO) +
                                   " load result: " + quindle_plugins::test::ResultCodeText(*root_, kNotCreated) +
                                   ".");
  // The real root goes back before the local one is destroyed, as the global would otherwise point
  // at a dead object.
  g_QuindleRoot = root_;
  ResetRootTraceEntry();
}

TEST(LazyObjectWithoutRoot, AnswersNull) {
  ASSERT_EQ(g_QuindleRoot, nullptr);
  cLazyObjectPtr slot(1, 2);
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_LT(slot.LastResult(), 0);
}

}  // namespace
