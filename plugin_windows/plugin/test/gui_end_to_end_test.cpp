// The automation server end to end: the loader's message loop serves the controller's class object,
// a page's GUI root lives and pumps on this thread, and a client on another thread drives a list
// through IDispatch as a script would.

#include "loader_test_support.h"

#include <plugin/gui_automation_server.h>
#include <plugin/gui_controller.h>
#include <plugin/gui_roots.h>
#include <plugin/plugin_module.h>
#include <plugin/quindleloader.h>

#include <ornwick/test_api.h>

#include "gui_accessor_support.h"

#include <gtest/gtest.h>

#include <pal/oleaut.h>
#include <pal/windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using plugin::test::MouseMessages;
using plugin::test::LoaderFolder;
using plugin::test::MouseMessage;
using plugin::test::PluginModuleIn;

// A member called through IDispatch by name, its arguments in declared order (texts are freed);
// what it answered in *out.
HRESULT Call(IDispatch* object, const char16_t* name, WORD kind, std::vector<VARIANT> arguments, VARIANT* out) {
  VariantInit(out);
  std::u16string member = name;
  LPOLESTR names[] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT answer = object->GetIDsOfNames(GUID_NULL, names, 1, 0x409, &id);
  std::reverse(arguments.begin(), arguments.end());  // the last argument comes first
  DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
  if (SUCCEEDED(answer)) answer = object->Invoke(id, GUID_NULL, 0x409, kind, &params, out, nullptr, nullptr);
  for (VARIANT& argument : arguments) {
    if (argument.vt == VT_BSTR) VariantClear(&argument);
  }
  return answer;
}

VARIANT Text(const char16_t* text) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(text);
  return value;
}

VARIANT Object(IDispatch* object) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_DISPATCH;
  value.pdispVal = object;
  return value;
}

// The object a member handed out; null (and a failure) for anything else.
IDispatch* ObjectOf(HRESULT answer, const VARIANT& result) {
  EXPECT_EQ(answer, S_OK);
  EXPECT_EQ(result.vt, VT_DISPATCH);
  return result.vt == VT_DISPATCH ? result.pdispVal : nullptr;
}

// The plug-in's library entry as it runs in the console: the GUI roots' slot, the registry of GUI
// roots and the COM module; the loader's folder is the complete one, with the base GUI in it.
class GuiEndToEndTest : public plugin::test::LoaderFixture {
 protected:
  void SetUp() override {
    LoaderFixture::SetUp();
    g_GuiRootTlsIndex = TlsAlloc();
    CGUIRootRegistry::Create();
    plugin::AttachGuiAutomationModule();
  }
  void TearDown() override {
    plugin::DetachGuiAutomationModule();
    CGUIRootRegistry::Destroy();
    TlsFree(g_GuiRootTlsIndex);
    g_GuiRootTlsIndex = TLS_OUT_OF_INDEXES;
    LoaderFixture::TearDown();
  }

  PluginModuleIn plugin_{LoaderFolder("complete")};
};

TEST_F(GuiEndToEndTest, AClientOnAnotherThreadWalksAPagesListAndClicksACellOnThePagesThread) {
  CQuindleLoader loader;
  ASSERT_EQ(loader.LoadQuindle(), 0);
  ASSERT_NE(loader.MessageLoopThreadId(), 0u);

  // The page: this thread's GUI root, the first of the load, listed without a name.
  CRootItem* const root = GetGuiRoot();
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(ornwick::test::AddSection(root, "page", "dialog page\n  list rules\n"));
  CItemBase* const page = ornwick::test::Build(root, "page");
  ASSERT_NE(page, nullptr);
  auto* const list = dynamic_cast<CListItem*>(ornwick::test::FindItem(page, "rules"));
  ASSERT_NE(list, nullptr);
  CRowNode* const rows = list->GetRootRowNode();
  ornwick::test::SetVirtualRows(rows, 3);
  CHeaderNode* const column = ornwick::test::AddColumn(list, nullptr, "name", "Name");
  const CListRow second{rows, 2};
  ornwick::test::SetListRect(list, &second, column, 0, CItemRect{10, 10, 30, 20});
  const HWND window = plugin::test::MakeClickedWindow();
  ornwick::test::SetListWindow(list, window);
  MouseMessages().clear();
  ornwick::test::ClearListCalls();
  ornwick::test::ClearItemCalls();

  std::vector<LONG> positions;
  IDispatch* cell = nullptr;
  HRESULT clicked = E_UNEXPECTED;
  std::atomic<bool> done{false};
  std::thread client([&] {
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_TRUE(SUCCEEDED(entered));
    IClassFactory* factory = nullptr;
    EXPECT_EQ(CoGetClassObject(plugin::GuiControllerClsid(), CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    IDispatch* controller = nullptr;
    if (factory != nullptr) {
      EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&controller)), S_OK);
      factory->Release();
    }
    VARIANT result;
    IDispatch* found = controller != nullptr
                           ? ObjectOf(Call(controller, u"GetObject", DISPATCH_METHOD, {Text(u"")}, &result), result)
                           : nullptr;
    IDispatch* listItem = nullptr;
    IDispatch* children = nullptr;
    IDispatch* columns = nullptr;
    IDispatch* name = nullptr;
    if (found != nullptr) {
      listItem = ObjectOf(Call(found, u"GetItem", DISPATCH_METHOD, {Text(u"rules")}, &result), result);
    }
    if (listItem != nullptr) {
      children = ObjectOf(Call(listItem, u"Children", DISPATCH_PROPERTYGET, {}, &result), result);
      columns = ObjectOf(Call(listItem, u"GetItem", DISPATCH_METHOD, {Text(u"cols")}, &result), result);
    }
    if (columns != nullptr) name = ObjectOf(Call(columns, u"GetItem", DISPATCH_METHOD, {Text(u"name")}, &result), result);
    while (children != nullptr && Call(children, u"Next", DISPATCH_METHOD, {}, &result) == S_OK &&
           result.vt == VT_BOOL && result.boolVal == VARIANT_TRUE && positions.size() < 10) {
      EXPECT_EQ(Call(children, u"Pos", DISPATCH_PROPERTYGET, {}, &result), S_OK);
      positions.push_back(result.lVal);
      if (positions.size() == 2 && name != nullptr) {
        cell = ObjectOf(Call(children, u"Cell", DISPATCH_METHOD, {Object(name)}, &result), result);
        if (cell != nullptr) clicked = Call(cell, u"Click", DISPATCH_METHOD, {}, &result);
      }
    }
    // Everything goes but the cell.
    for (IDispatch* object : {name, columns, children, listItem, found, controller}) {
      if (object != nullptr) object->Release();
    }
    if (SUCCEEDED(entered)) CoUninitialize();
    done = true;
  });
  while (!done) ornwick::test::PumpEvents(root, std::chrono::milliseconds(10));
  client.join();

  EXPECT_EQ(positions, (std::vector<LONG>{0, 1, 2}));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(clicked, S_OK);
  const LPARAM centre = MAKELPARAM(20, 15);
  EXPECT_EQ(MouseMessages(), (std::vector<MouseMessage>{{WM_MOUSEMOVE, 0, centre}, {WM_LBUTTONDOWN, 0, centre}, {WM_LBUTTONUP, 0, centre}}));
  // Every call on the GUI ran on the page's thread.
  const std::vector<ornwick::test::ListCall> listCalls = ornwick::test::ListCalls();
  const std::vector<ornwick::test::ItemCall> itemCalls = ornwick::test::ItemCalls();
  EXPECT_FALSE(listCalls.empty());
  EXPECT_FALSE(itemCalls.empty());
  for (const ornwick::test::ListCall& call : listCalls) EXPECT_EQ(call.thread, root->m_nThreadId) << call.op;
  for (const ornwick::test::ItemCall& call : itemCalls) EXPECT_EQ(call.thread, root->m_nThreadId) << call.op;
  EXPECT_EQ(root->m_nThreadId, GetCurrentThreadId());

  // The library stays while an accessor lives, also after the unload revoked the class object.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(loader.UnloadQuindle(), 0);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  cell->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(ornwick::test::LiveItems(), 0u);
  DestroyWindow(window);
}

}  // namespace
