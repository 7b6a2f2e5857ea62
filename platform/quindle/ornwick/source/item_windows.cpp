// Headless windows of items: a registered window message sent to one reaches the item's sink as
// the window-message event. Each window lives until its item is removed.
#include "internal.h"

#include <ornwick/test_api.h>
#include <ornwick/window_messages.h>

#include <pal/windows.h>

#include <thread_safety/thread_safety.h>

#include <atomic>
#include <map>
#include <memory>

namespace ornwick {

namespace {

constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr char16_t kClassName[] = u"OrnwickItemWindow";

struct ItemWindows {
  tsa::Mutex mutex;
  std::map<HWND, CItemBase*> items TSA_GUARDED_BY(mutex);                                   // by window
  std::map<const CItemBase*, std::unique_ptr<CItemWindow>> windows TSA_GUARDED_BY(mutex);  // by item
};

// Trivially destroyed, so a removal during the process's exit still finds the table; the table
// itself goes when the module is unloaded with no window left (each load of the module would
// otherwise leave one behind), and a later use makes a new one.
std::atomic<ItemWindows*> g_windows{nullptr};

ItemWindows& TheWindows() {
  ItemWindows* current = g_windows.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  auto made = std::make_unique<ItemWindows>();
  if (g_windows.compare_exchange_strong(current, made.get(), std::memory_order_acq_rel)) return *made.release();
  return *current;
}

struct WindowsRelease {
  ~WindowsRelease() {
    ItemWindows* current = g_windows.load(std::memory_order_acquire);
    if (current == nullptr) return;
    {
      tsa::Lock lock(current->mutex);
      if (!current->items.empty() || !current->windows.empty()) return;
    }
    ItemWindows* const table = current;
    if (g_windows.compare_exchange_strong(current, nullptr)) delete table;
  }
} g_windowsRelease;

CItemBase* ItemOf(HWND window) {
  ItemWindows& all = TheWindows();
  tsa::Lock lock(all.mutex);
  const auto it = all.items.find(window);
  return it != all.items.end() ? it->second : nullptr;
}

LRESULT CALLBACK ItemWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message < kFirstRegisteredMessage || message > 0xFFFF) return DefWindowProcW(window, message, wParam, lParam);
  CItemBase* const item = ItemOf(window);
  if (item == nullptr || item->m_pSink == nullptr) return 0;
  WindowMessageEventData data{message, static_cast<std::uintptr_t>(wParam)};
  sinks::OnEvent(item->m_pSink, item, kWindowMessageEvent, &data);
  // A page's read-only message changes what its items take.
  pages::RefreshDisabledTree(*item);
  return 0;
}

bool RegisterItemWindowClass() {
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ItemWindowProc;
    windowClass.lpszClassName = kClassName;
    return RegisterClassW(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

namespace windows {

void Forget(const CItemBase* item) {
  std::unique_ptr<CItemWindow> window;
  {
    ItemWindows& all = TheWindows();
    tsa::Lock lock(all.mutex);
    const auto it = all.windows.find(item);
    if (it == all.windows.end()) return;
    window = std::move(it->second);
    all.windows.erase(it);
    all.items.erase(static_cast<HWND>(window->m_hWnd));
  }
  DestroyWindow(static_cast<HWND>(window->m_hWnd));
}

CItemWindow* Open(CItemBase* item) {
  if (item == nullptr || !RegisterItemWindowClass()) return nullptr;
  ItemWindows& all = TheWindows();
  {
    tsa::Lock lock(all.mutex);
    const auto it = all.windows.find(item);
    if (it != all.windows.end()) return it->second.get();
  }
  const HWND handle = CreateWindowExW(0, kClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (handle == nullptr) return nullptr;
  auto window = std::make_unique<CItemWindow>();
  window->m_hWnd = handle;
  CItemWindow* const made = window.get();
  {
    tsa::Lock lock(all.mutex);
    all.items[handle] = item;
    all.windows[item] = std::move(window);
  }
  test::DataOf(item).window = made;
  return made;
}

}  // namespace windows

namespace test {

CItemWindow* OpenItemWindow(CItemBase* item) { return windows::Open(item); }

}  // namespace test

}  // namespace ornwick
