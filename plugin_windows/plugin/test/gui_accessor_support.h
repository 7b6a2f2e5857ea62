// What the accessors' tests share: accessors held as they are handed out, their texts and kinds,
// and a window that records the mouse messages a click sends it.
#pragma once

#include <plugin/gui_item_accessor.h>

#include <gtest/gtest.h>

#include <pal/oleaut.h>
#include <pal/windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace plugin::test {

struct Releaser {
  void operator()(IUnknown* object) const { object->Release(); }
};
using ItemPtr = std::unique_ptr<ICGUIItem, Releaser>;

// What a member handed out, as the accessor it is.
inline ItemPtr Taken(IDispatch* dispatch) { return ItemPtr(static_cast<ICGUIItem*>(dispatch)); }
inline CGUIAccessorBase* Base(ICGUIItem* item) { return static_cast<CGUIAccessorBase*>(item); }

// The text a member handed out, given back; "<null>" for none.
inline std::u16string TextOf(BSTR text) {
  std::u16string copy = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"<null>";
  SysFreeString(text);
  return copy;
}

// The description of the error object the last member left on this thread, which is then
// cleared; empty for none.
inline std::u16string TakeErrorText() {
  IErrorInfo* left = nullptr;
  if (GetErrorInfo(0, &left) != S_OK || left == nullptr) return {};
  BSTR description = nullptr;
  const HRESULT described = left->GetDescription(&description);
  left->Release();
  return SUCCEEDED(described) ? TextOf(description) : std::u16string();
}

inline LONG KindOf(ICGUIItem* item) {
  LONG kind = -1;
  EXPECT_TRUE(GuiItemKindOf(item, kind));
  return kind;
}

// A mouse message that a window of MakeClickedWindow's class received.
struct MouseMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const MouseMessage&) const = default;
};
// What those windows received, in order; the test clears it.
inline std::vector<MouseMessage>& MouseMessages() {
  static std::vector<MouseMessage> messages;
  return messages;
}

inline LRESULT CALLBACK RecordMouseMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_MOUSEMOVE && message <= WM_RBUTTONUP) MouseMessages().push_back({message, wParam, lParam});
  return DefWindowProcW(window, message, wParam, lParam);
}

// A new window of this thread that records the mouse messages it gets; the test destroys it.
inline HWND MakeClickedWindow() {
  static const ATOM windowClass = [] {
    WNDCLASSW description{};
    description.lpfnWndProc = RecordMouseMessages;
    description.lpszClassName = u"GuiControllerClickedWindow";
    return RegisterClassW(&description);
  }();
  EXPECT_NE(windowClass, 0);
  return CreateWindowExW(0, u"GuiControllerClickedWindow", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// The next `count` messages posted to this thread handed to their windows.
inline void DeliverPosted(std::size_t count) {
  MSG message{};
  for (std::size_t i = 0; i < count && GetMessageA(&message, nullptr, 0, 0) > 0; ++i) DispatchMessageA(&message);
}

}  // namespace plugin::test
