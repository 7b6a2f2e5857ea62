#include <ornwick/base_gui.h>
#include <ornwick/controller_event.h>
#include <ornwick/items.h>
#include <ornwick/product_calls.h>
#include <ornwick/test_api.h>

#include <tgbgui/base_gui_calls.h>
#include <tgbgui/browse_records.h>
#include <tgbgui/item_props.h>
#include <tgbgui/item_sink.h>
#include <tgbgui/node.h>
#include <tgbgui/node_value.h>
#include <tgbgui/root_item_ptr.h>
#include <tgbgui/thread_task.h>

#include <product/common/gui_records.h>
#include <product/common/settings_catalogue.h>
#include <product/common/wstring.h>

#include <component/uvo/text/utf8.h>

#include <quindle/plugin.h>
#include <quindle/thread_pool.h>
#include <quindle/type_ids.h>

#include "logging_sink.h"
#include "ornwick_fixture.h"
#include "root_fixture.h"
#include "ser_test_classes.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <pal/windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using ornwick::test::AddSection;
using ornwick::test::Build;
using ornwick::test::FindItem;
using tgbgui::test::LoggingSink;
using Log = std::vector<std::string>;

class OrnwickTest : public ornwick::test::OrnwickFixture {
 protected:
  Log log_;
};

constexpr char kSettings[] = R"(
# a settings page
dialog main - | size(3)
  list vector.FwRules - | readonly at(1,2)
  button ok
  edit quorConnection
)";

TEST_F(OrnwickTest, BuildsAndRemovesInTheGuiLibrarysOrder) {
  auto* rootSink = new LoggingSink("root", &log_);
  rootSink->Knows("main", "dlg", true);
  rootSink->Knows("vector.FwRules", "rules", true);
  rootSink->Knows("quorConnection", "conn", false);
  bool connGone = false;
  CRootItem* root = ornwick::test::CreateRoot(rootSink);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(log_, (Log{"root.SetItem()", "root.OnInitProps({})", "root.OnCreate()", "root.OnInit()",
                       "root.OnInited()"}));
  ASSERT_TRUE(AddSection(root, "settings", kSettings));
  log_.clear();

  CItemBase* main = Build(root, "settings");
  ASSERT_NE(main, nullptr);
  const Log built = {
      "root.CreateSink(main, null)",
      "dlg.SetItem(main)",
      "dlg.OnInitProps({size(3)})",
      "dlg.OnCreate()",
      "dlg.CreateSink(vector.FwRules, null)",
      "root.CreateSink(vector.FwRules, null)",
      "rules.SetItem(vector.FwRules)",
      "rules.OnInitProps({readonly() at(1,2)})",
      "rules.OnCreate()",
      "rules.OnInit()",
      "rules.OnInited()",
      "dlg.CreateSink(ok, null)",
      "root.CreateSink(ok, null)",
      "dlg.CreateSink(quorConnection, null)",
      "root.CreateSink(quorConnection, null)",
      "conn.SetItem(quorConnection)",
      "conn.OnInitProps({})",
      "conn.OnCreate()",
      "conn.OnInit()",
      "conn.OnInited()",
      "dlg.OnInit()",
      "dlg.OnInited()",
  };
  EXPECT_EQ(log_, built);

  // The base GUI's own record of the calls about the list.
  std::vector<std::string> aboutList;
  for (const ornwick::test::SinkCall& call : ornwick::test::SinkCalls()) {
    if (call.itemId == "vector.FwRules") aboutList.push_back(call.slot);
  }
  EXPECT_EQ(aboutList, (std::vector<std::string>{"CreateSink", "CreateSink", "SetItem", "OnInitProps", "OnCreate",
                                                 "OnInit", "OnInited"}));

  CItemBase* conn = FindItem(main, "quorConnection");
  ASSERT_NE(conn, nullptr);
  static_cast<LoggingSink*>(conn->m_pSink)->WatchDestruction(&connGone);
  log_.clear();
  main->Destroy();
  const Log removed = {
      "conn.OnDestroy()",      "conn.SetItem(null)", "rules.OnDestroy()", "rules.Destroy()",
      "rules.~CItemSink()",    "dlg.OnDestroy()",    "dlg.Destroy()",     "dlg.~CItemSink()",
  };
  EXPECT_EQ(log_, removed);
  EXPECT_FALSE(connGone);
  EXPECT_EQ(root->m_pTopItem->GetChildCount(), 0u);

  log_.clear();
  root->Destroy();
  EXPECT_EQ(log_, (Log{"root.OnDestroy()", "root.Destroy()", "root.~CItemSink()", "conn.~CItemSink()"}));
  EXPECT_TRUE(connGone);
}

TEST_F(OrnwickTest, ItemsHoldWhatTheirDescriptionSays) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "settings", kSettings));
  CItemBase* main = Build(root, "settings");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->m_strItemType, "dialog");
  EXPECT_EQ(main->m_strItemId, "main");
  EXPECT_EQ(main->m_strItemAlias, "");
  EXPECT_EQ(main->GetParent(), root->m_pTopItem);
  EXPECT_EQ(root->m_pTopItem->GetParent(), root);
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_EQ(main->GetRoot(), root);
  ASSERT_EQ(main->GetChildCount(), 3u);
  const char* const ids[] = {"vector.FwRules", "ok", "quorConnection"};
  const char* const types[] = {"list", "button", "edit"};
  for (tDWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(main->GetChild(i)->m_strItemId, ids[i]);
    EXPECT_EQ(main->GetChild(i)->m_strItemType, types[i]);
    EXPECT_EQ(main->GetChild(i)->GetRoot(), root);
  }
  EXPECT_EQ(main->GetChild(3), nullptr);

  // The bag is parsed by the plug-in's bag code, on the root heap through ornwick's own cell.
  CItemBase* list = main->GetChild(0);
  EXPECT_STREQ(list->GetPropsText(), "readonly at(1,2)");
  CItemProps* props = list->GetProps();
  ASSERT_NE(props, nullptr);
  EXPECT_TRUE(props->Get("readonly", false).GetBool(0));
  EXPECT_EQ(props->Get("at", false).Count(), 2u);
  EXPECT_EQ(props->Get("at", false).GetNumber(1), 2);
  EXPECT_EQ(main->GetProps()->Get("size", false).GetNumber(0), 3);
  EXPECT_FALSE(main->GetProps()->Get("missing", false).IsValid());

  EXPECT_EQ(Build(root, "unknown"), nullptr);
  EXPECT_EQ(Build(nullptr, "settings"), nullptr);
  CItemBase* second = Build(root, "settings", list);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetParent(), list);
  // Depth first: the copy under the list comes before the list's siblings.
  EXPECT_EQ(FindItem(root, "ok"), second->GetChild(1));
  EXPECT_EQ(FindItem(main, "vector.FwRules"), list);
  EXPECT_EQ(FindItem(main, "nothing"), nullptr);
  root->Destroy();
}

TEST_F(OrnwickTest, SectionsInOurFormat) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"dialog d", true},
      {"dialog d third | p(1)\n  list l\n    button b\n  edit e", true},
      {"", false},
      {"# only a comment\n\n", false},
      {"dialog d\nlist second", false},
      {"dialog d x y z", false},
      {"  dialog d\nlist shallower", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(AddSection(root, "s", c.text), c.accepted) << (c.text ? c.text : "null");

  ASSERT_TRUE(AddSection(root, "s", "dialog - third|  p(1) | q\n  list l\n    button b\n  edit e"));
  CItemBase* d = Build(root, "s");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->m_strItemId, "");
  EXPECT_EQ(d->m_strItemAlias, "third");
  EXPECT_STREQ(d->GetPropsText(), "p(1) | q");
  ASSERT_EQ(d->GetChildCount(), 2u);
  EXPECT_EQ(d->GetChild(0)->GetChildCount(), 1u);
  EXPECT_EQ(d->GetChild(0)->GetChild(0)->m_strItemType, "button");
  EXPECT_EQ(d->GetChild(1)->m_strItemId, "e");
  root->Destroy();
}

TEST_F(OrnwickTest, TheRootItem) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr, true, 0x3);
  EXPECT_EQ(root->m_nFlags, 0x3u);
  EXPECT_EQ(root->m_nThreadId, GetCurrentThreadId());
  ASSERT_NE(root->m_pTopItem, nullptr);
  EXPECT_EQ(root->m_pTopItem->m_strItemType, "top");
  EXPECT_EQ(root->GetRoot(), root);

  int member = 0;
  CItemBinding* binding = root->CreateBinding(&member, 6, 0x10);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->address, &member);
  EXPECT_EQ(binding->typeId, 6u);
  EXPECT_EQ(binding->flags, 0x10u);
  EXPECT_NE(root->CreateBinding(&member, 4, 0), binding);
  // Asked again for the same member, the root hands out the handle it has.
  EXPECT_EQ(root->CreateBinding(&member, 6, 0x10), binding);
  root->Destroy();
}

// With the settings classes, for objects made through the root.
class OrnwickWithCatalogue : public OrnwickTest {
 protected:
  void SetUp() override {
    OrnwickTest::SetUp();
    ASSERT_EQ(product::RegisterSettingsCatalogue(*root_), quindle::kOk);
    blocksAtStart_ = LiveBlocks();
  }
};

TEST_F(OrnwickWithCatalogue, FieldBindingsExpressionsAndIconsOfARoot) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "s", "group g\n  edit e"));
  CItemBase* const group = Build(root, "s");
  CItemBase* const edit = FindItem(group, "e");
  cSerializable* holder = nullptr;
  ASSERT_EQ(root_->CreateSerializable(0x600, &holder), quindle::kOk);

  // The item shows the last binding given; each object it hands out carries a root reference.
  CFieldBinding* const top = ornwick::test::BindField(group, nullptr, 3);
  CFieldBinding* const field = ornwick::test::BindField(edit, holder, 9, top);
  EXPECT_EQ(group->GetFieldBinding(), top);
  EXPECT_EQ(edit->GetFieldBinding(), field);
  EXPECT_EQ(field->GetFieldIndex(), 9u);
  EXPECT_EQ(field->GetParent(), top);
  EXPECT_EQ(top->GetParent(), nullptr);
  EXPECT_EQ(top->GetDataObject(root), nullptr);
  for (const tDWORD references : {2u, 3u}) {
    EXPECT_EQ(field->GetDataObject(root), holder);
    EXPECT_EQ(holder->references, references);
  }
  root_->DestroySerializable(holder);
  root_->DestroySerializable(holder);

  // Expressions and icons: only what the test set.
  ornwick::test::SetExpression(root, "size(Data)", [](cSerializable* data, std::string& text) {
    if (data == nullptr) return false;
    text = "sized";
    return true;
  });
  int handle = 0;
  ornwick::test::SetIcon(root, "folder", &handle);
  struct Case {
    const char* expression;
    cSerializable* data;
    bool evaluated;
    const char* text;
  };
  const Case cases[] = {
      {"size(Data)", holder, true, "sized"},
      {"size(Data)", nullptr, false, ""},  // the expression refuses
      {"Size(Data)", holder, false, ""},
      {nullptr, holder, false, ""},
  };
  for (const Case& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(root->EvaluateText(c.expression, c.data, &text), c.evaluated);
    EXPECT_EQ(text, c.text);
  }
  EXPECT_EQ(root->GetIcon("folder"), &handle);
  EXPECT_EQ(root->GetIcon("Folder"), nullptr);
  EXPECT_EQ(root->GetIcon(nullptr), nullptr);
  root->Destroy();
  root_->DestroySerializable(holder);

  // Another root knows none of it.
  CRootItem* other = ornwick::test::CreateRoot(nullptr);
  std::string text;
  EXPECT_FALSE(other->EvaluateText("size(Data)", nullptr, &text));
  EXPECT_EQ(other->GetIcon("folder"), nullptr);
  other->Destroy();
}

// Slots as the plug-in counts them: the N-th operation is slot N-1.
template <class R, class... Args>
R CallSlot(void* object, std::size_t slot, Args... args) {
  auto* const table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<R (*)(void*, Args...)>(table[slot])(object, args...);
}

TEST_F(OrnwickTest, SlotNumbers) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  int member = 0;
  auto* binding = CallSlot<CItemBinding*>(root, 64, static_cast<void*>(&member), tDWORD{4}, tDWORD{0});
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->address, &member);
  for (const std::size_t slot : {7u, 45u, 82u, 130u, 137u, 168u, 170u, 209u, 211u, 213u, 262u}) {
    EXPECT_EQ(CallSlot<tERROR>(root, slot), static_cast<tERROR>(0x80000043u)) << slot;
  }
  // No script event handler and no data change being reported.
  cNodeValue asked;
  EXPECT_FALSE(CallSlot<bool>(root, 42, tDWORD{15}, static_cast<cNodeValue*>(&asked)));
  EXPECT_EQ(CallSlot<CDataChange*>(root, 62), nullptr);
  // Nothing bound: no fields binder; a property the item lacks: an empty value.
  EXPECT_EQ(CallSlot<CFieldsBinder*>(root, 59), nullptr);
  cNodeValue value("stale");
  CallSlot<void>(root, 63, "absent", static_cast<cNodeValue*>(&value));
  EXPECT_EQ(value.GetKind(), cNodeValue::kEmpty);
  // The in-place edit answer as the test sets it; child and control updates are logged.
  EXPECT_FALSE(CallSlot<bool>(root, 48));
  ornwick::test::SetEditing(root, true);
  EXPECT_TRUE(CallSlot<bool>(root, 48));
  ornwick::test::ClearItemCalls();
  CallSlot<void>(root, 49, static_cast<CItemBase*>(root->m_pTopItem));
  CallSlot<void>(root, 50, tDWORD{1});
  const std::vector<ornwick::test::ItemCall> updates = ornwick::test::ItemCalls();
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].op, "UpdateChild");
  EXPECT_EQ(updates[0].pointer, root->m_pTopItem);
  EXPECT_EQ(updates[1].op, "UpdateView");
  EXPECT_EQ(updates[1].first, 1u);
  // Whether an item takes data: yes until the test says no.
  EXPECT_TRUE(CallSlot<bool>(root->m_pTopItem, 46));
  ornwick::test::SetAcceptsData(root->m_pTopItem, false);
  EXPECT_FALSE(CallSlot<bool>(root->m_pTopItem, 46));
  // A made item hangs under its parent with its style bits; the popup position is the test's.
  auto* made = CallSlot<CItemBase*>(root, 92, root->m_pTopItem, "PopupMenu", "menu", tDWORD{0x20000});
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetParent(), root->m_pTopItem);
  EXPECT_EQ(made->m_strItemType, "PopupMenu");
  EXPECT_EQ(made->m_strItemId, "menu");
  EXPECT_EQ(made->m_nState & 0x20000u, 0x20000u);
  EXPECT_EQ(CallSlot<CItemBase*>(root, 92, static_cast<CItemBase*>(nullptr), "PopupMenu", "menu", tDWORD{0}), nullptr);
  made->Destroy();
  std::int32_t x = 0;
  std::int32_t y = 0;
  EXPECT_FALSE(CallSlot<bool>(root, 93, root->m_pTopItem, &x, &y));
  ornwick::test::SetWindowPosition(root->m_pTopItem, 12, 34);
  ASSERT_TRUE(CallSlot<bool>(root, 93, root->m_pTopItem, &x, &y));
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 34);
  ornwick::test::SetIdentifier(root, "name", 4, 7);
  EXPECT_EQ(CallSlot<tDWORD>(root, 85, "name", tDWORD{4}), 7u);
  EXPECT_EQ(CallSlot<tDWORD>(root, 85, "name", tDWORD{5}), 0u);
  ornwick::test::SetRootAnswers({true, false, true, 0x1234});
  EXPECT_FALSE(CallSlot<bool>(root, 169, tDWORD{0}));
  EXPECT_TRUE(CallSlot<bool>(root, 210, tDWORD{1}));
  EXPECT_EQ(CallSlot<tDWORD>(root, 212, tDWORD{0}), 0x1234u);
  ornwick::test::SetRootAnswers({});
  EXPECT_EQ(CallSlot<CRootItem*>(root, 2), root);
  EXPECT_EQ(CallSlot<CFieldBinding*>(root, 11), nullptr);
  ornwick::test::ClearItemCalls();
  EXPECT_EQ(CallSlot<tERROR>(root, 69, static_cast<void*>(&member), std::uintptr_t{0}, std::uintptr_t{0}), 0);
  ASSERT_EQ(ornwick::test::ItemCalls().size(), 1u);
  EXPECT_EQ(ornwick::test::ItemCalls()[0].op, "BindData");
  ornwick::test::ClearItemCalls();
  std::string text = "stale";
  EXPECT_FALSE(CallSlot<bool>(root, 70, "unknown", static_cast<cSerializable*>(nullptr), &text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(CallSlot<void*>(root, 71, "unknown"), nullptr);
  EXPECT_FALSE(CallSlot<bool>(root, 67));  // no description yet
  ASSERT_TRUE(AddSection(root, "s", "dialog d\n  list l"));
  EXPECT_TRUE(CallSlot<bool>(root, 67));
  CItemBase* dialog = Build(root, "s");
  EXPECT_EQ(CallSlot<tDWORD>(dialog, 69, static_cast<void*>(nullptr)), 0u);  // a modal run nothing ends
  EXPECT_EQ(CallSlot<CDialogItem*>(root, 66, "s", true), nullptr);         // built, not opened by section
  EXPECT_EQ(CallSlot<tDWORD>(dialog, 3), 1u);
  EXPECT_EQ(CallSlot<tERROR>(dialog, 71), static_cast<tERROR>(0x80000043u));
  CItemBase* list = dialog->GetChild(0);
  CallSlot<void>(list, 8);   // lock
  CallSlot<void>(list, 10);  // destroy: out of the tree, memory kept
  EXPECT_EQ(dialog->GetChildCount(), 0u);
  EXPECT_EQ(list->GetParent(), nullptr);
  EXPECT_EQ(ornwick::test::LiveItems(), 4u);
  CallSlot<void>(list, 9);  // unlock: gone
  EXPECT_EQ(ornwick::test::LiveItems(), 3u);
  CallSlot<void>(root, 10);
}

// A settings object of a class of its own, based on a second id.
template <tDWORD Id, tDWORD BaseId>
struct BoundRecord : cSerializable {
  tDWORD GetSerId() const override { return Id; }
  bool IsBasedOn(tDWORD serId) const override { return serId == Id || serId == BaseId || cSerializable::IsBasedOn(serId); }
  tDWORD GetSize() const override { return sizeof(BoundRecord); }
};

TEST_F(OrnwickTest, BoundDataIsFoundFromAnItemUpThroughItsParents) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "s", "dialog d\n  group g\n    edit e"));
  auto* dialog = dynamic_cast<CDialogItem*>(Build(root, "s"));
  ASSERT_NE(dialog, nullptr);
  CItemBase* group = FindItem(dialog, "g");
  CItemBase* edit = FindItem(dialog, "e");
  BoundRecord<0xbf8d5000, 0x100> hips;
  BoundRecord<0x131f00, 0x100> profiles;
  BoundRecord<0x131f00, 0x100> defaultProfile;
  BoundRecord<0x132100, 0x100> adm;

  // Nothing bound: neither a data root nor a binder.
  EXPECT_EQ(CallSlot<CItemDataRoot*>(edit, 58), nullptr);
  EXPECT_EQ(CallSlot<CFieldsBinder*>(edit, 59), nullptr);

  // Bind-data of the dialog reaches its items; a class based on the id counts.
  ASSERT_EQ(CallSlot<tERROR>(dialog, 64, static_cast<void*>(&hips), std::uintptr_t{0}, std::uintptr_t{0}), 0);
  CFieldsBinder* binder = CallSlot<CFieldsBinder*>(edit, 59);
  ASSERT_NE(binder, nullptr);
  EXPECT_EQ(CallSlot<cSerializable*>(binder, 0, tDWORD{0xbf8d5000}), &hips);
  EXPECT_EQ(binder->GetBoundObject(0x100), &hips);
  EXPECT_EQ(binder->GetBoundObject(0x132100), nullptr);

  // Named bindings: the data root tells names (null: the unnamed one) and classes apart; the nearest
  // item's binding comes first; the binder takes named ones too.
  CallSlot<void>(dialog, 60, "_profiles", static_cast<cSerializable*>(&profiles));
  CallSlot<void>(dialog, 60, static_cast<const char*>(nullptr), static_cast<cSerializable*>(&defaultProfile));
  CallSlot<void>(group, 60, "_adm", static_cast<cSerializable*>(&adm));
  CItemDataRoot* data = CallSlot<CItemDataRoot*>(edit, 58);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(CallSlot<cSerializable*>(data, 0, "_profiles", tDWORD{0x131f00}), &profiles);
  EXPECT_EQ(data->FindObject(nullptr, 0x131f00), &defaultProfile);
  EXPECT_EQ(data->FindObject("_Profiles", 0x131f00), nullptr);
  EXPECT_EQ(data->FindObject("_profiles", 0xbf8d5000), nullptr);
  EXPECT_EQ(data->FindObject("_adm", 0x132100), &adm);
  // The unnamed binding of the dialog was replaced.
  EXPECT_EQ(data->FindObject(nullptr, 0xbf8d5000), nullptr);
  EXPECT_EQ(data->FindObject(nullptr, 0x100), &defaultProfile);
  EXPECT_EQ(edit->GetFieldsBinder()->GetBoundObject(0x100), &adm);
  EXPECT_EQ(dialog->GetFieldsBinder()->GetBoundObject(0x132100), nullptr);

  // Null unbinds.
  dialog->BindData(nullptr, 0, 0);
  EXPECT_EQ(data->FindObject(nullptr, 0x131f00), nullptr);
  group->BindNamedData("_adm", nullptr);
  dialog->BindNamedData("_profiles", nullptr);
  EXPECT_EQ(edit->GetDataRoot(), nullptr);

  // The root's bind-data is every item's last resort.
  root->BindData(&hips, 0, 0);
  ASSERT_NE(edit->GetFieldsBinder(), nullptr);
  EXPECT_EQ(edit->GetFieldsBinder()->GetBoundObject(0xbf8d5000), &hips);
  root->Destroy();
}

TEST_F(OrnwickTest, DescriptionTablesAreReadInOrderFromTheDescriptionsScope) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  const CItemTablePairs table = {{"20", "1"}, {"10", "2"}, {"20", "3"}};
  ornwick::test::SetTable(root, "Ids", table);
  ornwick::test::SetTable(root, "Empty", {});
  CItemTablePairs pairs = {{"stale", "stale"}};
  // Slot 131, as the plug-in calls it.
  EXPECT_TRUE((CallSlot<bool, const char*, std::int32_t, CItemTablePairs&>(root, 131, "Ids", -2, pairs)));
  EXPECT_EQ(pairs, table);
  EXPECT_TRUE(root->ReadTable("Empty", -2, pairs));
  EXPECT_TRUE(pairs.empty());
  pairs = {{"kept", "kept"}};
  EXPECT_FALSE(root->ReadTable("Unknown", -2, pairs));
  EXPECT_FALSE(root->ReadTable("Ids", -1, pairs));
  EXPECT_FALSE(root->ReadTable(nullptr, -2, pairs));
  EXPECT_EQ(pairs, (CItemTablePairs{{"kept", "kept"}}));
  EXPECT_EQ(ornwick::test::TableReads(root, "Ids"), 2u);
  EXPECT_EQ(ornwick::test::TableReads(root, "Unknown"), 1u);
  root->Destroy();
}

TEST_F(OrnwickTest, SettingAnotherSinkLetsTheFirstGo) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "s", "edit e"));
  CItemBase* item = Build(root, "s");
  bool firstGone = false;
  auto* first = new LoggingSink("first", &log_);
  first->WatchDestruction(&firstGone);
  item->SetSink(first, true);
  LoggingSink second("second", &log_);
  item->SetSink(&second, false);
  EXPECT_TRUE(firstGone);
  EXPECT_EQ(item->m_pSink, &second);
  EXPECT_EQ(second.Item(), item);
  root->Destroy();
  EXPECT_EQ(second.Item(), nullptr);
  EXPECT_EQ(log_, (Log{"first.SetItem(e)", "first.OnDestroy()", "first.Destroy()", "first.~CItemSink()",
                       "second.SetItem(e)", "second.OnDestroy()", "second.SetItem(null)"}));
}

// The context of a build reaches every CreateSink; an unowned root sink outlives its root.
TEST_F(OrnwickTest, ContextAndAnUnownedRootSink) {
  LoggingSink rootSink("root", &log_);
  CRootItem* root = ornwick::test::CreateRoot(&rootSink, false);
  ASSERT_TRUE(AddSection(root, "s", "edit e"));
  int context = 0;
  ornwick::test::ClearSinkCalls();
  log_.clear();
  ASSERT_NE(Build(root, "s", nullptr, &context), nullptr);
  EXPECT_EQ(log_, (Log{"root.CreateSink(e, ptr)"}));
  log_.clear();
  root->Destroy();
  EXPECT_EQ(log_, (Log{"root.OnDestroy()", "root.SetItem(null)"}));
  EXPECT_EQ(rootSink.Item(), nullptr);
}

// ---------------------------------------------------------------------------
// Held items and the root's thread service
// ---------------------------------------------------------------------------

TEST_F(OrnwickTest, HeldItemKeepsItsMemoryUntilUnlocked) {
  CRootItem* first = ornwick::test::CreateRoot(nullptr);
  CRootItem* second = ornwick::test::CreateRoot(nullptr);
  {
    CRootItemPtr held(first);
    held.Assign(first);  // the same item: still one lock
    first->Destroy();
    EXPECT_EQ(ornwick::test::LiveItems(), 3u);  // second, its top item, first
    CRootItemPtr other(second);
    held.Assign(other);  // first unlocked, second locked twice
    EXPECT_EQ(ornwick::test::LiveItems(), 2u);
    second->Destroy();
    EXPECT_EQ(ornwick::test::LiveItems(), 1u);
  }
  EXPECT_EQ(ornwick::test::LiveItems(), 0u);
}

// Runs on the root's service and reports its destruction.
class RootTask final : public CRootTaskBase {
 public:
  RootTask(CRootItem* root, HANDLE gone, bool* ran) : CRootTaskBase(root, 1), gone_(gone), ran_(ran) {}
  ~RootTask() override { SetEvent(gone_); }
  void Run() override { *ran_ = true; }

 private:
  HANDLE gone_;
  bool* ran_;
};

TEST_F(OrnwickTest, RootTasksRunOnTheRootsThreadServiceUnlessWithheld) {
  HANDLE gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool ran = false;
  ornwick::test::WithholdThreadService(true);
  CRootItem* bare = ornwick::test::CreateRoot(nullptr);
  ornwick::test::WithholdThreadService(false);
  EXPECT_EQ(bare->m_hThreadService, nullptr);
  auto* idle = new RootTask(bare, gone, &ran);
  EXPECT_FALSE(idle->Start());
  EXPECT_EQ(idle->TaskId(), cThreadTaskBase::kNoTask);
  bare->Destroy();
  EXPECT_EQ(ornwick::test::LiveItems(), 1u);  // the task holds the root
  idle->Release();
  EXPECT_EQ(WaitForSingleObject(gone, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ornwick::test::LiveItems(), 0u);
  EXPECT_FALSE(ran);

  ResetEvent(gone);
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_NE(root->m_hThreadService, nullptr);
  auto* task = new RootTask(root, gone, &ran);
  EXPECT_EQ(task->Root(), root);
  ASSERT_TRUE(task->Start());
  task->Release();  // the creator's reference; the service keeps its own until it is done
  WaitForSingleObject(gone, INFINITE);
  EXPECT_TRUE(ran);
  root->Destroy();
  CloseHandle(gone);
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

using ornwick::test::PumpEvents;
using std::chrono::seconds;

constexpr tERROR kRefused = static_cast<tERROR>(0x800000C7u);
constexpr tDWORD kEventId = 0x5666c053;

// The plug-in's controller event as a class of its own: the fields must lie where the base GUI
// reads them.
struct TestControllerEvent : cSerializable {
  tDWORD GetSerId() const override { return ornwick::kControllerEventId; }
  bool IsBasedOn(tDWORD serId) const override {
    return serId == ornwick::kControllerEventId || serId == ornwick::kGuiParamsId || cSerializable::IsBasedOn(serId);
  }
  tDWORD GetSize() const override { return sizeof(TestControllerEvent); }

  std::uintptr_t nResult = 0;
  std::uintptr_t nParam1 = 0;
  std::uintptr_t nParam2 = 0;
  std::uintptr_t nParam3 = 0;
  std::uintptr_t nParam4 = 0;
  std::uintptr_t nParam5 = 0;
  QlWString texts[7] = {};
  ornwick::ControllerAction pfnAction = nullptr;
  tDWORD bSync = 0;
  CItemBase* pItem = nullptr;
  QlWString strItemId = {};
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TestControllerEvent, pfnAction) == ornwick::kControllerEventActionOffset);
static_assert(offsetof(TestControllerEvent, pItem) == ornwick::kControllerEventItemOffset);
static_assert(sizeof(TestControllerEvent) == ornwick::kControllerEventSize);
#pragma GCC diagnostic pop

const cSerDescriptor& ControllerEventDescriptor() {
  static const cSerDescField fields[] = {{0, nullptr, quindle::kFieldsEnd, 0, 0, nullptr, nullptr, nullptr, 0}};
  static const cSerDescriptor descriptor{ornwick::kControllerEventId, "TestControllerEvent",
                                         sizeof(TestControllerEvent), fields,
                                         QuindleSerObjDescriptorImpl<TestControllerEvent>::Instance()};
  return descriptor;
}

// One run of a controller action: nParam2 points at the runs' list.
struct ActionRun {
  CRootItem* root;
  CItemBase* item;
  std::uintptr_t param;
  bool onRootThread;
};

void RecordingAction(CRootItem* root, CItemBase* item, void* event) {
  auto& record = *static_cast<TestControllerEvent*>(static_cast<cSerializable*>(event));
  reinterpret_cast<std::vector<ActionRun>*>(record.nParam2)
      ->push_back({root, item, record.nParam1, GetCurrentThreadId() == root->m_nThreadId});
  record.nResult = record.nParam1 + 1;
}

// What a sink heard: the event, a progress record's value, and whether it came on the root's
// thread. It adds 1000 to the progress it reads, for a sender that waits.
struct Heard {
  std::string sink;
  tDWORD eventId;
  tDWORD progress;
  bool onRootThread;
  bool operator==(const Heard&) const = default;
};

class EventSink final : public CItemSink {
 public:
  EventSink(std::string name, std::vector<Heard>* heard) : name_(std::move(name)), heard_(heard) {}
  void OnEvent(tDWORD eventId, void* data) override {
    tDWORD progress = 0;
    if (auto* record = static_cast<cSerializable*>(data); record != nullptr && record->IsBasedOn(0x131900)) {
      progress = static_cast<cProgressInfo*>(record)->Progress;
      static_cast<cProgressInfo*>(record)->Progress += 1000;
    }
    const CRootItem* root = Item()->GetRoot();
    heard_->push_back({name_, eventId, progress, GetCurrentThreadId() == root->m_nThreadId});
  }
  CItemBase* Item() const { return m_pItem; }

 private:
  std::string name_;
  std::vector<Heard>* heard_;
};

tERROR RunWork(tDWORD event, tDWORD, tDWORD, void* data) {
  if (event == quindle::kTaskEventRun) (**static_cast<std::function<void()>* const*>(data))();
  return quindle::kOk;
}

// A root with a description of two items bound to event sinks; the settings catalogue and the
// controller event class registered; work run on the root's thread service.
class OrnwickEventTest : public OrnwickTest {
 protected:
  void SetUp() override {
    OrnwickTest::SetUp();
    ASSERT_EQ(product::RegisterSettingsCatalogue(*root_), quindle::kOk);
    ASSERT_EQ(root_->RegisterDescriptor(&ControllerEventDescriptor()), quindle::kOk);
    blocksAtStart_ = LiveBlocks();
    ornwick::test::ClearEventCalls();
    gui_ = ornwick::test::CreateRoot(&rootSink_, false);
    ASSERT_TRUE(AddSection(gui_, "s", "dialog d\n  list l"));
    dialog_ = Build(gui_, "s");
    list_ = dialog_->GetChild(0);
    dialog_->SetSink(&dialogSink_, false);
    list_->SetSink(&listSink_, false);
  }
  void TearDown() override {
    ornwick::test::RefusePosts(false);
    if (gui_ != nullptr) gui_->Destroy();
    OrnwickTest::TearDown();
  }

  // Starts the work on a thread of the root's service; Finish waits for it.
  void Start(std::function<void()> work) {
    work_ = std::move(work);
    std::function<void()>* const pointer = &work_;
    ASSERT_EQ(Pool()->AddTask(&task_, &RunWork, &pointer, sizeof pointer, 0), quindle::kOk);
  }
  void Finish() { ASSERT_EQ(Pool()->FinishTask(task_), quindle::kOk); }
  IQuindleThreadPool* Pool() const { return reinterpret_cast<IQuindleThreadPool*>(gui_->m_hThreadService); }

  cProgressInfo* NewProgress(tDWORD value) {
    cSerializable* object = nullptr;
    EXPECT_EQ(root_->CreateSerializable(0x131900, &object), quindle::kOk);
    auto* progress = static_cast<cProgressInfo*>(object);
    progress->Progress = value;
    return progress;
  }
  TestControllerEvent* NewControllerEvent(ornwick::ControllerAction action, std::uintptr_t param) {
    cSerializable* object = nullptr;
    EXPECT_EQ(root_->CreateSerializable(ornwick::kControllerEventId, &object), quindle::kOk);
    auto* event = static_cast<TestControllerEvent*>(object);
    event->pfnAction = action;
    event->nParam1 = param;
    event->nParam2 = reinterpret_cast<std::uintptr_t>(&runs_);
    event->pItem = list_;
    return event;
  }

  std::vector<Heard> heard_;
  std::vector<ActionRun> runs_;
  EventSink rootSink_{"root", &heard_};
  EventSink dialogSink_{"dialog", &heard_};
  EventSink listSink_{"list", &heard_};
  CRootItem* gui_ = nullptr;
  CItemBase* dialog_ = nullptr;
  CItemBase* list_ = nullptr;
  std::function<void()> work_;
  tDWORD task_ = 0;
};

TEST_F(OrnwickEventTest, PostFromAPoolThreadReachesOnEventAtTheNextPumpAfterTheSenderFreedItsObject) {
  tERROR sent = -1;
  Start([&] {
    cProgressInfo* progress = NewProgress(7);
    sent = gui_->SendEvent(kEventId, progress, 0x60, list_, 0);
    root_->DestroySerializable(progress);
  });
  Finish();
  EXPECT_EQ(sent, quindle::kOk);
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(PumpEvents(gui_), 1u);
  EXPECT_EQ(heard_, (std::vector<Heard>{{"list", kEventId, 7, true}}));
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);  // the root's reference went after handling
  const auto calls = ornwick::test::EventCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].eventId, kEventId);
  EXPECT_EQ(calls[0].flags, 0x60u);
  EXPECT_EQ(calls[0].target, list_);
  EXPECT_EQ(PumpEvents(gui_), 0u);
}

// Posts go in arrival order; a waiting send on the root's own thread handles what came before it
// and its own event at once; no target means every sink of the tree.
TEST_F(OrnwickEventTest, EventsAreHandledInOrderAndASendOnTheRootsThreadRunsAtOnce) {
  cProgressInfo* progress = NewProgress(1);
  EXPECT_EQ(gui_->SendEvent(1, progress, 0, list_, 0), quindle::kOk);
  EXPECT_EQ(gui_->SendEvent(2, nullptr, 0x20, dialog_, 0), quindle::kOk);
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(gui_->SendEvent(3, progress, ornwick::kSendWait, nullptr, 0), quindle::kOk);
  EXPECT_EQ(heard_, (std::vector<Heard>{{"list", 1, 1, true},
                                        {"dialog", 2, 0, true},
                                        {"root", 3, 1001, true},
                                        {"dialog", 3, 2001, true},
                                        {"list", 3, 3001, true}}));
  root_->DestroySerializable(progress);
  EXPECT_EQ(PumpEvents(gui_), 0u);
}

TEST_F(OrnwickEventTest, AWaitingSendFromAnotherThreadReturnsOnceTheRootsThreadHandledIt) {
  tERROR sent = -1;
  tDWORD answer = 0;
  Start([&] {
    cProgressInfo* progress = NewProgress(5);
    sent = gui_->SendEvent(kEventId, progress, ornwick::kSendWait, dialog_, 0);
    answer = progress->Progress;  // written by the sink
    root_->DestroySerializable(progress);
  });
  std::size_t handled = 0;
  while (handled == 0) handled = PumpEvents(gui_, seconds(30));
  Finish();
  EXPECT_EQ(sent, quindle::kOk);
  EXPECT_EQ(answer, 1005u);
  EXPECT_EQ(heard_, (std::vector<Heard>{{"dialog", kEventId, 5, true}}));
}

// Items removed before the pump hear nothing; posts still queued when the root goes release what
// they hold, and a sender still waiting is answered.
TEST_F(OrnwickEventTest, RemovedTargetsAndRootsLetGoOfQueuedEvents) {
  cProgressInfo* progress = NewProgress(1);
  EXPECT_EQ(gui_->SendEvent(1, progress, 0, list_, 0), quindle::kOk);
  list_->Destroy();
  EXPECT_EQ(PumpEvents(gui_), 1u);
  EXPECT_TRUE(heard_.empty());

  EXPECT_EQ(gui_->SendEvent(2, progress, 0, dialog_, 0), quindle::kOk);
  root_->DestroySerializable(progress);
  tERROR sent = -1;
  HANDLE queued = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Start([&] {
    SetEvent(queued);
    sent = gui_->SendEvent(3, nullptr, ornwick::kSendWait, dialog_, 0);
  });
  WaitForSingleObject(queued, INFINITE);
  while (ornwick::test::EventCalls().size() < 3) Sleep(1);
  gui_->Lock();  // the sender still calls on it
  gui_->Destroy();  // answers the sender, then closes the thread service, which waits for it
  gui_->Unlock();
  gui_ = nullptr;
  CloseHandle(queued);
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(sent, kRefused);
  EXPECT_EQ(ornwick::test::LiveItems(), 0u);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(OrnwickEventTest, RefusedPostsTakeNothing) {
  ornwick::test::RefusePosts(true);
  cProgressInfo* progress = NewProgress(1);
  for (const tDWORD flags : {0u, 0x20u, 0x60u, 0xC0u}) {
    EXPECT_EQ(gui_->SendEvent(kEventId, progress, flags, list_, 0), kRefused) << flags;
  }
  EXPECT_EQ(gui_->SendEvent(kEventId, progress, ornwick::kSendWait, list_, 0), quindle::kOk);
  root_->DestroySerializable(progress);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
  EXPECT_EQ(PumpEvents(gui_), 0u);
  EXPECT_EQ(heard_, (std::vector<Heard>{{"list", kEventId, 1, true}}));
}

TEST_F(OrnwickEventTest, AModalRunHandlesQueuedEvents) {
  ASSERT_TRUE(AddSection(gui_, "m", "dialog m"));
  auto* modal = static_cast<CDialogItem*>(Build(gui_, "m"));
  std::vector<Heard> seenInRun;
  ornwick::test::PushModalAction([&](CDialogItem*) { seenInRun = heard_; });
  EXPECT_EQ(gui_->SendEvent(kEventId, nullptr, 0, list_, 0), quindle::kOk);
  modal->RunModal(nullptr);
  EXPECT_EQ(seenInRun, (std::vector<Heard>{{"list", kEventId, 0, true}}));
  ornwick::test::ClearItemCalls();
}

// The automation server's two ways: a send runs the action on the root's thread and returns when
// it has finished; a post runs it at the pump, then drops the poster's reference on the item.
TEST_F(OrnwickEventTest, ControllerEventsRunTheirActionOnTheRootsThread) {
  std::uintptr_t result = 0;
  tERROR posted = -1;
  tERROR flushed = -1;
  Start([&] {
    TestControllerEvent sent;  // in the sender's frame: nothing holds it
    sent.pfnAction = &RecordingAction;
    sent.nParam1 = 10;
    sent.nParam2 = reinterpret_cast<std::uintptr_t>(&runs_);
    sent.pItem = list_;
    sent.bSync = 1;
    EXPECT_EQ(gui_->SendEvent(ornwick::kControllerEventId, &sent, ornwick::kControllerSend, nullptr, 0),
              quindle::kOk);
    result = sent.nResult;

    TestControllerEvent* post = NewControllerEvent(&RecordingAction, 20);
    list_->Lock();  // the poster's reference for the receiver
    posted = gui_->SendEvent(ornwick::kControllerEventId, post, ornwick::kControllerPost, nullptr, 0);
    TestControllerEvent* empty = NewControllerEvent(nullptr, 0);
    flushed = gui_->SendEvent(ornwick::kControllerEventId, empty, ornwick::kControllerSend, nullptr, 0);
    root_->DestroySerializable(empty);
    root_->DestroySerializable(post);
  });
  for (std::size_t handled = 0; handled < 3;) handled += PumpEvents(gui_, seconds(30));
  Finish();
  EXPECT_EQ(result, 11u);
  EXPECT_EQ(posted, quindle::kOk);
  EXPECT_EQ(flushed, quindle::kOk);
  ASSERT_EQ(runs_.size(), 2u);
  for (const ActionRun& run : runs_) {
    EXPECT_EQ(run.root, gui_);
    EXPECT_EQ(run.item, list_);
    EXPECT_TRUE(run.onRootThread);
  }
  EXPECT_EQ(runs_[0].param, 10u);
  EXPECT_EQ(runs_[1].param, 20u);
  EXPECT_TRUE(heard_.empty());  // actions, not sink events
  list_->Destroy();             // no reference left: the memory goes with it
  EXPECT_EQ(ornwick::test::LiveItems(), 3u);  // the root, its top item, the dialog
}

TEST_F(OrnwickEventTest, ARefusedControllerPostLeavesThePostersReference) {
  ornwick::test::RefusePosts(true);
  TestControllerEvent* post = NewControllerEvent(&RecordingAction, 1);
  list_->Lock();
  EXPECT_EQ(gui_->SendEvent(ornwick::kControllerEventId, post, ornwick::kControllerPost, nullptr, 0), kRefused);
  list_->Unlock();  // the poster drops it again
  root_->DestroySerializable(post);
  EXPECT_EQ(PumpEvents(gui_), 0u);
  EXPECT_TRUE(runs_.empty());
  EXPECT_EQ(ornwick::test::LiveItems(), 4u);  // the list is still there
}

// The base GUI's functions as the plug-in finds them: through custom properties of the root.
template <class F>
F Published(IQuindleRoot& root, const char* name) {
  tPROPID id = 0;
  EXPECT_EQ(root.RegisterCustomPropId(&id, name, ornwick::kBaseGuiPropertyFlags), quindle::kOk) << name;
  return reinterpret_cast<F>(root.System()->GetPropPtr(id));
}

TEST_F(OrnwickTest, BaseGuiFunctionsArePublishedWhileLoaded) {
  const auto init = Published<ornwick::BaseGuiInitFunction>(*root_, ornwick::kBaseGuiInitProperty);
  const auto create = Published<ornwick::BaseGuiCreateRootFunction>(*root_, ornwick::kBaseGuiProperty);
  const auto unload = Published<ornwick::BaseGuiUnloadFunction>(*root_, ornwick::kBaseGuiUnloadProperty);
  ASSERT_NE(init, nullptr);
  ASSERT_NE(create, nullptr);
  ASSERT_NE(unload, nullptr);
  ornwick::test::ClearBaseGuiCalls();
  ornwick::test::ClearItemCalls();

  EXPECT_EQ(init(0, "session"), quindle::kOk);
  bool destroyed = false;
  auto* sink = new LoggingSink("root", &log_);
  sink->WatchDestruction(&destroyed);
  CRootItem* root = nullptr;
  ASSERT_EQ(create(root_, 3, sink, &root, u"a root"), quindle::kOk);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->m_pSink, sink);
  EXPECT_EQ(root->m_nFlags, 3u);
  EXPECT_TRUE(root->CheckCreated(0));
  EXPECT_TRUE(root->CheckPrepared(1));
  EXPECT_EQ(root->GlobalsValue(0), 0u);
  const auto calls = ornwick::test::ItemCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, "checkCreated");
  EXPECT_EQ(calls[1].op, "checkPrepared");
  EXPECT_EQ(calls[1].first, 1u);
  EXPECT_EQ(calls[2].op, "globalsValue");
  // The root owns its sink.
  root->Destroy();
  EXPECT_TRUE(destroyed);

  // A root refused leaves the sink with the caller.
  ornwick::test::SetRootAnswers({false, true, true, 0});
  LoggingSink kept("kept", &log_);
  root = reinterpret_cast<CRootItem*>(&kept);
  EXPECT_LT(create(root_, 0, &kept, &root, u"refused"), 0);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(kept.Item(), nullptr);
  ornwick::test::SetRootAnswers({});
  EXPECT_EQ(unload("session"), quindle::kOk);

  const auto gui = ornwick::test::BaseGuiCalls();
  ASSERT_EQ(gui.size(), 4u);
  EXPECT_EQ(gui[0].op, "init");
  EXPECT_EQ(gui[0].name, "session");
  EXPECT_EQ(gui[1].op, "create");
  EXPECT_EQ(gui[1].rootName, u"a root");
  EXPECT_EQ(gui[1].flags, 3u);
  EXPECT_EQ(gui[1].sink, sink);
  EXPECT_EQ(gui[2].root, nullptr);
  EXPECT_EQ(gui[3].op, "unload");
  EXPECT_EQ(gui[3].name, "session");

  // Withdrawn when the module goes.
  EXPECT_EQ(reinterpret_cast<IQuindleModule*>(std::exchange(module_, nullptr))->Release(0), quindle::kOk);
  EXPECT_EQ(Published<ornwick::BaseGuiInitFunction>(*root_, ornwick::kBaseGuiInitProperty), nullptr);
  EXPECT_EQ(Published<ornwick::BaseGuiCreateRootFunction>(*root_, ornwick::kBaseGuiProperty), nullptr);
  EXPECT_EQ(Published<ornwick::BaseGuiUnloadFunction>(*root_, ornwick::kBaseGuiUnloadProperty), nullptr);
}

// A root the base GUI makes while $ORNWICK_SECTIONS names a file holding `text`; null when it
// makes none.
CRootItem* RootOverSectionsFile(IQuindleRoot& runtime, const std::string& path, const std::string& text) {
  const auto create = Published<ornwick::BaseGuiCreateRootFunction>(runtime, ornwick::kBaseGuiProperty);
  if (create == nullptr) return nullptr;
  { std::ofstream(path, std::ios::binary) << text; }
  EXPECT_EQ(setenv("ORNWICK_SECTIONS", path.c_str(), 1), 0);
  CRootItem* root = nullptr;
  const tERROR made = create(&runtime, 0, nullptr, &root, u"from a file");
  EXPECT_EQ(unsetenv("ORNWICK_SECTIONS"), 0);
  return made == quindle::kOk ? root : nullptr;
}

// A root made through the base GUI takes the sections of the file $ORNWICK_SECTIONS names: the
// whole file or, when any of it is refused, nothing.
TEST_F(OrnwickTest, BaseGuiRootsTakeTheSectionsFile) {
  const auto nested = [](std::size_t depth) {
    std::string text = "[deep]\n";
    for (std::size_t i = 0; i < depth; ++i) text += std::string(i, ' ') + "group g" + std::to_string(i) + "\n";
    return text;
  };
  struct Case {
    std::string name;
    std::string file;
    std::vector<std::pair<const char*, const char*>> found;  // section and item identifier
  };
  const std::vector<Case> cases = {
      {"two sections", "# pages\n\n[a]\ndialog d\n  button ok | at(1)\n[b]\r\nlist l\r\n", {{"a", "ok"}, {"b", "l"}}},
      {"text before a name", "dialog d\n[a]\nbutton ok\n", {}},
      {"an empty section", "[a]\ndialog d\n[b]\n", {}},
      {"an empty name", "[]\ndialog d\n", {}},
      {"an unclosed name", "[a\ndialog d\n", {}},
      {"two items in a section", "[a]\ndialog d\ndialog e\n", {}},
      {"a zero byte", std::string("[a]\ndialog d\0\n", 13), {}},
      {"nesting at the limit", nested(64), {{"deep", "g63"}}},
      {"nesting past the limit", nested(65), {}},
      {"larger than the limit", "[a]\ndialog d\n" + std::string(1u << 20, '#'), {}},
  };
  const uvo::test::TempDirectory folder;
  const std::string path = folder.File("sections");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRootItem* const root = RootOverSectionsFile(*root_, path, c.file);
    ASSERT_NE(root, nullptr);
    for (const auto& [section, id] : c.found) EXPECT_NE(ornwick::test::FindNode(root, section, id), nullptr) << section;
    if (c.found.empty()) {
      EXPECT_EQ(ornwick::test::FindNode(root, "a"), nullptr);
      EXPECT_EQ(ornwick::test::FindNode(root, "deep"), nullptr);
    }
    root->Destroy();
  }
  // No file: no sections, the root is still made.
  const auto create = Published<ornwick::BaseGuiCreateRootFunction>(*root_, ornwick::kBaseGuiProperty);
  ASSERT_NE(create, nullptr);
  ASSERT_EQ(setenv("ORNWICK_SECTIONS", folder.File("missing").c_str(), 1), 0);
  CRootItem* root = nullptr;
  EXPECT_EQ(create(root_, 0, nullptr, &root, u"no file"), quindle::kOk);
  ASSERT_EQ(unsetenv("ORNWICK_SECTIONS"), 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(ornwick::test::FindNode(root, "a"), nullptr);
  root->Destroy();
}

// The text tables of a sections file ("[texts NAME]", "KEY = TEXT" lines) are the root's: its
// localized strings and the texts of script calls. A table line it cannot read refuses the file.
TEST_F(OrnwickTest, BaseGuiRootsTakeTheSectionsFilesTextTables) {
  struct Text {
    const char* table;
    const char* key;
    const char* text;  // as GetLocString answers it, "dflt" for none
  };
  struct Case {
    std::string name;
    std::string file;
    std::vector<Text> texts;
  };
  const std::vector<Case> cases = {
      {"tables beside a section",
       "[page]\ndialog d\n[texts EventTypes]\n#eNotify_Key = Integrity = changed\n\n"
       "[texts f_Name]\r\n302, 0 = Found\r\n",
       {{"EventTypes", "#eNotify_Key", "Integrity = changed"}, {"f_Name", "302, 0", "Found"}, {"page", "d", "dflt"}}},
      {"an empty text", "[texts t]\nkey = \n", {{"t", "key", ""}}},
      {"a line without the separator", "[texts t]\nkey=text\n", {{"t", "key", "dflt"}}},
      {"a line without a key", "[texts t]\n = text\n", {{"t", "", "dflt"}}},
      {"a table without a name", "[texts ]\nkey = text\n", {{"", "key", "dflt"}}},
      {"a refused section", "[texts t]\nkey = text\n[a]\n", {{"t", "key", "dflt"}}},
  };
  const uvo::test::TempDirectory folder;
  const std::string path = folder.File("sections");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRootItem* const root = RootOverSectionsFile(*root_, path, c.file);
    ASSERT_NE(root, nullptr);
    for (const Text& text : c.texts) {
      std::string got;
      root->GetLocString(got, kItemTableScopeDescription, text.table, text.key, "dflt", 0, 0, 0);
      EXPECT_EQ(got, text.text) << text.table << " " << text.key;
    }
    root->Destroy();
  }
}

// Description nodes answer the raw texts of their element's properties; an item finds what a raw
// text stands for in the section's text table, and the root turns GUI text into UTF-16.
TEST_F(OrnwickTest, DescriptionNodesAndTheirTexts) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "page", "dialog main - | text(Caption) size(3)\n  edit name | text() readonly"));
  CDescriptionNode* top = ornwick::test::FindNode(root, "page");
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->GetSection(), "page");
  EXPECT_STREQ(top->GetProperty("text"), "Caption");
  EXPECT_EQ(top->GetProperty("missing"), nullptr);
  CDescriptionNode* name = ornwick::test::FindNode(root, "page", "name");
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->GetProperty("text"), "");
  EXPECT_STREQ(name->GetProperty("readonly"), "");
  EXPECT_EQ(ornwick::test::FindNode(root, "page", "none"), nullptr);
  EXPECT_EQ(ornwick::test::FindNode(root, "other"), nullptr);
  EXPECT_EQ(ornwick::test::FindNode(root, "page", "name"), name);

  ornwick::test::SetSectionText(root, "page", "Caption", "Caption \xC3\xA9t\xC3\xA9");
  CItemBase* main = Build(root, "page");
  std::string text;
  main->LookupText("page", "Caption", text);
  EXPECT_EQ(text, "Caption \xC3\xA9t\xC3\xA9");
  main->LookupText("page", "Unknown", text);
  EXPECT_EQ(text, "Unknown");
  main->LookupText("other", "Caption", text);
  EXPECT_EQ(text, "Caption");
  std::u16string wide = u"old";
  root->GuiTextToWide("Caption \xC3\xA9t\xC3\xA9", wide);
  EXPECT_EQ(wide, u"Caption \u00E9t\u00E9");
  root->GuiTextToWide("\xFF", wide);
  EXPECT_EQ(wide, u"");
  EXPECT_EQ(CallSlot<tERROR>(root, 99), static_cast<tERROR>(0x80000043u));
  EXPECT_EQ(CallSlot<tERROR>(root, 101), static_cast<tERROR>(0x80000043u));
  EXPECT_EQ(CallSlot<tERROR>(main, 45), static_cast<tERROR>(0x80000043u));
  ornwick::test::ClearItemCalls();
  CallSlot<void>(main, 39, tDWORD{1}, tDWORD{0});
  const auto marked = ornwick::test::ItemCalls();
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(marked[0].op, "SetDataChanged");
  EXPECT_EQ(marked[0].first, 1u);
  EXPECT_EQ(marked[0].second, 0u);
  CallSlot<void>(main, 40, "page", "Caption", &text);
  EXPECT_EQ(text, "Caption \xC3\xA9t\xC3\xA9");

  // A replaced section has new nodes.
  ASSERT_TRUE(AddSection(root, "page", "dialog main - | text(Other)"));
  EXPECT_STREQ(ornwick::test::FindNode(root, "page")->GetProperty("text"), "Other");
  root->Destroy();
}

// A script node that says when it goes.
class WatchedNode final : public cNode {
 public:
  explicit WatchedNode(bool& gone) : gone_(gone) {}
  ~WatchedNode() override { gone_ = true; }

 private:
  bool& gone_;
};

TEST_F(OrnwickTest, EventScriptsBelongToTheItemsOfTheirElementAndTheWalkVisitsParentsFirst) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "reset", "group top\n  check a\n    check b\n  check c"));
  bool gone = false;
  ornwick::test::SetEventScript(root, "reset", "a", 15, [&gone] { return new WatchedNode(gone); });
  ornwick::test::SetEventScript(root, "other", "c", 15, [&gone] { return new WatchedNode(gone); });
  CItemBase* top = root->LoadChildItem("reset", nullptr, 0);
  ASSERT_NE(top, nullptr);
  CItemBase* a = top->GetChild(0);
  CItemBase* c = top->GetChild(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  CItemBase* b = a->GetChild(0);

  std::vector<std::string> walk;
  for (CItemBase* item = top; item != nullptr; item = top->GetNextItem(item)) walk.push_back(item->m_strItemId);
  EXPECT_EQ(walk, (std::vector<std::string>{"top", "a", "b", "c"}));
  // A walk stays in the tree it is asked of.
  EXPECT_EQ(a->GetNextItem(b), nullptr);
  EXPECT_EQ(a->GetNextItem(c), nullptr);

  cNode* const script = a->GetEventScript(15);
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(a->GetEventScript(15), script);
  EXPECT_EQ(a->GetEventScript(0), nullptr);
  EXPECT_EQ(b->GetEventScript(15), nullptr);
  EXPECT_EQ(c->GetEventScript(15), nullptr);  // another section's element of that name
  top->Destroy();
  EXPECT_TRUE(gone);
  root->Destroy();
}

TEST_F(OrnwickTest, ListRowsSelectionAndData) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "s", "dialog d\n  list rows\n  edit e"));
  CItemBase* dialog = Build(root, "s");
  auto* list = dynamic_cast<CListItem*>(dialog->GetChild(0));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(dynamic_cast<CListItem*>(dialog->GetChild(1)), nullptr);
  int a = 0, b = 0, c = 0;
  ornwick::test::SetListRows(list, {&a, &b, &c});
  CListSelection* selection = list->GetSelection();
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->GetCount(), 0u);
  CListRow row;
  EXPECT_EQ(selection->GetNext(&row), 0xFFFFFFFFu);
  EXPECT_EQ(row.node, nullptr);

  // The walk goes in the order the rows were selected; the first one is focused.
  ornwick::test::SelectListRows(list, {1, 3});
  EXPECT_EQ(selection->GetCount(), 2u);
  EXPECT_EQ(selection->GetNext(&row), 1u);
  ASSERT_NE(row.node, nullptr);
  EXPECT_EQ(row.number, 1u);
  EXPECT_EQ(list->GetRowData(&row), &a);
  EXPECT_EQ(selection->GetNext(&row), 3u);
  EXPECT_EQ(list->GetRowData(&row), &c);
  const CListRow last = row;
  EXPECT_EQ(selection->GetNext(&row), 0xFFFFFFFFu);
  EXPECT_EQ(row.node, last.node);
  EXPECT_EQ(row.number, last.number);

  // Rows of no list, or past the end, have no data; a row node of another list finds nothing.
  const CListRow none;
  EXPECT_EQ(list->GetRowData(&none), nullptr);
  EXPECT_EQ(list->GetRowData(nullptr), nullptr);
  CListRow beyond{last.node, 4};
  EXPECT_EQ(list->GetRowData(&beyond), nullptr);
  CListRow foreign{reinterpret_cast<CRowNode*>(&a), 0};
  EXPECT_EQ(selection->GetNext(&foreign), 0xFFFFFFFFu);

  EXPECT_EQ(CallSlot<CListSelection*>(list, 64), selection);
  EXPECT_EQ(CallSlot<void*>(list, 65, &last), &c);
  EXPECT_EQ(list->m_nState, 0u);

  ornwick::test::SelectListRows(list, {3, 1});
  row = CListRow{};
  EXPECT_EQ(selection->GetNext(&row), 3u);
  EXPECT_EQ(selection->GetNext(&row), 1u);
  EXPECT_EQ(selection->GetNext(&row), 0xFFFFFFFFu);
  CListRow focused;
  ASSERT_TRUE(list->GetFocusedRow(&focused));
  EXPECT_EQ(focused.number, 3u);
  CRowNode* const rows = list->GetRootRowNode();
  EXPECT_EQ(rows->GetVirtualRowCount(), 3u);
  EXPECT_TRUE(rows->DeleteRow(1));
  EXPECT_EQ(ornwick::test::ListSelection(list), std::vector<tDWORD>{2});
  // The current row moves up with the rows under a deleted one, and goes with its own row.
  ASSERT_TRUE(list->GetFocusedRow(&focused));
  EXPECT_EQ(focused.number, 2u);
  EXPECT_TRUE(rows->DeleteRow(2));
  EXPECT_FALSE(list->GetFocusedRow(&focused));
  EXPECT_EQ(focused.node, nullptr);
  EXPECT_FALSE(rows->DeleteRow(2));
  EXPECT_FALSE(rows->DeleteRow(0)) << "the root row node has no parent to leave";

  // Index paths count each node among its parent's child nodes.
  CRowNode* const first = ornwick::test::AddRowNode(list);
  CRowNode* const second = ornwick::test::AddRowNode(list);
  CRowNode* const nested = ornwick::test::AddRowNode(list, second);
  std::vector<tDWORD> path{9};
  rows->GetIndexPath(path);
  EXPECT_TRUE(path.empty());
  nested->GetIndexPath(path);
  EXPECT_EQ(path, (std::vector<tDWORD>{1, 0}));
  EXPECT_TRUE(first->DeleteRow(0));
  nested->GetIndexPath(path);
  EXPECT_EQ(path, (std::vector<tDWORD>{0, 0}));
  EXPECT_EQ(list->GetColumns(), nullptr);
  root->Destroy();
}

// ---- What the automation server reads and drives ----

TEST_F(OrnwickTest, PathsFindItemsBelowByNameAndRectanglesAreMeasuredFromTheirWindow) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "page", "dialog page\n  group options\n    button applyAll\n  button apply"));
  CItemBase* page = Build(root, "page");
  CItemBase* applyAll = FindItem(page, "applyAll");
  CItemBase* apply = FindItem(page, "apply");
  struct Case {
    const char* path;
    bool exact;
    CItemBase* found;
  };
  const Case cases[] = {
      {"apply", true, apply},          {"options.applyAll", true, applyAll}, {"app", false, applyAll},
      {"app", true, nullptr},          {"options.apply", true, nullptr},     {"options.apply", false, applyAll},
      {"", true, nullptr},             {"missing.apply", true, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(page->FindByPath(c.path, 0, c.exact), c.found) << c.path << c.exact;

  CItemWindow window{reinterpret_cast<void*>(0x10), 0x8000, 100, 50};
  ornwick::test::DataOf(apply).rect = {110, 60, 130, 70};
  CItemRect rect;
  apply->GetRect(&rect, nullptr);
  EXPECT_EQ(std::vector<int>({rect.left, rect.top, rect.right, rect.bottom}), std::vector<int>({110, 60, 130, 70}));
  apply->GetRect(&rect, &window);
  EXPECT_EQ(std::vector<int>({rect.left, rect.top, rect.right, rect.bottom}), std::vector<int>({10, 10, 30, 20}));

  // The slots the server counts on, and the log of who asked.
  ornwick::test::DataOf(apply).position = 7;
  ornwick::test::ClearItemCalls();
  EXPECT_EQ(CallSlot<tDWORD>(apply, 12), 7u);
  std::string narrow;
  CallSlot<void>(root, 72, u"\u00e9t\u00e9", &narrow);
  EXPECT_EQ(narrow, "\xc3\xa9t\xc3\xa9");
  const auto calls = ornwick::test::ItemCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "GetPosition");
  EXPECT_EQ(calls[1].op, "WideToGuiText");
  EXPECT_EQ(calls[0].thread, GetCurrentThreadId());
  root->Destroy();
}

// ---- Object resolution (the root's slot 96) ----

TEST_F(OrnwickTest, TheRootResolvesTheNamesATestMadeKnown) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ornwick::test::SetObjectInfo(root, "S-1-5-32-544", "BUILTIN\\Administrators");
  ornwick::test::SetObjectInfo(root, "Blank", "");
  ornwick::test::SetObjectInfo(root, "Gone", "x");
  ornwick::test::SetObjectInfo(root, "Gone", nullptr);
  struct Case {
    const char* name;
    bool known;
    std::u16string text2;
  };
  const Case cases[] = {
      {"S-1-5-32-544", true, u"BUILTIN\\Administrators"},
      {"Blank", true, u""},
      {"Gone", false, u"before"},
      {"Users", false, u"before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CObjectInfo info(c.name, 8192);
    info.Text2 = u"before";
    EXPECT_EQ(CallSlot<bool>(root, 96, &info), c.known);
    EXPECT_EQ(info.Text2.ToStdString(), c.text2);
  }
  EXPECT_EQ(ornwick::test::ObjectInfoRequests(root),
            (std::vector<std::string>{"S-1-5-32-544", "Blank", "Gone", "Users"}));
  CallSlot<void>(root, 10);
}

// A browse callback offering three kinds and refusing at one step.
class RecordingCallback final : public CBrowseCallBack {
 public:
  bool NextObjectType(tDWORD* type) override {
    static constexpr tDWORD kNext[] = {6, 4, 17};
    if (offered >= 3) return false;
    *type = kNext[offered++];
    return true;
  }
  bool CanSelect(CBrowseObjectInfo*) override { return refuse != "CanSelect"; }
  bool CanClose(CBrowseObjectInfo*) override { return refuse != "CanClose"; }
  bool Accept(CBrowseObjectInfo*) override { return refuse != "Accept"; }
  void OnAddObject(CBrowseObjectInfo* info) override { added = info->Name.ToStdString(); }

  std::size_t offered = 0;
  std::string refuse;
  std::u16string added;
};

TEST_F(OrnwickTest, ObjectBrowseRunsItsCallbackAndTheRootListsDrives) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  struct Case {
    bool chosen;
    const char* refuse;
    bool answer;
    Log steps;
  };
  const Case cases[] = {
      {true, "", true, {"CanSelect", "CanClose", "Accept", "OnAddObject"}},
      {true, "CanSelect", false, {"CanSelect"}},
      {true, "Accept", false, {"CanSelect", "CanClose", "Accept"}},
      {false, "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refuse);
    ornwick::test::ClearItemCalls();
    ornwick::test::SetObjectBrowse(c.chosen, "C:\\Temp");
    RecordingCallback callback;
    callback.refuse = c.refuse;
    CBrowseObjectInfo info("ObjectBrowse", 0x20, nullptr, nullptr, &callback);
    EXPECT_EQ(CallSlot<bool>(root, 86, &info), c.answer);
    const std::vector<ornwick::test::ObjectBrowseCall> browses = ornwick::test::ObjectBrowses();
    ASSERT_EQ(browses.size(), 1u);
    EXPECT_EQ(browses[0].offeredTypes, (std::vector<tDWORD>{6, 4, 17}));
    EXPECT_EQ(browses[0].callbackSteps, c.steps);
    EXPECT_EQ(callback.added, c.answer ? u"C:\\Temp" : u"");
  }
  std::vector<std::u16string> drives{u"stale"};
  EXPECT_EQ(CallSlot<tDWORD>(root, 121, &drives), 0u);
  EXPECT_TRUE(drives.empty());
  ornwick::test::SetDrives({u"C:\\", u"D:\\"});
  EXPECT_EQ(CallSlot<tDWORD>(root, 121, &drives), 2u);
  EXPECT_EQ(drives, (std::vector<std::u16string>{u"C:\\", u"D:\\"}));
  // The same drives one by one, the cookie moving on; past the last the cookie stays there.
  std::vector<std::string> names;
  std::string name = "stale";
  std::uintptr_t cookie = 0;
  while (CallSlot<bool>(root, 90, &name, &cookie)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"C:\\", "D:\\"}));
  EXPECT_EQ(name, "");
  EXPECT_FALSE(root->EnumDefaultObjects(name, cookie));
  EXPECT_TRUE(CallSlot<bool>(root, 91, u"C:\\x"));
  ornwick::test::SetPathTestAnswer(false);
  EXPECT_FALSE(root->TestPath(u"D:\\y"));
  EXPECT_EQ(ornwick::test::ItemCalls().back().text, "D:\\y");
  ornwick::test::ClearItemCalls();
  EXPECT_TRUE(root->TestPath(nullptr));
  EXPECT_EQ(root->EnumDrives(nullptr), 0u);
  CallSlot<void>(root, 10);
}

// ---- Items that edit the settings field their description names ----

constexpr tDWORD kEditBaseId = 0x7E5C0100;
constexpr tDWORD kEditInnerId = 0x7E5C0200;
constexpr tDWORD kEditRecordId = 0x7E5C0300;

struct EditBase : cSerializable {
  tDWORD GetSerId() const override { return kEditBaseId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kEditBaseId || cSerializable::IsBasedOn(serId); }
  tDWORD inherited = 0;
};

struct EditInner : cSerializable {
  tDWORD GetSerId() const override { return kEditInnerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kEditInnerId || cSerializable::IsBasedOn(serId); }
  tDWORD Result = 0;
  cWString Note;
};

// A field of every kind an item may be asked to edit, a base part, an embedded object and one
// behind a pointer.
struct EditRecord : EditBase {
  tDWORD GetSerId() const override { return kEditRecordId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kEditRecordId || EditBase::IsBasedOn(serId); }
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  tDWORD u32 = 0;
  tDWORD i32 = 0;  // a 32-bit id the converter writes as a signed number
  tDWORD b32 = 0;
  std::uint8_t bByte = 0;
  std::uint64_t u64 = 0;
  std::uint64_t when = 0;
  std::uint64_t bin8 = 0;
  cWString text;
  EditInner Reputation;
  EditInner* pointed = nullptr;
};

const cSerDescriptor* EditDescriptors() {
  using product::test::Field;
  using product::test::OffsetOf;
  static const cSerDescField base[] = {
      Field(quindle::kTypeUInt32, "inherited", 0, OffsetOf(&EditBase::inherited), 4),
      product::test::kEnd,
  };
  static const cSerDescField inner[] = {
      Field(quindle::kTypeUInt32, "Result", 0, OffsetOf(&EditInner::Result), 4),
      Field(quindle::kTypeWString, "Note", 0, OffsetOf(&EditInner::Note), sizeof(cWString)),
      product::test::kEnd,
  };
  static const cSerDescField record[] = {
      Field(kEditBaseId, nullptr, product::test::kBasePartFlags, 0, sizeof(EditBase)),
      Field(quindle::kTypeUInt8, "u8", 0, OffsetOf(&EditRecord::u8), 1),
      Field(quindle::kTypeUInt16, "u16", 0, OffsetOf(&EditRecord::u16), 2),
      Field(quindle::kTypeUInt32, "u32", 0, OffsetOf(&EditRecord::u32), 4),
      Field(0x07, "i32", 0, OffsetOf(&EditRecord::i32), 4),
      Field(quindle::kTypeBool32, "b32", 0, OffsetOf(&EditRecord::b32), 4),
      Field(quindle::kTypeBoolByte, "bByte", 0, OffsetOf(&EditRecord::bByte), 1),
      Field(quindle::kTypeUInt64, "u64", 0, OffsetOf(&EditRecord::u64), 8),
      Field(quindle::kTypeDateTime, "when", 0, OffsetOf(&EditRecord::when), 8),
      Field(0x13, "bin8", 0, OffsetOf(&EditRecord::bin8), 8),
      Field(quindle::kTypeWString, "text", 0, OffsetOf(&EditRecord::text), sizeof(cWString)),
      Field(kEditInnerId, "Reputation", 0, OffsetOf(&EditRecord::Reputation), sizeof(EditInner)),
      Field(kEditInnerId, "pointed", quindle::kFieldPointer, OffsetOf(&EditRecord::pointed), sizeof(EditInner*)),
      product::test::kEnd,
  };
  static const cSerDescriptor descriptors[] = {
      product::test::Described<EditBase>(kEditBaseId, "EditBase", base),
      product::test::Described<EditInner>(kEditInnerId, "EditInner", inner),
      product::test::Described<EditRecord>(kEditRecordId, "EditRecord", record),
  };
  return descriptors;
}

// A change record of the test's, for what an item answers outside an edit.
class StaleChange final : public CDataChange {
 public:
  tDWORD GetType() override { return 0x22; }
  const char* GetFieldName() override { return "stale"; }
  bool GetValue(cNodeValue&) override { return false; }
  cSerializable* GetSource() override { return nullptr; }
  bool IsSourceIn(CItemDataRoot*) override { return false; }
  cSerializable* FindRecord(tDWORD, tDWORD) override { return nullptr; }
};

// A sink that notes the edit calls it hears, with what the item's change record said then, and
// answers as the test set.
class EditSink final : public CItemSink {
 public:
  EditSink(std::string name, Log* log) : name_(std::move(name)), log_(log) {}

  bool OnChangingData(CItemBase* item) override {
    Note("OnChangingData", item);
    return allowChange;
  }
  bool OnChangedData(CItemBase* item) override {
    Note("OnChangedData", item);
    return tookChange;
  }
  void OnItemChanged(CItemBase* item) override { Note("OnItemChanged", item); }

  bool allowChange = true;
  bool tookChange = false;
  // Runs first in each call, with the slot's name.
  std::function<void(std::string_view, CItemBase*)> watch;

 private:
  // "name.Slot(item: field=value)", or "(item: -)" when the item reports no change of ours.
  void Note(const char* slot, CItemBase* item) {
    if (watch) watch(slot, item);
    std::string entry = name_ + "." + slot + "(" + item->m_strItemId + ": ";
    CDataChange* const change = item->GetDataChange();
    if (change == nullptr || change->GetType() != 0x21) {
      entry += "-";
    } else {
      cNodeValue value;
      std::string text;
      entry += std::string(change->GetFieldName()) + "=" + (change->GetValue(value) ? value.ToString(text) : "?");
    }
    log_->push_back(entry + ")");
  }

  std::string name_;
  Log* log_;
};

class OrnwickEditTest : public OrnwickTest {
 protected:
  void SetUp() override {
    OrnwickTest::SetUp();
    for (const cSerDescriptor* descriptor = EditDescriptors(); descriptor != EditDescriptors() + 3; ++descriptor) {
      ASSERT_EQ(root_->RegisterDescriptor(descriptor), quindle::kOk);
    }
    blocksAtStart_ = LiveBlocks();
    ornwick::test::ClearItemCalls();
  }

  static std::vector<std::string> EditOps() {
    std::vector<std::string> ops;
    for (const ornwick::test::ItemCall& call : ornwick::test::ItemCalls()) {
      if (call.op == "EditField" || call.op == "EditRefused") ops.push_back(call.op + " " + call.text);
    }
    return ops;
  }
};

std::string Utf8(const cWString& text) {
  std::string out;
  uvo::text::Utf16ToUtf8(text.Text(), text.Length(), out);
  return out;
}

// Every field of the record as text, to see what an edit changed.
std::string Fields(const EditRecord& r) {
  return std::to_string(r.u8) + " " + std::to_string(r.u16) + " " + std::to_string(r.u32) + " " +
         std::to_string(r.i32) + " " + std::to_string(r.b32) + " " + std::to_string(r.bByte) + " " +
         std::to_string(r.u64) + " " + std::to_string(r.when) + " " + std::to_string(r.bin8) + " [" + Utf8(r.text) +
         "] " + std::to_string(r.inherited) + " " + std::to_string(r.Reputation.Result);
}

constexpr char kEditSection[] = R"(
dialog d
  edit u8 - | field(u8)
  edit u16 - | field(u16)
  edit u32 - | field(u32)
  edit i32 - | field(i32)
  edit b32 - | field(b32)
  edit bByte - | field(bByte)
  edit u64 - | field(u64)
  edit when - | field(when)
  edit bin8 - | field(bin8)
  edit text - | field(text)
  edit plain
)";

TEST_F(OrnwickEditTest, ValuesAreWrittenOnlyWhenTheyFitTheField) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "s", kEditSection));
  auto* dialog = dynamic_cast<CDialogItem*>(Build(root, "s"));
  ASSERT_NE(dialog, nullptr);
  EditSink sink("d", &log_);
  dialog->SetSink(&sink, false);
  EditRecord record;
  dialog->BindData(&record, 0, 0);

  enum How { kInt, kText, kEmpty };
  struct Case {
    const char* item;
    How how;
    std::int64_t number;
    const char* text;
    const char* after;  // the fields afterwards; null: unchanged
  };
  const Case cases[] = {
      {"u8", kInt, 255, nullptr, "255 0 0 0 0 0 0 0 0 [] 0 0"},
      {"u8", kInt, 256, nullptr, nullptr},
      {"u8", kInt, -1, nullptr, nullptr},
      {"u16", kInt, 65535, nullptr, "0 65535 0 0 0 0 0 0 0 [] 0 0"},
      {"u16", kInt, 65536, nullptr, nullptr},
      {"u32", kInt, 4294967295, nullptr, "0 0 4294967295 0 0 0 0 0 0 [] 0 0"},
      {"u32", kInt, -2147483648, nullptr, "0 0 2147483648 0 0 0 0 0 0 [] 0 0"},
      {"u32", kInt, 4294967296, nullptr, nullptr},
      {"u32", kInt, -2147483649, nullptr, nullptr},
      {"i32", kInt, -1, nullptr, "0 0 0 4294967295 0 0 0 0 0 [] 0 0"},
      {"b32", kInt, 1, nullptr, "0 0 0 0 1 0 0 0 0 [] 0 0"},
      {"b32", kInt, 2, nullptr, nullptr},
      {"bByte", kInt, 1, nullptr, "0 0 0 0 0 1 0 0 0 [] 0 0"},
      {"bByte", kInt, -1, nullptr, nullptr},
      {"u64", kInt, 9223372036854775807, nullptr, "0 0 0 0 0 0 9223372036854775807 0 0 [] 0 0"},
      {"u64", kInt, -1, nullptr, nullptr},
      {"when", kInt, 5, nullptr, nullptr},
      {"bin8", kInt, 5, nullptr, nullptr},
      // Text for an integer field is strict decimal.
      {"u32", kText, 0, "4000000000", "0 0 4000000000 0 0 0 0 0 0 [] 0 0"},
      {"i32", kText, 0, "-7", "0 0 0 4294967289 0 0 0 0 0 [] 0 0"},
      {"u32", kText, 0, "12a", nullptr},
      {"u32", kText, 0, " 12", nullptr},
      {"u32", kText, 0, "+12", nullptr},
      {"u32", kText, 0, "", nullptr},
      {"u8", kText, 0, "300", nullptr},
      // Text fields take text only; other kinds of value fit nothing.
      {"text", kText, 0, "Zoë", "0 0 0 0 0 0 0 0 0 [Zoë] 0 0"},
      {"text", kInt, 5, nullptr, nullptr},
      {"u32", kEmpty, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + (c.text != nullptr ? c.text : std::to_string(c.number)));
    record = EditRecord();
    const std::string before = Fields(record);
    CItemBase* const item = FindItem(dialog, c.item);
    ornwick::test::ClearItemCalls();
    log_.clear();
    if (c.how == kInt) {
      item->SetValueInt(c.number, 0, 0);
    } else {
      cNodeValue value;
      if (c.how == kText) value.SetString(c.text);
      item->SetValue(value);
    }
    const std::string path = std::string(c.item);
    if (c.after != nullptr) {
      EXPECT_EQ(Fields(record), c.after);
      EXPECT_EQ(EditOps(), (std::vector<std::string>{"EditField " + path}));
      ASSERT_FALSE(log_.empty());
      EXPECT_EQ(log_.front(), "d.OnChangingData(" + path + ": -)");
    } else {
      EXPECT_EQ(Fields(record), before);
      EXPECT_EQ(EditOps(), (std::vector<std::string>{"EditRefused " + path}));
      EXPECT_EQ(log_, Log{});
    }
  }

  // An item without a field edits nothing and tells no one, as before.
  CItemBase* const plain = FindItem(dialog, "plain");
  bool heard = false;
  ornwick::test::DataOf(plain).valueSet = [&](const cNodeValue&) { heard = true; };
  ornwick::test::ClearItemCalls();
  log_.clear();
  record = EditRecord();
  plain->SetValueInt(3, 1, 2);
  plain->SetValue(cNodeValue("4"));
  EXPECT_TRUE(heard);
  EXPECT_EQ(Fields(record), Fields(EditRecord()));
  EXPECT_EQ(EditOps(), std::vector<std::string>{});
  EXPECT_EQ(log_, Log{});
  root->Destroy();
}

TEST_F(OrnwickEditTest, ValueAndCheckReadWhatTheFieldHolds) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "s", R"(
dialog d
  edit u8 - | field(u8)
  edit u16 - | field(u16)
  edit u32 - | field(u32)
  edit i32 - | field(i32)
  edit b32 - | field(b32)
  edit bByte - | field(bByte)
  edit u64 - | field(u64)
  edit text - | field(text)
  edit result - | field(Reputation.Result)
  edit note - | field(Reputation.Note)
  edit when - | field(when)
  edit missing - | field(nothing)
  edit plain
)"));
  auto* dialog = dynamic_cast<CDialogItem*>(Build(root, "s"));
  ASSERT_NE(dialog, nullptr);
  EditRecord record;
  dialog->BindData(&record, 0, 0);
  // What every item answers without a field of its own to read.
  for (tDWORD i = 0; i < dialog->GetChildCount(); ++i) {
    ornwick::test::ItemData& data = ornwick::test::DataOf(dialog->GetChild(i));
    data.readValue = [](cNodeValue& value) { value.SetString("shown"); };
    data.text = "shown";
    data.check = 2;
  }

  enum How { kInt, kText, kNone };
  struct Case {
    const char* item;
    How how;
    std::int64_t number;
    const char* text;
    tDWORD kind;       // of the value read
    const char* read;  // its text
    tDWORD check;
  };
  const Case cases[] = {
      {"u8", kInt, 255, nullptr, cNodeValue::kInteger, "255", 1},
      {"u8", kInt, 0, nullptr, cNodeValue::kInteger, "0", 0},
      {"u16", kInt, 65535, nullptr, cNodeValue::kInteger, "65535", 1},
      {"u32", kInt, 4294967295, nullptr, cNodeValue::kInteger, "4294967295", 1},
      {"u32", kInt, -2147483648, nullptr, cNodeValue::kInteger, "2147483648", 1},
      {"u32", kText, 0, "4000000000", cNodeValue::kInteger, "4000000000", 1},
      // The converter's signed 32-bit ids read back signed.
      {"i32", kInt, -7, nullptr, cNodeValue::kInteger, "-7", 1},
      {"i32", kInt, 4294967295, nullptr, cNodeValue::kInteger, "-1", 1},
      {"b32", kInt, 1, nullptr, cNodeValue::kInteger, "1", 1},
      {"b32", kInt, 0, nullptr, cNodeValue::kInteger, "0", 0},
      {"bByte", kInt, 1, nullptr, cNodeValue::kInteger, "1", 1},
      {"u64", kInt, 9223372036854775807, nullptr, cNodeValue::kInteger, "9223372036854775807", 1},
      {"result", kInt, 41, nullptr, cNodeValue::kInteger, "41", 1},
      // Text has no check state of its own.
      {"text", kText, 0, "Zoë", cNodeValue::kText, "Zoë", 2},
      {"text", kText, 0, "", cNodeValue::kText, "", 2},
      {"note", kText, 0, "a note", cNodeValue::kText, "a note", 2},
      // A date-time reads as its number, though no edit writes it.
      {"when", kNone, 0, nullptr, cNodeValue::kInteger, "0", 0},
      // A field no bound object has, an item without a field.
      {"missing", kNone, 0, nullptr, cNodeValue::kText, "shown", 2},
      {"plain", kInt, 5, nullptr, cNodeValue::kText, "shown", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + (c.text != nullptr ? c.text : std::to_string(c.number)));
    record = EditRecord();
    record.text.AssignNarrow("before");
    CItemBase* const item = FindItem(dialog, c.item);
    if (c.how == kInt) item->SetValueInt(c.number, 0, 0);
    if (c.how == kText) item->SetValue(cNodeValue(c.text));
    cNodeValue value("stale");
    item->GetValue(value);
    std::string text;
    EXPECT_EQ(value.GetKind(), c.kind);
    EXPECT_EQ(value.ToString(text), c.read);
    EXPECT_EQ(item->GetCheck(), c.check);
    // The item's text is the same read.
    std::string shown = "stale";
    item->GetText(shown);
    EXPECT_EQ(shown, c.read);
  }

  // A field changed behind the item's back reads as it is now.
  record.u16 = 7;
  cNodeValue value;
  FindItem(dialog, "u16")->GetValue(value);
  EXPECT_EQ(value.ToInt64(), 7);
  root->Destroy();
}

// The calls withdrawn once the items are made.
TEST_F(OrnwickEditTest, NoFieldIsEditedOrReadWhileTheProductPublishesNoCalls) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "s", "dialog d\n  edit u32 - | field(u32)"));
  auto* dialog = dynamic_cast<CDialogItem*>(Build(root, "s"));
  ASSERT_NE(dialog, nullptr);
  EditRecord record;
  record.u32 = 3;
  dialog->BindData(&record, 0, 0);
  CItemBase* const item = FindItem(dialog, "u32");
  tPROPID property = 0;
  ASSERT_EQ(root_->RegisterCustomPropId(&property, ornwick::kProductCallsProperty, ornwick::kBaseGuiPropertyFlags),
            quindle::kOk);
  ASSERT_EQ(root_->SetPropPtr(property, nullptr), quindle::kOk);
  ornwick::test::ItemData& data = ornwick::test::DataOf(item);
  data.readValue = [](cNodeValue& value) { value.SetString("shown"); };
  data.check = 2;

  item->SetValueInt(5, 0, 0);
  EXPECT_EQ(EditOps(), (std::vector<std::string>{"EditRefused u32"}));
  EXPECT_EQ(record.u32, 3u);
  cNodeValue value;
  item->GetValue(value);
  std::string text;
  EXPECT_EQ(value.ToString(text), "shown");
  EXPECT_EQ(item->GetCheck(), 2u);

  ASSERT_EQ(tgbgui::PublishBaseGuiCalls(*root_), quindle::kOk);
  item->SetValueInt(5, 0, 0);
  EXPECT_EQ(record.u32, 5u);
  EXPECT_EQ(item->GetCheck(), 1u);
  root->Destroy();
}

// A root the product published no calls for would skip its sinks unseen: none is made, and a sink
// call asked once the calls are withdrawn is refused; each refusal is traced.
TEST_F(OrnwickTest, WithoutTheProductsCallsNoRootIsMadeAndSinkCallsAreRefusedAndTraced) {
  LoggingSink rootSink("root", &log_);
  CRootItem* root = ornwick::test::CreateRoot(&rootSink, false);
  ASSERT_NE(root, nullptr);
  log_.clear();
  tPROPID property = 0;
  ASSERT_EQ(root_->RegisterCustomPropId(&property, ornwick::kProductCallsProperty, ornwick::kBaseGuiPropertyFlags),
            quindle::kOk);
  ASSERT_EQ(root_->SetPropPtr(property, nullptr), quindle::kOk);
  const std::size_t before = QuindleTestHooks()->TraceCount();

  EXPECT_EQ(ornwick::test::CreateRoot(nullptr), nullptr);
  ornwick::test::NotifyItemChanged(root);
  EXPECT_TRUE(log_.empty());
  std::vector<std::string> traced;
  for (std::size_t i = before; i < QuindleTestHooks()->TraceCount(); ++i) {
    tDWORD level = 0;
    traced.push_back(QuindleTestHooks()->TraceLine(i, nullptr, &level));
    EXPECT_EQ(level, 200u);
  }
  EXPECT_EQ(traced, (std::vector<std::string>{
                        "ornwick: CreateRoot refused: the product published no calls (QL_BASE_GUI_PRODUCT_PROP)",
                        "ornwick: OnItemChanged refused: the product published no calls (QL_BASE_GUI_PRODUCT_PROP)"}));

  ASSERT_EQ(tgbgui::PublishBaseGuiCalls(*root_), quindle::kOk);
  root->Destroy();
  EXPECT_EQ(log_, (Log{"root.OnDestroy()", "root.SetItem(null)"}));
}

TEST_F(OrnwickEditTest, PathsReachBasePartsAndEmbeddedObjectsOfTheNearestBindingThatHasTheField) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "s", R"(
dialog d
  group g
    edit inherited - | field(inherited)
    edit result - | field(Reputation.Result)
    edit note - | field(Reputation.Note)
    edit own - | field(Result)
    edit pointed - | field(pointed.Result)
    edit missing - | field(Reputation.Missing)
    edit short - | field(inherited.Result)
)"));
  auto* dialog = dynamic_cast<CDialogItem*>(Build(root, "s"));
  ASSERT_NE(dialog, nullptr);
  CItemBase* const group = FindItem(dialog, "g");
  EditRecord outer;
  EditInner elsewhere;
  outer.pointed = &elsewhere;
  EditInner first;
  EditInner second;
  dialog->BindData(&outer, 0, 0);
  // The group's objects have no "inherited" or "Reputation": those paths go on to the dialog's.
  group->BindNamedData("_a", &first);
  group->AddNamedData("_a", &second);

  struct Case {
    const char* item;
    const char* path;
    tDWORD* changed;  // null: refused
  };
  const Case cases[] = {
      {"inherited", "inherited", &outer.inherited},
      {"result", "Reputation.Result", &outer.Reputation.Result},
      {"own", "Result", &first.Result},  // the group's, the first bound there
      {"pointed", "pointed.Result", &elsewhere.Result},  // behind the pointer
      {"missing", "Reputation.Missing", nullptr},
      {"short", "inherited.Result", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ornwick::test::ClearItemCalls();
    FindItem(dialog, c.item)->SetValueInt(41, 0, 0);
    for (tDWORD* field : {&outer.inherited, &outer.Reputation.Result, &first.Result, &second.Result,
                          &elsewhere.Result}) {
      EXPECT_EQ(*field, field == c.changed ? 41u : 0u);
      *field = 0;
    }
    EXPECT_EQ(EditOps(), (std::vector<std::string>{(c.changed != nullptr ? "EditField " : "EditRefused ") +
                                                   std::string(c.path)}));
  }
  FindItem(dialog, "note")->SetValue(cNodeValue("a note"));
  EXPECT_EQ(Utf8(outer.Reputation.Note), "a note");

  // A pointer that holds nothing: the edit is refused and says why.
  outer.pointed = nullptr;
  ornwick::test::ClearItemCalls();
  FindItem(dialog, "pointed")->SetValueInt(41, 0, 0);
  EXPECT_EQ(EditOps(), (std::vector<std::string>{"EditRefused pointed.Result"}));
  tDWORD level = 0;
  EXPECT_EQ(std::string(QuindleTestHooks()->TraceLine(QuindleTestHooks()->TraceCount() - 1, nullptr, &level)),
            "ornwick: edit of \"pointed.Result\" refused: a pointer on the path holds no object");
  root->Destroy();
}

TEST_F(OrnwickEditTest, SinksAreAskedThenToldWhileTheItemAnswersTheChange) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "s", "dialog d\n  group g\n    edit e - | field(Reputation.Result)"));
  auto* dialog = dynamic_cast<CDialogItem*>(Build(root, "s"));
  ASSERT_NE(dialog, nullptr);
  CItemBase* const group = FindItem(dialog, "g");
  CItemBase* const edit = FindItem(dialog, "e");
  EditSink rootSink("root", &log_);
  EditSink dialogSink("d", &log_);
  EditSink groupSink("g", &log_);
  root->SetSink(&rootSink, false);
  dialog->SetSink(&dialogSink, false);
  group->SetSink(&groupSink, false);
  EditRecord record;
  EditInner other;
  group->BindNamedData(nullptr, &record);
  dialog->BindNamedData("_other", &other);
  StaleChange stale;
  ornwick::test::DataOf(edit).change = &stale;

  // The nearest sink may refuse: nothing is written and no one else hears of it.
  groupSink.allowChange = false;
  log_.clear();
  edit->SetValueInt(7, 0, 0);
  EXPECT_EQ(record.Reputation.Result, 0u);
  EXPECT_EQ(log_, Log{"g.OnChangingData(e: -)"});
  EXPECT_EQ(EditOps(), (std::vector<std::string>{"EditRefused Reputation.Result"}));

  // Asked before the field changes; told from the nearest sink up until one takes the change; then
  // every sink from the nearest up hears that the item changed (none can stop it). The record tells the object whose field changed
  // and whether it lies in a data root's data.
  groupSink.allowChange = true;
  dialogSink.tookChange = true;
  tDWORD seenBefore = 99;
  cSerializable* source = nullptr;
  bool inOwnDataRoot = false;
  bool inDialogsDataRoot = true;
  bool inNoDataRoot = true;
  cSerializable* enclosing = &other;
  groupSink.watch = [&](std::string_view slot, CItemBase* item) {
    if (slot == "OnChangingData") seenBefore = record.Reputation.Result;
    if (slot != "OnChangedData") return;
    CDataChange* const change = item->GetDataChange();
    ASSERT_NE(change, nullptr);
    source = change->GetSource();
    inOwnDataRoot = change->IsSourceIn(item->GetDataRoot());
    inDialogsDataRoot = change->IsSourceIn(dialog->GetDataRoot());
    inNoDataRoot = change->IsSourceIn(nullptr);
    enclosing = change->FindRecord(36, 0);
  };
  log_.clear();
  ornwick::test::ClearSinkCalls();
  ornwick::test::OnItemCall([&](const ornwick::test::ItemCall& call) {
    // Written, not yet reported: the item still answers what it did.
    if (call.op == "EditField") {
      EXPECT_EQ(edit->GetDataChange(), &stale);
    }
  });
  edit->SetValueInt(7, 0, 0);
  ornwick::test::OnItemCall(nullptr);
  EXPECT_EQ(seenBefore, 0u);
  EXPECT_EQ(record.Reputation.Result, 7u);
  EXPECT_EQ(log_, (Log{"g.OnChangingData(e: -)", "g.OnChangedData(e: Result=7)", "d.OnChangedData(e: Result=7)",
                       "g.OnItemChanged(e: Result=7)", "d.OnItemChanged(e: Result=7)",
                       "root.OnItemChanged(e: Result=7)"}));
  EXPECT_EQ(edit->GetDataChange(), &stale);
  std::vector<std::string> recorded;
  for (const ornwick::test::SinkCall& call : ornwick::test::SinkCalls()) recorded.push_back(call.slot);
  // The root's sink is asked first whether a policy enforces the field (before the edit and as the
  // item's state is refreshed).
  EXPECT_EQ(recorded, (std::vector<std::string>{"IsFieldLocked", "IsFieldLocked", "OnChangingData", "OnChangedData",
                                                "OnChangedData", "OnItemChanged", "OnItemChanged", "OnItemChanged"}));
  EXPECT_EQ(source, &record.Reputation);
  EXPECT_TRUE(inOwnDataRoot);
  EXPECT_FALSE(inDialogsDataRoot);  // bound below the dialog
  EXPECT_FALSE(inNoDataRoot);
  EXPECT_EQ(enclosing, nullptr);

  // The nearest sink that takes the change ends the report; a text value's record gives the text.
  groupSink.watch = nullptr;
  groupSink.tookChange = true;
  log_.clear();
  edit->SetValue(cNodeValue("12"));
  EXPECT_EQ(record.Reputation.Result, 12u);
  EXPECT_EQ(log_, (Log{"g.OnChangingData(e: -)", "g.OnChangedData(e: Result=12)", "g.OnItemChanged(e: Result=12)",
                       "d.OnItemChanged(e: Result=12)", "root.OnItemChanged(e: Result=12)"}));
  root->Destroy();
}

// A page's sink that offers its read-only flag to the scripts and takes the clicks of its buttons.
class ReadOnlyPageSink final : public CItemSink {
 public:
  void* GetBinding(const char* name, tDWORD, tDWORD) override {
    if (m_pItem == nullptr || std::string_view(name) != "ReadOnly") return nullptr;
    return m_pItem->GetRoot()->CreateBinding(&readOnly, quindle::kTypeBool32, 0);
  }
  bool OnClicked(CItemBase* item, tWord, tWord) override {
    clicked.push_back(item->m_strItemId);
    return true;
  }

  std::int32_t readOnly = 0;
  std::vector<std::string> clicked;
};

// A dialog d whose items are disabled while its sink's ReadOnly is set: a group g with an edit e of
// the record's u32 and a button b, then what `more` describes; the sink and the record bound.
struct ReadOnlyDialog {
  // False when the description did not build.
  bool Build(const char* more = "") {
    std::string description =
        "dialog d - | disabled(ReadOnly)\n"
        "  group g\n"
        "    edit e - | field(u32)\n"
        "    button b\n";
    description += more;
    root = ornwick::test::CreateRoot(nullptr);
    if (root == nullptr || !AddSection(root, "s", description.c_str())) return false;
    dialog = dynamic_cast<CDialogItem*>(ornwick::test::Build(root, "s"));
    if (dialog == nullptr) return false;
    dialog->SetSink(&sink, false);
    dialog->BindData(&record, 0, 0);
    group = FindItem(dialog, "g");
    edit = FindItem(dialog, "e");
    button = FindItem(dialog, "b");
    return true;
  }
  ~ReadOnlyDialog() {
    if (root != nullptr) root->Destroy();
  }

  ReadOnlyPageSink sink;
  EditRecord record;
  CRootItem* root = nullptr;
  CDialogItem* dialog = nullptr;
  CItemBase* group = nullptr;
  CItemBase* edit = nullptr;
  CItemBase* button = nullptr;
};

// A root sink that holds the fields of the items it names locked by policy, and notes the field
// binding each question came with: its field indices, innermost first.
class LockingRootSink final : public CItemSink {
 public:
  bool IsFieldLocked(CItemBase* item) override {
    std::vector<tDWORD>& chain = chains[item->m_strItemId];
    chain.clear();
    for (CFieldBinding* binding = item->GetFieldBinding(); binding != nullptr; binding = binding->GetParent()) {
      chain.push_back(binding->GetFieldIndex());
    }
    return std::find(locked.begin(), locked.end(), item->m_strItemId) != locked.end();
  }

  std::vector<std::string> locked;
  std::map<std::string, std::vector<tDWORD>> chains;
};

// A field the root sink holds locked is disabled and takes no edit, with the reason; the root sink is
// asked with the field's binding, each part of the path with its index; a free field beside it takes
// its edit, and the question's binding does not outlive it.
TEST_F(OrnwickEditTest, AFieldThePolicyEnforcesIsDisabledAndTakesNoEdit) {
  LockingRootSink rootSink;
  rootSink.locked = {"u32", "result"};
  CRootItem* const root = ornwick::test::CreateRoot(&rootSink, false);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(AddSection(root, "s",
                         "dialog d\n"
                         "  edit u32 - | field(u32)\n"
                         "  edit i32 - | field(i32)\n"
                         "  edit result - | field(Reputation.Result)\n"));
  auto* const dialog = dynamic_cast<CDialogItem*>(ornwick::test::Build(root, "s"));
  ASSERT_NE(dialog, nullptr);
  EditSink sink("d", &log_);
  dialog->SetSink(&sink, false);
  EditRecord record;
  dialog->BindData(&record, 0, 0);
  dialog->UpdateView(0);
  const auto disabled = [](CItemBase* item) { return (item->m_nState & 0x80) != 0; };
  const auto lastTrace = [] {
    const std::size_t count = QuindleTestHooks()->TraceCount();
    const char* const line = count > 0 ? QuindleTestHooks()->TraceLine(count - 1, nullptr, nullptr) : nullptr;
    return std::string(line != nullptr ? line : "");
  };

  struct Case {
    const char* id;
    const char* path;
    bool locked;
    std::vector<tDWORD> chain;
    const tDWORD* field;
  } const cases[] = {
      {"u32", "u32", true, {FieldIndex(record, "u32")}, &record.u32},
      {"i32", "i32", false, {FieldIndex(record, "i32")}, &record.i32},
      {"result", "Reputation.Result", true,
       {FieldIndex(record.Reputation, "Result"), FieldIndex(record, "Reputation")}, &record.Reputation.Result},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (const tDWORD index : c.chain) EXPECT_NE(index, product::kNoFieldIndex);
    CItemBase* const item = FindItem(dialog, c.id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(disabled(item), c.locked);
    EXPECT_EQ(rootSink.chains[c.id], c.chain);
    ornwick::test::ClearItemCalls();
    item->SetValueInt(7, 0, 0);
    EXPECT_EQ(*c.field, c.locked ? 0u : 7u);
    EXPECT_EQ(EditOps(), std::vector<std::string>{(c.locked ? "EditRefused " : "EditField ") + std::string(c.path)});
    if (c.locked) {
      EXPECT_EQ(lastTrace(), "ornwick: edit of \"" + std::string(c.path) + "\" refused: the policy enforces the field");
    }
    EXPECT_EQ(item->GetFieldBinding(), nullptr);
  }

  // Freed by the policy: the next update enables the field, which takes the edit.
  rootSink.locked.clear();
  dialog->UpdateView(0);
  CItemBase* const u32 = FindItem(dialog, "u32");
  EXPECT_FALSE(disabled(u32));
  u32->SetValueInt(9, 0, 0);
  EXPECT_EQ(record.u32, 9u);
  root->Destroy();
}

// disabled(NAME): the items below take no edit and no click while the variable is set, each
// refusal traced with the variable; once it is cleared they take them again.
TEST_F(OrnwickEditTest, ItemsUnderADisablingVariableTakeNoEditWhileItIsSet) {
  ReadOnlyDialog page;
  ASSERT_TRUE(page.Build());
  ReadOnlyPageSink& sink = page.sink;
  EditRecord& record = page.record;
  CItemBase* const edit = page.edit;
  CItemBase* const button = page.button;
  const auto lastTrace = [] {
    tDWORD level = 0;
    const std::size_t count = QuindleTestHooks()->TraceCount();
    const char* const line = count > 0 ? QuindleTestHooks()->TraceLine(count - 1, nullptr, &level) : nullptr;
    return std::string(line != nullptr ? line : "");
  };

  sink.readOnly = 1;
  ornwick::test::ClearItemCalls();
  edit->SetValueInt(7, 0, 0);
  EXPECT_EQ(record.u32, 0u);
  EXPECT_EQ(EditOps(), (std::vector<std::string>{"EditRefused u32"}));
  EXPECT_EQ(lastTrace(), "ornwick: edit of \"u32\" refused: the item is disabled while \"ReadOnly\" is set");
  button->RunCommand(0, 1, 0);
  EXPECT_TRUE(sink.clicked.empty());
  EXPECT_EQ(lastTrace(), "ornwick: click of \"b\" refused: the item is disabled while \"ReadOnly\" is set");

  sink.readOnly = 0;
  ornwick::test::ClearItemCalls();
  edit->SetValueInt(7, 0, 0);
  EXPECT_EQ(record.u32, 7u);
  EXPECT_EQ(EditOps(), (std::vector<std::string>{"EditField u32"}));
  button->RunCommand(0, 1, 0);
  EXPECT_EQ(sink.clicked, (std::vector<std::string>{"b"}));
}

// Disabled is one state: the bit the automation server answers as Enable is set on every item
// under a set disabling variable once the view is updated, and cleared with it; a bit a sink set
// refuses edits and clicks as well and stays the sink's; a variable no sink publishes is named once.
TEST_F(OrnwickEditTest, TheDisabledStateIsWhatRefusesEditsAndClicks) {
  ReadOnlyDialog page;
  ASSERT_TRUE(page.Build("  group h - | disabled(Missing)\n"));
  ReadOnlyPageSink& sink = page.sink;
  EditRecord& record = page.record;
  CDialogItem* const dialog = page.dialog;
  CItemBase* const group = page.group;
  CItemBase* const edit = page.edit;
  CItemBase* const button = page.button;
  const auto disabled = [](CItemBase* item) { return (item->m_nState & 0x80) != 0; };
  const auto traced = [](const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < QuindleTestHooks()->TraceCount(); ++i) {
      const char* const line = QuindleTestHooks()->TraceLine(i, nullptr, nullptr);
      if (line != nullptr && text == line) ++count;
    }
    return count;
  };

  sink.readOnly = 1;
  dialog->UpdateView(0);
  for (CItemBase* item : {static_cast<CItemBase*>(dialog), group, edit, button}) EXPECT_TRUE(disabled(item));
  sink.readOnly = 0;
  dialog->UpdateView(0);
  for (CItemBase* item : {static_cast<CItemBase*>(dialog), group, edit, button}) EXPECT_FALSE(disabled(item));

  // A group its sink disabled: the items under it answer disabled and take nothing.
  group->m_nState |= 0x80;
  ornwick::test::ClearItemCalls();
  edit->SetValueInt(7, 0, 0);
  button->RunCommand(0, 1, 0);
  EXPECT_EQ(record.u32, 0u);
  EXPECT_TRUE(sink.clicked.empty());
  EXPECT_TRUE(disabled(edit));
  EXPECT_EQ(EditOps(), (std::vector<std::string>{"EditRefused u32"}));
  dialog->UpdateView(0);
  EXPECT_TRUE(disabled(group));
  group->m_nState &= ~tDWORD{0x80};
  dialog->UpdateView(0);
  EXPECT_FALSE(disabled(edit));
  edit->SetValueInt(7, 0, 0);
  EXPECT_EQ(record.u32, 7u);

  // Built without a sink that publishes it, and asked again on each update: named once.
  EXPECT_EQ(traced("ornwick: disabled(Missing) of \"h\" refused: no sink from the item up publishes the variable"), 1u);
}

}  // namespace
