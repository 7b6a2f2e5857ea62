#pragma once

// The stream component model: reference-counted components registered in an I/O context under the
// kind they serve, and the byte source that strips the "QNsw" wrapper. It allocates through a hook
// pair of its own.

#include <signature_library/stream.h>

#include <cstddef>
#include <cstdint>

namespace truv::stream {

inline constexpr std::size_t kWrapperSize = 6;
inline constexpr std::uint32_t kEndKey = 0xFFFFFFFFu;
inline constexpr std::uint32_t kSourceKey = 0;

struct Component;
struct IoContext;

struct ComponentOps {
  std::uint32_t (*addRef)(Component* self);
  std::uint32_t (*release)(Component* self);
  std::uint32_t (*key)(const Component* self);
  // Optional: gives a stacked component the wrapper header it decodes.
  std::uint32_t (*onStack)(Component* self, const std::uint8_t* header, std::size_t size);
  Component* (*instantiate)(const Component* self, IoContext* context);
  Component* (*clone)(const Component* self);
};

struct SourceState {
  TRUV_STREAM_READ read;   // what a reader calls
  TRUV_STREAM_READ lower;  // where the bytes come from
  std::uint32_t headerConsumed;
  std::uint32_t level;
};

struct Component {
  const ComponentOps* ops;
  std::uint32_t references;
  SourceState state;
};

struct Registration {
  std::uint32_t key;
  Component* component;
};

struct ContextOps {
  std::uint32_t (*addRef)(IoContext* self);
  std::uint32_t (*release)(IoContext* self);
  std::uint32_t (*isRegistered)(const IoContext* self, std::uint32_t key);
  Component* (*find)(const IoContext* self, std::uint32_t key);
  std::uint32_t (*stack)(IoContext* self, std::uint32_t kind, Component* source, const std::uint8_t* header);
  void (*raise)(IoContext* self);
  void (*lower)(IoContext* self);
};

struct IoContext {
  const ContextOps* ops;
  std::uint32_t references;
  Registration* table;  // ends with (kEndKey, null)
  std::uint32_t slots;  // including the end mark
  std::int32_t level;   // -1 while no read is in progress
};

// The context a read function receives: the I/O context and the data of the lowest read function.
struct ReadHolder {
  IoContext* context;
  void* data;
};

using AllocateFunction = void* (*)(std::size_t size);
using FreeFunction = void (*)(void* block);

std::uint32_t StreamSetAllocator(AllocateFunction allocate, FreeFunction free) noexcept;
IoContext* IoContextCreate(const IoContext* source) noexcept;
std::uint32_t IoContextRegister(IoContext* context, Component* component) noexcept;
void IoReleaseDefaultContext() noexcept;
// The default context, or null before its first use.
IoContext* IoDefaultContext() noexcept;
Component* StreamSourceCreate() noexcept;
std::uint32_t StreamSourceRead(void* buffer, std::uint32_t capacity, std::uint32_t* delivered, void* holder) noexcept;

// A lowest read function over bytes in memory: the holder's data is a MemorySpan it advances.
struct MemorySpan {
  const std::uint8_t* bytes;
  std::size_t remaining;
};
std::uint32_t MemoryRead(void* buffer, std::uint32_t capacity, std::uint32_t* delivered, void* holder) noexcept;

namespace test {
// Forgets the installed allocator pair so a test can install another.
void ResetAllocator() noexcept;
}  // namespace test

}  // namespace truv::stream
