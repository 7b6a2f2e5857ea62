#include "internal.h"

#include "test_seam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pal::detail {

namespace {

struct DebugSink {
  tsa::Mutex mutex;
  std::string captured TSA_GUARDED_BY(mutex);
};

constinit std::atomic<bool> g_capturing{false};

// Never destroyed: output may come from threads still running at exit.
DebugSink& Sink() {
  static DebugSink* const sink = new DebugSink;
  return *sink;
}

// Read once: the environment may be changed later by other threads.
bool ToStderr() noexcept {
  static const bool toStderr = [] {
    const char* target = std::getenv("PAL_DEBUG_OUTPUT");
    return target != nullptr && std::strcmp(target, "stderr") == 0;
  }();
  return toStderr;
}

void Emit(std::string_view text) noexcept {
  if (g_capturing.load(std::memory_order_acquire)) {
    try {
      DebugSink& sink = Sink();
      tsa::Lock lock(sink.mutex);
      sink.captured.append(text);
      return;
    } catch (...) {
      return;  // debug output is best effort
    }
  }
  if (ToStderr()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

}  // namespace

}  // namespace pal::detail

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString != nullptr) {
    pal::detail::Emit(lpOutputString);
  }
}

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
  if (lpOutputString == nullptr) {
    return;
  }
  try {
    pal::detail::Emit(pal::detail::Utf16ToUtf8(lpOutputString));
  } catch (...) {
    // debug output is best effort
  }
}

namespace pal::detail::seam {

void SetDebugCapture(bool capturing) {
  g_capturing.store(capturing, std::memory_order_release);
  if (!capturing) TakeDebugOutput();
}

std::string TakeDebugOutput() {
  DebugSink& sink = Sink();
  tsa::Lock lock(sink.mutex);
  return std::exchange(sink.captured, std::string());
}

}  // namespace pal::detail::seam
