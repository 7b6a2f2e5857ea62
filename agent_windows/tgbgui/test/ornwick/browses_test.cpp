// The root's file and principal browses, the data refresh and the items' data lookup, called by
// slot number as the plug-in calls them.
#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <tgbgui/browse_records.h>

#include <product/common/wstring.h>

#include "ornwick_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ornwick::test {
namespace {

// Takes the function table's address from the object's first bytes and calls entry `slot` with the
// object as the first argument. Nothing checks the signature: R is named at the call and Args are
// deduced from what is passed, so a bare nullptr or int would be passed with the wrong type. That
// is why the calls below spell out static_cast<CItemBase*>(nullptr) and tDWORD{1}.
template <class R, class... Args>
R CallSlot(void* object, std::size_t slot, Args... args) {
  auto* const table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<R (*)(void*, Args...)>(table[slot])(object, args...);
}

class BrowsesTest : public OrnwickFixture {
 protected:
  void SetUp() override {
    OrnwickFixture::SetUp();
    // Empties the call logs and the items' data before the root exists, so the tests can compare
    // whole logs and exact counts.
    ClearItemCalls();
    root_item_ = CreateRoot(nullptr);
  }
  void TearDown() override {
    // The root goes before the base fixture is torn down, the reverse of SetUp; the log is cleared
    // after it, so nothing noted up to then is left for a next test.
    root_item_->Destroy();
    ClearItemCalls();
    OrnwickFixture::TearDown();
  }

  CRootItem* root_item_ = nullptr;
};

TEST_F(BrowsesTest, FileBrowseAnswersAsScriptedAndLogsWhatItWasGiven) {
  cWString path(u"C:\\old.txt");
  // Cancelled: the path stays.
  EXPECT_FALSE(CallSlot<bool>(root_item_, 132, static_cast<CItemBase*>(root_item_->m_pTopItem), "Title", "*.txt",
                              &path, true, false));
  EXPECT_EQ(path.ToStdString(), u"C:\\old.txt");

  // From here the browse confirms, and the narrow path given here comes back in the caller's wide
  // string.
  SetFileBrowse(true, "C:\\new.txt");
  EXPECT_TRUE(CallSlot<bool>(root_item_, 132, static_cast<CItemBase*>(nullptr), "T", "F", &path, false, true));
  EXPECT_EQ(path.ToStdString(), u"C:\\new.txt");

  // The cancelled browse is logged too, with the path as it was on entry.
  const std::vector<FileBrowseCall> calls = FileBrowses();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].item, root_item_->m_pTopItem);
  EXPECT_EQ(calls[0].title, "Title");
  EXPECT_EQ(calls[0].filter, "*.txt");
  EXPECT_EQ(calls[0].path, u"C:\\old.txt");
  // The two flags are swapped between the calls (true, false, then false, true), so mixing them up
  // would show.
  EXPECT_TRUE(calls[0].save);
  EXPECT_FALSE(calls[0].top);
  EXPECT_FALSE(calls[1].save);
  EXPECT_TRUE(calls[1].top);
}

TEST_F(BrowsesTest, PrincipalBrowsersFillTheRecordOnlyWhenConfirmed) {
  CPrincipalsInfo several;
  // No answer is scripted yet, which counts as cancelled: false, and the record stays empty.
  EXPECT_FALSE(CallSlot<bool>(root_item_, 133, static_cast<CItemBase*>(nullptr), &several));
  EXPECT_EQ(several.Principals.Count(), 0u);
  SetPrincipalsBrowse(true, {{"alice", "User"}, {"staff", "Group"}});
  EXPECT_TRUE(CallSlot<bool>(root_item_, 133, static_cast<CItemBase*>(nullptr), &several));
  ASSERT_EQ(several.Principals.Count(), 2u);
  EXPECT_EQ(several.Principals[1].Name.ToStdString(), u"staff");
  EXPECT_EQ(several.Principals[1].DirectoryType.ToStdString(), u"Group");

  CObjectInfo one(nullptr, 0);
  SetPrincipalBrowse(true, {"bob", "Bob B."});
  EXPECT_TRUE(CallSlot<bool>(root_item_, 134, static_cast<CItemBase*>(root_item_->m_pTopItem), &one, tDWORD{1}));
  // The scripted pair is split over the record: its first text goes to Name, its second to Text2.
  EXPECT_EQ(one.Name.ToStdString(), u"bob");
  EXPECT_EQ(one.Text2.ToStdString(), u"Bob B.");

  const std::vector<PrincipalBrowseCall> calls = PrincipalBrowses();
  // Slots 133 and 134 share one log, told apart by `several`; the cancelled call is the first of
  // the three.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].several);
  EXPECT_FALSE(calls[2].several);
  EXPECT_EQ(calls[2].kind, 1u);
  EXPECT_EQ(calls[2].owner, root_item_->m_pTopItem);
}

TEST_F(BrowsesTest, RefreshSlotsAndTheItemsDataLookupAreLogged) {
  // Serves as a recognisable address only: the test compares the pointer and calls nothing through
  // it.
  cSerializable* const object = reinterpret_cast<cSerializable*>(&root_item_->m_ProductData);
  SetItemData(root_item_->m_pTopItem, object);
  EXPECT_EQ(CallSlot<cSerializable*>(root_item_->m_pTopItem, 57, tDWORD{0xFFFFFFFFu}), object);
  EXPECT_EQ(CallSlot<cSerializable*>(root_item_->m_pTopItem, 57, tDWORD{1}), nullptr);
  // The data belongs to the item it was set on, so the root finds nothing under the same number.
  EXPECT_EQ(CallSlot<cSerializable*>(root_item_, 57, tDWORD{0xFFFFFFFFu}), nullptr);
  EXPECT_EQ(CallSlot<tERROR>(root_item_, 135, tDWORD{16}), quindle::kOk);
  EXPECT_EQ(CallSlot<tERROR>(root_item_, 136, tDWORD{1}, tDWORD{0}), quindle::kOk);

  std::vector<std::string> ops;
  for (const ItemCall& call : ItemCalls()) {
    ops.push_back(call.op + " " + std::to_string(call.first) + " " + std::to_string(call.second));
  }
  // Lookups that found nothing are logged as well, in call order; 0xFFFFFFFF prints as 4294967295,
  // and a call with one argument has 0 as its second.
  EXPECT_EQ(ops, (std::vector<std::string>{"GetItemData 4294967295 0", "GetItemData 1 0", "GetItemData 4294967295 0",
                                           "InvalidateData 16 0", "RefreshData 1 0"}));
  // Forgotten with the item log.
  ClearItemCalls();
  EXPECT_EQ(CallSlot<cSerializable*>(root_item_->m_pTopItem, 57, tDWORD{0xFFFFFFFFu}), nullptr);
  EXPECT_TRUE(FileBrowses().empty());
}

}  // namespace
}  // namespace ornwick::test
