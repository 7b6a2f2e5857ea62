#include "atom_table.h"
#include "guarded.h"
#include "internal.h"
#include "test_seam.h"

#include <pal/user.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pal::detail {

namespace {

constexpr std::size_t kMaxAtomName = 255;
constexpr std::size_t kMaxQueuedMessages = 10000;

// Window classes and registered window messages share one table, as they do on Windows.
AtomTable& UserAtoms() {
  static AtomTable* const table = new AtomTable;  // never destroyed: numbers live until the process ends
  return *table;
}

struct Window {
  WNDPROC procedure = nullptr;
  HWND parent = nullptr;
  DWORD thread = 0;
  DWORD process = 0;
  std::vector<HWND> children;
  bool destroying = false;
};

struct WindowManager {
  tsa::Mutex mutex;
  std::map<ATOM, WNDPROC> classes TSA_GUARDED_BY(mutex);
  std::unordered_map<ULONG_PTR, Window> windows TSA_GUARDED_BY(mutex);
  // Handles are never given out twice, so a destroyed window's handle stays invalid.
  ULONG_PTR next TSA_GUARDED_BY(mutex) = 0x10000;
  HWND foreground TSA_GUARDED_BY(mutex) = nullptr;
};

WindowManager& Windows() {
  static WindowManager* const manager = new WindowManager;  // outlives every thread's windows
  return *manager;
}

ULONG_PTR Key(HWND window) noexcept {
  return reinterpret_cast<ULONG_PTR>(window);
}

// The procedure of a live window, or null with 1400.
WNDPROC ProcedureOf(HWND window) {
  WindowManager& manager = Windows();
  tsa::Lock lock(manager.mutex);
  const auto found = manager.windows.find(Key(window));
  if (found == manager.windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return found->second.procedure;
}

// --------------------------------------------------------------------------- thread queues

struct MessageQueue {
  tsa::Mutex mutex;
  std::condition_variable posted;
  std::deque<MSG> messages TSA_GUARDED_BY(mutex);
};

struct QueueRegistry {
  tsa::Mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues TSA_GUARDED_BY(mutex);
};

QueueRegistry& Queues() {
  static QueueRegistry* const registry = new QueueRegistry;  // threads end after static destruction
  return *registry;
}

// The calling thread's queue, listed while the thread lives.
class ThreadQueue {
 public:
  ThreadQueue() : id_(GetCurrentThreadId()), queue_(std::make_shared<MessageQueue>()) {
    QueueRegistry& registry = Queues();
    tsa::Lock lock(registry.mutex);
    registry.queues[id_] = queue_;
  }
  ~ThreadQueue() {
    QueueRegistry& registry = Queues();
    tsa::Lock lock(registry.mutex);
    const auto found = registry.queues.find(id_);
    if (found != registry.queues.end() && found->second == queue_) registry.queues.erase(found);
  }
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  MessageQueue& queue() noexcept { return *queue_; }

 private:
  DWORD id_;
  std::shared_ptr<MessageQueue> queue_;
};

std::shared_ptr<MessageQueue> QueueOf(DWORD thread) {
  QueueRegistry& registry = Queues();
  tsa::Lock lock(registry.mutex);
  const auto found = registry.queues.find(thread);
  return found != registry.queues.end() ? found->second : nullptr;
}

// Throws std::bad_alloc.
MessageQueue& CurrentQueue() {
  thread_local ThreadQueue queue;
  return queue.queue();
}

// Appends the message to the thread's queue: FALSE with 1444 for a thread without one, 1816 when
// it is full.
BOOL PostToThread(DWORD thread, const MSG& message) {
  const std::shared_ptr<MessageQueue> target = thread != 0 ? QueueOf(thread) : nullptr;
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  {
    tsa::Lock lock(target->mutex);
    if (target->messages.size() >= kMaxQueuedMessages) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return FALSE;
    }
    target->messages.push_back(message);
  }
  target->posted.notify_all();
  return TRUE;
}

bool InFilter(const MSG& message, HWND window, UINT first, UINT last) noexcept {
  if (window != nullptr && message.hwnd != window) return false;
  if (first == 0 && last == 0) return true;
  return message.message >= first && message.message <= last;
}

std::optional<std::string> CheckedMessageName(LPCSTR utf8) {
  if (utf8 == nullptr || utf8[0] == '\0') return std::nullopt;
  std::string name(utf8);
  if (Utf8ToUtf16(name).size() > kMaxAtomName) return std::nullopt;
  return name;
}

UINT RegisterMessageName(const std::optional<std::string>& name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (const auto atom = UserAtoms().Add(*name)) return *atom;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

// Destroys `window` and its children; the window exists and is not being destroyed.
void DestroyTree(HWND window) {
  WNDPROC procedure = nullptr;
  {
    WindowManager& manager = Windows();
    tsa::Lock lock(manager.mutex);
    Window& entry = manager.windows.at(Key(window));
    entry.destroying = true;
    procedure = entry.procedure;
  }
  procedure(window, WM_DESTROY, 0, 0);
  for (;;) {
    HWND child = nullptr;
    {
      WindowManager& manager = Windows();
      tsa::Lock lock(manager.mutex);
      for (const HWND candidate : manager.windows.at(Key(window)).children) {
        if (!manager.windows.at(Key(candidate)).destroying) {
          child = candidate;
          break;
        }
      }
    }
    if (child == nullptr) break;
    DestroyTree(child);
  }
  procedure(window, WM_NCDESTROY, 0, 0);
  WindowManager& manager = Windows();
  tsa::Lock lock(manager.mutex);
  const auto found = manager.windows.find(Key(window));
  const HWND parent = found->second.parent;
  manager.windows.erase(found);
  if (manager.foreground == window) manager.foreground = nullptr;
  if (parent == nullptr) return;
  const auto parentEntry = manager.windows.find(Key(parent));
  if (parentEntry == manager.windows.end()) return;
  auto& siblings = parentEntry->second.children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (*it == window) {
      siblings.erase(it);
      break;
    }
  }
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
  return GuardedLastError<UINT>(0, [&]() -> UINT {
    std::optional<std::string> name;
    if (lpString != nullptr && lpString[0] != u'\0' && std::u16string_view(lpString).size() <= kMaxAtomName)
      name = Utf16ToUtf8(lpString);
    return RegisterMessageName(name);
  });
}

UINT WINAPI RegisterWindowMessageA(LPCSTR lpString) {
  return GuardedLastError<UINT>(0, [&]() -> UINT { return RegisterMessageName(CheckedMessageName(lpString)); });
}

int WINAPI GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount) {
  return GuardedLastError<int>(0, [&]() -> int {
    const auto name = format >= AtomTable::kFirst && format <= AtomTable::kLast
                          ? UserAtoms().Name(static_cast<ATOM>(format))
                          : std::nullopt;
    if (!name || lpszFormatName == nullptr || cchMaxCount <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const std::u16string wide = Utf8ToUtf16(*name);
    const std::size_t count = std::min(wide.size(), static_cast<std::size_t>(cchMaxCount) - 1);
    wide.copy(lpszFormatName, count);
    lpszFormatName[count] = u'\0';
    return static_cast<int>(count);
  });
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
  if (lpWndClass == nullptr || lpWndClass->lpfnWndProc == nullptr || lpWndClass->lpszClassName == nullptr ||
      lpWndClass->lpszClassName[0] == u'\0' || std::u16string_view(lpWndClass->lpszClassName).size() > kMaxAtomName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GuardedLastError<ATOM>(0, [&]() -> ATOM {
    const std::string name = Utf16ToUtf8(lpWndClass->lpszClassName);
    WindowManager& manager = Windows();
    tsa::Lock lock(manager.mutex);
    if (const auto atom = UserAtoms().Find(name); atom && manager.classes.count(*atom) != 0) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
    const auto atom = UserAtoms().Add(name);
    if (!atom) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    manager.classes.emplace(*atom, lpWndClass->lpfnWndProc);
    return *atom;
  });
}

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
  return GuardedLastError<HWND>(nullptr, [&]() -> HWND {
    (void)CurrentQueue();
    if (hWndParent == HWND_MESSAGE) hWndParent = nullptr;
    HWND window = nullptr;
    WNDPROC procedure = nullptr;
    {
      std::optional<ATOM> atom;
      if (reinterpret_cast<ULONG_PTR>(lpClassName) <= 0xFFFFu) {
        atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(lpClassName));
      } else {
        atom = UserAtoms().Find(Utf16ToUtf8(lpClassName));
      }
      WindowManager& manager = Windows();
      tsa::Lock lock(manager.mutex);
      const auto found = atom ? manager.classes.find(*atom) : manager.classes.end();
      if (found == manager.classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
      }
      Window* parent = nullptr;
      if (hWndParent != nullptr) {
        const auto parentEntry = manager.windows.find(Key(hWndParent));
        if (parentEntry == manager.windows.end() || parentEntry->second.destroying) {
          SetLastError(ERROR_INVALID_WINDOW_HANDLE);
          return nullptr;
        }
        parent = &parentEntry->second;
        parent->children.reserve(parent->children.size() + 1);
      }
      procedure = found->second;
      window = reinterpret_cast<HWND>(manager.next);
      Window entry;
      entry.procedure = procedure;
      entry.parent = hWndParent;
      entry.thread = GetCurrentThreadId();
      entry.process = GetCurrentProcessId();
      manager.windows.emplace(Key(window), std::move(entry));
      manager.next += 4;
      if (parent != nullptr) parent->children.push_back(window);
    }
    CREATESTRUCTW create{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X,
                         static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
    const LPARAM createParam = reinterpret_cast<LPARAM>(&create);
    if (procedure(window, WM_NCCREATE, 0, createParam) == FALSE ||
        procedure(window, WM_CREATE, 0, createParam) == -1) {
      if (IsWindow(window)) DestroyWindow(window);
      return nullptr;
    }
    return IsWindow(window) ? window : nullptr;
  });
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    {
      WindowManager& manager = Windows();
      tsa::Lock lock(manager.mutex);
      const auto found = manager.windows.find(Key(hWnd));
      if (found == manager.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
      }
      if (found->second.thread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      // A procedure that destroys its window while it is being destroyed changes nothing.
      if (found->second.destroying) return TRUE;
    }
    DestroyTree(hWnd);
    return TRUE;
  });
}

BOOL WINAPI IsWindow(HWND hWnd) {
  WindowManager& manager = Windows();
  tsa::Lock lock(manager.mutex);
  return manager.windows.count(Key(hWnd)) != 0 ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcW(HWND /*hWnd*/, UINT Msg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  return Msg == WM_NCCREATE ? TRUE : 0;
}

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  const WNDPROC procedure = GuardedLastError<WNDPROC>(nullptr, [&] { return ProcedureOf(hWnd); });
  return procedure != nullptr ? procedure(hWnd, Msg, wParam, lParam) : 0;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    (void)CurrentQueue();
    return PostToThread(idThread, MSG{nullptr, Msg, wParam, lParam, GetTickCount(), POINT{0, 0}});
  });
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    const DWORD thread = GetWindowThreadProcessId(hWnd, nullptr);
    if (thread == 0) return FALSE;
    return PostToThread(thread, MSG{hWnd, Msg, wParam, lParam, GetTickCount(), POINT{0, 0}});
  });
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  WindowManager& manager = Windows();
  tsa::Lock lock(manager.mutex);
  const auto found = manager.windows.find(Key(hWnd));
  if (found == manager.windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (lpdwProcessId != nullptr) *lpdwProcessId = found->second.process;
  return found->second.thread;
}

HWND WINAPI GetForegroundWindow() {
  WindowManager& manager = Windows();
  tsa::Lock lock(manager.mutex);
  return manager.foreground;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  WindowManager& manager = Windows();
  tsa::Lock lock(manager.mutex);
  if (manager.windows.count(Key(hWnd)) == 0) return FALSE;
  manager.foreground = hWnd;
  return TRUE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hWnd != nullptr && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  return GuardedLastError<BOOL>(-1, [&]() -> BOOL {
    MessageQueue& queue = CurrentQueue();
    tsa::UniqueLock lock(queue.mutex);
    for (;;) {
      for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (!InFilter(*it, hWnd, wMsgFilterMin, wMsgFilterMax)) continue;
        *lpMsg = *it;
        queue.messages.erase(it);
        return lpMsg->message == WM_QUIT ? FALSE : TRUE;
      }
      queue.posted.wait(lock.native());
    }
  });
}

BOOL WINAPI TranslateMessage(const MSG* /*lpMsg*/) {
  return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) return 0;
  return SendMessageW(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

bool pal::detail::seam::QueuedMessages(DWORD thread, std::size_t& count) {
  count = 0;
  const std::shared_ptr<MessageQueue> queue = QueueOf(thread);
  if (queue == nullptr) return false;
  tsa::Lock lock(queue->mutex);
  count = queue->messages.size();
  return true;
}
