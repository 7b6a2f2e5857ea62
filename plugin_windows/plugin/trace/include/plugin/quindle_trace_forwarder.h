// Copies the older framework's trace lines into the plug-in's uvo tracer, their levels mapped.
// The loader installs it once the root (g_QuindleRoot) and the tracer exist and removes it at
// unload.
#pragma once

#include <quindle/types.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <atomic>
#include <cstdint>

namespace uvo {
struct ITracer;
}

// The older framework's level for a uvo maximum level (100 to 1000 by hundreds); 0x7FFFFFFF
// for any other.
std::uint32_t QuindleLevelFromUvoLevel(std::uint32_t uvoLevel) noexcept;
// The uvo level of an older-framework line; 0 for a level the framework does not use.
std::uint32_t UvoLevelFromQuindleLevel(std::uint32_t quindleLevel) noexcept;

class QuindleTraceForwarder {
 public:
  static QuindleTraceForwarder& Instance();

  // Sets the root's trace callback and level and keeps a reference to the tracer; a level of 0
  // does nothing. Throws uvo::CheckResultFailedException when the root refuses a call.
  void Install(std::uint32_t maxLevel, uvo::ITracer* tracer);
  // Clears the callback and drops the tracer; never fails. A line in progress keeps its own
  // reference.
  void Remove() noexcept;

  // The root's callback for each line: `text` is NUL-terminated, `level` the framework's.
  static tERROR OnQuindleTrace(const char* text, void* unused, tDWORD level);

  QuindleTraceForwarder(const QuindleTraceForwarder&) = delete;
  QuindleTraceForwarder& operator=(const QuindleTraceForwarder&) = delete;

 private:
  QuindleTraceForwarder() = default;
  ~QuindleTraceForwarder();

  void Lock() noexcept;
  void Unlock() noexcept;
  // The kept tracer with a new reference, or null.
  uvo::iface_ptr_t<uvo::ITracer> TakeTracerReference() noexcept;
  // Puts `tracer` in place and gives back the one it replaces.
  uvo::iface_ptr_t<uvo::ITracer> ExchangeTracer(uvo::iface_ptr_t<uvo::ITracer> tracer) noexcept;

  // Held only to copy the tracer pointer and count a reference, never while writing.
  std::atomic<std::uint32_t> lock_{0};
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
};
