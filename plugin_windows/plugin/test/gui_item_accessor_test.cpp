// The accessors of the GUI automation server: ICGUIItem's member table and the accessor base.

#include <plugin/gui_automation_server.h>
#include <plugin/gui_item_accessor.h>

#include "gui_controller_fixture.h"

#include <gtest/gtest.h>

#include <pal/oleaut.h>
#include <pal/windows.h>

#include <string>
#include <vector>

namespace {

using plugin::CGUIAccessorBase;
using plugin::ICGUIItem;

// An accessor of a kind that overrides nothing.
class BareAccessor final : public CGUIAccessorBase {
 public:
  explicit BareAccessor(plugin::GuiItemKind kind) noexcept : CGUIAccessorBase(kind) {}
};

DISPID IdOf(IDispatch* object, const char16_t* name) {
  std::u16string text = name;
  LPOLESTR names[] = {text.data()};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, names, 1, 0x409, &id), S_OK) << std::string(text.begin(), text.end());
  return id;
}

class GuiAccessorBaseTest : public plugin::test::GuiControllerTest {};

TEST_F(GuiAccessorBaseTest, TheTableListsTheMembersInOrderWithTheirIdsAndEveryOneIsNotImplementedByDefault) {
  struct Member {
    const char16_t* name;
    DISPID id;
    WORD kind;
  };
  const Member members[] = {
      {u"X", 1, DISPATCH_PROPERTYGET},          {u"Y", 2, DISPATCH_PROPERTYGET},
      {u"Width", 3, DISPATCH_PROPERTYGET},      {u"Height", 4, DISPATCH_PROPERTYGET},
      {u"Text", 5, DISPATCH_PROPERTYGET},       {u"Icon", 6, DISPATCH_PROPERTYGET},
      {u"ToolTip", 7, DISPATCH_PROPERTYGET},    {u"Enable", 8, DISPATCH_PROPERTYGET},
      {u"Check", 9, DISPATCH_PROPERTYGET},      {u"Hide", 10, DISPATCH_PROPERTYGET},
      {u"ValueInteger", 11, DISPATCH_PROPERTYGET}, {u"Id", 12, DISPATCH_PROPERTYGET},
      {u"Pos", 13, DISPATCH_PROPERTYGET},       {u"Type", 14, DISPATCH_PROPERTYGET},
      {u"Background", 15, DISPATCH_PROPERTYGET}, {u"Selected", 16, DISPATCH_PROPERTYGET},
      {u"Expanded", 17, DISPATCH_PROPERTYGET},  {u"GetItem", 1001, DISPATCH_METHOD},
      {u"GetItemByIdx", 1002, DISPATCH_METHOD}, {u"GetCount", 1003, DISPATCH_METHOD},
      {u"Click", 1004, DISPATCH_METHOD},        {u"Select", 1005, DISPATCH_METHOD},
      {u"SetCheck", 1006, DISPATCH_METHOD},     {u"SetValueInteger", 1007, DISPATCH_METHOD},
      {u"SetValueString", 1008, DISPATCH_METHOD}, {u"GetParent", 1009, DISPATCH_METHOD},
      {u"DoCommand", 1010, DISPATCH_METHOD},    {u"Expand", 1011, DISPATCH_METHOD},
      {u"Dump", 1012, DISPATCH_METHOD},         {u"WaitForEnd", 1013, DISPATCH_METHOD},
      {u"Clone", 1014, DISPATCH_METHOD},        {u"Next", 50, DISPATCH_METHOD},
      {u"Children", 51, DISPATCH_PROPERTYGET},  {u"HasChildren", 52, DISPATCH_PROPERTYGET},
      {u"Cell", 53, DISPATCH_METHOD},
  };
  ASSERT_EQ(std::size(members), std::size(CGUIAccessorBase::kMembers));
  BareAccessor* accessor = nullptr;
  ASSERT_EQ(CGUIAccessorBase::Make(accessor, plugin::kGuiItemKindListColumn), S_OK);
  IDispatch* dispatch = static_cast<ICGUIItem*>(accessor);
  for (std::size_t i = 0; i < std::size(members); ++i) {
    const Member& m = members[i];
    const std::string name(m.name, m.name + std::char_traits<char16_t>::length(m.name));
    EXPECT_EQ(std::u16string(CGUIAccessorBase::kMembers[i].name), m.name) << i;
    EXPECT_EQ(CGUIAccessorBase::kMembers[i].kinds, m.kind) << name;
    EXPECT_EQ(IdOf(dispatch, m.name), m.id) << name;
    // Only the required arguments are given: the optional ones take their defaults.
    std::vector<VARIANT> arguments;
    for (const plugin::com::DispatchArgument& argument : CGUIAccessorBase::kMembers[i].arguments) {
      if (argument.optional) continue;
      VARIANT value;
      VariantInit(&value);
      value.vt = argument.type;
      if (argument.type == VT_BSTR) value.bstrVal = SysAllocString(u"x");
      arguments.insert(arguments.begin(), value);
    }
    DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(dispatch->Invoke(m.id, GUID_NULL, 0x409, m.kind, &params, &result, nullptr, nullptr), E_NOTIMPL)
        << name;
    VariantClear(&result);
    for (VARIANT& value : arguments) VariantClear(&value);
  }
  accessor->Release();
}

TEST_F(GuiAccessorBaseTest, AnAccessorAnswersItsInterfacesAndKindAndHoldsTheModuleWhileItLives) {
  const LONG locksBefore = plugin::com::TheComModule().LockCount();
  BareAccessor* accessor = nullptr;
  ASSERT_EQ(CGUIAccessorBase::Make(accessor, plugin::kGuiItemKindWeekPlan), S_OK);
  EXPECT_EQ(plugin::com::TheComModule().LockCount(), locksBefore + 1);

  const IID* answered[] = {&IID_IUnknown, &IID_IDispatch, &plugin::IID_ICGUIItem, &plugin::IID_IGUIItemType};
  for (const IID* iid : answered) {
    void* object = nullptr;
    EXPECT_EQ(accessor->QueryInterface(*iid, &object), S_OK);
    ASSERT_NE(object, nullptr);
    static_cast<IUnknown*>(object)->Release();
  }
  void* other = nullptr;
  EXPECT_EQ(accessor->QueryInterface(plugin::IID_INdpAdminGUIController, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  LONG kind = -1;
  EXPECT_TRUE(plugin::GuiItemKindOf(static_cast<ICGUIItem*>(accessor), kind));
  EXPECT_EQ(kind, plugin::kGuiItemKindWeekPlan);
  EXPECT_FALSE(plugin::GuiItemKindOf(nullptr, kind));

  accessor->Release();
  EXPECT_EQ(plugin::com::TheComModule().LockCount(), locksBefore);
}

TEST(GuiAccessorText, PointersPrintAsTheSystemsPercentP) {
  EXPECT_EQ(plugin::PointerText(nullptr), std::string(2 * sizeof(void*), '0'));
  EXPECT_EQ(plugin::PointerText(reinterpret_cast<void*>(0xABCDEF)),
            std::string(2 * sizeof(void*) - 6, '0') + "ABCDEF");
}

}  // namespace
