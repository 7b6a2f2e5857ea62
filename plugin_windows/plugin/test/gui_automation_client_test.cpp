// An automation client in the process: the controller it makes through COM looks GUI roots up in
// the registry of GUI roots, over the runtime and ornwick.so.

#include <plugin/gui_automation_server.h>
#include <plugin/gui_controller.h>
#include <plugin/gui_item_accessor.h>
#include <plugin/plugin_module.h>

#include "gui_controller_fixture.h"

#include <gtest/gtest.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <string>
#include <vector>

namespace {

using plugin::test::Traced;

// What the test creator was asked for, standing for the accessor class.
struct Made {
  CRootItem* root;
  CItemBase* item;
  std::u16string id;
};
std::vector<Made> g_made;

// The accessor the creator hands out: a controller object, only to be told apart.
HRESULT TestCreator(CRootItem* root, CItemBase* item, const void* id, tCODEPAGE codePage, IDispatch** accessor) {
  cWString text;
  if (id != nullptr) static_cast<void>(text.Assign(id, codePage));
  g_made.push_back({root, item, text.ToStdString()});
  return plugin::CNdpAdminGUIController::Create(IID_IDispatch, reinterpret_cast<void**>(accessor));
}

// The library's COM module as its entry makes it, and the server started as the loader's thread
// starts it, beside the registry of GUI roots.
class AutomationClientTest : public plugin::test::GuiControllerTest {
 protected:
  void SetUp() override {
    GuiControllerTest::SetUp();
    plugin::AttachGuiAutomationModule();
    ASSERT_TRUE(plugin::RegisterGuiControllerServer());
    g_made.clear();
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    plugin::RevokeGuiControllerServer();
    plugin::DetachGuiAutomationModule();
    GuiControllerTest::TearDown();
  }

  // A controller as a client makes it: class object, then instance.
  static IDispatch* MakeController() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(CoGetClassObject(plugin::GuiControllerClsid(), CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    if (factory == nullptr) return nullptr;
    IDispatch* controller = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&controller)), S_OK);
    factory->Release();
    return controller;
  }

  // GetObject by its name and dispatch id; the page (null when none) in *page.
  static HRESULT GetObject(IDispatch* controller, const char16_t* name, IDispatch** page) {
    DISPID id = 0;
    OLECHAR member[] = u"GetObject";
    LPOLESTR names[] = {member};
    EXPECT_EQ(controller->GetIDsOfNames(GUID_NULL, names, 1, 0x409, &id), S_OK);
    EXPECT_EQ(id, 0x60020000);
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocString(name);
    DISPPARAMS params{&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    const HRESULT invoked = controller->Invoke(id, GUID_NULL, 0x409, DISPATCH_METHOD, &params, &result, nullptr,
                                               nullptr);
    VariantClear(&argument);
    EXPECT_TRUE(result.vt == VT_DISPATCH || result.vt == VT_EMPTY);
    *page = result.vt == VT_DISPATCH ? result.pdispVal : nullptr;
    return invoked;
  }

  pal::test::ScopedRegistryStore store_;
};

TEST_F(AutomationClientTest, FindsTheUnnamedRootWhileItIsListed) {
  IDispatch* controller = MakeController();
  ASSERT_NE(controller, nullptr);
  IDispatch* page = nullptr;

  EXPECT_EQ(GetObject(controller, u"Nowhere", &page), E_FAIL);
  EXPECT_TRUE(Traced("GUIController::GetObject(Nowhere) called", 400));
  EXPECT_EQ(page, nullptr);

  CRootItem* root = MakeRoot();
  ASSERT_TRUE(RegisterGuiRoot(root));
  EXPECT_FALSE(RegisterGuiRoot(MakeRoot()));
  // The library's own accessor class: an item accessor on the root.
  EXPECT_EQ(GetObject(controller, u"", &page), S_OK);
  ASSERT_NE(page, nullptr);
  LONG kind = -1;
  EXPECT_TRUE(plugin::GuiItemKindOf(page, kind));
  EXPECT_EQ(kind, plugin::kGuiItemKindItem);
  page->Release();
  page = nullptr;

  SetGuiItemAccessorCreator(&TestCreator);
  EXPECT_EQ(GetObject(controller, u"Nowhere", &page), E_FAIL);
  EXPECT_EQ(GetObject(controller, u"", &page), S_OK);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_made[0].root, root);
  EXPECT_EQ(g_made[0].item, root);
  EXPECT_EQ(g_made[0].id, u"");
  page->Release();

  // Unregistering drops the registry's lock on the root, and the name is unknown again.
  RemoveRoot(root);
  const std::size_t held = ornwick::test::LiveItems();
  UnregisterGuiRoot(root);
  EXPECT_EQ(ornwick::test::LiveItems(), held - 1);
  EXPECT_EQ(GetObject(controller, u"", &page), E_FAIL);
  controller->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // COM holds the class object
}

TEST_F(AutomationClientTest, StoppingTheServerEmptiesTheRegistry) {
  CRootItem* root = MakeRoot();
  ASSERT_TRUE(RegisterGuiRoot(root));
  IDispatch* controller = MakeController();
  ASSERT_NE(controller, nullptr);
  RemoveRoot(root);
  const std::size_t held = ornwick::test::LiveItems();

  plugin::RevokeGuiControllerServer();
  EXPECT_EQ(ornwick::test::LiveItems(), held - 1);
  SetGuiItemAccessorCreator(&TestCreator);
  IDispatch* page = nullptr;
  EXPECT_EQ(GetObject(controller, u"", &page), E_FAIL);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the client's controller lives on
  controller->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_TRUE(g_made.empty());
}

}  // namespace
