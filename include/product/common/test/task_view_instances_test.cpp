// The buffer with 512 inline bytes and the owning handles of older-framework objects.
#include <product/common/mem_chunk.h>
#include <product/common/object_handle.h>

#include <quindle/string_object.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using quindle::kOk;

// Checks a buffer with 512 inline bytes and two owning handle classes by counting what stays
// alive: heap blocks for the buffer, framework objects for the handles. Counts are compared with a
// baseline from the start of the test, so whatever existed before doesn't matter. Where a handle
// borrows, detaches or fails to close its object, the test closes that object itself through the
// raw handle it kept.
class TaskViewInstancesTest : public product::test::RootFixture {
 protected:
  static std::size_t LiveObjects() { return QuindleTestHooks()->LiveObjects(nullptr, 0); }

  hOBJECT NewObject() {
    hOBJECT object = nullptr;
    // A failed create is recorded but doesn't stop the caller, which then gets whatever the call
    // left in object.
    EXPECT_EQ(root_->CreateObjectQuick(&object, quindle::kIidString, quindle::kPidString, 0), kOk);
    return object;
  }
};

TEST_F(TaskViewInstancesTest, Buff512ReservesInlineUntilItOutgrowsIt) {
  cBuff<char, 512> buff;
  ASSERT_TRUE(buff.IsInline());
  ASSERT_EQ(buff.allocated, 512u);
  void* const inlineData = buff.data;

  // 0xFFFFFFFF is turned down without an error: the current pointer comes back, and used and
  // allocated stay as they were. The same holds further down once the buffer is on the heap.
  EXPECT_EQ(buff.Reserve(0xFFFFFFFFu, true), inlineData);
  EXPECT_EQ(buff.used, 0u) << "the whole range is no size";
  EXPECT_EQ(buff.allocated, 512u);

  struct Step {
    tDWORD size;
    bool inlineAfter;
  };
  // Sizes go up, down and to the exact limit: 512 still fits inline, and used follows the request
  // down as well as up while allocated stays put.
  for (const Step step : {Step{300, true}, Step{10, true}, Step{512, true}, Step{10, true}}) {
    EXPECT_EQ(buff.Reserve(step.size, false), inlineData) << step.size;
    EXPECT_EQ(buff.used, step.size);
    EXPECT_EQ(buff.allocated, 512u);
  }
  EXPECT_EQ(LiveBlocks(), blocksAtStart_) << "inline use makes no heap call";

  // The last step left used at 10, so these ten bytes are exactly what keep has to carry to the
  // heap block.
  std::memcpy(buff.data, "0123456789", 10);
  ASSERT_NE(buff.Reserve(1000, true), nullptr);
  EXPECT_FALSE(buff.IsInline());
  EXPECT_EQ(buff.used, 1000u);
  EXPECT_EQ(std::memcmp(buff.data, "0123456789", 10), 0) << "keep carries the used bytes";
  EXPECT_EQ(buff.Reserve(0xFFFFFFFFu, false), buff.data);
  EXPECT_EQ(buff.used, 1000u);

  buff.Free();
  EXPECT_TRUE(buff.IsInline());
  EXPECT_EQ(buff.used, 0u);
  EXPECT_EQ(buff.allocated, 512u);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
  EXPECT_EQ(buff.Reserve(100, false), inlineData);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);

  // Without keep nothing is carried: the fresh block starts zeroed.
  std::memcpy(buff.data, "abc", 3);
  ASSERT_NE(buff.Reserve(1000, false), nullptr);
  EXPECT_NE(std::memcmp(buff.data, "abc", 3), 0);
}

TEST_F(TaskViewInstancesTest, HandlesCloseOnlyWhatTheyOwnAndOnlyOnce) {
  const std::size_t objectsAtStart = LiveObjects();
  struct Case {
    const char* name;
    bool owned;
    bool closeFirst;
  };
  for (const Case c : {Case{"owned, dropped", true, false}, Case{"owned, closed", true, true},
                       Case{"borrowed, dropped", false, false}, Case{"borrowed, closed", false, true}}) {
    SCOPED_TRACE(c.name);
    const hOBJECT object = NewObject();
    ASSERT_NE(object, nullptr);
    {
      cObjectHandle handle(object, c.owned);
      if (c.closeFirst) {
        EXPECT_EQ(handle.Close(), kOk);
        EXPECT_EQ(handle.Get(), nullptr);
        EXPECT_EQ(handle.Close(), kOk) << "a second close finds nothing";
      }
    }
    // An owned object is gone whether Close or the destructor ended it; a borrowed one outlives
    // both, leaving the count one higher.
    EXPECT_EQ(LiveObjects(), objectsAtStart + (c.owned ? 0 : 1));
    if (!c.owned) {
      EXPECT_EQ(object->system->CloseObject(), kOk);
    }
  }

  {
    cOwnedObject owned(NewObject());
    EXPECT_EQ(owned.Close(), kOk);
    EXPECT_EQ(owned.Close(), kOk);
    cOwnedObject dropped(NewObject());
    // The closed object no longer counts, so the one extra is the object that dropped still holds
    // until the scope ends.
    EXPECT_EQ(LiveObjects(), objectsAtStart + 1);
  }
  EXPECT_EQ(LiveObjects(), objectsAtStart);
}

TEST_F(TaskViewInstancesTest, HandlesAnswerTheCloseOperationsResult) {
  const std::size_t objectsAtStart = LiveObjects();
  constexpr tERROR kRefused = static_cast<tERROR>(0x80000045u);
  const hOBJECT first = NewObject();
  const hOBJECT second = NewObject();
  cObjectHandle handle(first);
  cOwnedObject owned(second);
  QuindleTestHooks()->FailOperation("CloseObject", kRefused);
  EXPECT_EQ(handle.Close(), kRefused);
  EXPECT_EQ(handle.Get(), nullptr) << "the handle lets go even when the close fails";
  // Each injected failure serves one close, so it is set again here; the two plain closes at the
  // end succeed.
  QuindleTestHooks()->FailOperation("CloseObject", kRefused);
  EXPECT_EQ(owned.Close(), kRefused);
  EXPECT_EQ(owned.Get(), nullptr);
  EXPECT_EQ(LiveObjects(), objectsAtStart + 2);
  EXPECT_EQ(first->system->CloseObject(), kOk);
  EXPECT_EQ(second->system->CloseObject(), kOk);
}

TEST_F(TaskViewInstancesTest, MovedAndResetHandlesCloseEachObjectOnce) {
  const std::size_t objectsAtStart = LiveObjects();
  cObjectHandle target;
  {
    cObjectHandle source(NewObject());
    target = std::move(source);
    EXPECT_EQ(source.Get(), nullptr);
  }
  // One object more than at the start shows that the moved-from source closed nothing when its
  // scope ended.
  EXPECT_EQ(LiveObjects(), objectsAtStart + 1);
  target.Reset(NewObject());
  EXPECT_EQ(LiveObjects(), objectsAtStart + 1) << "the object held before goes";
  // Put has to let go of the held object before the new one is written, or the count below would
  // be one too high.
  ASSERT_EQ(root_->CreateObjectQuick(target.Put(), quindle::kIidString, quindle::kPidString, 0), kOk);
  EXPECT_EQ(LiveObjects(), objectsAtStart + 1);
  // Detach hands ownership to the caller, so the Close that follows finds nothing and kept must be
  // closed by hand.
  const hOBJECT kept = target.Detach();
  EXPECT_EQ(target.Close(), kOk);
  EXPECT_EQ(LiveObjects(), objectsAtStart + 1);
  EXPECT_EQ(kept->system->CloseObject(), kOk);
  EXPECT_EQ(LiveObjects(), objectsAtStart);
}

}  // namespace
