// Copies the older framework's trace lines into the plug-in's uvo tracer, their levels mapped.
#pragma once

#include <quindle/types.h>

#include <atomic>
#include <cstdint>

namespace uvo {
struct ITracer;
}

class QuindleTraceForwarder {
 public:
  static QuindleTraceForwarder& Instance();

  // Sets the root's trace callback and level and keeps the tracer; level 0 does nothing. Throws
  // uvo::CheckResultFailedException when the root refuses.
  void Install(std::uint32_t maxLevel, uvo::ITracer* tracer);
  // Clears the callback and drops the tracer; never fails.
  void Remove() noexcept;

  static tERROR OnQuindleTrace(const char* text, void* unused, tDWORD level);

  QuindleTraceForwarder(const QuindleTraceForwarder&) = delete;
  QuindleTraceForwarder& operator=(const QuindleTraceForwarder&) = delete;

 private:
  QuindleTraceForwarder() = default;
  ~QuindleTraceForwarder();

  std::atomic<std::uint32_t> lockWord_{0};
  std::atomic<std::uint32_t>* lock_ = &lockWord_;
  uvo::ITracer* tracer_ = nullptr;
};
