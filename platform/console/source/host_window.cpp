/*
 * Creates a zero-sized window whose procedure turns each message into a line of text before
 * passing it to the default handling. The procedure is static and finds its object through
 * g_current, which is why only one window may exist at a time. Lines pile up in the object's log
 * until TakeLog hands them over and leaves it empty.
 */
#include "host_window.h"

#include "text.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace console {

namespace {

constexpr const char16_t* kClassName = u"ConsoleHostWindow";

// The one host window of the process, which the procedure logs into.
HostWindow* g_current = nullptr;

}  // namespace

std::string MessageName(UINT message) {
  switch (message) {
    case WM_CREATE:
      return "WM_CREATE";
    case WM_DESTROY:
      return "WM_DESTROY";
    case WM_NCCREATE:
      return "WM_NCCREATE";
    case WM_NCDESTROY:
      return "WM_NCDESTROY";
    default:
      break;
  }
  char16_t name[256] = {};
  // Registered messages and clipboard formats share one name table, so this call also finds the
  // name of a registered message.
  const int length = GetClipboardFormatNameW(message, name, 256);
  if (length > 0) return Utf8(std::u16string_view(name, static_cast<std::size_t>(length)));
  char number[16];
  // Pads to four hex digits: message 16 gives "0x0010".
  std::snprintf(number, sizeof number, "0x%04X", message);
  return number;
}

HostWindow::HostWindow() {
  if (g_current != nullptr) throw std::logic_error("a host window exists already");
  // Registered once per process; a failed result is kept too, so later constructions throw as
  // well.
  static const ATOM windowClass = [] {
    WNDCLASSW description{};
    description.lpfnWndProc = Procedure;
    description.lpszClassName = kClassName;
    return RegisterClassW(&description);
  }();
  if (windowClass == 0) throw std::runtime_error("the host window's class cannot be registered");
  // Set before creation because the procedure already runs inside CreateWindowExW.
  g_current = this;
  window_ = CreateWindowExW(0, kClassName, u"Administration console", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                            nullptr);
  if (window_ == nullptr) {
    // The destructor does not run when a constructor throws, so the pointer is reset here.
    g_current = nullptr;
    throw std::runtime_error("the host window cannot be created");
  }
  // Its own creation is no news to the console.
  log_.clear();
}

HostWindow::~HostWindow() {
  // Sends its last messages to the procedure, which still needs g_current and the log.
  DestroyWindow(window_);
  g_current = nullptr;
}

std::vector<std::string> HostWindow::TakeLog() {
  return std::exchange(log_, {});
}

LRESULT CALLBACK HostWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_current != nullptr) {
    // An exception must not escape through the system's call into this procedure.
    try {
      g_current->log_.push_back(MessageName(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
    } catch (...) {
      // A message that cannot be logged is still answered.
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace console
