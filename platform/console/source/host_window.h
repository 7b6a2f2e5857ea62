#pragma once
// The console's window: the parent of the pages the host creates, and the window the pages send
// their messages to. Every message it receives goes into its log.

#include <pal/windows.h>

#include <string>
#include <vector>

namespace console {

class HostWindow {
 public:
  // Throws std::runtime_error when the window cannot be made. One at a time per process.
  HostWindow();
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND handle() const noexcept { return window_; }

  // The messages received since the last call, one line each: the message's registered name (else
  // its own name or number), wParam and lParam in decimal.
  std::vector<std::string> TakeLog();

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  std::vector<std::string> log_;
};

// The name of a window message: its registered name, WM_... for the layer's own, else 0x....
std::string MessageName(UINT message);

}  // namespace console
