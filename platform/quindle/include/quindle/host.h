// What a program that hosts a plug-in over this runtime may ask of the runtime the plug-in loaded
// (export QuindleHostCalls): the root it made, the framework interface that the task manager hands
// out as the managed agent's, and the trace lines it kept.
#pragma once

#include <quindle/types.h>

#include <cstddef>

class IQuindleRoot;
namespace uvo {
struct IObject;
}

struct QlHostCalls {
  // The root QuindleLoad made; null while none is loaded.
  IQuindleRoot* (*CurrentRoot)();
  // The agent's framework interface the task manager answers with; null withdraws it.
  void (*SetTaskManagerInterface)(uvo::IObject* frameworkInterface);
  // The trace lines the runtime has kept, oldest first; null past the last.
  std::size_t (*TraceCount)();
  const char* (*TraceLine)(std::size_t index);
  // The level a kept line was traced at; 0 past the last.
  tDWORD (*TraceLevel)(std::size_t index);
};

using QlHostCallsFunction = const QlHostCalls* (*)();

extern "C" __attribute__((visibility("default"))) const QlHostCalls* QuindleHostCalls();
