#pragma once
// Settings records of the thread manager and the thread pools; described
// structures (their descriptors are in the framework's tables).

#include <component/uvo/serialization/descriptor.h>

#include <cstdint>

namespace uvo {

struct ThreadManagerSettings {
  static constexpr std::uint32_t SerializationId = 0xB169848C;

  std::uint32_t maximumThreads = 0;
  std::uint32_t idleTimeout = 0;  // milliseconds
};

struct ThreadPoolParams {
  static constexpr std::uint32_t SerializationId = 0x31752E60;

  std::uint32_t MinimumThreads = 0;
  std::uint32_t MaximumThreads = 0;
  std::uint32_t DefaultThreadPriority = 0;
  bool AllowTerminating = false;
  std::uint32_t TerminateTimeout = 0;
  std::uint32_t YieldTimeout = 0;
  std::uint32_t TasksQueueMaxLen = 0;
  std::uint32_t MaxIdleTimeout = 0;  // milliseconds
};

struct ThreadPoolSettings {
  static constexpr std::uint32_t SerializationId = 0x8447E76F;

  std::uint32_t minimumThreads = 0;
  std::uint32_t maximumThreads = 0;
  std::uint32_t taskQueueMaxLength = 0;
  std::uint32_t idleTimeout = 0;  // milliseconds
  bool asyncReservation = false;
};

UVO_SER_DECLARE_DESCRIBED(ThreadManagerSettings);
UVO_SER_DECLARE_DESCRIBED(ThreadPoolParams);
UVO_SER_DECLARE_DESCRIBED(ThreadPoolSettings);

}  // namespace uvo
