#pragma once

#include <component/uvo/rtl/object.h>

#include <cstdint>

namespace uvo {

struct ITracer : IObject {
  static constexpr iid_t Iid = 0x6EF3329B;
  // With *buffer null: obtains a buffer of `size` bytes for `level`, or fails
  // when the level is filtered. With *buffer set: grows that buffer to `size`
  // (the level is ignored; callers pass 1000).
  virtual result_t GetTraceBuffer(std::uint32_t level, char** buffer, std::int32_t size) = 0;
  // Consumes the buffer in every case. `length` -1 means NUL-terminated.
  virtual result_t CommitTraceBuffer(char* text, std::int32_t length) = 0;

 protected:
  ~ITracer() = default;
};

namespace trace {

// A record passes a filter when its level is at most the filter's level.
inline constexpr std::uint32_t LevelNone = 0;
inline constexpr std::uint32_t LevelAlways = 100;
inline constexpr std::uint32_t LevelCritical = 200;
inline constexpr std::uint32_t LevelError = 300;
inline constexpr std::uint32_t LevelDanger = 400;
inline constexpr std::uint32_t LevelWarning = 500;
inline constexpr std::uint32_t LevelImportant = 600;
inline constexpr std::uint32_t LevelInfo = 700;
inline constexpr std::uint32_t LevelDebug = 800;
inline constexpr std::uint32_t LevelPrint = 900;
inline constexpr std::uint32_t LevelAny = 1000;

}  // namespace trace
}  // namespace uvo
